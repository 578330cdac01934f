// Key presses to virtual-key codes, and shortcuts through real key events on the windows.
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/qt_keys.h"
#include "qt_fixture.h"

namespace tavrel::test {
namespace {

using qt::KeyPress;
using qt::VirtualKeyFor;

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
// The modifier tells two presses of the same Qt key apart: Key_0 with it must give 96, Key_0
// without it 48.
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

struct MappingCase {
    // Names the row in a failure message, since two rows can differ only in a modifier or a native
    // code.
    const char* what;
    // In order: Qt key, modifiers, native scan code, native keysym, text. A zero scan code or
    // keysym stands for a press that carries none.
    KeyPress press;
    // std::nullopt means the press must give no code at all.
    std::optional<int> vk;
};

// On the main row the scan code decides: 10 to 18 give 49 to 57, so 14 gives 53, and 19 gives 48.
// With another scan code, or none, the digit Qt reports counts instead. Keypad digits give 96 plus
// the digit, so 9 gives 105, and the keypad's point, comma and Delete all give 110.
TEST(VirtualKeyForTest, FollowsThePhysicalDigitRowTheLayoutsLettersAndTheKeypad) {
    const MappingCase cases[] = {
        // Main-row digits by xkb keycode: an AZERTY layout types & é ( à there.
        {"AZERTY &", {Qt::Key_Ampersand, kNone, 10, 0x26, "&"}, 49},
        {"AZERTY é", {Qt::Key_Eacute, kNone, 11, 0xe9, "é"}, 50},
        {"AZERTY (", {Qt::Key_ParenLeft, kNone, 14, 0x28, "("}, 53},
        {"AZERTY ç", {Qt::Key_Ccedilla, kNone, 18, 0xe7, "ç"}, 57},
        {"AZERTY à", {Qt::Key_Agrave, kNone, 19, 0xe0, "à"}, 48},
        {"QWERTY 7", {Qt::Key_7, kNone, 16, 0x37, "7"}, 55},
        {"digit, no scan code", {Qt::Key_4, kNone, 0, 0, "4"}, 52},
        {"shifted digit row", {Qt::Key_1, Qt::ShiftModifier, 10, 0x31, "1"}, std::nullopt},
        // Digits off the main row follow what Qt reports: a macro pad, a remapped key.
        {"macro pad 5", {Qt::Key_5, kNone, 191, 0x35, "5"}, 53},
        {"remapped 0", {Qt::Key_0, kNone, 60, 0x30, "0"}, 48},
        {"shifted macro pad 5", {Qt::Key_5, Qt::ShiftModifier, 191, 0x35, "5"}, std::nullopt},
        {"AltGr digit off the row",
         {Qt::Key_2, Qt::GroupSwitchModifier, 191, 0x32, "2"},
         std::nullopt},
        // Keypad, NumLock on and off.
        {"keypad 0", {Qt::Key_0, kKeypad, 90, 0xffb0, "0"}, 96},
        {"keypad 9", {Qt::Key_9, kKeypad, 0, 0, "9"}, 105},
        {"keypad point", {Qt::Key_Period, kKeypad, 91, 0xffae, "."}, 110},
        {"keypad comma", {Qt::Key_Comma, kKeypad, 91, 0xffac, ","}, 110},
        {"keypad Delete", {Qt::Key_Delete, kKeypad, 91, 0xff9f, ""}, 110},
        {"keypad point keysym only", {Qt::Key_unknown, kNone, 91, 0xffae, "."}, 110},
        {"main-row period", {Qt::Key_Period, kNone, 60, 0x2e, "."}, std::nullopt},
        {"plain Delete", {Qt::Key_Delete, kNone, 119, 0xffff, ""}, std::nullopt},
        {"keypad plus", {Qt::Key_Plus, kKeypad, 86, 0xffab, "+"}, std::nullopt},
        {"keypad Enter", {Qt::Key_Enter, kKeypad, 104, 0xff8d, "\r"}, 13},
        {"Return", {Qt::Key_Return, kNone, 36, 0xff0d, "\r"}, 13},
        {"Backspace", {Qt::Key_Backspace, kNone, 22, 0xff08, "\b"}, 8},
        {"Escape", {Qt::Key_Escape, kNone, 9, 0xff1b, "\x1b"}, 27},
        // Letters by layout: AZERTY's A sits where QWERTY has Q.
        {"S", {Qt::Key_S, kNone, 39, 0x73, "s"}, 83},
        {"AZERTY A", {Qt::Key_A, kNone, 24, 0x61, "a"}, 65},
        {"AZERTY Q", {Qt::Key_Q, kNone, 38, 0x71, "q"}, 81},
        {"E", {Qt::Key_E, kNone, 26, 0x65, "e"}, 69},
        {"letter from text only", {0, kNone, 0, 0, "r"}, 82},
        {"space", {Qt::Key_Space, kNone, 65, 0x20, " "}, std::nullopt},
        // No modifier but the keypad's.
        {"Shift+S", {Qt::Key_S, Qt::ShiftModifier, 39, 0x53, "S"}, std::nullopt},
        {"Ctrl+S", {Qt::Key_S, Qt::ControlModifier, 39, 0x73, "\x13"}, std::nullopt},
        {"Alt+S", {Qt::Key_S, Qt::AltModifier, 39, 0x73, "s"}, std::nullopt},
        {"Meta+S", {Qt::Key_S, Qt::MetaModifier, 39, 0x73, "s"}, std::nullopt},
        {"AltGr+à", {Qt::Key_At, Qt::GroupSwitchModifier, 19, 0x40, "@"}, std::nullopt},
        {"Shift+keypad 5", {Qt::Key_5, kKeypad | Qt::ShiftModifier, 84, 0xffb5, "5"}, std::nullopt},
    };
    // EXPECT, not ASSERT, so one wrong row doesn't hide the results of those after it.
    for (const MappingCase& c : cases) EXPECT_EQ(VirtualKeyFor(c.press), c.vk) << c.what;
}

// The shortcut table of the program: digits, keypad, editing keys and the command letters.
std::vector<Shortcut> CommandTable() {
    std::vector<Shortcut> table;
    // Digit d has code 48 + d and command d: 3 is code 51, command 3.
    for (int d = 0; d <= 9; ++d) table.push_back({48 + d, d});
    table.push_back({110, 10});
    // The keypad shares the main row's commands: code 99 gives command 3, as code 51 does.
    for (int d = 0; d <= 9; ++d) table.push_back({96 + d, d});
    // Pairs of virtual-key code and command. Letters are given by their upper-case ASCII code,
    // such as 83 for S, whatever case the key types.
    const int rest[][2] = {{8, 11},  {27, 12}, {13, 13}, {83, 14}, {68, 15}, {70, 16},
                           {72, 17}, {66, 18}, {65, 19}, {82, 20}, {69, 21}};
    for (auto [vk, command] : rest) table.push_back({vk, command});
    return table;
}

class ShortcutTest : public QtAdapterTest {
  protected:
    // The window must exist before shortcuts are installed on it. ShowActive waits for activation,
    // so no test sends a key to a window that is still inactive.
    void SetUp() override {
        OpenMainLike();
        gui.InstallShortcuts(MainWindowId, CommandTable());
        ShowActive(MainWindowId);
    }
    // A widget has no window handle until its native window is created, so call this only once the
    // window has been shown. Keys sent to the handle take the window's route to the focused widget
    // instead of starting at a widget.
    QWindow* MainHandle() { return Window(MainWindowId)->windowHandle(); }
};

struct PressCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Exactly what the press and its release together must queue; an empty list means nothing at
    // all.
    std::vector<Event> events;
};

// These clicks carry no native scan code, so digits are recognised by their Qt key. Key_7 with the
// keypad modifier becomes code 103, then command 7.
TEST_F(ShortcutTest, PlainKeysOnTheActiveMainWindowBecomeCommands) {
    const PressCase cases[] = {
        {Qt::Key_1, kNone, {CommandEvent(1)}},
        {Qt::Key_7, kKeypad, {CommandEvent(7)}},
        {Qt::Key_Period, kKeypad, {CommandEvent(10)}},
        {Qt::Key_Backspace, kNone, {CommandEvent(11)}},
        {Qt::Key_Escape, kNone, {CommandEvent(12)}},
        {Qt::Key_Enter, kKeypad, {CommandEvent(13)}},
        {Qt::Key_Return, kNone, {CommandEvent(13)}},
        {Qt::Key_S, kNone, {CommandEvent(14)}},
        {Qt::Key_E, kNone, {CommandEvent(21)}},
        {Qt::Key_S, Qt::ShiftModifier, {}},
        {Qt::Key_S, Qt::ControlModifier, {}},
        {Qt::Key_S, Qt::AltModifier, {}},
        {Qt::Key_Z, kNone, {}},  // no shortcut of its own
    };
    for (const PressCase& c : cases) {
        QTest::keyClick(MainHandle(), c.key, c.modifiers);
        // Drain empties the queue, so each case is compared with its own events alone.
        EXPECT_EQ(Drain(), c.events) << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
}

TEST_F(ShortcutTest, AzertyDigitRowPressReachingTheWindowGivesTheDigit) {
    // As xcb delivers the unshifted & of a French keyboard: keycode 10, keysym ampersand.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // Built by hand because the scan code is the point here: Key_Ampersand names no digit, and
        // only keycode 10 leads to code 49 and command 1.
        QKeyEvent press(type, Qt::Key_Ampersand, Qt::NoModifier, 10, 0x26, 0, "&");
        QCoreApplication::sendEvent(MainHandle(), &press);
    }
    // One event for two deliveries: the release must not repeat the command.
    EXPECT_EQ(Drain(), std::vector<Event>{CommandEvent(1)});
}

TEST_F(ShortcutTest, DigitKeyOffTheMainRowReachingTheWindowGivesTheDigit) {
    // As xcb delivers a macro pad's 7: an xkb keycode beyond the keyboard's, keysym 7.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // Keycode 191 lies outside 10 to 19, so the reported Key_7 decides: code 55, command 7.
        QKeyEvent press(type, Qt::Key_7, Qt::NoModifier, 191, 0x37, 0, "7");
        QCoreApplication::sendEvent(MainHandle(), &press);
    }
    EXPECT_EQ(Drain(), std::vector<Event>{CommandEvent(7)});
}

