// The command line's file commands on every kind of file the program writes or reads: a capture
// saved as a recording, its journal and its show file export, as info, verify and export see
// them; exports byte for byte those of the Fichier menu; damaged files named with a non-zero
// exit; wrong command lines; and the real program doing it with no display.
#include "app/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/file_commands.h"
#include "app/windows.h"
#include "recording/export.h"
#include "recording/log_file.h"
#include "tests/capture/capture_fixture.h"
#include "tests/recording/temp_folder.h"

namespace tavrel {
namespace {

using test::Arrive;
using test::Bytes;
using test::Cmd;
using test::DmxPacket;
using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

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

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A sink that takes nothing, as a closed standard output.
class RefusingSink final : public ByteSink {
  public:
    bool Write(const void* /*data*/, std::size_t /*size*/) override { return false; }
};

// In the order of the menu's kinds of export.
const char* const kExportOptions[] = {"--csv", "--changes", "--show", "--events"};
// A recording of format 2.0 with 250 events kept of 300 counted, and its frame intervals.
const std::string kSample2 = std::string(TAVREL_TEST_DATA_DIR) + "/sample-2.0.tavrel";

// An S capture of six frames, journaled, then saved and exported through the Fichier menu: the
// recording, the journal and the show file of one capture.
class CommandLineTest : public test::CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        OpenMainWindow(P());
        gui.onPoll = [this, inject = gui.onPoll](test::FakeGui& g) {
            inject(g);
            ticks.Set(1000 + 20 * static_cast<std::uint32_t>(g.polls));
        };
        P().journalFolder = JournalFolder(journals.path(), 0);
        for (int n = 0; n < 6; ++n) {
            Bytes slots(25, 0);
            for (std::size_t c = 1; c < slots.size(); ++c)
                slots[c] = static_cast<std::uint8_t>(n * 7 + c);
            if (n == 3) slots.resize(9);  // a short frame: the exports leave its channels empty
            Play({Arrive(DmxPacket(slots))});
        }
        Play({Cmd(kCmdRawRecording)});
        CommandRawRecording(P());
        ASSERT_EQ(P().FrameLog.Size(), 6u);
        const std::vector<std::string> journaled = journals.Entries();
        ASSERT_EQ(journaled.size(), 1u);
        journal = journals.File(journaled[0]);
        MenuWrite(kCmdSaveAs, recording, 0);
        MenuWrite(kCmdExport, show, 2);
    }
    void MenuWrite(int command, const std::string& path, int filter) {
        gui.fileAnswers.push_back(FileChoice{path, filter});
        HandleIdleCommand(P(), command);
        ASSERT_TRUE(gui.messages.empty()) << gui.messages[0].text;
    }
    // What Ouvrir then Exporter write for `path` in the export of that option's kind.
    std::string MenuExport(const std::string& path, int kind) {
        gui.fileAnswers.push_back(FileChoice{path, 0});
        HandleIdleCommand(P(), kCmdOpen);
        const std::string out = folder.File("menu-export");
        MenuWrite(kCmdExport, out, kind);
        return ReadWhole(out);
    }

    TempFolder folder;
    TempFolder journals;
    std::string recording = folder.File("capture.tavrel");
    std::string show = folder.File("capture.show");
    std::string journal;
};

