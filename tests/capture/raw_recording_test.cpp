// Raw recording (S): what a frame becomes in the log, the labels, the keys that stop it, the
// entry it leaves alone, a close request, and a full memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/capture/capture_fixture.h"

namespace tavrel {
namespace {

using test::Arrive;
using test::Bytes;
using test::Cmd;
using test::Concat;
using test::DmxPacket;
using test::Idle;

// Each test scripts a run of turns with Play (bytes arriving, keys, window closes, idle turns),
// then calls CommandRawRecording, which consumes that script until something ends its loop.
// Afterwards the test reads the log's records and what the fake GUI was told. Every script
// therefore needs an ending: S, Escape, the main window's close or a memory budget that runs out.
// Labels and budgets have to be set before the call, since it returns only when the recording is
// over. Slots makes the expected frame contents and ExpectRecordHolds compares them with a whole
// record, so the same bytes serve as input and as reference.
class RawRecordingTest : public test::CaptureTest {
  protected:
    // Slots start code first: n slots with level (i * 7 + 3) & 0xff, start code `startCode`.
    static Bytes Slots(std::size_t n, std::uint8_t startCode = 0) {
        Bytes s(n);
        // Slot 1 is 10, slot 36 is 255 and slot 37 wraps to 6. As 7 is odd, a value comes back
        // only after 256 slots, so levels stored a few places off do not match.
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xff);
        // The start code replaces the pattern's first value, 3; the guard keeps an empty frame
        // from being written to.
        if (n > 0) s[0] = startCode;
        return s;
    }
    // Checks all kSlots levels, so leftovers past a short frame's end fail too. Slots beyond
    // kSlots are not looked at, and a failed ASSERT leaves only this helper, not the calling test.
    void ExpectRecordHolds(std::size_t record, const Bytes& slots) {
        const FrameSnapshot& r = Record(record);
        for (std::size_t i = 0; i < kSlots; ++i) {
            std::uint8_t want = i < slots.size() ? slots[i] : 0;
            ASSERT_EQ(r.levels[i], want) << "record " << record << " level " << i;
        }
    }
};

struct FrameCase {
    const char* name;
    std::size_t slots;  // payload length - 1
    std::uint8_t startCode;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FrameCase's namespace;
// failures then show the case's name instead of its raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class RawFrames : public RawRecordingTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RawFrames, RecordHoldsTheFrameAndZeroPastIt) {
    const FrameCase& c = GetParam();
    const Bytes slots = Slots(c.slots, c.startCode);
    // A small frame right after: whatever the first one wrote must not reach its record.
    const Bytes next = Slots(2, 0x55);
    Play({Arrive(DmxPacket(slots)), Arrive(DmxPacket(next)), Cmd(kCmdRawRecording)});
    CommandRawRecording(P());
    ASSERT_EQ(Records(), 2);
    ExpectRecordHolds(0, slots);
    ExpectRecordHolds(1, next);
    // The count is capped like the levels: 25 slots give 25, but 560 and 599 both give 513.
    EXPECT_EQ(Record(0).slotCount, std::min<std::size_t>(c.slots, kSlots));
}

// The longest frame as the last record of a chunk: a record that took more than 513 slots
// would run past the chunk's end (which the sanitizer build reports), and say so in its count.
TEST_F(RawRecordingTest, AnOversizedFrameLastInAChunkIsCutAtChannel512) {
    Bytes before;
    // Stops one short of a full chunk, so the long frame takes index kChunkRecords - 1, the
    // chunk's last, and the frame after it opens the second chunk.
    for (std::size_t i = 0; i + 1 < FrameLog::kChunkRecords; ++i) {
        const Bytes frame = DmxPacket(Slots(3));
        before.insert(before.end(), frame.begin(), frame.end());
    }
    const Bytes longest = Slots(599, 0x17);
    const Bytes next = Slots(2, 0x55);
    Play({Arrive(before), Arrive(DmxPacket(longest)), Arrive(DmxPacket(next))});
    // There are kChunkRecords + 1 frames in all, so these idle turns are enough to take them in
    // even at one frame per turn before S stops the recording.
    for (std::size_t i = 0; i < FrameLog::kChunkRecords + 2; ++i) Play({Idle()});
    Play({Cmd(kCmdRawRecording)});
    CommandRawRecording(P());
    const std::size_t last = FrameLog::kChunkRecords - 1;
    ASSERT_EQ(Records(), static_cast<std::int32_t>(last + 2));
    EXPECT_EQ(Record(last).slotCount, kSlots);
    ExpectRecordHolds(last, Bytes(longest.begin(), longest.begin() + kSlots));
    ExpectRecordHolds(last + 1, next);
    EXPECT_EQ(Record(last + 1).slotCount, 2);
    EXPECT_NE(P().FrameLog.Packed(0), nullptr) << "a capture leaves its full chunks packed";
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, RawFrames,
    ::testing::Values(FrameCase{"channels24", 25, 0}, FrameCase{"fullFrame", 513, 0},
                      FrameCase{"otherStartCode", 513, 0xCC}, FrameCase{"oneChannel", 2, 0},
                      // Longer than a record: the frame is kept, cut after channel 512, up to
                      // the longest payload a message may have (600).
                      FrameCase{"oversized", 560, 0}, FrameCase{"longestMessage", 599, 0x17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawRecordingTest, SetUpLabelsAndTimesAcrossACounterWrap) {
    // The counter passes 0 exactly 0x100 after the start. The third record is stamped at 0x80, and
    // only 32-bit unsigned subtraction gives its time: 0x80 - 0xFFFFFF00 = 0x180.
    ticks.Set(0xFFFFFF00u);
    ticks.SetStep(0x80);
    gui.texts[kElapsedLabel] = "old";
    Play({Idle(), Arrive(DmxPacket(Slots(25))),
          Arrive(Concat({DmxPacket(Slots(3)), DmxPacket(Slots(4))})), Idle(), Cmd(kCmdEscape)});
    CommandRawRecording(P());

    // Purged, then told to send every frame.
    EXPECT_EQ(HostMessages(), (std::vector<std::pair<int, Bytes>>{{8, {0}}}));
    EXPECT_EQ(gui.textHistory[kModeLabel], (std::vector<std::string>{"Enregistrement Brut", ""}));
    ASSERT_EQ(Records(), 3);
    EXPECT_EQ(Record(0).timeMs, 0x80);
    EXPECT_EQ(Record(1).timeMs, 0x100);
    EXPECT_EQ(Record(2).timeMs, 0x180);
    EXPECT_EQ(gui.textHistory[kElapsedLabel],
              (std::vector<std::string>{"128ms", "256ms", "384ms"}));
    EXPECT_EQ(Text(kFrameCountLabel), "3 trames");
    EXPECT_TRUE(gui.selectedTab.empty()) << "S does not change the tab";
}

TEST_F(RawRecordingTest, EqualTimesWithinOneTick) {
    // No step is set, so the clock stands still: both frames get time 0, and the second must still
    // become a record of its own.
    ticks.Set(500);
    Play({Arrive(Concat({DmxPacket(Slots(3)), DmxPacket(Slots(3))})), Idle(), Cmd(kCmdEscape)});
    CommandRawRecording(P());
    ASSERT_EQ(Records(), 2);
    EXPECT_EQ(Record(0).timeMs, 0);
    EXPECT_EQ(Record(1).timeMs, 0);
}

// A payload is the status byte, the start code and then the channels, so two bytes hold no channel
// yet. Three bytes, as Slots(2) gives, are the shortest payload that these tests expect to be
// recorded.
TEST_F(RawRecordingTest, PayloadsOfOneOrTwoBytesLeaveNoTrace) {
    gui.texts[kElapsedLabel] = "7ms";
    gui.texts[kFrameCountLabel] = "9 trames";
    Play({Arrive(test::Framed(5, {0x00})), Arrive(test::Framed(5, {0x00, 0x00})), Idle(),
          Cmd(kCmdRawRecording)});
    CommandRawRecording(P());
    EXPECT_EQ(Records(), 0);
    EXPECT_EQ(Text(kElapsedLabel), "7ms");
    EXPECT_EQ(Text(kFrameCountLabel), "9 trames");
    // The text alone would not reveal a label rewritten with the same words; the empty history
    // does.
    EXPECT_TRUE(gui.textHistory[kFrameCountLabel].empty());
}

TEST_F(RawRecordingTest, OnlySAndEscapeStopIt) {
    P().entryText = "12";
    gui.texts[kEntryLabel] = "12";
    // The frame comes after all the other keys and the close button, so it is recorded only if
    // none of them ended the loop.
    Play({Cmd(kCmdListen),
          Cmd(kCmdListenRecord),
          Cmd(kCmdEnter),
          Cmd(4),
          Cmd(kCmdBackspace),
          Cmd(kCmdInterface),
          Cmd(kCmdQuit),
          Cmd(kCmdGraph),
          {{}, ControlEvent(kCloseButton)},
          Arrive(DmxPacket(Slots(3))),
          Cmd(kCmdRawRecording)});
    CommandRawRecording(P());
    EXPECT_EQ(Records(), 1) << "still recording after the other keys";
    EXPECT_EQ(P().entryText, "12");
    EXPECT_EQ(gui.textHistory[kEntryLabel], (std::vector<std::string>{"12"}))
        << "shown again at the end only";
    EXPECT_TRUE(gui.calls.empty());
    EXPECT_TRUE(gui.messages.empty());
    EXPECT_EQ(P().FrameLog.SnapshotCount(), 1);
}

TEST_F(RawRecordingTest, StoppedBeforeAnyFrameLeavesAnEmptyLogAndTheLabels) {
    // Without this older record, an empty log at the end would not show that starting a recording
    // clears it.
    P().FrameLog.AppendSnapshot();  // the previous recording
    gui.texts[kFrameCountLabel] = "4 trames";
    Play({Idle(), Cmd(kCmdEscape)});
    CommandRawRecording(P());
    EXPECT_EQ(Records(), 0);
    EXPECT_EQ(Text(kFrameCountLabel), "4 trames");
}

TEST_F(RawRecordingTest, InterfaceWindowCloseHidesItAndMainWindowCloseEnds) {
    Play({{{}, CloseEvent(InterfaceWindowId)},
          Arrive(DmxPacket(Slots(3))),
          {{}, CloseEvent(MainWindowId)},
          Cmd(kCmdEscape)});
    // The exception leaves the recording at once, so the Escape scripted last stays in the queue,
    // and the frame count seen below was written while recording, not on stopping.
    EXPECT_THROW(CommandRawRecording(P()), ProgramEnded);
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"hide 2"}));
    EXPECT_EQ(Text(kFrameCountLabel), "1 trames") << "still recording after the hide";
    EXPECT_EQ(gui.events.size(), 1u) << "nothing polled after the main window's";
}