// Escape in a menu opened with the mouse leaves the menu bar in keyboard mode, and so may a
// click elsewhere; the keys must still reach the window's commands at once.
TEST_F(ShortcutTest, KeysReachTheCommandsAtOnceAfterAMenuCloses) {
    auto* bar = Window(MainWindowId)->findChild<QMenuBar*>();
    // Fatal, because the pointer is used below.
    ASSERT_NE(bar, nullptr);
    QWidget* canvas = gui.ControlWidget(kModeLabel);
    // Each entry closes the open menu in its own way and is handed that menu.
    const std::pair<const char*, std::function<void(QMenu*)>> leaves[] = {
        {"Escape", [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); }},
        // The open menu has the mouse: it is told of a click outside itself.
        {"click elsewhere",
         [&](QMenu* menu) {
             // mouseClick takes a position in the menu's own coordinates, so the point is
             // converted through global ones and falls outside the menu's rectangle.
             const QPoint elsewhere = menu->mapFromGlobal(canvas->mapToGlobal(QPoint(300, 300)));
             QTest::mouseClick(menu, Qt::LeftButton, {}, elsewhere);
         }},
    };
    // Both menus, each left in both ways, in the same window: every round starts from whatever
    // state the one before left in the menu bar.
    for (int title : {0, 1}) {
        QAction* action = bar->actions().at(title);
        for (const auto& [what, leave] : leaves) {
            SCOPED_TRACE(std::to_string(title) + " " + what);
            QMenu* menu = action->menu();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
            // The time limit only bounds a hang. The menu must be open before it can be left,
            // hence the fatal check.
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
            leave(menu);
            // Keys sent while the menu is still open could go to it instead of the window.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 5000));
            // The offscreen platform leaves the closed menu's window active; a window manager
            // would not.
            ShowActive(MainWindowId);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return QApplication::activeWindow() == Window(MainWindowId); }, 5000));
            // A digit, a letter and Escape, which a menu bar in keyboard mode could take for
            // itself.
            for (Qt::Key key : {Qt::Key_1, Qt::Key_S, Qt::Key_Escape}) {
                QTest::keyClick(MainHandle(), key);
                QCoreApplication::processEvents();
            }
            // The queue was not drained after the menu closed, so the exact match also shows that
            // leaving it queued no event.
            EXPECT_EQ(Drain(),
                      (std::vector<Event>{CommandEvent(1), CommandEvent(14), CommandEvent(12)}));
        }
    }
}

