// What the health line and the universe overview ask of the adapter: new colours for a label
// reach the screen with the next repaint, and back to the page's own; a left-aligned text keeps
// its font from the box's edge; the tab shown is the one the user picked last; an image shown
// again repaints the rows that changed and shows a copy.
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "qt_fixture.h"

namespace tavrel::test {
namespace {

constexpr int kHealth = 158;
constexpr Rgb kAmber{255, 190, 0};

class LabelColoursTest : public QtAdapterTest {};

TEST_F(LabelColoursTest, NewColoursAndBackToThePages) {
    OpenMainLike(false);
    ASSERT_TRUE(gui.AddLabel({kHealth, OnMain(10, 10, 380, 20), "Aucun signal depuis 2 s"}));
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    Settle();
    const QRgb page = ItemOnScreen(kHealth).pixel(370, 2);

    gui.SetLabelColours(kHealth, kAmber, kBlack);
    EXPECT_EQ(gui.Item(kHealth)->background, QColor(255, 190, 0)) << "stored at once";
    Settle();
    QImage shown = ItemOnScreen(kHealth);
    EXPECT_EQ(shown.pixel(370, 2), qRgb(255, 190, 0)) << "the box, past the text";
    bool darkText = false;  // antialiased: dark, if not quite black
    for (int x = 0; x < 150; ++x)
        for (int y = 0; y < shown.height(); ++y) darkText |= qGray(shown.pixel(x, y)) < 60;
    EXPECT_TRUE(darkText);

    gui.SetLabelColours(kHealth, std::nullopt, std::nullopt);
    Settle();
    EXPECT_EQ(ItemOnScreen(kHealth).pixel(370, 2), page);
    gui.SetLabelColours(999, kAmber, kBlack);   // no such label: nothing happens
    gui.SetLabelColours(kBar, kAmber, kBlack);  // a bar is no label
}

// A left-aligned line whose first glyph starts at the box's edge ("A", "J") keeps its font and
// its place, as a QLabel shows it.
TEST_F(LabelColoursTest, LeftAlignedTextFromTheEdgeKeepsItsFont) {
    ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680}));
    ASSERT_TRUE(gui.AddLabel({kHealth, OnMain(10, 10, 380, 20), ""}));
    for (const char* text : {"Aucune interface connectée", "Jour", "Interface : DMX USB PRO"}) {
        SCOPED_TRACE(text);
        gui.SetText(kHealth, text);
        const qt::LabelTexts::Placed shown = *gui.ShownText(kHealth);
        EXPECT_EQ(QFontInfo(shown.font).pixelSize(),
                  QFontInfo(gui.Item(kHealth)->font).pixelSize());
        EXPECT_LT(shown.ink.left(), ItemRect(kHealth).left() + 2);
        EXPECT_GE(shown.ink.left(), ItemRect(kHealth).left() - 1);
    }
}

TEST_F(LabelColoursTest, ShownTabIsTheUsersPick) {
    OpenMainLike();
    gui.SelectTab(kPanel, kBankTab);
    EXPECT_EQ(gui.ShownTab(kPanel), kBankTab);
    Control<QTabWidget>(kPanel)->tabBar()->setCurrentIndex(kGraphTab);  // as a click does
    EXPECT_EQ(gui.ShownTab(kPanel), kGraphTab);
    EXPECT_EQ(gui.ShownTab(kModeLabel), -1) << "not a tab panel";
    EXPECT_EQ(gui.ShownTab(77), -1);
}

// A tab the user picks ends a capture's wait, which may be a quiet line's second, so that the
// capture brings what the tab shows up to date at once.
TEST_F(LabelColoursTest, PickingATabEndsACapturesWait) {
    OpenMainLike();
    gui.SelectTab(kPanel, kBankTab);
    QTimer::singleShot(20, [this] {
        Control<QTabWidget>(kPanel)->tabBar()->setCurrentIndex(kGraphTab);  // as a click does
    });
    QElapsedTimer waited;
    waited.start();
    gui.WaitForActivity({}, 5000);
    EXPECT_LT(waited.elapsed(), 4000);
    EXPECT_EQ(gui.ShownTab(kPanel), kGraphTab);
}

TEST_F(LabelColoursTest, ImageShownAgainRepaintsWhatChanged) {
    OpenMainLike();
    gui.SelectTab(kPanel, kGraphTab);
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    Image image(900, 550, kGreen);
    gui.ShowImage(kGraphView, image);
    Settle();
    PaintCounter paints(gui.ControlWidget(kGraphView), QRect(1, 301, 900, 10));
    image.Set(5, 100, kRed.Pixel());  // row 100 alone changes
    gui.ShowImage(kGraphView, image);
    image.Set(6, 100, kBlue.Pixel());  // not shown: a copy was taken
    Settle();
    EXPECT_EQ(paints.count, 0) << "rows far from the change are not painted";
    const QImage shown = OnScreen(gui.ControlWidget(kGraphView));
    EXPECT_EQ(shown.pixel(6, 101), qRgb(255, 0, 0)) << "inside the one-pixel edge";
    EXPECT_EQ(shown.pixel(7, 101), qRgb(0, 255, 0));
    gui.ShowImage(kGraphView, image);                 // the same again but for one pixel
    gui.ShowImage(kGraphView, Image(20, 10, kBlue));  // another size
    Settle();
    EXPECT_EQ(OnScreen(gui.ControlWidget(kGraphView)).pixel(10, 5), qRgb(0, 0, 255));
    gui.ShowImage(kGraphView, Image());  // none: the view is empty
    EXPECT_TRUE(Control<QLabel>(kGraphView)->text().isEmpty());
}

}  // namespace
}  // namespace tavrel::test
