// The file commands' part of the adapter: a menu put first in the menu bar whose Ctrl keys carry
// its commands while plain keys keep theirs, the file dialogs, and the progress box's cancel.
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include "qt_fixture.h"

namespace tavrel::test {
namespace {

// Exercises the file commands from the user's side: keys and menu entries must arrive as command
// events, and the file dialogs and the progress box must report what was chosen or cancelled.
// SetUp() opens the window, installs plain-key shortcuts, inserts the menu and shows the window,
// and each test then starts from there. A file dialog blocks the call that opens it, so its test
// first arms WithNextDialog() and then makes the call; what the callback saw is checked after the
// call returns.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

const Menu kFileMenu{
    "Fichier",
    {{"Ouvrir…", 26, "Ctrl+O"}, {"Enregistrer sous…", 27, "Ctrl+S"}, {"Exporter…", 28, "Ctrl+E"}}};

class FilesTest : public QtAdapterTest {
  protected:
    void SetUp() override {
        OpenMainLike();
        // The same letters as the menu's Ctrl keys but with other commands, so a mix-up shows: S
        // alone must give 14 and Ctrl+S 27.
        gui.InstallShortcuts(MainWindowId, {{83, 14}, {69, 21}, {79, 99}});  // S, E, and O
        gui.InsertMenu(MainWindowId, 0, kFileMenu);
        ShowActive(MainWindowId);
    }
    QMenuBar* MenuBar() { return Window(MainWindowId)->findChild<QMenuBar*>(); }

    // Runs `act` on the next file dialog from inside its own event loop.
    static void WithNextDialog(const std::function<void(QFileDialog&)>& act) {
        // On the heap because it must outlive this function, which returns before the dialog
        // exists. `act` is copied into the handler for the same reason.
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Tries again every 5 ms until the modal widget in front is a file dialog that is
            // already visible.
            if (dialog == nullptr || !dialog->isVisible()) return;
            // Stopped before `act` runs, so that events handled inside it cannot start it a second
            // time. The timer is deleted later because this is its own signal handler.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        });
        timer->start();
    }
};

TEST_F(FilesTest, TheMenuComesFirstAndItsCtrlKeysCarryItsCommands) {
    QStringList layout;
    // Flattens the menu bar into one string. An entry without a shortcut still gets the joining
    // space, which is why the expected text has "Interface ," and "Quitter  |".
    for (QAction* title : MenuBar()->actions()) {
        QStringList entries;
        for (QAction* entry : title->menu()->actions())
            entries << (entry->isSeparator()
                            ? "-"
                            : entry->text() + " " +
                                  entry->shortcut().toString(QKeySequence::PortableText));
        layout << title->text() + ": " + entries.join(", ");
    }
    EXPECT_EQ(layout.join(" | ").toStdString(),
              "Fichier: Ouvrir… Ctrl+O, Enregistrer sous… Ctrl+S, Exporter… Ctrl+E | "
              "Configuration: Interface , Quitter  | aide: Aide , -, A propos de Tavrel ");
    MenuBar()->actions().at(0)->menu()->actions().at(2)->trigger();
    EXPECT_EQ(Drain(), std::vector<Event>{CommandEvent(28)});

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<Event> events;
    };
    // Modifiers must match exactly: Shift+S and Ctrl+Shift+S give neither the plain key's command
    // nor the menu's.
    const Press presses[] = {
        {Qt::Key_S, Qt::ControlModifier, {CommandEvent(27)}},
        {Qt::Key_O, Qt::ControlModifier, {CommandEvent(26)}},
        {Qt::Key_E, Qt::ControlModifier, {CommandEvent(28)}},
        {Qt::Key_S, kNone, {CommandEvent(14)}},  // the plain keys keep their commands
        {Qt::Key_E, kNone, {CommandEvent(21)}},
        {Qt::Key_O, kNone, {CommandEvent(99)}},
        {Qt::Key_S, Qt::ShiftModifier, {}},
        {Qt::Key_R, Qt::ControlModifier, {}},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {}},
    };
    // Keys go to the native window, as from a keyboard, and Qt picks the receiver. The handle
    // exists because SetUp() has shown the window.
    QWindow* main = Window(MainWindowId)->windowHandle();
    for (const Press& p : presses) {
        QTest::keyClick(main, p.key, p.modifiers);
        EXPECT_EQ(Drain(), p.events) << QKeySequence(p.key | p.modifiers).toString().toStdString();
    }
}

TEST_F(FilesTest, TheSaveDialogProposesTheNameAndAddsTheChosenKindsExtension) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The dialog is expected to start in the documents folder, or in the home folder where that
    // does not exist.
    const QString start = QDir(documents).exists() ? documents : QDir::homePath();
    QString shownFolder, shownName;
    QStringList filters;
    WithNextDialog([&](QFileDialog& dialog) {
        shownFolder = dialog.directory().absolutePath();
        // The name field is looked up by the object name it has in Qt's own dialog, so this needs
        // that dialog and not a native one.
        shownName = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
        filters = dialog.nameFilters();
        dialog.selectNameFilter("Show OLA (*.show)");
        // Typed without an extension, so the ".show" in the result must come from the chosen
        // filter.
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText("/tmp/tavrel-files-test-name");
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&dialog, "accept");  // as the "Enregistrer" button
    });
    const auto choice = gui.AskSaveFileName(
        {"Exporter", "tavrel-2026-12-24-150000", {{"CSV", "*.csv"}, {"Show OLA", "*.show"}}});
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->path, "/tmp/tavrel-files-test-name.show");
    // Counted from zero in the order the filters were passed, so the second is 1.
    EXPECT_EQ(choice->filter, 1);
    EXPECT_EQ(shownFolder, QDir(start).absolutePath());
    EXPECT_EQ(shownName, "tavrel-2026-12-24-150000");
    EXPECT_EQ(filters, (QStringList{"CSV (*.csv)", "Show OLA (*.show)"}));

    // A dismissed dialog gives an empty optional, not an empty path.
    WithNextDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(gui.AskOpenFileName({"Ouvrir", "", {{"Tous les fichiers", "*"}}}).has_value());
}

TEST_F(FilesTest, TheProgressBoxCancelsAndGoesAway) {
    // Looks the boxes up afresh at each call, so no pointer is kept beyond EndProgress().
    auto boxes = [] {
        std::vector<QProgressDialog*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(w)) found.push_back(box);
        return found;
    };
    gui.BeginProgress("Exporter", "Export de x.csv…");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0]->windowTitle().toStdString(), "Exporter");
    EXPECT_EQ(boxes()[0]->labelText().toStdString(), "Export de x.csv…");
    EXPECT_TRUE(gui.UpdateProgress(1, 4));
    // The box counts in thousandths: 1 of 4 gives 250.
    EXPECT_EQ(boxes()[0]->value(), 250);
    boxes()[0]->cancel();
    // A cancel is reported by the return value of the next update.
    EXPECT_FALSE(gui.UpdateProgress(2, 4));
    gui.EndProgress();
    // No event loop runs here, so deferred deletes are carried out by hand before looking for the
    // box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(gui.UpdateProgress(3, 4)) << "no box: nothing to cancel";
}

}  // namespace
}  // namespace tavrel::test
