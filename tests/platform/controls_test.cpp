// Controls through the port: label styles and colours, bar painting, the list's events, tabs,
// the image view and text drawn onto images.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <algorithm>
#include <optional>

#include "qt_fixture.h"

namespace tavrel::test {
namespace {

// Each test builds a window through the port, changes it by control id, and compares the outcome
// with what the adapter stores, what the Qt widget reports and what gets painted. Labels and bars
// have no widget of their own here: they are read through Item() and ItemRendered(), while
// buttons, lists, tabs and image views are reached as widgets. The event queue is the third
// witness: changes made by the program must leave Drain() empty, and a simulated key or click must
// leave exactly one event. Tests that depend on focus, visibility or real painting show the window
// first.
QRgb PixelOf(Rgb c) {
    return qRgb(c.r, c.g, c.b);
}

// The expected alignment is stated apart from the spec because a spec may leave it out: label 8
// names no alignment and must come out left-aligned.
struct LabelCase {
    LabelSpec desc;
    Qt::Alignment horizontal;
};

TEST_F(QtAdapterTest, LabelsShowTheirAlignmentEdgeAndColours) {
    ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680}));
    const LabelCase cases[] = {
        {{1, OnMain(400, 10, 100, 20), "", TextAlign::Centre, true, kBlack, kWhite},
         Qt::AlignHCenter},
        {{2, OnMain(430, 625, 40, 20), "", TextAlign::Centre, true, kRed, kBlack},
         Qt::AlignHCenter},
        {{62, OnMain(15, 247, 19, 13), "", TextAlign::Centre, false, kBlue, kYellow},
         Qt::AlignHCenter},
        {{3, OnMain(510, 10, 100, 20), "", TextAlign::Centre, true}, Qt::AlignHCenter},
        {{8, OnMain(10, 40, 150, 20), "N° de série:"}, Qt::AlignLeft},
    };
    QWidget* canvas = nullptr;
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.desc.id);
        ASSERT_TRUE(gui.AddLabel(c.desc));
        const qt::CanvasItem* label = gui.Item(c.desc.id);
        ASSERT_NE(label, nullptr);
        // Kept past the loop, because the palette checks below need the widget the labels are
        // painted on.
        canvas = gui.ControlWidget(c.desc.id);
        const Rect& r = c.desc.at.rect;
        EXPECT_EQ(label->rect, QRect(r.x, r.y, r.w, r.h));
        EXPECT_EQ(label->text, QString::fromUtf8(c.desc.text.c_str()));
        EXPECT_EQ(label->alignment & Qt::AlignHorizontal_Mask, c.horizontal);
        EXPECT_EQ(label->sunken, c.desc.sunken);
        // An absent colour must stay absent instead of turning into a default one, so nullopt maps
        // to nullopt and the optionals are compared whole.
        auto colour = [](const std::optional<Rgb>& c) {
            return c ? std::optional<QColor>(QColor(PixelOf(*c))) : std::nullopt;
        };
        EXPECT_EQ(label->background, colour(c.desc.background));
        EXPECT_EQ(label->foreground, colour(c.desc.foreground));
        // A sunken edge takes one pixel above and one below, so the bool counts as 0 or 1: a
        // sunken label 20 high leaves 18 for the font, and the flat one 13 high leaves all 13.
        EXPECT_LE(QFontMetrics(label->font).height(), r.h - 2 * c.desc.sunken);
        if (c.desc.background) {
            QImage shown = ItemRendered(c.desc.id);
            // The middle pixel can be compared exactly because the labels with a background have
            // no text that could cover it.
            EXPECT_EQ(shown.pixel(r.w / 2, r.h / 2), PixelOf(*c.desc.background));
            if (c.desc.sunken) {
                EXPECT_NE(shown.pixel(0, 0), PixelOf(*c.desc.background));  // the edge
            }
        }
    }
    // Labels without a background show the window through, text in the window's colour.
    QImage shown = ItemRendered(3);
    EXPECT_EQ(shown.pixel(50, 10), canvas->palette().color(QPalette::Window).rgb());
    // The rendering is taken after the repaint is flushed. The text is left-aligned, so the
    // leftmost 20 columns are enough to find a pixel in the full text colour; antialiased pixels
    // that miss it exactly do not count.
    gui.SetText(8, "M");
    gui.FlushRepaints();
    shown = ItemRendered(8);
    bool inked = false;
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            inked |= shown.pixel(x, y) == canvas->palette().color(QPalette::WindowText).rgb();
    EXPECT_TRUE(inked);
}