TEST_F(CommandLineTest, InfoTellsEachKindOfFile) {
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    };
    const std::int32_t last = P().FrameLog.At(5).timeMs;
    const std::string duration =
        "\n  durée : " + DurationText(last) + " (" + std::to_string(last) + " ms)\n";
    const Case cases[] = {
        {recording,
         {"\n  format : enregistrement Tavrel 2.0, écrit par Tavrel ", "\n  mode : brut (S)\n",
          "\n  début : " + StartText(P().recording.startUtcMs) + "\n", duration,
          "\n  enregistrements : 6\n", "\n  lignes : 1\n",
          "\n  ligne 1 : DMX USB PRO · USB " + std::string(test::kSerial0) +
              " · 6 enregistrements · 2 événements\n",
          "\n  état : bon\n"}},
        {journal,
         {"\n  format : journal Tavrel 1.0, écrit par Tavrel ", "\n  mode : brut (S)\n", duration,
          "\n  enregistrements : 6\n", "\n  état : bon\n"}},
        {show,
         {"\n  format : show OLA\n", "\n  mode : importé\n", "\n  début : date inconnue\n",
          "\n  enregistrements : 6\n", "\n  ligne 1 : univers 1 du show · 6 enregistrements\n",
          "\n  univers : 1 (6 trames)\n", "\n  état : bon\n"}},
    };
    for (const Case& c : cases) {
        const Outcome r = Command({"info", c.path});
        EXPECT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(r.out.rfind(c.path + "\n", 0), 0u) << r.out;
        for (const std::string& line : c.lines) EXPECT_TRUE(Has(r.out, line)) << line << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    // A journal is told by its content too, whatever its name.
    WriteWhole(folder.File("renamed.tavrel"), ReadWhole(journal));
    const Outcome renamed = Command({"info", folder.File("renamed.tavrel")});
    EXPECT_EQ(renamed.code, kExitOk) << renamed.err;
    EXPECT_TRUE(Has(renamed.out, "\n  format : journal Tavrel 1.0")) << renamed.out;
    // Several files, one after the other.
    const Outcome all = Command({"info", recording, journal, show});
    EXPECT_EQ(all.code, kExitOk);
    EXPECT_TRUE(Has(all.out, "\n\n" + journal + "\n") && Has(all.out, "\n\n" + show + "\n"));
}

TEST_F(CommandLineTest, ExportWritesWhatTheMenuWritesToAFileAndToStandardOutput) {
    for (const std::string& input : {recording, journal, show}) {
        for (int kind = 0; kind < 4; ++kind) {
            const std::string menu = MenuExport(input, kind);
            ASSERT_FALSE(menu.empty());
            const std::string out = folder.File("cli-export");
            const Outcome toFile = Command({"export", kExportOptions[kind], input, out});
            EXPECT_EQ(toFile.code, kExitOk) << toFile.err;
            EXPECT_EQ(ReadWhole(out), menu) << input << " " << kExportOptions[kind];
            const Outcome toStdout = Command({"export", input, "-", kExportOptions[kind]});
            EXPECT_EQ(toStdout.code, kExitOk) << toStdout.err;
            EXPECT_EQ(toStdout.out, menu) << input << " " << kExportOptions[kind];
        }
    }
    // A recording of an OLA universe: its show file names that universe, as the menu's does.
    RecordingInfo universe = P().recording;
    universe.source = LineSourceKind::OlaUniverse;
    universe.universe = 5;
    universe.widgetDescription = "OLA univers 5 · Scène";
    universe.widgetSerial = "127.0.0.1:9010";
    const std::string ola = folder.File("ola.tavrel");
    ASSERT_TRUE(SaveLog(ola, P().FrameLog, universe, "0.2.0").ok());
    const std::string menu = MenuExport(ola, 2);
    EXPECT_EQ(menu.substr(0, 11), "OLA Show\n5 ") << menu;
    EXPECT_EQ(Command({"export", "--show", ola, "-"}).out, menu);
    EXPECT_TRUE(
        Has(Command({"info", ola}).out,
            "\n  ligne 1 : OLA univers 5 · Scène · 127.0.0.1:9010 · 6 enregistrements · aucun "
            "événement\n"));
    // Written through the safe writer: nothing else is left in the folder.
    for (const std::string& name : folder.Entries()) EXPECT_NE(name[0], '.') << name;
}

// A journal holds one line: opened after a file of several, it leaves that one line alone.
TEST_F(CommandLineTest, AJournalOpenedAfterSeveralLinesLeavesOne) {
    MenuExport(std::string(TAVREL_TEST_DATA_DIR) + "/sample-2.0-lines.tavrel", 0);
    ASSERT_EQ(P().lines.Count(), 3u);
    EXPECT_EQ(MenuExport(journal, 0), Command({"export", "--csv", journal, "-"}).out);
    EXPECT_EQ(P().lines.Count(), 1u);
}

