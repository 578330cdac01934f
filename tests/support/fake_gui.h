// A Gui for tests: records every text, bar value, tab, list and message box, and replays
// scripted events and answers.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui.h"

namespace tavrel::test {

struct ShownMessage {
    std::string title;
    std::string text;
    MessageButtons buttons;
};

// Thrown when a loop keeps polling long after the script ran out: a test that would hang fails.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("fake Gui: event script exhausted") {}
};

struct FakeWindow {
    WindowSpec desc;
    bool visible = false;
    bool onTop = false;
    bool active = false;
    bool closed = false;
    std::vector<Menu> menus;
    std::vector<Shortcut> shortcuts;
};

struct FakeControl {
    enum class Kind { Label, Bar, Button, List, TabPanel, ImageView, Table } kind = Kind::Label;
    Placement at;
    LabelSpec label;
    BarSpec bar;
    std::vector<std::string> tabs;
};

struct AskedFile {
    bool save = false;
    FileQuestion question;
};

// What the progress calls showed: one entry per BeginProgress.
struct ShownProgress {
    std::string title;
    std::string text;
    long updates = 0;
    std::uint64_t lastDone = 0, lastTotal = 0;
    bool ended = false;
};

class FakeGui : public Gui {
  public:
    // Events handed out, in order. An Event{None} entry is one poll that finds nothing.
    std::deque<Event> events;
    // Called before every poll or wait; may push events (for events that depend on progress).
    std::function<void(FakeGui&)> onPoll;
    // Answers of the message boxes, in order; when empty: Yes for Yes/No boxes, Ok otherwise.
    std::deque<MessageAnswer> answers;
    // Called while a message box is "shown" (before it is answered).
    std::function<void(const ShownMessage&)> onMessage;
    // Polls with an empty script before ScriptExhausted is thrown.
    long pollLimit = 2'000'000;
    bool failOpenWindow = false;
    // Answers of the file dialogs, in order; an empty entry, or none left, cancels.
    std::deque<std::optional<FileChoice>> fileAnswers;
    // Answers of the choice lists, in order; an empty entry, or none left, cancels.
    std::deque<std::optional<int>> choiceAnswers;
    // Answers of the text entries, in order; an empty entry, or none left, cancels. Each
    // question asked: its title, its text and the text it started with.
    std::deque<std::optional<std::string>> textAnswers;
    struct TextQuestion {
        std::string title, text, initial;
    };
    std::vector<TextQuestion> askedTexts;
    struct AskedChoice {
        std::string title, text;
        std::vector<std::string> items;
    };
    std::vector<AskedChoice> askedChoices;
    // UpdateProgress answers false (cancel) from its call number cancelProgressAt on (0 is the
    // first call of each progress box); -1 never.
    long cancelProgressAt = -1;
    // Width of one character of DrawText and the box height, in pixels.
    int charWidth = 6;
    int textHeight = 13;

    std::vector<ShownMessage> messages;
    std::vector<ShownMessage> notifications;  // Notify's, in order
    std::vector<AskedFile> askedFiles;
    std::vector<ShownProgress> progress;
    std::map<int, FakeWindow> windows;
    std::map<int, FakeControl> controls;
    std::map<int, std::string> texts;
    std::map<int, std::vector<std::string>> textHistory;  // every SetText, in order
    struct TemporaryText {
        std::string text;
        int ms;
    };
    // Every ShowTemporaryText, in order; the label's own text stays in `texts`.
    std::map<int, std::vector<TemporaryText>> temporaryTexts;
    std::map<int, int> barValues;
    std::map<int, int> barUpdates;   // number of SetBarValue calls per bar
    std::map<int, int> selectedTab;  // also what ShownTab says: a test may play the user's click
    struct Colours {
        std::optional<Rgb> background, foreground;
        bool operator==(const Colours&) const = default;
    };
    std::map<int, Colours> labelColours;  // set since creation, by SetLabelColours
    std::map<int, std::vector<std::string>> lists;
    std::map<int, int> listSelection;
    std::map<int, Image> shownImages;
    std::map<int, int> imageShows;  // number of ShowImage calls per view
    struct Tip {
        Rect area;
        std::string text;
    };
    std::map<int, std::map<int, Tip>> imageTips;  // per view, by index
    std::map<int, std::vector<MenuEntry>> imageMenus;
    // Tables: their columns, rows (cells separated by '\t') and selected row (-1 for none).
    std::map<int, std::vector<TableColumn>> tableColumns;
    std::map<int, std::vector<std::string>> tables;
    std::map<int, int> tableSelection;
    std::map<int, int> tableClears;   // number of TableClear calls per table
    std::map<int, int> tableAppends;  // number of TableAppend calls per table
    bool pointerOver = true;          // PointerOver's answer for every view
    // The text shown for a point of an image view, as a pointer resting there would see it.
    std::string TipAt(int view, int x, int y) const;
    std::vector<std::string> calls;  // window operations, in order: "show 2", "top 2", ...
    std::map<int, int> watches;      // WatchDescriptor's last word per control: the fd, or -1
    long polls = 0;
    long waits = 0;
    long activityWaits = 0;

