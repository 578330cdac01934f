// A fresh Qt adapter per test, windows shaped like the program's, and helpers to reach widgets
// and answer modal boxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/qt/qt_adapter.h"

namespace tavrel {
// Readable events in failure messages.
inline void PrintTo(const Event& e, std::ostream* os) {
    const char* kinds[] = {"None", "Control", "Command", "Close"};
    *os << kinds[static_cast<int>(e.kind)] << "(" << e.id << ")";
}
}  // namespace tavrel

namespace tavrel::test {

// Control ids of the sample windows, as the program numbers them.
enum : int {
    kPanel = 0,
    kModeLabel = 1,
    kEntryLabel = 2,
    kElapsedLabel = 3,
    kGraphView = 5,
    kList = 6,
    kCaption = 8,
    kConnectButton = 11,
    kCloseButton = 10,
    kBar = 14,
};
constexpr int kBankTab = 1;
constexpr int kGraphTab = 0;

// What `area` of a widget (all of it when empty) shows on screen: its window's backing store,
// where grab() renders afresh.
inline QImage OnScreen(QWidget* widget, QRect area = {}) {
    if (area.isEmpty()) area = widget->rect();
    QWidget* window = widget->window();
    QPoint at = widget->mapTo(window, area.topLeft());
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline QImage Rendered(QWidget* widget, QRect area = {}) {
    if (area.isEmpty()) area = widget->rect();
    return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the paint events of the watched widget that reach `area`.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget, QRect area) : watched(widget), reached(area) {
        widget->installEventFilter(this);
    }
    ~PaintCounter() override {
        if (watched) watched->removeEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            count += static_cast<QPaintEvent*>(event)->region().intersects(reached);
        return false;
    }
    QPointer<QWidget> watched;
    QRect reached;
    int count = 0;
};

class QtAdapterTest : public ::testing::Test {
  protected:
    qt::QtGui gui;

    // 950 x 680, four controls on the window, a graph view and a bar on the tabs, a menu bar
    // set last as the program does.
    void OpenMainLike(bool withMenu = true) {
        ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680, true, true}));
        ASSERT_TRUE(gui.AddLabel(
            {kModeLabel, OnMain(400, 10, 100, 20), "", TextAlign::Centre, true, kBlack, kWhite}));
        ASSERT_TRUE(gui.AddLabel(
            {kEntryLabel, OnMain(430, 625, 40, 20), "", TextAlign::Centre, true, kRed, kBlack}));
        ASSERT_TRUE(gui.AddLabel({kElapsedLabel, OnMain(510, 10, 100, 20), "", TextAlign::Centre,
                                  true, std::nullopt, std::nullopt}));
        ASSERT_TRUE(
            gui.AddTabPanel({kPanel, OnMain(10, 30, 935, 590), {"Enregistrement", "Reception"}}));
        ASSERT_TRUE(
            gui.AddImageView({kGraphView, {MainWindowId, kPanel, kGraphTab, {10, 5, 900, 550}}}));
        ASSERT_TRUE(
            gui.AddBar({kBar, {MainWindowId, kPanel, kBankTab, {15, 30, 19, 215}}, kBlack, kRed}));
        ASSERT_TRUE(gui.AddButton({kConnectButton, OnMain(700, 625, 100, 20), "Connection"}));
        if (withMenu)
            gui.SetMenuBar(MainWindowId,
                           {{"Configuration", {{"Interface", 22}, {"Quitter", 23}}},
                            {"aide", {{"Aide", 25}, {"", -1}, {"A propos de Tavrel", 24}}}});
    }

    // 250 x 250 without system menu: a list, a caption and a button.
    void OpenInterfaceLike() {
        ASSERT_TRUE(gui.OpenWindow({InterfaceWindowId, "Interface DMX", 250, 250, false, false}));
        ASSERT_TRUE(gui.AddList({kList, OnInterface(10, 10, 200, 80)}));
        ASSERT_TRUE(gui.AddLabel({kCaption, OnInterface(10, 40, 150, 20), "N° de série:"}));
        ASSERT_TRUE(gui.AddButton({kCloseButton, OnInterface(50, 220, 50, 20), "Fermer"}));
    }

    static Placement OnMain(int x, int y, int w, int h) {
        return {MainWindowId, -1, -1, {x, y, w, h}};
    }
    static Placement OnInterface(int x, int y, int w, int h) {
        return {InterfaceWindowId, -1, -1, {x, y, w, h}};
    }

    QWidget* Window(int id) { return gui.WindowWidget(id); }
    template <class W>
    W* Control(int id) {
        return dynamic_cast<W*>(gui.ControlWidget(id));
    }
    // A label or bar: its rectangle on its canvas, what it shows on screen and rendered afresh.
    QRect ItemRect(int id) {
        const qt::CanvasItem* item = gui.Item(id);
        return item != nullptr ? item->rect : QRect();
    }
    QImage ItemOnScreen(int id) { return OnScreen(gui.ControlWidget(id), ItemRect(id)); }
    QImage ItemRendered(int id) { return Rendered(gui.ControlWidget(id), ItemRect(id)); }
    // Where a control lies in its window.
    QRect InWindow(int id) {
        QWidget* widget = gui.ControlWidget(id);
        QRect area = gui.Item(id) != nullptr ? ItemRect(id) : QRect(QPoint(0, 0), widget->size());
        return area.translated(widget->mapTo(widget->window(), QPoint(0, 0)));
    }

    void ShowActive(int window) {
        gui.ShowWindow(window, true);
        gui.ActivateWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window(window)));
    }

    // Asks for the batched repaints now and lets Qt paint them.
    void Settle() {
        gui.FlushRepaints();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Every event queued so far, in order, after Qt has delivered what it holds.
    std::vector<Event> Drain() {
        QCoreApplication::processEvents();
        std::vector<Event> events;
        for (Event e = gui.PollEvent(); e.kind != EventKind::None; e = gui.PollEvent())
            events.push_back(e);
        return events;
    }
};

// Counts the events of one type that the objects it watches receive.
struct EventCounter : QObject {
    explicit EventCounter(QEvent::Type counted) : type(counted) {}
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == type;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

// Answers the next modal message box from inside its own event loop.
inline void AnswerNextBox(const std::function<void(QMessageBox&)>& answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(*box);
    });
    timer->start();
}

}  // namespace tavrel::test