TEST_F(CommandLineTest, InfoCountsTheEventsAndTellsTheFrameIntervals) {
    // A recording made with events of two kinds and intervals beyond the histogram's bins.
    EventLog events;
    for (const LineEventKind kind :
         {LineEventKind::Flicker, LineEventKind::Stall, LineEventKind::Flicker})
        events.Add(LineEvent{100, kind, 3, 0, 255, 40});
    FrameIntervals intervals;
    for (const std::int32_t ms : {22, 20, 1500, 1400, 1300}) intervals.Add(ms);
    const std::string made = folder.File("made.tavrel");
    ASSERT_TRUE(
        SaveLog(made, P().FrameLog, P().recording, LineFindings{&events, &intervals}, "0.2.0")
            .ok());
    const std::string bare = folder.File("bare.tavrel");
    ASSERT_TRUE(SaveLog(bare, P().FrameLog, P().recording, "0.2.0").ok());
    struct Case {
        std::string path;
        std::string events;     // the line's value, "" when there is none
        std::string intervals;  // the same
    };
    const Case cases[] = {
        {kSample2,
         "300 (lost 34, back 34, stall 34, damaged 33, start-code 33, slots 33, flicker 33, "
         "dropped 33, journal 33), 250 gardés, 50 seulement comptés",
         "min 20 ms · médiane 23 ms · max 23 ms · écart type 1,4 ms (8491 intervalles)"},
        {made, "3 (stall 1, flicker 2)",
         "min 20 ms · médiane plus de 1000 ms · max 1500 ms · écart type 678,5 ms "
         "(5 intervalles)"},
        {bare, "aucun", ""},
        {std::string(TAVREL_TEST_DATA_DIR) + "/sample-1.0.tavrel",
         "aucun (le format 1.0 n'en garde pas)", ""},
        // The capture's short frame changed the slot count twice; its journal keeps both.
        {journal, "2 (slots 2)",
         "min 20 ms · médiane 20 ms · max 20 ms · écart type 0,0 ms (5 intervalles)"},
        {show, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome r = Command({"info", c.path});
        EXPECT_EQ(r.code, kExitOk) << r.err;
        const std::pair<std::string, std::string> lines[] = {
            {"\n  événements : ", c.events}, {"\n  intervalles entre trames : ", c.intervals}};
        for (const auto& [label, value] : lines)
            EXPECT_TRUE(value.empty() ? !Has(r.out, label) : Has(r.out, label + value + "\n"))
                << label << r.out;
    }
    // Only the events kept are exported, as the menu exports them.
    const Outcome sample = Command({"export", "--events", kSample2, "-"});
    EXPECT_EQ(sample.code, kExitOk) << sample.err;
    EXPECT_EQ(std::count(sample.out.begin(), sample.out.end(), '\n'), 251);
    for (const std::string& input : {kSample2, made})
        EXPECT_EQ(Command({"export", "--events", input, "-"}).out, MenuExport(input, 3)) << input;
}

TEST_F(CommandLineTest, DamagedFilesGiveANonZeroExitAndTheirFault) {
    std::string bytes = ReadWhole(recording);
    bytes[bytes.size() - 3] ^= 1;  // the last chunk's payload
    WriteWhole(folder.File("bad.tavrel"), bytes);
    WriteWhole(folder.File("cut.tavrel"), ReadWhole(recording).substr(0, 60));
    std::string journalBytes = ReadWhole(journal);
    journalBytes[journalBytes.size() - 3] ^= 0x40;  // its end block: the records stay good
    WriteWhole(folder.File("bad.tavrel-journal"), journalBytes);
    journalBytes = ReadWhole(journal);
    journalBytes[13] ^= 0x10;  // the header's length: the records are read from the blocks
    WriteWhole(folder.File("head.tavrel-journal"), journalBytes);
    WriteWhole(folder.File("bad.show"), "OLA Show\n1 1,2,300\n");
    ASSERT_EQ(mkfifo(folder.File("pipe.tavrel-journal").c_str(), 0600), 0);  // never opened
    struct Case {
        const char* name;
        std::string fault;
        const char* state;
    };
    const Case cases[] = {
        {"bad.tavrel", "Fichier endommagé (somme de contrôle) : ", "endommagé"},
        {"cut.tavrel", "Fichier tronqué : ", "endommagé"},
        {"bad.tavrel-journal", "Journal endommagé : ", "endommagé"},
        {"head.tavrel-journal",
         "Journal endommagé : en-tête illisible (mode et début inconnus) : ", "endommagé"},
        {"bad.show", "Show OLA invalide, ligne 2 (niveau hors de 0 à 255) : ", "endommagé"},
        {"pipe.tavrel-journal", "Ce n'est pas un fichier : ", "illisible"},
        {"missing.tavrel-journal",
         "Impossible d'ouvrir le fichier (fichier ou dossier introuvable) : ", "illisible"},
        {"missing.tavrel",
         "Impossible d'ouvrir le fichier (fichier ou dossier introuvable) : ", "illisible"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File(c.name);
        const Outcome verify = Command({"verify", recording, path});
        EXPECT_EQ(verify.code, kExitBadFile) << c.name;
        EXPECT_EQ(verify.out, recording + " : bon, 6 enregistrements\n") << c.name;
        EXPECT_EQ(verify.err.rfind("tavrel : " + c.fault, 0), 0u) << verify.err;
        EXPECT_TRUE(Has(verify.err, path)) << verify.err;
        const Outcome info = Command({"info", path});
        EXPECT_EQ(info.code, kExitBadFile) << c.name;
        EXPECT_TRUE(Has(info.out, std::string("\n  état : ") + c.state + "\n")) << info.out;
        EXPECT_EQ(info.err, verify.err) << c.name;
    }
    // Where a recording's damage lies, and what its intact header still says.
    const Outcome bad = Command({"info", folder.File("bad.tavrel")});
    EXPECT_TRUE(Has(bad.err, ", octet ")) << bad.err;
    EXPECT_TRUE(Has(bad.out, "\n  enregistrements : 6 selon l'en-tête\n")) << bad.out;
    // A damaged recording is not exported; a journal's good part is, as the program opens it.
    const Outcome refused = Command({"export", "--csv", folder.File("bad.tavrel"), "-"});
    EXPECT_EQ(refused.code, kExitBadFile);
    EXPECT_TRUE(refused.out.empty());
    const Outcome part = Command({"export", "--csv", folder.File("bad.tavrel-journal"), "-"});
    EXPECT_EQ(part.code, kExitOk) << part.err;
    EXPECT_EQ(part.err.rfind("tavrel : attention : Journal endommagé : ", 0), 0u) << part.err;
    // A journal's damaged header: what it said is unknown, its records are all there.
    const Outcome head = Command({"info", folder.File("head.tavrel-journal")});
    for (const char* line :
         {"\n  format : journal Tavrel, en-tête endommagé\n", "\n  mode : inconnu\n",
          "\n  début : date inconnue\n", "\n  enregistrements : 6\n",
          "\n  ligne 1 : source inconnue · 6 enregistrements · 2 événements\n"})
        EXPECT_TRUE(Has(head.out, line)) << line << head.out;
    const Outcome headCsv = Command({"export", "--csv", folder.File("head.tavrel-journal"), "-"});
    EXPECT_EQ(headCsv.code, kExitOk) << headCsv.err;
    EXPECT_EQ(headCsv.out, Command({"export", "--csv", journal, "-"}).out);
}

TEST_F(CommandLineTest, FailedWritesLeaveNothingAndSayWhy) {
    const std::string missing = folder.File("no such folder/out.csv");
    const Outcome noFolder = Command({"export", "--csv", recording, missing});
    EXPECT_EQ(noFolder.code, kExitWriteFailed);
    EXPECT_EQ(noFolder.err.rfind("tavrel : Impossible de créer le fichier (", 0), 0u)
        << noFolder.err;
    StringSink err;
    RefusingSink closed;
    EXPECT_EQ(RunFileCommand({"export", "--show", recording, "-"}, closed, err), kExitWriteFailed);
    EXPECT_TRUE(Has(err.text, "sortie standard")) << err.text;
    // The file read is never written over.
    const std::string before = ReadWhole(recording);
    const Outcome over = Command({"export", "--csv", recording, recording});
    EXPECT_EQ(over.code, kExitUsage);
    EXPECT_EQ(ReadWhole(recording), before);
    // An empty recording: nothing to export, nothing written.
    WriteWhole(folder.File("empty.show"), "OLA Show\n");
    const Outcome empty =
        Command({"export", "--csv", folder.File("empty.show"), folder.File("e.csv")});
    EXPECT_EQ(empty.code, kExitBadFile);
    EXPECT_TRUE(Has(empty.err, "Aucun enregistrement à sauvegarder")) << empty.err;
    EXPECT_EQ(access(folder.File("e.csv").c_str(), F_OK), -1);
}

TEST(CommandLineUsageTest, WrongCommandLinesExitTwoWithTheUsage) {
    const std::vector<std::string> wrong[] = {
        {"info"},
        {"verify"},
        {"verify", "--all", "f"},
        {"export", "f", "g"},
        {"export", "--csv", "f"},
        {"export", "--csv", "f", "g", "h"},
        {"export", "--tsv", "f", "g"},
        {"export", "--csv", "--show", "f", "g"},
        {"frobnicate"},
    };
    for (const std::vector<std::string>& args : wrong) {
        const Outcome r = Command(args);
        EXPECT_EQ(r.code, kExitUsage) << args.back();
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("tavrel : ", 0), 0u) << r.err;
    }
    EXPECT_TRUE(Has(Command({"export", "f", "g"}).err,
                    "usage : tavrel export --csv|--changes|--show|--events FICHIER SORTIE"));
    EXPECT_TRUE(IsFileCommand("info") && IsFileCommand("verify") && IsFileCommand("export"));
    EXPECT_FALSE(IsFileCommand("--driver") || IsFileCommand("sim"));
}

// The real program, with no display and no driver in its environment.
TEST(CommandLineBinaryTest, RunsWithoutADisplay) {
    const std::string program = std::string(TAVREL_BIN_DIR) + "/tavrel";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no program built";
    TempFolder folder;
    const std::string show = folder.File("a.show");
    WriteWhole(show, "OLA Show\n1 0,255\n25\n1 10,20\n");
    WriteWhole(folder.File("bad.show"), "OLA Show\n1 0,256\n");
    const auto run = [&](const std::string& args) {
        const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + folder.path() +
                                    " timeout 60 " + program + " " + args + " >" +
                                    folder.File("out") + " 2>" + folder.File("err");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("export --csv " + show + " -"), kExitOk) << ReadWhole(folder.File("err"));
    FrameLog log;
    RecordingInfo info;
    ASSERT_TRUE(OpenIntoLog(show, log, info).ok());
    StringSink want;
    ASSERT_TRUE(ExportLog(log, ExportFormat::Csv, want).ok());
    EXPECT_EQ(ReadWhole(folder.File("out")), want.text);
    EXPECT_EQ(run("verify " + folder.File("bad.show")), kExitBadFile);
    EXPECT_EQ(ReadWhole(folder.File("err")).rfind("tavrel : Show OLA invalide, ligne 2", 0), 0u)
        << ReadWhole(folder.File("err"));
    EXPECT_EQ(run("info"), kExitUsage);
    EXPECT_EQ(run("--help"), kExitOk);
    EXPECT_TRUE(
        Has(ReadWhole(folder.File("out")), "tavrel export --csv|--changes|--show|--events"));
}

}  // namespace
}  // namespace tavrel