TEST_F(RawRecordingTest, FramesQueuedBeforeTheStartAreNotRecorded) {
    // Differs from the later frame in both length and start code, so it cannot be mistaken for it
    // if the purge at the start is lost.
    Inject(DmxPacket(Slots(5, 0x11)));  // stale: arrived before S
    Play({Arrive(DmxPacket(Slots(4))), Idle(), Cmd(kCmdEscape)});
    CommandRawRecording(P());
    ASSERT_EQ(Records(), 1);
    ExpectRecordHolds(0, Slots(4));
}

TEST_F(RawRecordingTest, FullMemoryStopsTheRecordingAndKeepsItsRecords) {
    const std::size_t fit = FrameLog::kChunkRecords;
    // Room for exactly one chunk of unpacked records; the five extra frames below make the log run
    // out with input still waiting.
    P().FrameLog.SetBudget(fit * sizeof(FrameSnapshot));
    Bytes stream;
    for (std::size_t i = 0; i < fit + 5; ++i) {
        // Channels 1 and 2 carry the frame's number, low byte first: frame 300 is 44, 1. The last
        // record thus tells which frame it came from.
        Bytes slots = {0, static_cast<std::uint8_t>(i & 0xff), static_cast<std::uint8_t>(i >> 8)};
        Bytes m = DmxPacket(slots);
        stream.insert(stream.end(), m.begin(), m.end());
    }
    Play({Arrive(stream)});  // then the script runs dry: only the full memory can stop the loop
    std::string modeAtBox;
    // Reads the label at the moment the box opens, as its text after the return could not show the
    // order. modeAtBox is also empty if no box opens, so the check below relies on the message
    // count asserted before it.
    gui.onMessage = [&](const test::ShownMessage&) { modeAtBox = Text(kModeLabel); };
    CommandRawRecording(P());

    ASSERT_EQ(P().FrameLog.Size(), fit);
    EXPECT_EQ(Record(fit - 1).levels[1], (fit - 1) & 0xff);
    EXPECT_EQ(Record(fit - 1).levels[2], (fit - 1) >> 8);
    EXPECT_EQ(Text(kFrameCountLabel), std::to_string(fit) + " trames");
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].title, "Erreur");
    EXPECT_EQ(gui.messages[0].text, "Mémoire pleine, enregistrement arrêté");
    EXPECT_EQ(gui.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(modeAtBox, "") << "the box comes after the mode's stop steps";
}

}  // namespace
}  // namespace tavrel
