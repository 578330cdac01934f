// The overview against the recordings: after S and after E each channel shows its last level and
// the minimum and maximum of the levels it received; R and E keep it live while its tab is shown
// (the user may pick it during the mode), and a channel that moved in the last second is marked.
#include <gtest/gtest.h>

#include <random>

#include "app/windows.h"
#include "display/universe.h"
#include "tests/capture/health_fixture.h"

namespace tavrel {
namespace {

using test::Bytes;

constexpr int kChannels = 512;

class UniverseCaptureTest : public test::TimedCaptureTest {
  protected:
    void SetUp() override {
        TimedCaptureTest::SetUp();
        OpenMainWindow(P());
    }
    const Universe& U() { return P().universe; }
    std::mt19937 random{17};
    std::uint8_t Level() { return static_cast<std::uint8_t>(random() % 256); }
};

TEST_F(UniverseCaptureTest, AfterRawRecordingLevelsAndRangeOfTheRecords) {
    // Full frames, short frames, and frames the overview leaves out: an RDM frame and one the
    // widget flagged, both of levels no channel had.
    std::vector<std::size_t> carried;  // channels of each DMX frame, in order
    auto at = [&](int t) {
        if (t % 20 != 0 || t > 1000) return Bytes{};
        if (t == 500) return test::Frame(0, 0xCC, 512, 255);
        if (t == 520) return test::Frame(1, 0, 512, 255);
        const std::size_t channels = t % 100 == 0 ? 24 : 512;
        Bytes frame = test::Frame(0, 0, channels);
        for (std::size_t c = 1; c <= channels; ++c) frame[5 + c] = Level() % 250;
        carried.push_back(channels);
        return frame;
    };
    Run(CommandRawRecording, 1100, at);
    ASSERT_EQ(Records(), static_cast<std::int32_t>(carried.size()) + 2);
    std::vector<int> low(kChannels + 1, 256), high(kChannels + 1, -1), last(kChannels + 1, -1);
    std::size_t frame = 0;
    for (std::int32_t r = 0; r < Records(); ++r) {
        const FrameSnapshot& record = Record(static_cast<std::size_t>(r));
        if (record.levels[0] != 0 || record.levels[1] == 255) continue;  // RDM, flagged
        for (std::size_t c = 1; c <= carried[frame]; ++c) {
            low[c] = std::min<int>(low[c], record.levels[c]);
            high[c] = std::max<int>(high[c], record.levels[c]);
            last[c] = record.levels[c];
        }
        ++frame;
    }
    for (std::size_t c = 1; c <= kChannels; ++c) {
        ASSERT_EQ(U().level[c], last[c]) << c;
        ASSERT_EQ(U().low[c], low[c]) << c;
        ASSERT_EQ(U().high[c], high[c]) << c;
    }
    EXPECT_EQ(U().moved[30], 0) << "nothing is marked once the capture is over";
}

TEST_F(UniverseCaptureTest, AfterListenAndRecordLevelsAndRangeOfTheRecords) {
    std::vector<std::vector<int>> touched;  // channels each message set, in order
    auto at = [&](int t) {
        if (t % 10 != 0 || t > 1000) return Bytes{};
        const auto block = static_cast<std::uint8_t>(random() % 64);  // windows up to slot 551
        std::array<std::uint8_t, 5> mask{};
        Bytes values;
        std::vector<int> set;
        for (int bit = 0; bit < 40; ++bit) {
            if (random() % 3 != 0) continue;
            mask[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1 << (bit % 8));
            values.push_back(Level());
            set.push_back(block * 8 + bit);
        }
        touched.push_back(set);
        return test::Change(block, mask, values);
    };
    Run(CommandListenAndRecord, 1100, at);
    ASSERT_EQ(Records(), static_cast<std::int32_t>(touched.size()) + 1);
    // From the record of the message that first set a channel on, the records hold its levels.
    std::vector<bool> seen(kChannels + 1, false);
    std::vector<int> low(kChannels + 1, 256), high(kChannels + 1, -1);
    for (std::size_t m = 0; m < touched.size(); ++m) {
        const FrameSnapshot& record = Record(m + 1);
        for (int slot : touched[m])
            if (slot >= 1 && slot <= kChannels) seen[static_cast<std::size_t>(slot)] = true;
        for (std::size_t c = 1; c <= kChannels; ++c) {
            if (!seen[c]) continue;
            low[c] = std::min<int>(low[c], record.levels[c]);
            high[c] = std::max<int>(high[c], record.levels[c]);
        }
    }
    const FrameSnapshot& last = Record(touched.size());
    int checked = 0;
    for (std::size_t c = 1; c <= kChannels; ++c) {
        ASSERT_EQ(U().level[c], last.levels[c]) << c;
        ASSERT_EQ(U().seen[c], seen[c] ? 1 : 0) << c;
        if (!seen[c]) continue;
        ASSERT_EQ(U().low[c], low[c]) << c;
        ASSERT_EQ(U().high[c], high[c]) << c;
        ++checked;
    }
    EXPECT_GT(checked, 400);
}

TEST_F(UniverseCaptureTest, LiveOnlyWhileItsTabIsShown) {
    gui.selectedTab[kMainPanel] = kUniverseTab;                      // left there before R
    const Bytes change = test::Change(0, {0x02, 0, 0, 0, 0}, {90});  // channel 1
    int showsWhileHidden = -1;
    auto look = [&](int t) {
        if (t == 1) {
            EXPECT_EQ(gui.selectedTab[kMainPanel], kBankTab) << "R shows the bank";
        }
        if (t == 1000) {
            showsWhileHidden = gui.imageShows[kUniverseView];
            gui.selectedTab[kMainPanel] = kUniverseTab;  // the user's click
        }
        if (t == 1300) {  // the first refresh after the click, at 1250
            const Rect cell = UniverseCellRect(1);
            EXPECT_EQ(gui.shownImages.at(kUniverseView).At(cell.x + 5, cell.y + 10),
                      UniverseShade(90).Pixel());
        }
    };
    const int before = gui.imageShows[kUniverseView];
    Run(
        CommandListen, 3000, [&](int t) { return t == 500 ? change : Bytes{}; }, {}, look);
    EXPECT_EQ(showsWhileHidden, before) << "not drawn while the bank is shown";
    // Drawn when shown (the level, then the mark that ages at 1500), never more than four
    // times a second, and once more when the mode stops.
    const int shows = gui.imageShows[kUniverseView] - before;
    EXPECT_GE(shows, 2);
    EXPECT_LE(shows, 2000 / 250 + 2);
}

TEST_F(UniverseCaptureTest, MovedMarkLastsASecond) {
    gui.selectedTab[kMainPanel] = kUniverseTab;
    const Rect cell = UniverseCellRect(40);
    std::map<int, std::uint32_t> edge;
    auto look = [&](int t) {
        if (t == 2) gui.selectedTab[kMainPanel] = kUniverseTab;  // after R picked the bank
        if (t == 900 || t == 1400 || t == 1600) {
            edge[t] = gui.shownImages.at(kUniverseView).At(cell.x, cell.y);
        }
    };
    const Bytes change = test::Change(4, {0, 0x01, 0, 0, 0}, {200});  // slot 4 * 8 + 8
    Run(
        CommandListenAndRecord, 2000, [&](int t) { return t == 500 ? change : Bytes{}; }, {}, look);
    EXPECT_EQ(edge[900], kUniverseMoved.Pixel());
    EXPECT_EQ(edge[1400], kUniverseMoved.Pixel());
    EXPECT_EQ(edge[1600], kUniverseEdge.Pixel());
    EXPECT_EQ(U().level[40], 200);
}

// The overview's tab picked during a quiet line's long wait shows the frames that came while
// it was hidden at the next turn, not at the health text's next change.
TEST_F(UniverseCaptureTest, TheOverviewShownOnAQuietLineIsDrawnAtOnce) {
    gui.selectedTab[kMainPanel] = 0;
    int drawsAtPick = -1;
    int drawnAt = -1;
    auto at = [](int t) {
        return t < 1000 && test::FrameDue(t, 44) ? test::Frame(0, 0, 512, 9) : Bytes{};
    };
    Run(CommandRawRecording, 3500, at, {}, [&](int t) {
        if (t == 2500) {
            gui.selectedTab[kMainPanel] = kUniverseTab;
            drawsAtPick = gui.imageShows[kUniverseView];
        }
        if (drawsAtPick >= 0 && drawnAt < 0 && gui.imageShows[kUniverseView] > drawsAtPick)
            drawnAt = t;
    });
    EXPECT_GE(drawnAt, 2500);
    EXPECT_LE(drawnAt, 2502);
}

}  // namespace
}  // namespace tavrel
