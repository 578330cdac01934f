// Batched repaints and the self-painted label: a change is stored at once, painted once per
// widget by the next flush, not at all when nothing changed, and looks as a QLabel would.
#include <QAccessible>
#include <QLabel>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/qt_label.h"
#include "qt_fixture.h"

namespace tavrel::test {
namespace {

constexpr int kLevelLabel = 110;

// The pixel of the screen at `at` in `w`.
QRgb PixelOnScreen(QWidget* w, QPoint at) {
    QWidget* window = w->window();
    QPoint p = w->mapTo(window, at);
    return window->screen()->grabWindow(window->winId(), p.x(), p.y(), 1, 1).toImage().pixel(0, 0);
}

class RepaintTest : public QtAdapterTest {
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
        watched = {gui.ControlWidget(kBar), gui.ControlWidget(kLevelLabel),
                   gui.ControlWidget(kModeLabel)};
        ResetPaints();
    }

    // On screen, labels and bars are painted by the surface they sit on, in its paint events
    // or straight from a flush.
    static const qt::Surface& SurfaceOf(const QWidget* w) {
        return *dynamic_cast<const qt::Surface*>(w->parentWidget());
    }
    void ResetPaints() {
        paintsBefore.clear();
        for (QWidget* w : watched) paintsBefore.push_back(SurfaceOf(w).PaintCount());
    }
    int Paints(std::size_t i) const { return SurfaceOf(watched[i]).PaintCount() - paintsBefore[i]; }

    // Sets every value in turn on the bar, and its text on the level and mode labels.
    void Show(const std::vector<int>& values) {
        for (int v : values) {
            gui.SetBarValue(kBar, v);
            gui.SetText(kLevelLabel, std::to_string(v));
            gui.SetText(kModeLabel, "Ecoute " + std::to_string(v));
        }
    }

    std::vector<QWidget*> watched;
    std::vector<int> paintsBefore;
};

TEST_F(RepaintTest, ChangesAreStoredAtOnceAndPaintedOncePerFlush) {
    OpenBank();
    struct Round {
        std::vector<int> values;  // set within one interval
        int paints;               // of each widget's surface by the flush
    };
    const Round rounds[] = {
        {{10, 200, 120}, 1},  // the last of several changes, in one paint
        {{120}, 0},           // the same again: nothing at all
        {{7, 120}, 0},        // back where it was before the flush: nothing to paint
        {{121}, 1},          {{0}, 1},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.values.back());
        std::vector<QImage> before;
        for (QWidget* w : watched) before.push_back(OnScreen(w));
        ResetPaints();
        Show(round.values);
        // The state is there for whoever asks; the screen waits for the flush.
        EXPECT_EQ(Control<qt::TextLabel>(kLevelLabel)->Text().toStdString(),
                  std::to_string(round.values.back()));
        for (std::size_t i = 0; i < watched.size(); ++i) {
            EXPECT_EQ(Paints(i), 0) << i;
            EXPECT_EQ(OnScreen(watched[i]), before[i]) << i;
        }
        Settle();
        EXPECT_FALSE(gui.RepaintsWaiting());
        for (std::size_t i = 0; i < watched.size(); ++i) {
            EXPECT_EQ(Paints(i), round.paints) << i;
            EXPECT_EQ(OnScreen(watched[i]), Rendered(watched[i])) << i;
        }
    }
}

TEST_F(RepaintTest, TheBatchTimerPaintsWithoutBeingAskedAndThenStops) {
    OpenBank();
    Show({42});
    EXPECT_TRUE(gui.RepaintsWaiting());
    // A bound against a hang only; the timer fires long before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gui.RepaintsWaiting(); }, 10000));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    for (std::size_t i = 0; i < watched.size(); ++i) {
        EXPECT_EQ(Paints(i), 1) << i;
        EXPECT_EQ(OnScreen(watched[i]), Rendered(watched[i])) << i;
    }
    Show({42});
    EXPECT_FALSE(gui.RepaintsWaiting());  // nothing changed: no timer
}

TEST_F(RepaintTest, RepaintsOfAClosedWindowAreForgotten) {
    OpenBank();
    Show({99});
    EXPECT_TRUE(gui.RepaintsWaiting());
    gui.CloseWindow(MainWindowId);
    EXPECT_FALSE(gui.RepaintsWaiting());
    gui.FlushRepaints();  // nothing left to reach its destroyed widgets
    Drain();
}

