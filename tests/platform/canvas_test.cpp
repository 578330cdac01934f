// The canvas of labels and bars: a change is stored at once, painted by the next repaint of its
// canvas, not at all when nothing changed, and looks as a QLabel would.
#include <QFontInfo>
#include <QLabel>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qt_fixture.h"

namespace tavrel::test {
namespace {

constexpr int kLevelLabel = 110;

class CanvasTest : public QtAdapterTest {
  protected:
    // The main window with the bank tab shown, a level label above the bar, all painted.
    void OpenBank() {
        OpenMainLike();
        ASSERT_TRUE(gui.AddLabel({kLevelLabel,
                                  {MainWindowId, kPanel, kBankTab, {15, 15, 19, 13}},
                                  "",
                                  TextAlign::Centre,
                                  false,
                                  kCyan,
                                  kRed}));
        gui.SelectTab(kPanel, kBankTab);
        ShowActive(MainWindowId);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
        Settle();
        for (int id : watched)
            paints.push_back(std::make_unique<PaintCounter>(gui.ControlWidget(id), ItemRect(id)));
    }
    void ResetPaints() {
        for (auto& p : paints) p->count = 0;
    }

    // Sets every value in turn on the bar, and its text on the level and mode labels.
    void Show(const std::vector<int>& values) {
        for (int v : values) {
            gui.SetBarValue(kBar, v);
            gui.SetText(kLevelLabel, std::to_string(v));
            gui.SetText(kModeLabel, "Ecoute " + std::to_string(v));
        }
    }

    const std::vector<int> watched = {kBar, kLevelLabel, kModeLabel};
    std::vector<std::unique_ptr<PaintCounter>> paints;
};

TEST_F(CanvasTest, ChangesAreStoredAtOnceAndPaintedOncePerRepaint) {
    OpenBank();
    struct Round {
        std::vector<int> values;  // set within one interval
        int paints;               // of each item by the repaint
    };
    const Round rounds[] = {
        {{10, 200, 120}, 1},  // the last of several changes, in one paint
        {{120}, 0},           // the same again: nothing at all
        {{7, 120}, 0},        // back where it was before the repaint: nothing to paint
        {{121}, 1},          {{0}, 1},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.values.back());
        std::vector<QImage> before;
        for (int id : watched) before.push_back(ItemOnScreen(id));
        ResetPaints();
        Show(round.values);
        // The state is there for whoever asks; the screen waits for the repaint.
        EXPECT_EQ(gui.Item(kLevelLabel)->text.toStdString(), std::to_string(round.values.back()));
        EXPECT_EQ(gui.Item(kBar)->value, round.values.back());
        QCoreApplication::processEvents();
        for (std::size_t i = 0; i < watched.size(); ++i) {
            EXPECT_EQ(paints[i]->count, 0) << i;
            EXPECT_EQ(ItemOnScreen(watched[i]), before[i]) << i;
        }
        Settle();
        EXPECT_FALSE(gui.RepaintsWaiting());
        for (std::size_t i = 0; i < watched.size(); ++i) {
            EXPECT_EQ(paints[i]->count, round.paints) << i;
            EXPECT_EQ(ItemOnScreen(watched[i]), ItemRendered(watched[i])) << i;
        }
    }
}

TEST_F(CanvasTest, TheTimerPaintsWithoutBeingAskedAndThenStops) {
    OpenBank();
    ResetPaints();
    Show({42});
    EXPECT_TRUE(gui.RepaintsWaiting());
    // A bound against a hang only; the timer fires long before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gui.RepaintsWaiting(); }, 10000));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    for (std::size_t i = 0; i < watched.size(); ++i) {
        EXPECT_EQ(paints[i]->count, 1) << i;
        EXPECT_EQ(ItemOnScreen(watched[i]), ItemRendered(watched[i])) << i;
    }
    Show({42});
    EXPECT_FALSE(gui.RepaintsWaiting());  // nothing changed: no timer
}

