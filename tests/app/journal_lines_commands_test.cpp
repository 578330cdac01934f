// The journal of a capture of several lines as the program runs it: the hook journals every
// line the capture fills, and a journal a crash left brings every line back, offered after the
// welcome box and among the recent recordings.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/cli.h"
#include "app/file_commands.h"
#include "app/journal_commands.h"
#include "app/startup.h"
#include "recording/journal_folder.h"
#include "tests/capture/health_fixture.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/journal_testing.h"

namespace tavrel::test {
namespace {

// Line k's record i.
FrameSnapshot LineRecord(std::size_t line, std::size_t i) {
    FrameSnapshot s{};
    s.levels[1] = static_cast<std::uint8_t>(i);
    s.levels[2] = static_cast<std::uint8_t>(line);
    s.slotCount = 513;
    s.timeMs = static_cast<std::int32_t>(i * 25 + line);
    return s;
}

void RemoveFolder(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') unlink((path + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(path.c_str());
}

class JournalLinesCommandsTest : public ::testing::Test {
  protected:
    FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};
    TempFolder temp;
    // Line 0 a widget, lines 1 and 2 OLA universes, each with records of its own.
    std::size_t counts[3] = {500, 120, 300};

    void SetUp() override {
        Sim().Quiet();
        p.driver.path = kSimPath;
        p.journalFolder = JournalFolder(temp.File("recordings"), 0);
    }
    void TearDown() override { RemoveFolder(temp.File("recordings")); }

    // S begun on three lines, their records taken a turn every 50, through the hook.
    void Capture() {
        p.FrameLog.ClearLog();
        p.recording = {RecordingMode::Raw, 1766720000000, "DMX USB PRO", "TAV00001"};
        for (int u = 2; u <= 3; ++u)
            p.lines.Add()->info = {RecordingMode::Raw, 1766720000000, "OLA",
                                   "univers " + std::to_string(u)};
        BeginJournal(p);
        JournalTestAccess::SetRecordsEvery(p.journal, 0);
        for (std::size_t i = 0; i < 500; ++i) {
            for (std::size_t line = 0; line < 3; ++line)
                if (i < counts[line]) *p.lines.Log(line).AppendSnapshot() = LineRecord(line, i);
            if (i % 50 == 49) p.journalHook.Turn(p);
        }
        p.journalHook.Turn(p);
    }
    // Lines `from` onward hold their records again.
    void ExpectLines(std::size_t from = 0) {
        ASSERT_EQ(p.lines.Count(), 3u);
        for (std::size_t line = from; line < 3; ++line) {
            const FrameLog& log = p.lines.Log(line);
            ASSERT_EQ(log.Size(), counts[line]) << "line " << line;
            for (std::size_t i = 0; i < counts[line]; ++i)
                ASSERT_EQ(log.At(i).timeMs, LineRecord(line, i).timeMs) << line << " " << i;
        }
        EXPECT_EQ(p.lines.Info(2).widgetSerial, "univers 3");
        EXPECT_EQ(p.recording.widgetSerial, "TAV00001");
    }
};

// Killed mid-capture: the journal left offers the three lines, and Oui opens them all.
TEST_F(JournalLinesCommandsTest, AKilledCaptureOfThreeLinesIsOfferedAndOpensWhole) {
    Capture();
    JournalTestAccess::Drain(p.journal);
    const std::string left = temp.File("recordings/lines") + kJournalExtension;
    WriteWhole(left, ReadWhole(p.journal.Path()));
    if (const char* seeds = std::getenv("TAVREL_JOURNAL_SEEDS"))
        WriteWhole(std::string(seeds) + "/abandoned_lines", ReadWhole(left));
    EndJournal(p);
    unlink(p.journal.Path().c_str());
    p.lines.DropMore();
    p.FrameLog.ClearLog();

    gui.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
    // Looked at while the program runs: its end lets every line's log go.
    bool opened = false;
    gui.onPoll = [&](FakeGui&) {
        if (opened || p.lines.Count() != 3) return;
        opened = true;
        ExpectLines();
    };
    EXPECT_EQ(RunToEnd(p), 0);
    ASSERT_EQ(gui.messages.size(), 2u);
    EXPECT_NE(gui.messages[1].text.find(", 500 trames, 3 lignes). L'ouvrir ?"), std::string::npos)
        << gui.messages[1].text;
    EXPECT_EQ(gui.Text(kFrameCountLabel), "500 trames");
    EXPECT_TRUE(opened);
    EXPECT_EQ(p.lines.Count(), 1u);
    EXPECT_EQ(p.lines.Log(0).Size(), 0u);
}

// Stopped: the closed journal is listed with its lines, and chosen, opens them all in place of
// the lines held.
TEST_F(JournalLinesCommandsTest, AClosedJournalOfThreeLinesIsListedAndOpensWhole) {
    Capture();
    EndJournal(p);
    if (const char* seeds = std::getenv("TAVREL_JOURNAL_SEEDS"))
        WriteWhole(std::string(seeds) + "/closed_lines", ReadWhole(p.journal.Path()));
    p.lines.DropMore();
    p.lines.Add();  // a line of the recording it replaces
    p.FrameLog.ClearLog();
    gui.choiceAnswers = {0};
    CommandRecentRecordings(p);
    ASSERT_EQ(gui.askedChoices.size(), 1u);
    ASSERT_EQ(gui.askedChoices[0].items.size(), 1u);
    EXPECT_TRUE(gui.askedChoices[0].items[0].ends_with(", 500 trames, 3 lignes"))
        << gui.askedChoices[0].items[0];
    ExpectLines();
}

// The end block counts line 0's records alone: a journal whose line 0 took nothing but whose
// other lines did is still listed, and opens whole.
TEST_F(JournalLinesCommandsTest, AClosedJournalWhoseFirstLineTookNothingIsStillListed) {
    counts[0] = 0;
    Capture();
    EndJournal(p);
    p.lines.DropMore();
    gui.choiceAnswers = {0};
    CommandRecentRecordings(p);
    ASSERT_EQ(gui.askedChoices.size(), 1u);
    EXPECT_TRUE(gui.askedChoices[0].items[0].ends_with(", 0 trames, 3 lignes"))
        << gui.askedChoices[0].items[0];
    ExpectLines();
}

// tavrel info and export on a journal of three lines: every line named and counted, every
// line's records exported.
TEST_F(JournalLinesCommandsTest, TheCommandLineReadsEveryLineOfAJournal) {
    Capture();
    EndJournal(p);
    const std::string journal = p.journal.Path();
    StringSink out, err;
    ASSERT_EQ(RunFileCommand({"info", journal}, out, err), 0) << err.text;
    for (const char* part : {"\n  lignes : 3\n", "\n  enregistrements : 920\n",
                             "\n  ligne 1 : DMX USB PRO · USB TAV00001 · 500 enregistrements",
                             "\n  ligne 3 : OLA · USB univers 3 · 300 enregistrements"})
        EXPECT_NE(out.text.find(part), std::string::npos) << part << "\n" << out.text;
    StringSink csv, csvErr;
    ASSERT_EQ(RunFileCommand({"export", "--csv", journal, "-"}, csv, csvErr), 0) << csvErr.text;
    std::size_t rows = 0;
    for (char c : csv.text) rows += c == '\n';
    EXPECT_EQ(rows, 1u + 920u);  // the heading, then every line's records
}

}  // namespace
}  // namespace tavrel::test
