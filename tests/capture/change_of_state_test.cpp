// Change-of-state messages as the listening modes decode them: the worked example, the start
// code, an empty mask, positions past channel 512, payloads shorter than their mask, and the
// records of E until the memory is full.
#include <gtest/gtest.h>

#include "tests/capture/capture_fixture.h"

namespace tavrel {
namespace {

using test::Arrive;
using test::Bytes;
using test::Change;
using test::Cmd;
using test::Framed;

// Each test scripts its messages with Play before calling CommandListenAndRecord, because the call
// returns only once the mode has ended. The checks then read the final bars and labels, and the
// log. Record 0 is taken before any message, so message k is record k. Bit b of mask byte m in
// block n marks slot n * 8 + m * 8 + b, and the values follow in slot order, one per marked slot.
class ChangeOfStateTest : public test::CaptureTest {
  protected:
    // Bar updates made so far, per cell.
    int Updates(int cell) { return gui.barUpdates[kLevelBarBase + cell]; }
    // The 1 is the update every cell gets when the mode starts; `beyondSetUp` counts further
    // updates of the listed cells. Cells count from 0, so with first channel 1, channel 16 is cell
    // 15.
    void ExpectUpdatesOnly(std::initializer_list<int> cells, int beyondSetUp) {
        for (int i = 0; i < kBankCells; ++i) {
            bool changed = std::find(cells.begin(), cells.end(), i) != cells.end();
            EXPECT_EQ(Updates(i), 1 + (changed ? beyondSetUp : 0)) << "cell " << i;
        }
    }
};

TEST(TestBitTest, EachBitOfTheValue) {
    EXPECT_EQ(TestBit(0x05, 0), 1);
    EXPECT_EQ(TestBit(0x05, 1), 0);
    EXPECT_EQ(TestBit(0x05, 2), 1);
    EXPECT_EQ(TestBit(0x80, 7), 1);
    EXPECT_EQ(TestBit(-1, 31), 1);
    EXPECT_EQ(TestBit(0xFF, 8), 0);
    // C++ leaves a shift by 32 or by a negative count undefined for a 32-bit int, so these
    // positions need a defined answer of 0.
    EXPECT_EQ(TestBit(-1, 32), 0) << "no bit beyond the integer";
    EXPECT_EQ(TestBit(-1, -1), 0);
}

TEST_F(ChangeOfStateTest, WorkedExampleChangesTwoCellsAndStoresTheThirdSlot) {
    Play({Arrive(Change(6, {0x80, 0, 0, 0, 0},
                        {9})),  // slot 55 = 9 first, not visible
                                // 02 05 00 00 00 80 FF 10 00: slots 16 = 255, 18 = 16, 55 = 0
          Arrive(Framed(9, {0x02, 0x05, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x10, 0x00})),
          Arrive(Change(0, {0x00, 0x00, 0x00, 0x00, 0x01}, {3})),  // slot 32 = 3
          Cmd(kCmdEscape)});
    CommandListenAndRecord(P());
    EXPECT_EQ(Bar(16), 255);
    EXPECT_EQ(LevelText(16), "255");
    EXPECT_EQ(Bar(18), 16);
    EXPECT_EQ(LevelText(18), "16");
    EXPECT_EQ(Bar(32), 3);
    // Channel 55 changed twice but lies outside the bank, so it may cost no cell an update.
    ExpectUpdatesOnly({15, 17, 31}, 1);
    ASSERT_EQ(Records(), 4);
    EXPECT_EQ(Record(1).levels[55], 9);
    // A change to 0 is stored like any other: the 9 of record 1 must not survive.
    EXPECT_EQ(Record(2).levels[55], 0);
    EXPECT_EQ(Record(2).levels[16], 255);
    EXPECT_EQ(Record(2).levels[18], 16);
    // A slot changed earlier keeps its level in the later records.
    EXPECT_EQ(Record(3).levels[16], 255);
    EXPECT_EQ(Record(3).levels[32], 3);
    EXPECT_EQ(Text(kFrameCountLabel), "4 trames");
}

TEST_F(ChangeOfStateTest, StartCodeAndEmptyMaskChangeNoCellYetAreRecorded) {
    // The clock has to move between records for the strict comparison of timeMs below.
    ticks.SetStep(1);
    // Bit 0 of block 0 is slot 0, the start code, which lies before channel 1 and so has no cell.
    // The mode's own command ends it here instead of Escape.
    Play({Arrive(Change(0, {0x01, 0, 0, 0, 0}, {7})), Arrive(Change(0, {0, 0, 0, 0, 0}, {})),
          Cmd(kCmdListenRecord)});
    CommandListenAndRecord(P());
    ExpectUpdatesOnly({}, 0);
    ASSERT_EQ(Records(), 3);
    EXPECT_EQ(Record(1).levels[0], 7);
    EXPECT_EQ(Record(2).levels, Record(1).levels);
    EXPECT_GT(Record(2).timeMs, Record(1).timeMs);
    EXPECT_EQ(Text(kFrameCountLabel), "3 trames");
    EXPECT_EQ(gui.textHistory[kElapsedLabel].size(), 3u);
}

TEST_F(ChangeOfStateTest, FirstChannel500DrawsOnlyUpTo512AndDropsPositionsPast512) {
    P().entryText = "500";
    // Values the mode would not write itself, so a cell it fails to reset shows up in the checks.
    for (int i = 0; i < kBankCells; ++i) {
        gui.barValues[kLevelBarBase + i] = 77;
        gui.texts[kLevelLabelBase + i] = "x";
    }
    std::vector<std::uint8_t> forty(40);
    for (int i = 0; i < 40; ++i) forty[i] = static_cast<std::uint8_t>(200 + i);
    // Block 62 covers 496..535: slots 512, 513 and 519 marked. Block 60 covers 480..519;
    // block 255 lies wholly past the universe.
    Play({Arrive(Change(62, {0, 0, 0x83, 0, 0}, {11, 22, 33})),
          Arrive(Change(60, {0, 0, 0, 0, 0xFF}, {1, 2, 3, 4, 5, 6, 7, 8})),
          Arrive(Change(255, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, forty)), Cmd(kCmdEscape)});
    CommandListenAndRecord(P());
    for (int i = 0; i < kBankCells; ++i)
        EXPECT_EQ(Text(kChannelLabelBase + i), std::to_string(500 + i));
    for (int i = 0; i <= 11; ++i) EXPECT_EQ(Text(kLevelLabelBase + i), "0") << "cell " << i;
    EXPECT_EQ(Text(kLevelLabelBase + 12), "1") << "512 from block 60 (its first marked slot)";
    for (int i = 13; i < kBankCells; ++i) {
        // Emptied at the start, and no message past 512 reaches them.
        EXPECT_EQ(gui.BarValue(kLevelBarBase + i), 0) << "cell " << i;
        EXPECT_EQ(Updates(i), 1) << "cell " << i;
        EXPECT_EQ(Text(kLevelLabelBase + i), "") << "cell " << i;
    }
    ASSERT_EQ(Records(), 4);
    EXPECT_EQ(Record(1).levels[512], 11);
    EXPECT_EQ(Record(2).levels[512], 1);
    // Block 255 starts at slot 2040: nothing is stored, yet the message still adds a record.
    EXPECT_EQ(Record(3).levels, Record(2).levels);
}

// Values start at payload byte 6. The second message has 9 bytes, so slot 3 would need byte 9,
// where the first message had 104; slots 3 to 7 must stay 0 instead. The last two messages end
// inside the mask and before it.
TEST_F(ChangeOfStateTest, ShortPayloadsApplyOnlyTheValuesTheyCarry) {
    Bytes block1(40);
    for (int i = 0; i < 40; ++i) block1[i] = static_cast<std::uint8_t>(101 + i);
    // After a 46-byte message, receiveBuffer still holds its bytes past each shorter payload.
    Play({Arrive(Change(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, block1)),  // slots 8..47
          Arrive(Change(0, {0xFF, 0, 0, 0, 0}, {1, 2, 3})),           // 8 marked, 3 values
          Arrive(Framed(9, {0x00, 0xFF, 0xFF})),                      // no room for any value
          Arrive(Framed(9, {0x05})), Cmd(kCmdEscape)});
    CommandListenAndRecord(P());
    ASSERT_EQ(Records(), 5);
    const FrameSnapshot& r = Record(2);
    EXPECT_EQ(r.levels[0], 1);
    EXPECT_EQ(r.levels[1], 2);
    EXPECT_EQ(r.levels[2], 3);
    for (int s = 3; s < 8; ++s) EXPECT_EQ(r.levels[s], 0) << "slot " << s;
    for (int s = 8; s < 48; ++s) EXPECT_EQ(r.levels[s], 101 + s - 8) << "slot " << s;
    EXPECT_EQ(Record(3).levels, r.levels);
    EXPECT_EQ(Record(4).levels, r.levels);
    EXPECT_EQ(Text(kFrameCountLabel), "5 trames") << "short messages still count";
    EXPECT_EQ(Text(kLevelLabelBase + 3), "0");
}

TEST_F(ChangeOfStateTest, FullMemoryStopsListenAndRecordWithItsRecords) {
    const std::size_t fit = FrameLog::kChunkRecords;
    // Room for exactly `fit` records, the initial one included; the stream holds fit + 4 messages,
    // so the last five find no room.
    P().FrameLog.SetBudget(fit * sizeof(FrameSnapshot));
    Bytes stream;
    for (std::size_t i = 1; i < fit + 5; ++i) {
        // Slots 1 and 2 carry the low and high byte of i, so a record tells which message made it:
        // i = 300 gives 44 and 1.
        Bytes m = Change(0, {0x06, 0, 0, 0, 0},
                         {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
        stream.insert(stream.end(), m.begin(), m.end());
    }
    Play({Arrive(stream)});  // no stop key: only the full memory ends the mode
    CommandListenAndRecord(P());
    ASSERT_EQ(P().FrameLog.Size(), fit) << "the initial record and fit - 1 messages";
    EXPECT_EQ(Record(fit - 1).levels[1], (fit - 1) & 0xff);
    EXPECT_EQ(Record(fit - 1).levels[2], (fit - 1) >> 8);
    EXPECT_EQ(Text(kFrameCountLabel), std::to_string(fit) + " trames");
    EXPECT_EQ(gui.textHistory[kModeLabel].back(), "");
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].title, "Erreur");
    EXPECT_EQ(gui.messages[0].text, "Mémoire pleine, enregistrement arrêté");
}

TEST_F(ChangeOfStateTest, NoMemoryForTheInitialRecordStopsBeforeTheLoop) {
    P().FrameLog.SetBudget(0);
    // Never read when the mode stops early; if the loop were entered, this would end it and the
    // poll count would show it.
    Play({Cmd(kCmdEscape)});
    CommandListenAndRecord(P());
    EXPECT_EQ(Records(), 0);
    EXPECT_EQ(gui.polls, 0);
    EXPECT_EQ(Text(kFrameCountLabel), "0 trames");
    // The label is set and then cleared, so the early stop also leaves no mode displayed.
    EXPECT_EQ(gui.textHistory[kModeLabel], (std::vector<std::string>{"Enregistrement", ""}));
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].text, "Mémoire pleine, enregistrement arrêté");
}

}  // namespace
}  // namespace tavrel
