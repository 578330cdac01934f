// The event queue and its waits, the Qt session, and message boxes.
#include <unistd.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <climits>
#include <cstdlib>
#include <functional>

#include "qt_fixture.h"

namespace tavrel::test {
namespace {

constexpr int kForever = INT_MAX;  // a wait that only its event can end

TEST_F(QtAdapterTest, EventsComeOutInTheOrderQtCallbacksQueuedThem) {
    OpenInterfaceLike();
    ASSERT_TRUE(gui.AddButton({kConnectButton, OnInterface(50, 130, 100, 20), "Connection"}));
    EXPECT_EQ(gui.PollEvent(), Event{});
    Control<QPushButton>(kConnectButton)->click();
    Control<QPushButton>(kCloseButton)->click();
    EXPECT_EQ(gui.PollEvent(), ControlEvent(kConnectButton));
    EXPECT_EQ(gui.PollEvent(), ControlEvent(kCloseButton));
    EXPECT_EQ(gui.PollEvent(), Event{});
}

TEST_F(QtAdapterTest, WaitEventRunsQtUntilACallbackQueuesAnEvent) {
    OpenInterfaceLike();
    auto* button = Control<QPushButton>(kCloseButton);
    QTimer::singleShot(0, button, [button] { button->click(); });
    EXPECT_EQ(gui.WaitEvent(), ControlEvent(kCloseButton));
}

TEST_F(QtAdapterTest, PollingRunsDeferredDeletes) {
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    gui.PollEvent();
    EXPECT_TRUE(doomed.isNull());
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void Write() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    void Drain() {
        char c;
        EXPECT_EQ(read(fds[0], &c, 1), 1);
    }
};

TEST_F(QtAdapterTest, WatchedDescriptorGivesOneEventPerAskAndNoneOnceEnded) {
    constexpr int kWatch = 169;
    Pipe p;
    gui.WatchDescriptor(kWatch, p.fds[0]);
    p.Write();
    // The wait ends on the descriptor's event alone.
    EXPECT_EQ(gui.WaitEvent(), ControlEvent(kWatch));
    // Still readable, but not asked again: no second event, however long Qt runs.
    QTest::qWait(20);
    EXPECT_EQ(gui.PollEvent(), Event{});
    gui.WatchDescriptor(kWatch, p.fds[0]);  // asked again while still readable: at once
    EXPECT_EQ(gui.WaitEvent(), ControlEvent(kWatch));
    p.Drain();
    gui.WatchDescriptor(kWatch, p.fds[0]);
    gui.WatchDescriptor(kWatch, -1);  // ended before anything came
    p.Write();
    QTest::qWait(20);
    EXPECT_EQ(gui.PollEvent(), Event{});
    p.Drain();
}

TEST_F(QtAdapterTest, WaitForActivityEndsOnAReadableDescriptor) {
    // The same descriptor's watcher, disabled after it fired, must wake each later wait too.
    Pipe p;
    for (int turn = 0; turn < 3; ++turn) {
        p.Write();
        gui.WaitForActivity({p.fds, 1}, kForever);
        p.Drain();
    }
    // Of a set, whichever becomes readable ends the wait; a negative one is left out.
    Pipe other;
    const int set[] = {p.fds[0], -1, other.fds[0]};
    for (Pipe* ready : {&other, &p, &other}) {
        ready->Write();
        gui.WaitForActivity(set, kForever);
        ready->Drain();
    }
    EXPECT_EQ(Drain(), std::vector<Event>{});
}

TEST_F(QtAdapterTest, WaitForActivityEndsOnAQueuedEventOrItsTimeOut) {
    OpenInterfaceLike();
    Pipe quiet;
    auto* button = Control<QPushButton>(kCloseButton);
    QTimer::singleShot(0, button, [button] { button->click(); });
    gui.WaitForActivity({quiet.fds, 1}, kForever);
    gui.WaitForActivity({}, kForever);  // an event already waiting: at once
    EXPECT_EQ(Drain(), std::vector<Event>{ControlEvent(kCloseButton)});

    gui.WaitForActivity({quiet.fds, 1}, 2);
    gui.WaitForActivity({}, 2);
    gui.WaitForActivity({quiet.fds, 1}, 0);
    EXPECT_EQ(Drain(), std::vector<Event>{});
}

// A readable descriptor stays watched from one wait of a capture to the next, but no other wait
// may end on it or spin on it: a wait without it, the idle loop's, a modal box's.
TEST_F(QtAdapterTest, OnlyTheWaitThatNamesADescriptorWatchesIt) {
    OpenInterfaceLike();
    auto* button = Control<QPushButton>(kCloseButton);
    Pipe p;
    p.Write();  // and left unread
    EventCounter activations(QEvent::SockAct);
    qApp->installEventFilter(&activations);
    const std::pair<const char*, std::function<void()>> others[] = {
        {"wait without a descriptor", [&] { gui.WaitForActivity({}, 1); }},
        {"idle wait",
         [&] {
             QTimer::singleShot(0, button, [button] { button->click(); });
             EXPECT_EQ(gui.WaitEvent(), ControlEvent(kCloseButton));
         }},
        {"message box",
         [&] {
             AnswerNextBox([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
             gui.ShowMessage("Erreur", "x", MessageButtons::Ok);
         }},
    };
    for (const auto& [name, wait] : others) {
        activations.count = 0;
        gui.WaitForActivity({p.fds, 1}, kForever);
        EXPECT_GT(activations.count, 0) << name;
        activations.count = 0;
        wait();
        EXPECT_EQ(activations.count, 0) << name;
    }
    qApp->removeEventFilter(&activations);
}

// The capture's wait lets the timer paint: a change made before it sleeps is on screen when
// the paint itself wakes the wait through the descriptor.
TEST_F(QtAdapterTest, WaitForActivityPaintsChangesMadeBeforeItSlept) {
    OpenMainLike();
    ShowActive(MainWindowId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(MainWindowId)));
    Settle();
    Pipe p;
    struct WakeOnPaint : QObject {
        Pipe* pipe = nullptr;
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && paints++ == 0) pipe->Write();
            return false;
        }
    } wake;
    wake.pipe = &p;
    gui.ControlWidget(kElapsedLabel)->installEventFilter(&wake);  // the canvas paints the label
    gui.SetText(kElapsedLabel, "1520ms");
    gui.WaitForActivity({p.fds, 1}, 10000);  // the time-out only guards against a hang
    EXPECT_EQ(wake.paints, 1);
    EXPECT_FALSE(gui.RepaintsWaiting());
    EXPECT_EQ(ItemOnScreen(kElapsedLabel), ItemRendered(kElapsedLabel));
}

TEST(QtSessionTest, NamesTheApplicationAndLoadsQtsFrenchTexts) {
    EXPECT_EQ(QCoreApplication::applicationName(), "tavrel");
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Oui");
}

struct BoxCase {
    MessageButtons buttons;
    std::function<void(QMessageBox&)> answer;
    MessageAnswer expected;
    QStringList buttonTexts;
};

TEST_F(QtAdapterTest, MessageBoxesAreModalWithoutIconAndAnswerInFrench) {
    auto click = [](QMessageBox::StandardButton which) {
        return [which](QMessageBox& box) { box.button(which)->click(); };
    };
    auto escape = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
    auto close = [](QMessageBox& box) { box.close(); };
    const BoxCase cases[] = {
        {MessageButtons::YesNo, click(QMessageBox::Yes), MessageAnswer::Yes, {"Non", "Oui"}},
        {MessageButtons::YesNo, click(QMessageBox::No), MessageAnswer::No, {"Non", "Oui"}},
        {MessageButtons::YesNo, close, MessageAnswer::No, {"Non", "Oui"}},
        {MessageButtons::YesNo, escape, MessageAnswer::No, {"Non", "Oui"}},
        {MessageButtons::Ok, click(QMessageBox::Ok), MessageAnswer::Ok, {"OK"}},
        {MessageButtons::Ok, escape, MessageAnswer::Ok, {"OK"}},
    };
    for (const BoxCase& c : cases) {
        QString title, text;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::Warning;
        bool modal = false;
        AnswerNextBox([&](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            icon = box.icon();
            modal = box.isModal();
            for (QAbstractButton* b : box.buttons()) buttons << b->text().remove('&');
            c.answer(box);
        });
        EXPECT_EQ(gui.ShowMessage("Erreur", "Interface Non connecté\nligne 2", c.buttons),
                  c.expected);
        EXPECT_EQ(title, "Erreur");
        EXPECT_EQ(text, QString::fromUtf8("Interface Non connecté\nligne 2"));
        EXPECT_EQ(icon, QMessageBox::NoIcon);
        EXPECT_TRUE(modal);
        buttons.sort();
        EXPECT_EQ(buttons, c.buttonTexts);
    }
}

// Boxes show their texts' own lines and tabs, as wide as the longest line, wrapped only when
// that line is wider than the screen.
TEST_F(QtAdapterTest, MessageBoxesKeepTheirTextsLines) {
    const std::string tabbed =
        "FONCTIONS\n\n\tS : déclenche l'enregistrement en aveugle des trames DMX\n"
        "\tSeules les changements sont enregistrés, ce mode d'espionnage est donc moins "
        "précis que le premier\n\t\tTemps en ms + [B] : Minima pour l'affichage (0/255)\n";
    const std::string tooLong = std::string(400, 'x') + "\nfin";
    for (const std::string& text : {tabbed, tooLong}) {
        const bool fits = text == tabbed;
        SCOPED_TRACE(fits ? "tabbed" : "too long");
        bool wrapped = !fits, whole = false, onScreen = false;
        AnswerNextBox([&](QMessageBox& box) {
            auto* label = box.findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            wrapped = label->wordWrap();
            // Unwrapped, its size hint holds every line whole.
            whole = label->width() >= label->sizeHint().width() &&
                    label->height() >= label->sizeHint().height();
            onScreen = box.width() <= box.screen()->availableGeometry().width();
            box.button(QMessageBox::Ok)->click();
        });
        gui.ShowMessage("Aide", text, MessageButtons::Ok);
        EXPECT_EQ(wrapped, !fits);
        if (fits) {
            EXPECT_TRUE(whole);
        }
        EXPECT_TRUE(onScreen);
    }
}

TEST_F(QtAdapterTest, TestAnswerPrintsTheBoxAndAnswersWithoutShowingIt) {
    struct Scripted {
        const char* value;
        MessageButtons buttons;
        MessageAnswer expected;
    };
    for (Scripted s : {Scripted{"yes", MessageButtons::YesNo, MessageAnswer::Yes},
                       Scripted{"no", MessageButtons::YesNo, MessageAnswer::No},
                       Scripted{"ok", MessageButtons::Ok, MessageAnswer::Ok},
                       Scripted{"no", MessageButtons::Ok, MessageAnswer::Ok}}) {
        setenv("TAVREL_TEST_ANSWER", s.value, 1);
        testing::internal::CaptureStdout();
        MessageAnswer answer =
            gui.ShowMessage("TAvREl", "Bonjour\n\nVoulez-vous continuer?", s.buttons);
        std::string printed = testing::internal::GetCapturedStdout();
        unsetenv("TAVREL_TEST_ANSWER");
        EXPECT_EQ(answer, s.expected) << s.value;
        EXPECT_EQ(printed, "MESSAGE TAvREl: Bonjour\\n\\nVoulez-vous continuer?\n");
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace tavrel::test
