// The toolkit port: everything the program asks of a GUI toolkit, addressed by small integer ids.
// The Qt adapter implements it with real widgets; tests use a fake that records what was shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/vocabulary.h"

namespace tavrel {

enum class EventKind { None, Control, Command, Close };

// One event of the program's windows. `id` is the ControlId of a control event, the CommandId of
// a command event and the WindowId of a close request.
struct Event {
    EventKind kind = EventKind::None;
    int id = 0;
    bool operator==(const Event&) const = default;
};

inline Event ControlEvent(int id) {
    return {EventKind::Control, id};
}
inline Event CommandEvent(int id) {
    return {EventKind::Command, id};
}
inline Event CloseEvent(int window) {
    return {EventKind::Close, window};
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct WindowSpec {
    int window = 0;
    std::string title;
    int clientWidth = 0;  // menu bar included: it takes its height out of this area
    int clientHeight = 0;
    bool systemMenu = true;  // title-bar close box
    bool minimiseBox = true;
};

// Where a control sits: a window and, for controls on a tab of a tab panel, that panel and tab.
struct Placement {
    int window = 0;
    int panel = -1;  // ControlId of the tab panel, -1 for none
    int tab = -1;
    Rect rect;
};

enum class TextAlign { Left, Centre };

struct LabelSpec {
    int id = 0;
    Placement at;
    std::string text;
    TextAlign align = TextAlign::Left;
    bool sunken = false;
    std::optional<Rgb> background;  // platform default when empty
    std::optional<Rgb> foreground;
    // A text of several lines, for sentences such as a reason: wrapped at spaces to the box's
    // width (a word wider than the box is broken), in the platform's label font whatever the
    // box's height, as many lines as the box holds. Only what still does not fit is cut, at the
    // end of the last line with "…", and the whole text is then the label's pointer help.
    bool wrap = false;
    // Of a wrapped label: how far above its box its lines may reach. A line alone stays in the
    // box where a one-line label shows it; more lines grow upwards into this room, and the
    // background with them.
    int roomAbove = 0;
};

// A vertical level bar, 0 to 255, filled from the bottom.
struct BarSpec {
    int id = 0;
    Placement at;
    Rgb background;
    Rgb bar;
};

struct ButtonSpec {
    int id = 0;
    Placement at;
    std::string text;
};

// Drop-down selection list; rect.h is the height of the opened list.
struct ListSpec {
    int id = 0;
    Placement at;
};

struct TabPanelSpec {
    int id = 0;
    Placement at;
    std::vector<std::string> tabs;
};

struct ImageViewSpec {
    int id = 0;
    Placement at;
    bool sunken = true;
};

// A list of rows in columns, one row selected at a time. A double click on a row queues the
// table's control event; the program reads which row is selected.
struct TableColumn {
    std::string title;
    int width = 0;  // pixels; the last column takes what is left
};
struct TableSpec {
    int id = 0;
    Placement at;
    std::vector<TableColumn> columns;
};

struct MenuEntry {
    std::string text;  // empty for a separator
    int command = -1;  // CommandId carried by the entry
    // Keys that also carry the command while the window is active, in the toolkit's portable
    // text ("Ctrl+O"); empty for none. Never a plain key: those are shortcuts of the command map.
    std::string keys;
    // An entry that shows a check mark, ticked or not: the way in use among several.
    bool checkable = false;
    bool checked = false;
};

struct Menu {
    std::string title;
    std::vector<MenuEntry> entries;
};

// A plain-key shortcut: Windows virtual-key code and the CommandId it carries.
struct Shortcut {
    int virtualKey = 0;
    int command = 0;
};

// A kind of file a file dialog offers: its name and its patterns ("*.csv", space-separated).
// The first pattern's extension is added to a name typed without one.
struct FileFilter {
    std::string name;
    std::string patterns;
};

struct FileQuestion {
    std::string title;
    std::string proposedName;  // saving: the name first shown, without folder or extension
    std::vector<FileFilter> filters;
    std::string folder;  // where the dialog starts; empty: the user's documents folder
};

struct FileChoice {
    std::string path;
    int filter = 0;  // the index of the kind of file chosen
};

class Gui {
  public:
    virtual ~Gui() = default;

    // Events. WaitEvent blocks without a time-out; PollEvent never waits.
    virtual Event WaitEvent() = 0;
    virtual Event PollEvent() = 0;
    // Sleeps until a GUI event is pending, one of `fds` (negative ones left out) is readable,
    // or timeoutMs has passed. Capture loops call it only after a turn that found nothing to do.
    virtual void WaitForActivity(std::span<const int> fds, int timeoutMs) = 0;

    virtual MessageAnswer ShowMessage(const std::string& title, const std::string& text,
                                      MessageButtons buttons) = 0;

    // Windows. A window is created hidden; Show also raises it.
    virtual bool OpenWindow(const WindowSpec& desc) = 0;
    virtual void ShowWindow(int window, bool visible) = 0;
    virtual void ActivateWindow(int window) = 0;
    virtual void KeepOnTop(int window) = 0;
    virtual void CloseWindow(int window) = 0;
    virtual void SetWindowTitle(int /*window*/, const std::string& /*title*/) {}
    virtual void SetMenuBar(int window, const std::vector<Menu>& menus) = 0;
    virtual void InstallShortcuts(int window, const std::vector<Shortcut>& shortcuts) = 0;

    // Controls. Adding to a window that does not exist fails; operations on a control that does
    // not exist do nothing.
    virtual bool AddLabel(const LabelSpec& desc) = 0;
    virtual bool AddBar(const BarSpec& desc) = 0;
    virtual bool AddButton(const ButtonSpec& desc) = 0;
    virtual bool AddList(const ListSpec& desc) = 0;
    virtual bool AddTabPanel(const TabPanelSpec& desc) = 0;
    virtual bool AddImageView(const ImageViewSpec& desc) = 0;

    virtual void SetText(int id, const std::string& text) = 0;
    // A label's text for `ms` milliseconds, then its own again; a new SetText ends it sooner.
    // A toolkit without timers keeps the label's own text.
    virtual void ShowTemporaryText(int /*id*/, const std::string& /*text*/, int /*ms*/) {}
    // New colours for a label (empty: the platform default). A toolkit that cannot change them
    // keeps the label's colours.
    virtual void SetLabelColours(int /*id*/, std::optional<Rgb> /*background*/,
                                 std::optional<Rgb> /*foreground*/) {}
    virtual void SetBarValue(int id, int value) = 0;
    virtual void SelectTab(int panel, int tab) = 0;
    // The tab the user sees now (the user may change it), or -1 when the toolkit cannot tell.
    virtual int ShownTab(int /*panel*/) { return -1; }
    virtual void ListClear(int id) = 0;
    virtual void ListAppend(int id, const std::string& text) = 0;
    // Every entry replaced at once, nothing selected: one layout for the lot.
    virtual void ListReplace(int id, const std::vector<std::string>& entries) {
        ListClear(id);
        for (const std::string& entry : entries) ListAppend(id, entry);
    }
    virtual void ListSelect(int id, int index) = 0;  // out of range: no selection
    virtual int ListSelection(int id) = 0;           // -1 when nothing is selected
    virtual void ShowImage(int view, const Image& image) = 0;
    // Pointer help on an image view: area `index` of the image (in its pixels) shows `text`
    // while the pointer rests on it or when it is clicked. A new text replaces the area's; an
    // empty one removes it.
    virtual void SetImageTip(int /*view*/, int /*index*/, const Rect& /*area*/,
                             const std::string& /*text*/) {}
    // Whether the pointer is over an image view now; a toolkit that cannot tell says true.
    virtual bool PointerOver(int /*view*/) { return true; }
    // The menu of a right click on an image view; its entries carry commands as the menu bar's.
    virtual void SetImageMenu(int /*view*/, const std::vector<MenuEntry>& /*entries*/) {}

    // Opaque text onto an off-screen image with the drawing surface's default font: the box behind
    // the text is filled with `back`. Returns false when drawing cannot begin.
    virtual bool DrawText(Image& image, int x, int y, const std::string& text, Rgb front,
                          Rgb back) = 0;
    // Text centred in `box`, whole: in the default font, or a smaller or narrower one where that
    // is too wide or too tall; sized for `widest` when given, so that the texts of a set share
    // one size. The box is filled with `back` first. A toolkit that cannot size its text draws
    // it at the box's corner.
    virtual bool DrawTextIn(Image& image, const Rect& box, const std::string& text, Rgb front,
                            Rgb back, const std::string& /*widest*/ = {}) {
        return DrawText(image, box.x, box.y, text, front, back);
    }

    // A tab more at the end of a tab panel's; false when there is no such panel.
    virtual bool AddTab(int /*panel*/, const std::string& /*title*/) { return false; }
    // Tables: rows are added at the end, each its cells separated by '\t'; a view scrolled to
    // its end stays there. A toolkit without tables shows nothing.
    virtual bool AddTable(const TableSpec& /*desc*/) { return false; }
    virtual void TableClear(int /*id*/) {}
    virtual void TableAppend(int /*id*/, std::vector<std::string>&& /*rows*/) {}
    virtual void TableSelect(int /*id*/, int /*row*/) {}  // out of range: no selection
    virtual int TableSelection(int /*id*/) { return -1; }

    // The file commands' calls. A toolkit without them answers as a user who cancels.
    // A menu put before the one at `position` of the window's menu bar (after the last when
    // past it); nothing without a menu bar.
    virtual void InsertMenu(int /*window*/, int /*position*/, const Menu& /*menu*/) {}
    // Modal file dialogs, starting in the question's folder; nothing when cancelled.
    // Saving asks before replacing a file that exists.
    virtual std::optional<FileChoice> AskOpenFileName(const FileQuestion& /*question*/) {
        return std::nullopt;
    }
    virtual std::optional<FileChoice> AskSaveFileName(const FileQuestion& /*question*/) {
        return std::nullopt;
    }
    // A modal list to choose one of `items` from (an index), or nothing when cancelled.
    virtual std::optional<int> AskChoice(const std::string& /*title*/, const std::string& /*text*/,
                                         const std::vector<std::string>& /*items*/) {
        return std::nullopt;
    }
    // A modal one-line entry that starts with `initial`: the text given, or nothing when
    // cancelled.
    virtual std::optional<std::string> AskText(const std::string& /*title*/,
                                               const std::string& /*text*/,
                                               const std::string& /*initial*/) {
        return std::nullopt;
    }
    // The folder the file dialogs open in; empty without them.
    virtual std::string FileDialogFolder() const { return {}; }
    // A modal progress box for a long file operation, shown only once it has lasted a moment,
    // with a button to cancel. UpdateProgress gives false once the user asked to cancel.
    virtual void BeginProgress(const std::string& /*title*/, const std::string& /*text*/) {}
    virtual bool UpdateProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) { return true; }
    virtual void EndProgress() {}

    // Once `fd` is readable, one control event `control` is queued; the watch then rests until
    // it is asked for again, so that a descriptor left readable cannot spin the idle wait. A
    // negative `fd` ends the watch of `control`.
    virtual void WatchDescriptor(int /*control*/, int /*fd*/) {}

    // A desktop notification, where the desktop shows them; never waits for it. A toolkit
    // without them shows nothing.
    virtual void Notify(const std::string& /*title*/, const std::string& /*text*/) {}
};

}  // namespace tavrel
