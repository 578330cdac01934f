// What the widget says of a raw frame stays with its record (status byte, slot count), every
// frame is recorded, and the graph draws a channel only from frames that carry it as a level:
// start code 0, no error flagged, long enough. Record times saturate instead of turning negative.
#include <gtest/gtest.h>

#include <limits>

#include "app/graph_command.h"
#include "tests/capture/capture_fixture.h"

namespace tavrel {
namespace {

using test::Arrive;
using test::Bytes;
using test::Cmd;

// A label-5 frame: status byte, start code, then `channels` levels, channel 1 at `level1` and
// the others at `others`.
Bytes Frame(std::uint8_t status, std::uint8_t startCode, std::size_t channels, std::uint8_t level1,
            std::uint8_t others) {
    Bytes payload(2 + channels, others);
    payload[0] = status;
    payload[1] = startCode;
    payload[2] = level1;
    return test::Framed(5, payload);
}

class RawFrameFieldsTest : public test::CaptureTest {
  protected:
    // Frames at 100, 200, ... ms: a level-100 frame, an RDM frame, a 24-channel frame, a frame
    // flagged with a receive overrun, and a level-100 frame again.
    void RecordMixedFrames() {
        ticks.Set(0);
        ticks.SetStep(100);
        Play({Arrive(Frame(0, 0, 512, 100, 50)), Arrive(Frame(0, 0xCC, 512, 255, 255)),
              Arrive(Frame(0, 0, 24, 100, 50)), Arrive(Frame(0x02, 0, 512, 255, 255)),
              Arrive(Frame(0, 0, 512, 100, 50)), Cmd(kCmdRawRecording)});
        CommandRawRecording(P());
    }
    bool Green(int x, int y) { return P().GraphImage.At(x, y) == kGreen.Pixel(); }
};

TEST_F(RawFrameFieldsTest, EveryFrameKeepsItsStatusAndSlotCount) {
    RecordMixedFrames();
    ASSERT_EQ(Records(), 5);
    const std::uint8_t status[] = {0, 0, 0, 0x02, 0};
    const std::uint16_t slots[] = {513, 513, 25, 513, 513};
    const std::uint8_t startCodes[] = {0, 0xCC, 0, 0, 0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Record(i).status, status[i]) << i;
        EXPECT_EQ(Record(i).slotCount, slots[i]) << i;
        EXPECT_EQ(Record(i).levels[0], startCodes[i]) << i;
        EXPECT_EQ(Record(i).timeMs, static_cast<std::int32_t>(100 * (i + 1))) << i;
    }
    EXPECT_EQ(Record(2).levels[24], 50);
    EXPECT_EQ(Record(2).levels[25], 0) << "past the frame's end";
}

TEST_F(RawFrameFieldsTest, TheGraphDrawsOnlyLevelsThatWereOnTheLine) {
    RecordMixedFrames();
    // The window is 100 to 500 ms. Channel 1 is 100 in every frame of dimmer levels: a flat
    // line at y = 520 - 192, with no spike to the 255 (y = 30) of the RDM frame at 200 ms
    // (x = 240) or of the error-flagged frame at 400 ms (x = 660).
    DrawChannelGraph(P(), 1, true);
    for (int x = 30; x <= 870; x += 21) EXPECT_TRUE(Green(x, 328)) << x;
    for (int y = 30; y < 328; ++y) {
        EXPECT_FALSE(Green(240, y)) << y;
        EXPECT_FALSE(Green(660, y)) << y;
    }
    // Channel 30 lies past the 24-channel frame: no false drop to 0 at 300 ms (x = 450).
    DrawChannelGraph(P(), 30, true);
    for (int x = 30; x <= 870; x += 21) EXPECT_TRUE(Green(x, 520 - 96)) << x;
    for (int y = 520 - 95; y <= 520; ++y) EXPECT_FALSE(Green(450, y)) << y;
}

TEST_F(RawFrameFieldsTest, RecordTimesPastTwoToTheThirtyOneSaturate) {
    // The tick counter wraps on the way: times are its wrap-around steps, summed.
    ticks.Set(0xC0000000u);
    ticks.SetStep(0x40000000u);
    Play({Arrive(Frame(0, 0, 3, 1, 1)), Arrive(Frame(0, 0, 3, 2, 2)), Arrive(Frame(0, 0, 3, 3, 3)),
          Arrive(Frame(0, 0, 3, 4, 4)), Arrive(Frame(0, 0, 3, 5, 5)), Cmd(kCmdRawRecording)});
    CommandRawRecording(P());
    ASSERT_EQ(Records(), 5);
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    const std::int32_t want[] = {0x40000000, kMost, kMost, kMost, kMost};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(Record(i).timeMs, want[i]) << i;
    EXPECT_EQ(Text(kElapsedLabel), std::to_string(kMost) + "ms");
}

}  // namespace
}  // namespace tavrel
