// Start-up paths and the end of the program, with the fake Gui and the simulated widgets.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "app/commands.h"
#include "app/program.h"
#include "app/texts.h"
#include "platform/rounding.h"
#include "platform/vocabulary.h"
#include "recording/safe_file.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/fake_gui.h"
#include "tests/support/sim.h"

namespace tavrel {
namespace {

using test::FakeGui;

// Sets the path of the simulated driver without loading it. RunToEnd does the loading, so a test
// can still change the path, the answers or the script beforehand.
class StartupTest : public ::testing::Test {
  protected:
    FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};
    void SetUp() override {
        test::Sim().Quiet();
        p.driver.path = test::kSimPath;
    }
};

TEST(RoundHalfDownTest, FractionsAndHalves) {
    struct Case {
        float in;
        int out;
    };
    // The nearest integer is taken, and an exact half goes to the lower one: 42.5 gives 42, 0.5
    // gives 0 and -0.5 gives -1. A value too large for an int, such as 3e10, stops at 2147483647.
    for (Case c : {Case{18.51f, 19},
                   {40.83f, 41},
                   {42.5f, 42},
                   {18.510639f, 19},
                   {260.0f, 260},
                   {0.5f, 0},
                   {-0.5f, -1},
                   {-0.3f, 0},
                   {-1.7f, -2},
                   {3e10f, 2147483647}}) {
        EXPECT_EQ(RoundHalfDown(c.in), c.out) << c.in;
    }
}

TEST(DriverPathTest, OwnLibrariesBesideTheProgramOrInstalledAndOtherFilesAsGiven) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tavrel-driver-path-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bin = dir;
    // One byte is enough, since DriverPath looks for the file and does not load it.
    std::ofstream(bin + "/libtavrel-d2xx-sim.so").put('x');  // as in the build tree
    EXPECT_EQ(DriverPath(bin, "sim"), bin + "/libtavrel-d2xx-sim.so");
    // No such file is beside the program, so the installed path is given, without a check that
    // anything exists there.
    EXPECT_EQ(DriverPath(bin, "serial"), bin + "/../lib/tavrel/libtavrel-d2xx-serial.so");
    EXPECT_EQ(DriverPath(bin, "libftd2xx.so"), "libftd2xx.so");
    // Only the bare word "sim" is a short name; a path that ends in it is returned unchanged.
    EXPECT_EQ(DriverPath(bin, "/opt/x/sim"), "/opt/x/sim");
    unlink((bin + "/libtavrel-d2xx-sim.so").c_str());
    rmdir(dir);
}

TEST_F(StartupTest, MissingDriverShowsOnlyTheErrorBox) {
    p.driver.path = "/nonexistent/libftd2xx.so";
    // The result is 0 here too, so the exit code does not tell a missing driver from a normal end.
    // The box comes in place of the welcome.
    EXPECT_EQ(RunToEnd(p), 0);
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].title, "Erreur");
    EXPECT_EQ(gui.messages[0].text, "Pas de librairie FTDI");
    EXPECT_EQ(gui.messages[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(gui.windows.empty());
}

TEST_F(StartupTest, NoToTheWelcomeEndsBeforeAnyWindow) {
    gui.answers = {MessageAnswer::No};
    EXPECT_EQ(RunToEnd(p), 0);
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].title, "TAvREl");
    EXPECT_EQ(gui.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(gui.windows.empty());
    EXPECT_EQ(p.driver.library, nullptr);  // unloaded on the way out
}

// A save killed in an earlier run left its temporary file where the dialogs open: start-up
// removes it, and nothing else.
TEST(StartupCleanTest, TemporaryFilesOfAKilledSaveGoAtStartUp) {
    test::TempFolder folder;
    // Start-up asks the Gui where the file dialogs open and cleans that folder, so the fake has to
    // name the temporary one.
    struct DialogGui : FakeGui {
        std::string folder;
        std::string FileDialogFolder() const override { return folder; }
    } gui;
    gui.folder = folder.path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeFileWriter writer(folder.File("show.tavrel"));
        // The exit status carries the child's result, because a failed expectation in the child
        // would not reach the parent's test.
        _exit(writer.Open().ok() ? 0 : 1);  // no destructor: as a killed writer
    }
    int status = 0;
    // The child must have ended before the folder is looked at, or its temporary file might not be
    // there yet.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    test::WriteWhole(folder.File("show.tavrel"), "kept");
    // The temporary file and the kept one. Without this count the last check would also pass if
    // the child had left nothing to clean.
    ASSERT_EQ(folder.Entries().size(), 2u);
    ManualTickCounter ticks;
    Program p{gui, ticks};
    test::Sim().Quiet();
    p.driver.path = test::kSimPath;
    // Refusing the welcome ends the run at once, so the cleaning has to happen even for a user who
    // does not go on.
    gui.answers = {MessageAnswer::No};
    EXPECT_EQ(RunToEnd(p), 0);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"show.tavrel"});
}