// The image view is itself a QLabel, so the widget would accept the text. The adapter has to
// refuse by the kind of control, not by whether the Qt class can show text.
TEST_F(QtAdapterTest, SetTextTakesUtf8AndTouchesLabelsAndButtonsOnly) {
    OpenMainLike();
    gui.SetText(kModeLabel, "Déconnecté");
    gui.SetText(kConnectButton, "Deconnection");
    gui.SetText(kGraphView, "not a label");
    EXPECT_EQ(gui.Item(kModeLabel)->text, QString::fromUtf8("Déconnecté"));
    EXPECT_EQ(Control<QPushButton>(kConnectButton)->text(), "Deconnection");
    EXPECT_TRUE(Control<QLabel>(kGraphView)->text().isEmpty());
}

// The height is value * 215 / 255 without truncation: 128 gives 107.9 and fills 108 rows, and 1
// gives 0.84 and still fills one. Values outside 0 to 255 are clamped before they are stored, so
// 300 reads back as 255 and -4 as 0.
TEST_F(QtAdapterTest, BarFillsFromTheBottomInProportionToItsValue) {
    OpenMainLike();
    struct Fill {
        int value;
        int redRows;  // of 215
    };
    for (Fill f :
         {Fill{0, 0}, Fill{255, 215}, Fill{128, 108}, Fill{1, 1}, Fill{300, 215}, Fill{-4, 0}}) {
        gui.SetBarValue(kBar, f.value);
        QImage shown = ItemRendered(kBar);
        ASSERT_EQ(shown.size(), QSize(19, 215));
        int red = 0;
        for (int y = 0; y < 215; ++y) {
            // Rows count from the top, so the filled part is the last redRows of them: with 108,
            // red starts at y = 107.
            QRgb expected = y >= 215 - f.redRows ? qRgb(255, 0, 0) : qRgb(0, 0, 0);
            // Both outer columns and the middle one of the 19 are checked, so a border or a fill
            // that stops short of the sides fails.
            for (int x : {0, 9, 18}) EXPECT_EQ(shown.pixel(x, y), expected) << f.value << " " << y;
            red += shown.pixel(9, y) == qRgb(255, 0, 0);
        }
        EXPECT_EQ(red, f.redRows) << f.value;
        EXPECT_EQ(gui.Item(kBar)->value, std::clamp(f.value, 0, 255));
    }
}

// The bar's tab has to be in front and the window exposed, or nothing would be painted at all. The
// Drain() before the counter is created lets the first paints pass uncounted.
TEST_F(QtAdapterTest, BarRepaintsOnlyWhenItsValueChanges) {
    OpenMainLike();
    gui.SelectTab(kPanel, kBankTab);
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    Drain();
    PaintCounter paints(gui.ControlWidget(kBar), ItemRect(kBar));
    // Returns the paints caused by one call alone. Flushing and then draining makes a pending
    // repaint happen before the count is read, so a 0 means that none was asked for.
    auto paintsAfter = [&](int value) {
        const int before = paints.count;
        gui.SetBarValue(kBar, value);
        gui.FlushRepaints();
        Drain();
        return paints.count - before;
    };
    EXPECT_GT(paintsAfter(100), 0);
    EXPECT_EQ(paintsAfter(100), 0);
    EXPECT_GT(paintsAfter(101), 0);
    // A partial repaint must leave the same picture as painting the whole bar afresh.
    EXPECT_EQ(ItemOnScreen(kBar), ItemRendered(kBar));
}

TEST_F(QtAdapterTest, ProgrammaticListChangesQueueNothingAndUserChoicesDo) {
    OpenInterfaceLike();
    ShowActive(InterfaceWindowId);
    auto* list = Control<QComboBox>(kList);
    EXPECT_FALSE(list->isEditable());
    EXPECT_LT(list->height(), 30);  // closed, one line above the caption at y = 40
    for (const char* entry : {"N°0-DMX USB PRO-EN1", "N°1-DMX USB PRO-EN2", "N°2-DMX USB PRO-EN3"})
        gui.ListAppend(kList, entry);
    EXPECT_EQ(gui.ListSelection(kList), -1);  // appending selects nothing
    gui.ListSelect(kList, 1);
    EXPECT_EQ(gui.ListSelection(kList), 1);
    EXPECT_EQ(list->currentText(), QString::fromUtf8("N°1-DMX USB PRO-EN2"));
    // The entries are 0 to 2, so index 3 is out of range and clears the selection instead of
    // keeping entry 1.
    gui.ListSelect(kList, 3);
    EXPECT_EQ(gui.ListSelection(kList), -1);
    // Gives the key press below a known start: Down then moves from entry 0 to 1.
    gui.ListSelect(kList, 0);
    // Covers every append and selection above at once.
    EXPECT_EQ(Drain(), std::vector<Event>{});

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(Drain(), std::vector<Event>{ControlEvent(kList)});
    EXPECT_EQ(gui.ListSelection(kList), 1);

    gui.ListClear(kList);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(gui.ListSelection(kList), -1);
    EXPECT_EQ(Drain(), std::vector<Event>{});
}