TEST_F(ShortcutTest, ConsumedKeysDoNotReachTheFocusedWidget) {
    auto* button = Control<QPushButton>(kConnectButton);
    button->setFocus();
    std::vector<int> seen;
    // A local class cannot capture the test's variables, so it is given a pointer to the list.
    struct Recorder : QObject {
        std::vector<int>* seen;
        bool eventFilter(QObject*, QEvent* e) override {
            // Only presses are noted; a release reaching the button would not show in the list.
            if (e->type() == QEvent::KeyPress) seen->push_back(static_cast<QKeyEvent*>(e)->key());
            // False lets the button handle the event as usual; the filter only watches.
            return false;
        }
    } recorder;
    recorder.seen = &seen;
    button->installEventFilter(&recorder);
    QTest::keyClick(MainHandle(), Qt::Key_S);
    // Z has no entry in the table. Its arrival proves that the recorder works and the button has
    // focus, so the absence of S means that it was consumed.
    QTest::keyClick(MainHandle(), Qt::Key_Z);
    EXPECT_EQ(Drain(), std::vector<Event>{CommandEvent(14)});
    EXPECT_EQ(seen, std::vector<int>{Qt::Key_Z});
}

// Shortcuts are installed on the main window alone, and apply only while it is active.
TEST_F(ShortcutTest, KeysGoToTheInterfaceWindowWhileItIsActive) {
    OpenInterfaceLike();
    ShowActive(InterfaceWindowId);
    QWindow* interface = Window(InterfaceWindowId)->windowHandle();
    for (Qt::Key key : {Qt::Key_1, Qt::Key_S, Qt::Key_Escape}) QTest::keyClick(interface, key);
    QTest::keyClick(MainHandle(), Qt::Key_2);  // a stray press on the inactive main window
    // Neither the interface window's keys nor the stray 2 may queue a command.
    EXPECT_EQ(Drain(), std::vector<Event>{});

    ShowActive(MainWindowId);
    QTest::keyClick(MainHandle(), Qt::Key_1);
    // Only the new press counts: none of the earlier keys was held back until the main window
    // became active again.
    EXPECT_EQ(Drain(), std::vector<Event>{CommandEvent(1)});
}

}  // namespace
}  // namespace tavrel::test