// Typing a digit shows at once; a capture's stream of changes is painted an interval apart.
TEST_F(CanvasTest, AChangeAfterAQuietSpellIsPaintedAtOnceAndTheNextOneWaits) {
    OpenBank();
    QTest::qWait(qt::RepaintTimer::kIntervalMs + 20);
    gui.SetText(kModeLabel, "1");
    QCoreApplication::processEvents();  // the timer's zero wait has passed
    EXPECT_FALSE(gui.RepaintsWaiting());
    gui.SetText(kModeLabel, "12");
    QCoreApplication::processEvents();
    EXPECT_TRUE(gui.RepaintsWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gui.RepaintsWaiting(); }, 10000));
}

// While a capture turns, the repaint that falls due is made by its wait for the next frame; the
// timer, a grace later, only serves a line that went quiet.
TEST_F(CanvasTest, ADueRepaintIsMadeByTheCaptureWaitBeforeTheTimerFires) {
    OpenBank();
    gui.SetText(kModeLabel, "1");
    Settle();
    ResetPaints();
    const auto marked = std::chrono::steady_clock::now();
    gui.SetText(kModeLabel, "12");
    std::this_thread::sleep_for(std::chrono::milliseconds(qt::RepaintTimer::kIntervalMs + 5));
    QCoreApplication::processEvents();
    if (std::chrono::steady_clock::now() - marked <
        std::chrono::milliseconds(qt::RepaintTimer::kIntervalMs + qt::RepaintTimer::kGraceMs)) {
        EXPECT_TRUE(gui.RepaintsWaiting()) << "the timer fired within its grace";
    }
    gui.WaitForActivity({}, 1);
    EXPECT_FALSE(gui.RepaintsWaiting());
    Settle();
    EXPECT_EQ(ItemOnScreen(kModeLabel), ItemRendered(kModeLabel));
}

// A tab page not shown runs no repaint timer; shown again, it shows what its items hold, and a
// later change back to what it showed before it was hidden is painted too.
TEST_F(CanvasTest, AHiddenPageAsksForNoRepaintAndShowsItsStateWhenShown) {
    OpenBank();
    gui.SetBarValue(kBar, 30);
    gui.SetText(kLevelLabel, "30");
    Settle();
    gui.SelectTab(kPanel, kGraphTab);
    Settle();
    gui.SetBarValue(kBar, 200);
    gui.SetText(kLevelLabel, "200");
    EXPECT_FALSE(gui.RepaintsWaiting());
    gui.SelectTab(kPanel, kBankTab);
    Settle();
    for (int id : {int{kBar}, kLevelLabel}) EXPECT_EQ(ItemOnScreen(id), ItemRendered(id)) << id;
    gui.SetBarValue(kBar, 30);
    gui.SetText(kLevelLabel, "30");
    EXPECT_TRUE(gui.RepaintsWaiting());
    Settle();
    for (int id : {int{kBar}, kLevelLabel}) EXPECT_EQ(ItemOnScreen(id), ItemRendered(id)) << id;
}

TEST_F(CanvasTest, RepaintsOfAClosedWindowAreForgotten) {
    OpenBank();
    paints.clear();
    Show({99});
    EXPECT_TRUE(gui.RepaintsWaiting());
    gui.CloseWindow(MainWindowId);
    EXPECT_FALSE(gui.RepaintsWaiting());
    gui.FlushRepaints();  // nothing left to reach its destroyed canvases
    Drain();
}

struct LookCase {
    LabelSpec desc;
    const std::vector<std::string>* texts;
};