// Twenty widgets open as a list of about the 80 pixels the window gives it, with a scroll bar,
// and the closed box shows the selected entry whole.
TEST_F(QtAdapterTest, ListOpensToABoundedHeightAndShowsEntriesWhole) {
    OpenInterfaceLike();
    ShowActive(InterfaceWindowId);
    auto* list = Control<QComboBox>(kList);
    // The padding keeps the number at five digits: i = 8 gives 00009 and i = 9 gives 00010. The
    // later entries are therefore the longest, by the second digit of their index.
    for (int i = 0; i < 20; ++i)
        gui.ListAppend(kList, "N°" + std::to_string(i) + "-DMX USB PRO-TAV" +
                                  std::string(i < 9 ? "0000" : "000") + std::to_string(i + 1));
    gui.ListSelect(kList, 19);
    // The style decides how much of the box is left for text beside the arrow, so the width is
    // asked of it instead of being taken from the widget.
    QStyleOptionComboBox option;
    option.initFrom(list);
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), field.width() - 2) << i;
    list->showPopup();
    QWidget* opened = list->view()->window();
    // The popup is a window of its own and may appear later than the call that opens it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->isVisible(); }, 5000));
    EXPECT_LE(opened->height(), 80);
    EXPECT_GE(opened->height(), 50);
    // The list must open below the box, with one pixel of overlap allowed, not over it.
    EXPECT_GE(opened->geometry().top(), list->mapToGlobal(QPoint(0, list->height())).y() - 1);
    EXPECT_GT(list->view()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(list->view()->verticalScrollBar()->isVisible());
    // Closing the list without a choice keeps entry 19 and queues nothing.
    list->hidePopup();
    EXPECT_EQ(gui.ListSelection(kList), 19);
    EXPECT_EQ(Drain(), std::vector<Event>{});
}

TEST_F(QtAdapterTest, ButtonsQueueTheirIdWhenClicked) {
    OpenInterfaceLike();
    ShowActive(InterfaceWindowId);
    QTest::mouseClick(Control<QPushButton>(kCloseButton), Qt::LeftButton);
    EXPECT_EQ(Drain(), std::vector<Event>{ControlEvent(kCloseButton)});
}

TEST_F(QtAdapterTest, SelectingATabShowsOnlyItsControls) {
    OpenMainLike();
    ShowActive(MainWindowId);
    EXPECT_EQ(Control<QTabWidget>(kPanel)->currentIndex(), kGraphTab);
    EXPECT_TRUE(gui.ControlWidget(kGraphView)->isVisible());
    EXPECT_FALSE(gui.ControlWidget(kBar)->isVisible());
    gui.SelectTab(kPanel, kBankTab);
    EXPECT_FALSE(gui.ControlWidget(kGraphView)->isVisible());
    EXPECT_TRUE(gui.ControlWidget(kBar)->isVisible());
    // An index past the last tab is ignored and leaves the current tab in front.
    gui.SelectTab(kPanel, 2);  // no such tab
    EXPECT_EQ(Control<QTabWidget>(kPanel)->currentIndex(), kBankTab);
    EXPECT_EQ(Drain(), std::vector<Event>{});
}

TEST_F(QtAdapterTest, AddingFailsWithoutItsWindowOrTabAndForTakenIds) {
    OpenMainLike(false);
    const Placement nowhere[] = {
        {InterfaceWindowId, -1, -1, {0, 0, 10, 10}},    // window not open
        {MainWindowId, 99, 0, {0, 0, 10, 10}},          // no such panel
        {MainWindowId, kPanel, 2, {0, 0, 10, 10}},      // no such tab
        {MainWindowId, kModeLabel, 0, {0, 0, 10, 10}},  // not a panel
    };
    // The ids 50 to 55 are otherwise unused here, so a refusal can come only from the placement.
    for (const Placement& at : nowhere) {
        EXPECT_FALSE(gui.AddLabel({50, at}));
        EXPECT_FALSE(gui.AddBar({51, at}));
        EXPECT_FALSE(gui.AddButton({52, at}));
        EXPECT_FALSE(gui.AddList({53, at}));
        EXPECT_FALSE(gui.AddTabPanel({54, at, {"a"}}));
        EXPECT_FALSE(gui.AddImageView({55, at}));
    }
    // Here the placement is good and the id is taken: ids are shared by all kinds of control, so a
    // bar cannot reuse a label's.
    EXPECT_FALSE(gui.AddBar({kModeLabel, OnMain(0, 0, 10, 10)}));
    EXPECT_FALSE(gui.OpenWindow({MainWindowId, "again", 100, 100}));
}