TEST_F(StartupTest, WelcomeTextPieces) {
    const std::string text = WelcomeText();
    EXPECT_EQ(text.rfind(" Bonjour, ceci est un logiciel libre, son utilisation n'engage que "
                         "votre responsabilité\nToute possibilité de développement est "
                         "envisageable, alors merci pour vos retours ou propositions\n\n",
                         0),
              0u);
    EXPECT_NE(text.find("les contributeurs de Tavrel"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n\nVoulez-vous continuer?"));
}

TEST_F(StartupTest, StateRightAfterStartUp) {
    bool checked = false;
    // The state is read from inside the event loop, at the first poll, because RunToEnd returns
    // only after the windows are closed. The flag keeps later polls from checking again, and its
    // test at the end fails if no poll ever came.
    gui.onPoll = [&](FakeGui&) {
        if (checked) return;
        checked = true;
        EXPECT_EQ(p.entryText, "");
        EXPECT_EQ(p.graphTimeStart, 0);
        EXPECT_EQ(p.graphTimeEnd, 0);
        EXPECT_EQ(p.graphLevelMin, 0);
        EXPECT_EQ(p.graphLevelMax, 255);
        EXPECT_EQ(p.graphChannel, 1);
        EXPECT_EQ(p.viewFirstChannel, 1);
        EXPECT_EQ(p.barWidth, 19);
        EXPECT_EQ(p.rowHeight, 260);
        EXPECT_EQ(p.selectedInterface, 0);
        EXPECT_EQ(p.interfaceCount, 2);
        EXPECT_EQ(p.receiveBuffer.size(), 1024u);
        EXPECT_EQ(p.FrameLog.SnapshotCount(), 0);
        for (int i = 0; i < kBankCells; ++i)
            EXPECT_EQ(gui.Text(kChannelLabelBase + i), std::to_string(1 + i));
        EXPECT_FALSE(gui.windows.at(InterfaceWindowId).visible);
        EXPECT_TRUE(gui.windows.at(MainWindowId).visible);
        EXPECT_EQ(gui.Text(kHealthLabel), "Aucune interface connectée");
    };
    EXPECT_EQ(RunToEnd(p), 0);  // the empty script ends in a close request
    EXPECT_TRUE(checked);
    EXPECT_TRUE(gui.windows.at(MainWindowId).closed);
    EXPECT_TRUE(gui.windows.at(InterfaceWindowId).closed);
}

TEST_F(StartupTest, NoWidgetAttachedStillStarts) {
    test::Sim().RemoveAll();
    EXPECT_EQ(RunToEnd(p), 0);
    // The selection is 0 even with an empty list, so a selected index does not prove that an
    // interface exists.
    EXPECT_EQ(p.selectedInterface, 0);
    EXPECT_TRUE(gui.lists[kInterfaceList].empty());
}

TEST_F(StartupTest, QuitWhileConnectedEndsWithoutClosingTheWidget) {
    // No answer is given for the welcome, and the fake then lets the program go on. The help
    // command after "Quitter" is there to be left over: one remaining event shows that the loop
    // stopped in time.
    gui.Script({CommandEvent(kCmdInterface), ControlEvent(kConnectButton), CommandEvent(kCmdQuit),
                CommandEvent(kCmdHelp)});
    EXPECT_EQ(RunToEnd(p), 0);
    EXPECT_EQ(gui.events.size(), 1u);  // nothing after "Quitter" ran
    EXPECT_EQ(test::Sim().CallCount("FT_OpenEx"), 1u);
    // Quitting leaves the handle open: the driver sees one open and no close.
    EXPECT_EQ(test::Sim().CallCount("FT_Close"), 0u);
}

TEST_F(StartupTest, OnlyTheMainWindowsCloseRequestEnds) {
    // The help after the interface window's close request proves that the loop went on, and the
    // unread "About" that the main window's request ended it.
    gui.Script({CommandEvent(kCmdInterface), CloseEvent(InterfaceWindowId), CommandEvent(kCmdHelp),
                CloseEvent(MainWindowId), CommandEvent(kCmdAbout)});
    EXPECT_EQ(RunToEnd(p), 0);
    EXPECT_EQ(gui.events.size(), 1u) << "nothing after the main window's request ran";
    ASSERT_EQ(gui.messages.size(), 2u) << "the welcome, then the help after the hide";
    EXPECT_EQ(gui.messages[1].title, "Aide");
    const std::vector<std::string> shownThenHidden = {"show 2", "activate 2", "top 2", "hide 2"};
    // The four calls must follow one another directly; another call between them would make the
    // search fail.
    EXPECT_NE(std::search(gui.calls.begin(), gui.calls.end(), shownThenHidden.begin(),
                          shownThenHidden.end()),
              gui.calls.end());
    EXPECT_FALSE(gui.windows.at(InterfaceWindowId).visible);
}

}  // namespace
}  // namespace tavrel