// A label against a QLabel set up as the adapter used to: the same pixels, both rendered afresh
// and on screen, for every text that shows whole in the label's font.
TEST_F(CanvasTest, LabelsPaintWhatAQLabelPaints) {
    ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680}));
    // Texts that show whole in their labels' fonts.
    // A new text with digits is drawn in pieces; seen again ("42"), as one layout.
    const std::vector<std::string> numbers = {"", "0", "7", "42", "7", "99", "42"};
    const std::vector<std::string> words = {"Ecoute",    "Enregistrement", "1520ms",
                                            "12 trames", "Déconnecté",     ""};
    const std::vector<std::string> counters = {"0ms",         "7ms",          "98765ms", "1 trames",
                                               "4711 trames", "2147483647ms", "-12ms",   "10ms",
                                               "0 trames",    "38 trames"};
    const LookCase cases[] = {
        {{1, OnMain(10, 10, 100, 20), "", TextAlign::Centre, true, kBlack, kWhite}, &words},
        {{2, OnMain(10, 40, 40, 20), "", TextAlign::Centre, true, kRed, kBlack}, &numbers},
        {{3, OnMain(10, 70, 100, 20), "", TextAlign::Centre, true}, &words},
        {{4, OnMain(10, 200, 100, 20), "", TextAlign::Centre, true}, &counters},
        {{5, OnMain(10, 230, 100, 20), "", TextAlign::Left}, &counters},
        {{6, OnMain(10, 260, 100, 9), "", TextAlign::Centre}, &counters},  // glyphs past its edge
        {{62, OnMain(10, 100, 19, 13), "", TextAlign::Centre, false, kBlue, kYellow}, &numbers},
        {{110, OnMain(10, 120, 19, 13), "", TextAlign::Centre, false, kCyan, kRed}, &numbers},
        {{8, OnMain(10, 140, 150, 20), "N° de série:"}, &words},
        {{9, OnMain(10, 170, 150, 20), "", TextAlign::Left, true, kGreen, kBlack}, &words},
    };
    std::vector<QLabel*> references;
    for (const LookCase& c : cases) {
        ASSERT_TRUE(gui.AddLabel(c.desc));
        const qt::CanvasItem& label = *gui.Item(c.desc.id);
        auto* reference = new QLabel(Window(MainWindowId));
        reference->setTextFormat(Qt::PlainText);
        reference->setAlignment(label.alignment);
        if (label.sunken) {
            reference->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            reference->setLineWidth(1);
        }
        QPalette palette = reference->palette();
        if (label.background) palette.setColor(QPalette::Window, *label.background);
        if (label.foreground) palette.setColor(QPalette::WindowText, *label.foreground);
        reference->setPalette(palette);
        reference->setAutoFillBackground(label.background.has_value());
        reference->setFont(label.font);
        reference->setGeometry(label.rect.translated(400, 0));
        references.push_back(reference);
    }
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int id = cases[i].desc.id;
        for (const std::string& text : *cases[i].texts) {
            SCOPED_TRACE(std::to_string(id) + " \"" + text + "\"");
            gui.SetText(id, text);
            references[i]->setText(QString::fromStdString(text));
            Settle();
            EXPECT_EQ(ItemRendered(id), Rendered(references[i]));
            EXPECT_EQ(ItemOnScreen(id), OnScreen(references[i]));
        }
    }
}

// The paint regions a widget is given.
struct PaintRegions : QObject {
    explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion painted;
};

// A counter's next text of as many characters repaints the columns of the characters that
// changed, and the label then looks as if painted whole; a text that moves is painted whole.
TEST_F(CanvasTest, ACounterRepaintsOnlyTheCharactersThatChange) {
    ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680}));
    const LabelSpec elapsed{4, OnMain(510, 10, 100, 20), "", TextAlign::Centre, true};
    const LabelSpec frames{5, OnMain(620, 10, 100, 20), "", TextAlign::Centre, true};
    const LabelSpec plain{6, OnMain(10, 40, 120, 20), "", TextAlign::Left, false, kBlack, kWhite};
    for (const LabelSpec& desc : {elapsed, frames, plain}) ASSERT_TRUE(gui.AddLabel(desc));
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    Settle();
    PaintRegions regions(gui.ControlWidget(elapsed.id));
    struct Step {
        int id;
        std::string text;
        bool part;  // only some of the label's inside repainted
    };
    const Step steps[] = {
        {4, "1000ms", false},
        {4, "1040ms", true},
        {4, "1080ms", true},
        {4, "1999ms", true},
        {4, "2000ms", true},
        {4, "10000ms", false},
        {4, "10100ms", true},
        {5, "40 trames", false},
        {5, "44 trames", true},
        {5, "49 trames", true},
        {5, "51 trames", true},
        {5, "100 trames", false},
        {6, "N° 12", false},
        {6, "N° 17", true},
        {6, "N° 31", true},
        {4, "20100ms", true},
        {5, "101 trames", true},
        {4, "20101ms", true},
        // As many pieces, but the digits move: along the line, or with the line when centred.
        {6, "Lot 31", false},
        {5, "101 images", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.id) + " \"" + step.text + "\"");
        regions.painted = QRegion();
        gui.SetText(step.id, step.text);
        Settle();
        const QRect label = ItemRect(step.id);
        const int edge = gui.Item(step.id)->sunken ? 1 : 0;  // a frame is left as it is
        const QRect inside = label.adjusted(edge, edge, -edge, -edge);
        const QRect painted = regions.painted.intersected(label).boundingRect();
        EXPECT_TRUE(inside.contains(painted));
        EXPECT_EQ(painted.width() < inside.width(), step.part) << painted.width();
        EXPECT_EQ(ItemOnScreen(step.id), ItemRendered(step.id));
    }
}

