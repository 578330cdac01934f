// The Qt Widgets implementation of the toolkit port. Used by QtSession, the screenshot helper and
// the adapter's own tests, which reach the widgets through WindowWidget and ControlWidget.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/gui.h"
#include "platform/qt/qt_canvas.h"

class QMenu;
class QMenuBar;
class QProgressDialog;
class QSocketNotifier;
class QWidget;

namespace tavrel::qt {

class ShortcutFilter;
class TopWindow;

class QtGui final : public Gui {
  public:
    QtGui();
    ~QtGui() override;
    QtGui(const QtGui&) = delete;
    QtGui& operator=(const QtGui&) = delete;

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
    bool PointerOver(int view) override;
    bool DrawText(Image& image, int x, int y, const std::string& text, Rgb front,
                  Rgb back) override;

    // Added tabs, tables and text fitted to a box (qt_table.cpp).
    bool DrawTextIn(Image& image, const Rect& box, const std::string& text, Rgb front, Rgb back,
                    const std::string& widest = {}) override;
    bool AddTab(int panel, const std::string& title) override;
    void ListReplace(int id, const std::vector<std::string>& entries) override;
    bool AddTable(const TableSpec& desc) override;
    void TableClear(int id) override;
    void TableAppend(int id, std::vector<std::string>&& rows) override;
    void TableSelect(int id, int row) override;
    int TableSelection(int id) override;

    // The file commands' menu, dialogs and progress box (qt_files.cpp).
    void InsertMenu(int window, int position, const Menu& menu) override;
    std::optional<FileChoice> AskOpenFileName(const FileQuestion& question) override;
    std::optional<FileChoice> AskSaveFileName(const FileQuestion& question) override;
    std::optional<int> AskChoice(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& items) override;
    std::optional<std::string> AskText(const std::string& title, const std::string& text,
                                       const std::string& initial) override;
    std::string FileDialogFolder() const override;
    void BeginProgress(const std::string& title, const std::string& text) override;
    bool UpdateProgress(std::uint64_t done, std::uint64_t total) override;
    void EndProgress() override;
    void WatchDescriptor(int control, int fd) override;
    // Through the session bus's notification service (qt_notify.cpp).
    void Notify(const std::string& title, const std::string& text) override;

    // The top-level widget of a window and the widget of a control, for a label or a bar the
    // canvas that paints it; null when unknown.
    QWidget* WindowWidget(int window) const;
    QWidget* ControlWidget(int id) const;
    // The state of a label or bar; null for any other id.
    const CanvasItem* Item(int id) const;
    // How a label's text is painted, in its canvas's coordinates; none for any other id.
    std::optional<LabelTexts::Placed> ShownText(int id);
    // How a wrapped label's lines are painted; none for any other id.
    std::optional<WrappedLines> ShownLines(int id);
    // Labels and bars store a change at once and are repainted within
    // RepaintTimer::kIntervalMs; tests may ask for the repaints before the timer does.
    void FlushRepaints() { repaints_.Flush(); }
    bool RepaintsWaiting() const { return repaints_.Waiting(); }

  private:
    enum class Kind { Label, Bar, Button, List, TabPanel, ImageView, Table };
    struct Control {
        Kind kind;
        int window;
        QWidget* widget;  // owned by its window; of a label or bar, its canvas
        int item = -1;    // of a label or bar, its number on the canvas
    };
    struct Window {
        std::unique_ptr<TopWindow> widget;
        QWidget* client = nullptr;  // the area below the menu bar, parent of the controls
        QMenuBar* menuBar = nullptr;
        bool shownOnce = false;
    };

    void Queue(Event event) { queue_.push_back(event); }
    Event Pop();
    void ProcessEvents(bool wait);
    QSocketNotifier* NotifierFor(int fd);
    void WatchOnly(std::span<const int> fds);
    void WatchNone() { WatchOnly({}); }
    Window* FindWindow(int window);
    QWidget* ParentFor(const Placement& at) const;
    bool Attach(int id, Kind kind, const Placement& at, QWidget* widget);
    bool AttachItem(int id, Kind kind, const Placement& at, const CanvasItem& item);
    Canvas* CanvasOf(int id, Kind kind) const;
    QWidget* Find(int id, Kind kind) const;
    void Centre(Window& window);
    void AddMenuEntries(QMenu* menu, const std::vector<MenuEntry>& entries);
    std::optional<FileChoice> AskFileName(bool save, const FileQuestion& question);

    // Labels showing a temporary text: their own text, and the timer that gives it back.
    struct Temporary {
        QString own;
        std::unique_ptr<QTimer> timer;
    };
    std::map<int, Temporary> temporary_;

    std::deque<Event> queue_;
    // Before the windows: it outlives their canvases.
    RepaintTimer repaints_;
    std::map<int, Window> windows_;
    std::unordered_map<int, Control> controls_;
    std::unique_ptr<ShortcutFilter> shortcuts_;
    // WaitForActivity's time-out and descriptor watchers, made once and reused; either one sets
    // activitySeen_.
    QObject notifierOwner_;
    std::map<int, QSocketNotifier*> notifiers_;
    // WatchDescriptor's watchers, by control; apart from the capture waits' ones.
    std::map<int, std::unique_ptr<QSocketNotifier>> descriptorWatches_;
    QTimer activityTimer_;
    bool activitySeen_ = false;
    // When Qt's loop last ended a run. A capture polls before every message, several times a frame;
    // each run of the loop costs a pass over its sources, and what Qt holds waits at most a
    // millisecond for the next.
    static constexpr std::chrono::microseconds kPollInterval{1000};
    // The progress box between BeginProgress and EndProgress, and the step it shows.
    QProgressDialog* progress_ = nullptr;
    int progressStep_ = -1;
    std::chrono::steady_clock::time_point lastRun_{};
};

}  // namespace tavrel::qt
