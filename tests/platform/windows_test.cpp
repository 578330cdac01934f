// Windows through the port: client area and menu bar, flags, centring, close requests, the menu
// bar's entries, and screenshots.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

#include "platform/qt/qt_screenshot.h"
#include "qt_fixture.h"

namespace tavrel::test {
namespace {

// Equal minimum and maximum sizes pin the window at 950 x 680, so the menu bar takes its height
// out of those 680 pixels instead of adding to them. Controls keep the coordinates they were
// given, counted from below the bar.
TEST_F(QtAdapterTest, MenuBarTakesItsHeightOffTheTopOfTheFixedClientArea) {
    OpenMainLike();
    QWidget* window = Window(MainWindowId);
    EXPECT_EQ(window->minimumSize(), QSize(950, 680));
    EXPECT_EQ(window->maximumSize(), QSize(950, 680));
    auto* menuBar = window->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    // Read from the widget, since style and font decide it; the expectations below are computed
    // from it.
    int menuHeight = menuBar->height();
    EXPECT_GT(menuHeight, 0);
    EXPECT_EQ(menuBar->geometry(), QRect(0, 0, 950, menuHeight));

    // Set after the controls, the menu bar still moved them below itself.
    struct Placed {
        int id;
        QRect rect;
    };
    for (Placed p : {Placed{kModeLabel, {400, 10, 100, 20}},
                     Placed{kEntryLabel, {430, 625, 40, 20}}, Placed{kPanel, {10, 30, 935, 590}}}) {
        QRect inWindow = InWindow(p.id);
        // With a bar 22 pixels high, the entry label given at y 625 is expected at 647. As it ends
        // at 645 before the shift, the bar may be at most 35 pixels high before the label leaves
        // the 680.
        EXPECT_EQ(inWindow, p.rect.translated(0, menuHeight)) << p.id;
        EXPECT_TRUE(window->rect().contains(inWindow)) << p.id;
    }
}

TEST_F(QtAdapterTest, ControlsOnATabArePlacedInThatTabsPage) {
    OpenMainLike();
    auto* panel = Control<QTabWidget>(kPanel);
    ASSERT_EQ(panel->count(), 2);
    EXPECT_EQ(panel->tabText(0), "Enregistrement");
    EXPECT_EQ(panel->tabText(1), "Reception");
    EXPECT_EQ(gui.ControlWidget(kBar), panel->widget(kBankTab));  // its canvas
    // The lookup above gives the page the bar is painted on, so the bar's own place has to come
    // from ItemRect.
    EXPECT_EQ(ItemRect(kBar), QRect(15, 30, 19, 215));
    // The graph view holds its whole 900 x 550 image inside its edge, and fits its page.
    QWidget* view = gui.ControlWidget(kGraphView);
    EXPECT_EQ(view->parentWidget(), panel->widget(kGraphTab));
    // One pixel of edge on either side: 900 + 2 by 550 + 2.
    EXPECT_EQ(view->geometry(), QRect(10, 5, 902, 552));
    gui.ShowWindow(MainWindowId, true);
    EXPECT_TRUE(panel->widget(kGraphTab)->rect().contains(view->geometry()));
}

// CustomizeWindowHint makes Qt drop its default title-bar hints, so a button is there only if its
// own hint is set; hence the test flag by flag.
TEST_F(QtAdapterTest, WindowFlagsGiveTheMainWindowCloseAndMinimiseOnly) {
    OpenMainLike();
    OpenInterfaceLike();
    Qt::WindowFlags main = Window(MainWindowId)->windowFlags();
    for (Qt::WindowType f :
         {Qt::Window, Qt::CustomizeWindowHint, Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
          Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint})
        EXPECT_TRUE(main.testFlag(f)) << f;
    EXPECT_FALSE(main.testFlag(Qt::WindowMaximizeButtonHint));

    QWidget* interface = Window(InterfaceWindowId);
    Qt::WindowFlags flags = interface->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType f : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                             Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        EXPECT_FALSE(flags.testFlag(f)) << f;
    EXPECT_TRUE(interface->isWindow());
    EXPECT_EQ(interface->parentWidget(), nullptr);
    EXPECT_EQ(interface->size(), QSize(250, 250));
    EXPECT_FALSE(interface->isVisible());  // windows start hidden
}

// Changing the flags of a visible QWidget makes Qt hide it, so a window kept on top has to be
// shown again afterwards.
TEST_F(QtAdapterTest, KeepOnTopLeavesTheShownWindowShownAndOnTop) {
    OpenMainLike();
    OpenInterfaceLike();
    ShowActive(MainWindowId);
    ShowActive(InterfaceWindowId);
    gui.KeepOnTop(InterfaceWindowId);
    QWidget* interface = Window(InterfaceWindowId);
    EXPECT_TRUE(interface->isVisible());
    EXPECT_TRUE(interface->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The platform window holds the flags the window manager is given, apart from the widget's, so
    // both are read.
    EXPECT_TRUE(interface->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(interface->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    gui.ShowWindow(InterfaceWindowId, false);
    EXPECT_FALSE(interface->isVisible());
    gui.ShowWindow(InterfaceWindowId, true);
    EXPECT_TRUE(interface->isVisible());
    EXPECT_TRUE(interface->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(QtAdapterTest, WindowsOpenCentredOnTheScreen) {
    OpenInterfaceLike();
    gui.ShowWindow(InterfaceWindowId, true);
    QWidget* window = Window(InterfaceWindowId);
    // Centres are whole pixels, so rounding is allowed for: an offset of (1, 1) passes, one of (2,
    // 1) does not.
    QPoint offset =
        window->frameGeometry().center() - window->screen()->availableGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
}

// A close request is refused, so close() returns false, and becomes one event for the program to
// act on; gui.CloseWindow is what removes a window.
TEST_F(QtAdapterTest, CloseRequestsAreQueuedAndTheWindowsStay) {
    OpenMainLike();
    OpenInterfaceLike();
    for (int id : {MainWindowId, InterfaceWindowId}) {
        // Shown first, because windowHandle() is null until the native window exists.
        ShowActive(id);
        // Through the platform window, as the window manager asks it.
        EXPECT_FALSE(Window(id)->windowHandle()->close());
        // Draining also empties the queue, so the second request's event is counted alone.
        EXPECT_EQ(Drain(), std::vector<Event>{CloseEvent(id)});
        EXPECT_TRUE(Window(id)->isVisible());
        EXPECT_FALSE(Window(id)->close());  // nor does Qt's own close() get through
        EXPECT_EQ(Drain(), std::vector<Event>{CloseEvent(id)});
    }
}

TEST_F(QtAdapterTest, CloseWindowDestroysTheWindowAndForgetsItsControls) {
    OpenMainLike();
    ShowActive(MainWindowId);
    // A QPointer turns null when its widget is destroyed, where a plain pointer would dangle.
    QPointer<QWidget> window = Window(MainWindowId);
    gui.CloseWindow(MainWindowId);
    Drain();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(gui.WindowWidget(MainWindowId), nullptr);
    EXPECT_EQ(gui.ControlWidget(kModeLabel), nullptr);
    gui.SetText(kModeLabel, "x");  // no longer there: nothing happens
    EXPECT_EQ(Drain(), std::vector<Event>{});
    EXPECT_FALSE(gui.AddLabel({40, OnMain(0, 0, 10, 10)}));
}

TEST_F(QtAdapterTest, MenuBarHoldsTheMenusInOrderAndEntriesQueueTheirCommands) {
    OpenMainLike();
    auto* menuBar = Window(MainWindowId)->findChild<QMenuBar*>();
    QStringList layout;
    for (QAction* title : menuBar->actions()) {
        QStringList entries;
        // A separator is an action too and takes up an index: in the second menu, Aide is 0 and A
        // propos de Tavrel is 2.
        for (QAction* entry : title->menu()->actions())
            entries << (entry->isSeparator() ? "-" : entry->text());
        layout << title->text() + ": " + entries.join(", ");
    }
    EXPECT_EQ(layout.join(" | ").toStdString(),
              "Configuration: Interface, Quitter | aide: Aide, -, A propos de Tavrel");

    QList<QAction*> help = menuBar->actions().at(1)->menu()->actions();
    // Triggered out of menu order, to show that the queue follows the triggers: A propos gives 24,
    // Aide 25, Quitter 23.
    help.at(2)->trigger();
    help.at(0)->trigger();
    menuBar->actions().at(0)->menu()->actions().at(1)->trigger();
    EXPECT_EQ(Drain(), (std::vector<Event>{CommandEvent(24), CommandEvent(25), CommandEvent(23)}));
}

TEST_F(QtAdapterTest, ScreenshotSavesTheWholeWindowAsPng) {
    OpenMainLike();
    QString path = QDir::temp().filePath("tavrel_platform_test_shot.png");
    ASSERT_TRUE(SaveWindowScreenshot(gui, MainWindowId, path.toStdString()));
    // The image is held in memory from here on, so the file can go before the checks and a failed
    // one leaves nothing behind.
    QImage shot(path);
    QFile::remove(path);
    EXPECT_EQ(shot.size(), QSize(950, 680));
    int menuHeight = Window(MainWindowId)->findChild<QMenuBar*>()->height();
    // The label was placed at (400, 10) with size 100 x 20, so its middle is (450, 20), moved down
    // by the bar.
    EXPECT_EQ(shot.pixel(450, 20 + menuHeight), qRgb(0, 0, 0));  // inside the black mode label
    // This test never opened the interface window, so there is nothing to save and the call
    // reports failure.
    EXPECT_FALSE(SaveWindowScreenshot(gui, InterfaceWindowId, path.toStdString()));
}

}  // namespace
}  // namespace tavrel::test