struct FitCase {
    LabelSpec desc;
    std::string text;
    bool smaller;  // than the label's font
};

// A text too wide for its label's font shows whole in a smaller one; one too long even for the
// smallest shows its end, as an entry shows the last digits typed.
TEST_F(CanvasTest, TextsShowWholeInTheirBoxes) {
    ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680}));
    const LabelSpec mode{1, OnMain(400, 10, 100, 20), "", TextAlign::Centre, true, kBlack, kWhite};
    const LabelSpec count{4, OnMain(620, 10, 100, 20), "", TextAlign::Centre, true};
    const LabelSpec level{110, OnMain(15, 45, 19, 13), "", TextAlign::Centre, false, kCyan, kRed};
    const LabelSpec caption{8, OnMain(10, 70, 150, 20), "", TextAlign::Left};
    const LabelSpec entry{2, OnMain(430, 625, 40, 20), "", TextAlign::Centre, true, kRed, kBlack};
    for (const LabelSpec& desc : {mode, count, level, caption, entry})
        ASSERT_TRUE(gui.AddLabel(desc));
    const FitCase cases[] = {
        {mode, "Ecoute", false},
        {mode, "Enregistrement Brut", true},
        {count, "123456 trames", false},
        {count, "10000000 trames", true},
        {count, "2147483647 trames", true},
        {level, "42", false},
        {level, "255", true},
        {level, "547", true},
        {caption, "N° de série: TAV00001", false},
        {entry, "512", false},
        {entry, "123456", true},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.text);
        gui.SetText(c.desc.id, c.text);
        const qt::CanvasItem& label = *gui.Item(c.desc.id);
        const QRectF inside = QRectF(label.rect).adjusted(c.desc.sunken, 0, -c.desc.sunken, 0);
        const qt::LabelTexts::Placed shown = *gui.ShownText(c.desc.id);
        EXPECT_GE(shown.ink.left(), inside.left());
        EXPECT_LE(shown.ink.right(), inside.right());
        EXPECT_EQ(QFontInfo(shown.font).pixelSize() < QFontInfo(label.font).pixelSize(), c.smaller);
        EXPECT_GE(QFontInfo(shown.font).pixelSize(), 2 * QFontInfo(label.font).pixelSize() / 3);
    }
    // An entry longer than the smallest font holds shows the last digits typed.
    ShowActive(MainWindowId);
    auto shownEntry = [&](const std::string& text) {
        gui.SetText(entry.id, text);
        Settle();
        return ItemOnScreen(entry.id);
    };
    const QImage tail = shownEntry("923456789012345");
    EXPECT_EQ(shownEntry("123456789012345"), tail);
    EXPECT_NE(shownEntry("123456789012346"), tail);
    const qt::LabelTexts::Placed shown = *gui.ShownText(entry.id);
    EXPECT_LT(shown.ink.left(), ItemRect(entry.id).left());
    EXPECT_LE(shown.ink.right(), ItemRect(entry.id).right());
}

}  // namespace
}  // namespace tavrel::test