// What Qt would repaint itself for a widget is repainted by the surface that paints it.
TEST_F(RepaintTest, ControlsChangedThroughQtAreRepaintedByTheirSurface) {
    OpenBank();
    QWidget* bar = gui.ControlWidget(kBar);
    QWidget* label = gui.ControlWidget(kLevelLabel);
    QWidget* page = bar->parentWidget();
    gui.SetBarValue(kBar, 255);
    gui.SetText(kLevelLabel, "42");
    Settle();
    const QRgb red = qRgb(255, 0, 0);
    struct Case {
        const char* what;
        std::function<QWidget*()> change;  // gives the control to look at
    };
    const Case cases[] = {
        {"added after the window was shown",
         [&] {
             EXPECT_TRUE(gui.AddBar(
                 {200, {MainWindowId, kPanel, kBankTab, {60, 30, 19, 215}}, kBlack, kRed}));
             gui.SetBarValue(200, 128);
             return gui.ControlWidget(200);
         }},
        {"moved",
         [&] {
             bar->move(100, 30);
             return bar;
         }},
        {"given another palette",
         [&] {
             QPalette palette = label->palette();
             palette.setColor(QPalette::Window, Qt::green);
             label->setPalette(palette);
             return label;
         }},
        {"disabled",
         [&] {
             label->setEnabled(false);
             return label;
         }},
        {"moved to a parent that is no surface",
         [&] {
             auto* plain = new QWidget(page);
             plain->setGeometry(150, 0, 100, 300);
             plain->show();
             bar->setParent(plain);
             bar->move(10, 30);
             bar->show();
             return bar;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* control = c.change();
        Settle();
        EXPECT_EQ(OnScreen(control), Rendered(control));
    }
    // Hidden, a full bar leaves no red behind.
    QWidget* added = gui.ControlWidget(200);
    gui.SetBarValue(200, 255);
    Settle();
    EXPECT_EQ(PixelOnScreen(added, {9, 200}), red);
    added->hide();
    Settle();
    EXPECT_NE(PixelOnScreen(page, added->geometry().center()), red);
    // A control destroyed while its surface paints is not painted.
    QObject::connect(label, &QObject::destroyed, page, [page] { page->repaint(); });
    delete label;
    Settle();
}

// A change painted straight into the window must not paint over what Qt paints above the
// control: such changes are left to Qt.
TEST_F(RepaintTest, ChangesUnderOtherWidgetsAreLeftToQt) {
    OpenBank();
    QWidget* bar = gui.ControlWidget(kBar);  // at 15, 30 on the bank page, 19 x 215
    const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);
    struct Case {
        const char* what;
        std::function<QWidget*()> cover;  // gives what lies above the bar's lower half
    };
    const Case cases[] = {
        {"a button on the same page",
         [&] {
             EXPECT_TRUE(
                 gui.AddButton({300, {MainWindowId, kPanel, kBankTab, {10, 150, 60, 40}}, "B"}));
             return gui.ControlWidget(300);
         }},
        {"a bar made after it",
         [&] {
             EXPECT_TRUE(gui.AddBar(
                 {301, {MainWindowId, kPanel, kBankTab, {20, 150, 19, 60}}, kBlue, kYellow}));
             gui.SetBarValue(301, 128);
             return gui.ControlWidget(301);
         }},
        {"a button of the window over the panel",
         [&] {
             EXPECT_TRUE(gui.AddButton({302, OnMain(20, 200, 60, 40), "W"}));
             return gui.ControlWidget(302);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* cover = c.cover();
        gui.SetBarValue(kBar, 0);
        Settle();
        const QImage above = OnScreen(cover);
        gui.SetBarValue(kBar, 255);
        Settle();
        EXPECT_EQ(OnScreen(cover), above);
        EXPECT_EQ(PixelOnScreen(bar, {9, 100}), red);  // the bar's part that shows
        gui.SetBarValue(kBar, 0);
        Settle();
        EXPECT_EQ(OnScreen(cover), above);
        EXPECT_EQ(PixelOnScreen(bar, {9, 100}), black);
        cover->hide();
        Settle();
    }
    // Cut off by the page's edge, the bar paints nothing past it.
    QWidget* page = bar->parentWidget();
    QWidget* window = bar->window();
    bar->move(15, page->height() - 50);
    gui.SetBarValue(kBar, 0);
    Settle();
    auto belowPage = [&] {
        QPoint p = page->mapTo(window, QPoint(0, page->height()));
        return window->screen()
            ->grabWindow(window->winId(), p.x(), p.y(), page->width(), window->height() - p.y())
            .toImage();
    };
    const QImage below = belowPage();
    gui.SetBarValue(kBar, 255);
    Settle();
    EXPECT_EQ(belowPage(), below);
    EXPECT_EQ(PixelOnScreen(bar, {9, 40}), red);
    bar->move(15, 30);
    // Changed while hidden, the bar stays off the screen.
    gui.SetBarValue(kBar, 0);
    Settle();
    const QRgb behind = PixelOnScreen(bar->parentWidget(), {200, 100});
    bar->hide();
    Settle();
    gui.SetBarValue(kBar, 255);
    Settle();
    EXPECT_EQ(PixelOnScreen(bar, {9, 100}), behind);
    // A window that is not on screen takes the change when it is shown again.
    Window(MainWindowId)->hide();
    bar->show();
    gui.SetBarValue(kBar, 200);
    Settle();
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    Settle();
    EXPECT_EQ(OnScreen(bar), Rendered(bar));
}

// A batched widget that only counts the repaints asked of it.
struct CountingWidget : qt::BatchedWidget {
    using BatchedWidget::BatchedWidget;
    void Change() { Changed(); }
    void RequestRepaint() override { ++requests; }
    int requests = 0;
};

TEST(RepaintBatchTest, ASleepTheTimerWouldCutShortFlushesBeforeIt) {
    qt::RepaintBatch batch;
    CountingWidget widget(batch);
    widget.Change();
    widget.Change();
    EXPECT_TRUE(batch.Waiting());
    batch.FlushBeforeSleep(std::chrono::hours(1));
    EXPECT_EQ(widget.requests, 1);
    EXPECT_FALSE(batch.Waiting());
    batch.FlushBeforeSleep(std::chrono::hours(1));  // nothing waits: nothing asked
    EXPECT_EQ(widget.requests, 1);
}

// Typing a digit shows at once; a capture's stream of changes is painted an interval apart.
TEST(RepaintBatchTest, AChangeAfterAQuietSpellIsPaintedAtOnceAndTheNextOneWaits) {
    qt::RepaintBatch batch;
    CountingWidget widget(batch);
    widget.Change();
    QCoreApplication::processEvents();  // the timer's zero wait has passed
    EXPECT_EQ(widget.requests, 1);
    widget.Change();
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.requests, 1);
    EXPECT_TRUE(batch.Waiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.requests == 2; }, 10000));
}