    Event WaitEvent() override;
    Event PollEvent() override;
    void WaitForActivity(std::span<const int> fds, int timeoutMs) override;
    MessageAnswer ShowMessage(const std::string& title, const std::string& text,
                              MessageButtons buttons) override;
    bool OpenWindow(const WindowSpec& desc) override;
    void ShowWindow(int window, bool visible) override;
    void ActivateWindow(int window) override;
    void KeepOnTop(int window) override;
    void CloseWindow(int window) override;
    void SetWindowTitle(int window, const std::string& title) override;
    void SetMenuBar(int window, const std::vector<Menu>& menus) override;
    void InstallShortcuts(int window, const std::vector<Shortcut>& shortcuts) override;
    bool AddLabel(const LabelSpec& desc) override;
    bool AddBar(const BarSpec& desc) override;
    bool AddButton(const ButtonSpec& desc) override;
    bool AddList(const ListSpec& desc) override;
    bool AddTabPanel(const TabPanelSpec& desc) override;
    bool AddImageView(const ImageViewSpec& desc) override;
    void SetText(int id, const std::string& text) override;
    void ShowTemporaryText(int id, const std::string& text, int ms) override;
    void SetBarValue(int id, int value) override;
    void SetLabelColours(int id, std::optional<Rgb> background,
                         std::optional<Rgb> foreground) override;
    void SelectTab(int panel, int tab) override;
    int ShownTab(int panel) override;
    void ListClear(int id) override;
    void ListAppend(int id, const std::string& text) override;
    void ListSelect(int id, int index) override;
    int ListSelection(int id) override;
    void ShowImage(int view, const Image& image) override;
    void SetImageTip(int view, int index, const Rect& area, const std::string& text) override;
    void SetImageMenu(int view, const std::vector<MenuEntry>& entries) override;
    bool PointerOver(int) override { return pointerOver; }
    bool DrawText(Image& image, int x, int y, const std::string& text, Rgb front,
                  Rgb back) override;
    // The fake's box of DrawText, centred in `box` and cut to it.
    bool DrawTextIn(Image& image, const Rect& box, const std::string& text, Rgb front, Rgb back,
                    const std::string& widest = {}) override;
    bool AddTab(int panel, const std::string& title) override;
    bool AddTable(const TableSpec& desc) override;
    void TableClear(int id) override;
    void TableAppend(int id, std::vector<std::string>&& rows) override;
    void TableSelect(int id, int row) override;
    int TableSelection(int id) override;
    void InsertMenu(int window, int position, const Menu& menu) override;
    std::optional<FileChoice> AskOpenFileName(const FileQuestion& question) override;
    std::optional<FileChoice> AskSaveFileName(const FileQuestion& question) override;
    std::optional<int> AskChoice(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& items) override;
    std::optional<std::string> AskText(const std::string& title, const std::string& text,
                                       const std::string& initial) override;
    void BeginProgress(const std::string& title, const std::string& text) override;
    bool UpdateProgress(std::uint64_t done, std::uint64_t total) override;
    void EndProgress() override;
    void WatchDescriptor(int control, int fd) override { watches[control] = fd; }
    void Notify(const std::string& title, const std::string& text) override {
        notifications.push_back({title, text, {}});
    }

    // Helpers for tests.
    std::string Text(int id) const;
    // The value of a bar that was created or set; one never touched fails the test (a map
    // read with [] would say 0, the very value most tests expect).
    int BarValue(int id) const;
    bool MessageShown(const std::string& title, const std::string& text) const;
    void Script(std::initializer_list<Event> script) { events.insert(events.end(), script); }

  private:
    std::optional<FileChoice> AnswerFile(bool save, const FileQuestion& question);
    bool Add(int id, FakeControl::Kind kind, const Placement& at, FakeControl control = {});
};

}  // namespace tavrel::test
