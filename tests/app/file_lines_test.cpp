// Recordings of several lines through the Fichier menu and the command line: every line opened,
// saved and exported; a damaged file keeps every line held; info, verify and export tell every
// line of the sample of three.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/commands.h"
#include "app/file_commands.h"
#include "app/program.h"
#include "app/windows.h"
#include "recording/log_file.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/fake_gui.h"

namespace tavrel {
namespace {

using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

const std::string kLines = std::string(TAVREL_TEST_DATA_DIR) + "/sample-2.0-lines.tavrel";
constexpr std::size_t kLineRecords[] = {600, 8242, 200};

class FileLinesTest : public ::testing::Test {
  protected:
    void SetUp() override { OpenMainWindow(p); }
    void Run(int command, const std::string& path, int filter = 0) {
        gui.fileAnswers.push_back(FileChoice{path, filter});
        HandleIdleCommand(p, command);
    }
    void ExpectTheSampleHeld() {
        ASSERT_EQ(p.lines.Count(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(p.lines.Log(i).Size(), kLineRecords[i]) << "line " << i;
        EXPECT_EQ(p.lines.Info(1).universe, 7u);
        EXPECT_EQ(p.lines.Events(1).Total(), 12u);
        EXPECT_EQ(p.lines.Info(2).widgetSerial, "EN000043");
    }

    test::FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};
    TempFolder folder;
};

TEST_F(FileLinesTest, EveryLineIsOpenedSavedAndReplacedWhole) {
    Run(kCmdOpen, kLines);
    ASSERT_TRUE(gui.messages.empty()) << gui.messages[0].text;
    ExpectTheSampleHeld();
    // The views of one recording show line 0, as they always did.
    EXPECT_EQ(gui.windows.at(MainWindowId).desc.title, "Tavrel — sample-2.0-lines.tavrel");
    EXPECT_EQ(p.FrameLog.Size(), kLineRecords[0]);

    Run(kCmdSaveAs, folder.File("again.tavrel"));
    ASSERT_TRUE(gui.messages.empty()) << gui.messages[0].text;
    // A damaged copy is refused, and the three lines stay.
    std::string bytes = ReadWhole(folder.File("again.tavrel"));
    bytes[bytes.size() - 40] ^= 1;
    WriteWhole(folder.File("bad.tavrel"), bytes);
    Run(kCmdOpen, folder.File("bad.tavrel"));
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].title, "Erreur");
    ExpectTheSampleHeld();
    // The copy saved holds every line again.
    p.lines.DropMore();
    Run(kCmdOpen, folder.File("again.tavrel"));
    ExpectTheSampleHeld();

    // A show of one universe leaves one line.
    Run(kCmdExport, folder.File("three.show"), 2);
    WriteWhole(folder.File("one.show"), "OLA Show\n3 1,2\n");
    Run(kCmdOpen, folder.File("one.show"));
    EXPECT_EQ(p.lines.Count(), 1u);
    EXPECT_EQ(p.FrameLog.Size(), 1u);
    // The show of the three lines opens as three universes, line 3 on the first free number, in
    // the order their first frames came (the show keeps no other).
    Run(kCmdOpen, folder.File("three.show"));
    ASSERT_EQ(p.lines.Count(), 3u);
    std::vector<std::uint32_t> universes;
    for (std::size_t i = 0; i < 3; ++i) universes.push_back(p.lines.Info(i).universe.value_or(0));
    EXPECT_EQ(universes, (std::vector<std::uint32_t>{1, 2, 7}));
}

// Past the lines a recording holds, a show's further universes are skipped, and said.
TEST_F(FileLinesTest, AShowOfMoreUniversesThanLinesSaysWhatItSkipped) {
    std::string show = "OLA Show\n";
    for (std::uint32_t u = 1; u <= kMaxLines + 2; ++u)
        show += (u > 1 ? "0\n" : "") + std::to_string(u) + " 9\n";
    WriteWhole(folder.File("many.show"), show);
    Run(kCmdOpen, folder.File("many.show"));
    EXPECT_EQ(p.lines.Count(), kMaxLines);
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].text,
              "Show OLA : 64 univers ouverts, 2 trames d'autres univers ignorées");
}

TEST_F(FileLinesTest, ExportingNothingIsSaidOnlyWhenNoLineHasRecords) {
    ASSERT_NE(p.lines.Add(), nullptr);
    p.lines.Log(1).AppendSnapshot()->slotCount = kSlots;  // line 0 empty, line 2 not
    Run(kCmdExport, folder.File("only-line-2.csv"));
    ASSERT_TRUE(gui.messages.empty()) << gui.messages[0].text;
    const std::string csv = ReadWhole(folder.File("only-line-2.csv"));
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 8), "2,0,0,0,");
}

struct Outcome {
    int code = -1;
    std::string out, err;
};

Outcome Command(const std::vector<std::string>& args) {
    StringSink out, err;
    Outcome r;
    r.code = RunFileCommand(args, out, err);
    r.out = out.text;
    r.err = err.text;
    return r;
}

TEST_F(FileLinesTest, TheCommandLineTellsAndExportsEveryLine) {
    const Outcome info = Command({"info", kLines});
    EXPECT_EQ(info.code, 0) << info.err;
    const std::string universeLine =
        std::string("\n  ligne 2 : OLA univers 7 · Scène · 192.168.1.20:9010") +
        " · 8242 enregistrements · 12 événements\n";
    for (const std::string& line :
         {std::string("\n  enregistrements : 9042\n"), std::string("\n  lignes : 3\n"),
          std::string("\n  ligne 1 : DMX USB PRO · USB EN000042 · 600 enregistrements · 40 "
                      "événements\n"),
          universeLine,
          std::string(
              "\n  ligne 3 : DMX USB PRO · USB EN000043 · 200 enregistrements · aucun événement\n"),
          std::string("\n  intervalles entre trames, ligne 2 : min 22 ms"),
          std::string("\n  état : bon\n")})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
    EXPECT_EQ(info.out.find("intervalles entre trames, ligne 3"), std::string::npos);
    const Outcome verify = Command({"verify", kLines});
    EXPECT_EQ(verify.out, kLines + " : bon, 9042 enregistrements en 3 lignes\n");

    // Every record of every line, named by its line; the same bytes as the menu's export.
    const Outcome csv = Command({"export", "--csv", kLines, "-"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    std::map<std::string, std::size_t> rows;
    std::istringstream in(csv.out);
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row)) ++rows[row.substr(0, row.find(','))];
    EXPECT_EQ(rows, (std::map<std::string, std::size_t>{
                        {"1", kLineRecords[0]}, {"2", kLineRecords[1]}, {"3", kLineRecords[2]}}));
    Run(kCmdOpen, kLines);
    const char* options[] = {"--csv", "--changes", "--show", "--events"};
    for (int kind = 0; kind < 4; ++kind) {
        Run(kCmdExport, folder.File("menu"), kind);
        EXPECT_EQ(Command({"export", options[kind], kLines, "-"}).out,
                  ReadWhole(folder.File("menu")))
            << options[kind];
    }
}

}  // namespace
}  // namespace tavrel