struct LookCase {
    LabelSpec desc;
    const std::vector<std::string>* texts;
};

// Our label against a QLabel set up as the adapter used to: the same pixels, both when rendered
// afresh and on screen, where filled labels copy texts they drew before.
TEST_F(RepaintTest, LabelsPaintWhatAQLabelPaints) {
    ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680}));
    const std::vector<std::string> numbers = {"", "0", "7", "255", "7", "547"};
    const std::vector<std::string> words = {"Ecoute",    "Enregistrement Brut", "1520ms",
                                            "12 trames", "Déconnecté",          ""};
    // Counters, which unfilled labels draw from the glyphs of their pattern.
    const std::vector<std::string> counters = {"0ms",         "7ms",          "98765ms", "1 trames",
                                               "4711 trames", "2147483647ms", "-12ms",   "10ms",
                                               "0 trames",    "38 trames"};
    const LookCase cases[] = {
        {{1, OnMain(10, 10, 100, 20), "", TextAlign::Centre, true, kBlack, kWhite}, &words},
        {{2, OnMain(10, 40, 40, 20), "", TextAlign::Centre, true, kRed, kBlack}, &numbers},
        {{3, OnMain(10, 70, 100, 20), "", TextAlign::Centre, true}, &words},
        {{4, OnMain(10, 200, 100, 20), "", TextAlign::Centre, true}, &counters},
        {{5, OnMain(10, 230, 60, 20), "", TextAlign::Left}, &counters},
        {{6, OnMain(10, 260, 100, 9), "", TextAlign::Centre}, &counters},  // glyphs past its edge
        {{62, OnMain(10, 100, 19, 13), "", TextAlign::Centre, false, kBlue, kYellow}, &numbers},
        {{110, OnMain(10, 120, 19, 13), "", TextAlign::Centre, false, kCyan, kRed}, &numbers},
        {{8, OnMain(10, 140, 150, 20), "N° de série:"}, &words},
        {{9, OnMain(10, 170, 150, 20), "", TextAlign::Left, true, kGreen, kBlack}, &words},
    };
    std::vector<QLabel*> references;
    for (const LookCase& c : cases) {
        ASSERT_TRUE(gui.AddLabel(c.desc));
        auto* label = Control<qt::TextLabel>(c.desc.id);
        auto* reference = new QLabel(Window(MainWindowId));
        reference->setTextFormat(Qt::PlainText);
        reference->setAlignment(label->Alignment());
        reference->setFrameStyle(label->frameStyle());
        reference->setLineWidth(label->lineWidth());
        reference->setPalette(label->palette());
        reference->setAutoFillBackground(label->Filled());
        reference->setFont(label->font());
        reference->setGeometry(label->geometry().translated(400, 0));
        references.push_back(reference);
    }
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto* label = Control<qt::TextLabel>(cases[i].desc.id);
        for (const std::string& text : *cases[i].texts) {
            SCOPED_TRACE(std::to_string(cases[i].desc.id) + " \"" + text + "\"");
            gui.SetText(cases[i].desc.id, text);
            references[i]->setText(QString::fromStdString(text));
            Settle();
            EXPECT_EQ(Rendered(label), Rendered(references[i]));
            EXPECT_EQ(OnScreen(label), OnScreen(references[i]));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), text);
        }
    }
}

}  // namespace
}  // namespace tavrel::test