// Most calls return nothing, so the test is that they neither crash nor queue an event. A lookup
// that fails reads as "no selection", -1, also for a control that is not a list.
TEST_F(QtAdapterTest, OperationsOnUnknownIdsDoNothing) {
    OpenMainLike();
    for (int id : {99, -1}) {
        gui.SetText(id, "x");
        gui.SetBarValue(id, 10);
        gui.SelectTab(id, 1);
        gui.ListAppend(id, "x");
        gui.ListSelect(id, 0);
        gui.ListClear(id);
        gui.ShowImage(id, Image(4, 4));
        EXPECT_EQ(gui.ListSelection(id), -1);
        // Adding 100 gives the window ids 199 and 99, neither of which is open.
        gui.ShowWindow(id + 100, true);
        gui.ActivateWindow(id + 100);
        gui.KeepOnTop(id + 100);
        gui.SetMenuBar(id + 100, {{"m", {{"e", 1}}}});
        gui.InstallShortcuts(id + 100, {{83, 14}});
        gui.CloseWindow(id + 100);
    }
    // Wrong kind: a bar value on a label, list operations on a bar.
    gui.SetBarValue(kModeLabel, 10);
    gui.ListAppend(kBar, "x");
    EXPECT_EQ(gui.ListSelection(kBar), -1);
    EXPECT_EQ(Drain(), std::vector<Event>{});
}

TEST_F(QtAdapterTest, ImageViewShowsACopyOfTheImage) {
    OpenMainLike();
    Image image(900, 550, kGreen);
    // The first pixel is marked red, then overwritten and the image released after it was shown.
    // Red on screen therefore proves that the view holds its own pixels.
    image.Set(0, 0, kRed.Pixel());
    gui.ShowImage(kGraphView, image);
    image.Set(0, 0, kBlue.Pixel());
    image.Release();
    QImage shown = gui.ControlWidget(kGraphView)->grab().toImage();
    // Pixel (0, 0) of the image sits just inside the one-pixel edge.
    EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(2, 1), qRgb(0, 255, 0));
    // With the edge, image pixel (x, y) lands at (x + 1, y + 1), so this is the last one, (899,
    // 549).
    EXPECT_EQ(shown.pixel(900, 550), qRgb(0, 255, 0));
    EXPECT_NE(shown.pixel(0, 0), qRgb(0, 255, 0));
}

TEST_F(QtAdapterTest, DrawTextFillsAnOpaqueBoxFromTheTopLeftCorner) {
    Image image(200, 40, kGreen);
    ASSERT_TRUE(gui.DrawText(image, 20, 10, "147", kWhite, kBlue));
    // Measured with the default font, which the drawn text has to use for the box to match.
    QFontMetrics metrics{QFont()};
    // The box covers ascent + descent rows including the first, hence the -1: a font of 11 + 3
    // starting at row 10 ends at row 23.
    int bottom = 10 + metrics.ascent() + metrics.descent() - 1;
    int right = 20 + metrics.horizontalAdvance("147") - 1;
    for (auto [x, y] : {std::pair{20, 10}, {right, 10}, {20, bottom}, {right, bottom}})
        EXPECT_EQ(image.At(x, y), kBlue.Pixel()) << x << "," << y;
    // One pixel beyond each side must be untouched, so the box is neither larger nor shifted.
    for (auto [x, y] : {std::pair{19, 10}, {20, 9}, {right + 1, 10}, {20, bottom + 1}})
        EXPECT_EQ(image.At(x, y), kGreen.Pixel()) << x << "," << y;
    // Blue has no red in it, so a strong red channel can only come from the white digits; half
    // strength also counts their antialiased pixels.
    int light = 0;
    for (int y = 10; y <= bottom; ++y)
        for (int x = 20; x <= right; ++x) light += (image.At(x, y) & 0xff0000u) > 0x800000u;
    EXPECT_GT(light, 10);  // the digits themselves, in the front colour
    // Drawing text must not disturb the alpha byte, even in a column the box does not reach.
    for (int y = 0; y < 40; ++y) EXPECT_EQ(image.At(199, y) >> 24, 0xffu);

    // An image without pixels is refused with false.
    Image none;
    EXPECT_FALSE(gui.DrawText(none, 0, 0, "x", kWhite, kBlue));
}

}  // namespace
}  // namespace tavrel::test
