// A watch is journaled as S is: killed mid-watch, its journal brings back the span the watch
// held, to its last frame, and over a long watch the journal follows the span rather than
// growing with the watch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/commands.h"
#include "app/watch_command.h"
#include "recording/journal_folder.h"
#include "recording/journal_reader.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/journal_testing.h"
#include "tests/support/program_fixture.h"
#include "tests/support/widget_bytes.h"

namespace tavrel {
namespace {

// A DMX frame of 24 channels, channel 1 at `level`, the others at 10.
test::Bytes Frame(std::uint8_t level) {
    test::Bytes payload(26, 10);
    payload[0] = 0;  // the widget's status
    payload[1] = 0;  // the start code
    payload[2] = level;
    return test::Framed(5, payload);
}

class WatchJournalTest : public test::ProgramTest {
  protected:
    test::TempFolder moments;
    test::TempFolder config;
    test::TempFolder recordings;

    void SetUp() override {
        ProgramTest::SetUp();
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        P().refreshClock = &ticks;
        P().watchSettings = {"ch1>250", 1, 1, moments.path()};  // never fires
        P().journalFolder = JournalFolder(recordings.path(), 0);
        JournalTestAccess::SetRecordsEvery(P().journal, 0);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        for (const std::string& name : recordings.Entries())
            ::unlink(recordings.File(name).c_str());
        ProgramTest::TearDown();
    }
    // W over a line of one frame each 25 ms, 5 ms a turn, for `ms`; `each` every turn at t.
    void Watch(int ms, const std::function<void(int)>& each) {
        ticks.Set(0);
        int t = 0;
        bool stopped = false;
        gui.onPoll = [&](test::FakeGui& g) {
            if (stopped) return;
            each(t);
            if (t >= ms) {
                g.events.push_back(CommandEvent(kCmdWatch));
                stopped = true;
                return;
            }
            ticks.Set(static_cast<std::uint32_t>(t));
            if (t % 25 == 0) {
                const test::Bytes f = Frame(static_cast<std::uint8_t>(t / 25 % 200));
                sim.Inject(test::kSerial0, f.data(), static_cast<std::uint32_t>(f.size()));
            }
            t += 5;
        };
        HandleIdleCommand(P(), kCmdWatch);
        gui.onPoll = nullptr;
        ASSERT_TRUE(stopped);
    }
    std::uint64_t JournalBytes() {
        std::uint64_t bytes = 0;
        for (const std::string& name : recordings.Entries()) {
            struct stat st {};
            if (stat(recordings.File(name).c_str(), &st) == 0)
                bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
        return bytes;
    }
};

// Twenty minutes of a watch keeping a few seconds: killed at 15 minutes, the journal gives the
// frames the watch held then, to the last one, each 25 ms after the one before.
TEST_F(WatchJournalTest, AKillMidWatchKeepsTheSpanHeldAndTheJournalStaysBounded) {
    Connect();
    const std::string crashed = moments.File("crashed.tavrel-journal");
    std::size_t held = 0;
    std::int32_t lastMs = 0;
    std::uint64_t before = 0;  // the most the journal took before the log first dropped
    std::uint64_t most = 0;
    Watch(1'200'000, [&](int t) {
        const FrameLog& log = P().FrameLog;
        if (t % 10'000 == 0 && log.Size() > 0) {
            JournalTestAccess::Drain(P().journal);
            if (log.DroppedRecords() == 0) before = std::max(before, JournalBytes());
            most = std::max(most, JournalBytes());
        }
        if (t == 900'000) {  // killed here
            JournalTestAccess::Drain(P().journal);
            test::WriteWhole(crashed, test::ReadWhole(P().journal.Path()));
            held = log.Size();
            lastMs = log.At(log.Size() - 1).timeMs;
        }
    });
    ASSERT_GT(held, 0u);
    EXPECT_GE(P().FrameLog.DroppedRecords(), 4 * FrameLog::kChunkRecords);
    // Bounded: never more than twice what it took before the log first dropped.
    ASSERT_GT(before, 0u);
    EXPECT_LE(most, 2 * before);

    FrameLog back;
    RecordingInfo info;
    JournalSummary s;
    ASSERT_TRUE(OpenJournalIntoLog(crashed, back, info, &s).ok());
    EXPECT_FALSE(s.closed);
    ASSERT_GE(back.Size(), held);
    EXPECT_EQ(back.At(back.Size() - 1).timeMs, lastMs);
    for (std::size_t i = 1; i < back.Size(); ++i)
        ASSERT_EQ(back.At(i).timeMs - back.At(i - 1).timeMs, 25) << "record " << i;
    // The watch's end closed its journal: one file, listed among the recent recordings.
    ::unlink(crashed.c_str());
    EXPECT_EQ(P().journalFolder.Recordings().size(), 1u);
}

}  // namespace
}  // namespace tavrel
