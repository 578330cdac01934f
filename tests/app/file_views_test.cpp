// What the views say after a file command: the "Univers" tab on the opened recording (its last
// DMX frame, each channel's range over the file), the file named in the title until a capture
// makes another recording, a written file confirmed with its size, dialogs that start in the
// folder used last.
#include "app/file_views.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands.h"
#include "app/file_commands.h"
#include "app/windows.h"
#include "tests/capture/capture_fixture.h"
#include "tests/recording/temp_folder.h"

namespace tavrel {
namespace {

using test::Arrive;
using test::Bytes;
using test::Cmd;
using test::DmxPacket;

TEST(FileViewsTest, SizesInDecimalUnits) {
    const std::pair<std::uintmax_t, const char*> cases[] = {{0, "0 octet"},
                                                            {1, "1 octet"},
                                                            {999, "999 octets"},
                                                            {1000, "1,0 ko"},
                                                            {12345, "12,3 ko"},
                                                            {999999, "999,9 ko"},
                                                            {13'300'000, "13,3 Mo"},
                                                            {13'399'999, "13,3 Mo"},
                                                            {2'100'000'000, "2,1 Go"},
                                                            {5'000'000'000'000, "5,0 To"},
                                                            {1'000'000'000'000'000, "1000,0 To"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FileSizeText(bytes), text) << bytes;
}

class FileViewsCommandTest : public test::CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        OpenMainWindow(P());
        gui.pointerOver = false;  // the pointer texts must be right once S stops all the same
        gui.onPoll = [this, inject = gui.onPoll](test::FakeGui& g) {
            inject(g);
            ticks.Set(1000 + 20 * static_cast<std::uint32_t>(g.polls));
        };
    }
    // S with the frames given (start code first), one a poll.
    void Record(std::initializer_list<Bytes> frames) {
        for (const Bytes& slots : frames) Play({Arrive(DmxPacket(slots))});
        Play({Cmd(kCmdRawRecording)});
        CommandRawRecording(P());
    }
    void Answer(const std::string& path, int filter = 0) {
        gui.fileAnswers.push_back(FileChoice{path, filter});
    }
    std::string Title() { return gui.windows.at(MainWindowId).desc.title; }
    std::string Tip(int channel) {
        const Rect cell = UniverseCellRect(channel);
        return gui.TipAt(kUniverseView, cell.x + 1, cell.y + 1);
    }
    test::TempFolder folder;
};

// 24 channels: channel c at level base + c, start code first.
Bytes Frame24(int base) {
    Bytes slots(25, 0);
    for (std::size_t c = 1; c < slots.size(); ++c) slots[c] = static_cast<std::uint8_t>(base + c);
    return slots;
}

TEST_F(FileViewsCommandTest, TheUniverseTitleAndHealthLineFollowTheFiles) {
    Bytes rdm(25, 7);
    rdm[0] = 0xCC;
    Record({Frame24(10), Frame24(40), Frame24(20), rdm});
    ASSERT_EQ(Records(), 4);

    Answer(folder.File("spectacle.tavrel"));
    HandleIdleCommand(P(), kCmdSaveAs);
    EXPECT_EQ(Title(), "Tavrel — spectacle.tavrel");
    const auto size = std::filesystem::file_size(folder.File("spectacle.tavrel"));
    ASSERT_EQ(gui.temporaryTexts[kHealthLabel].size(), 1u);
    EXPECT_EQ(gui.temporaryTexts[kHealthLabel][0].text,
              "Enregistré : spectacle.tavrel, " + FileSizeText(size));
    EXPECT_EQ(gui.temporaryTexts[kHealthLabel][0].ms, kConfirmationMs);

    // Another capture: a new recording, the plain title, the universe on it.
    Bytes full(513, 250);
    full[0] = 0;
    Record({full});
    EXPECT_EQ(Title(), "Tavrel");
    EXPECT_EQ(Tip(300), "Canal 300 · niveau 250 · min 250 · max 250");

    Answer(folder.File("spectacle.tavrel"));
    HandleIdleCommand(P(), kCmdOpen);
    EXPECT_EQ(gui.askedFiles.back().question.folder, folder.path()) << "the folder used last";
    EXPECT_EQ(Title(), "Tavrel — spectacle.tavrel");
    // The last DMX frame's levels (the RDM packet carries none), the range over the file.
    EXPECT_EQ(Tip(1), "Canal 1 · niveau 21 · min 11 · max 41");
    EXPECT_EQ(Tip(24), "Canal 24 · niveau 44 · min 34 · max 64");
    EXPECT_EQ(Tip(25), "Canal 25 · aucun niveau reçu") << "not 250 from the capture before";
    EXPECT_EQ(P().universe.carried, 24);

    // R makes no recording: the title stays; an export is confirmed but names no recording.
    Play({Cmd(kCmdListen)});
    CommandListen(P());
    EXPECT_EQ(Title(), "Tavrel — spectacle.tavrel");
    Answer(folder.File("spectacle.csv"));
    HandleIdleCommand(P(), kCmdExport);
    EXPECT_EQ(Title(), "Tavrel — spectacle.tavrel");
    EXPECT_EQ(gui.temporaryTexts[kHealthLabel].back().text,
              "Exporté : spectacle.csv, " +
                  FileSizeText(std::filesystem::file_size(folder.File("spectacle.csv"))));
    EXPECT_TRUE(gui.messages.empty());
}

TEST_F(FileViewsCommandTest, AFileThatDoesNotOpenChangesNoView) {
    Record({Frame24(0)});
    Answer(folder.File("a.tavrel"));
    HandleIdleCommand(P(), kCmdSaveAs);
    Record({Frame24(100)});
    const std::string before = Tip(5);
    test::WriteWhole(folder.File("broken.tavrel"), "not a recording");
    Answer(folder.File("broken.tavrel"));
    HandleIdleCommand(P(), kCmdOpen);
    EXPECT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(Title(), "Tavrel");
    EXPECT_EQ(Tip(5), before);
    EXPECT_EQ(gui.temporaryTexts[kHealthLabel].size(), 1u) << "the save alone";
}

}  // namespace
}  // namespace tavrel
