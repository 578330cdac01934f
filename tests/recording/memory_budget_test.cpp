// The recording's budget: MemAvailable of a (fake) meminfo file less a margin, taken when each
// S and E starts; the fixed budget when the file cannot tell.
#include "recording/memory_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "tests/capture/capture_fixture.h"

namespace tavrel {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

class FakeMeminfo {
  public:
    FakeMeminfo() {
        char name[] = "/tmp/tavrel-meminfo-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
    }
    ~FakeMeminfo() { unlink(path_.c_str()); }
    const std::string& Path() const { return path_; }
    void Write(const std::string& text) const { std::ofstream(path_) << text; }
    // A meminfo of today's kernels around the line that matters.
    void Available(const std::string& line) const {
        Write("MemTotal:       16316412 kB\nMemFree:         1032768 kB\n" + line +
              "\nBuffers:          281232 kB\n");
    }

  private:
    std::string path_;
};

struct ParseCase {
    const char* line;
    std::optional<std::size_t> bytes;
};

TEST(MemoryBudget, MemAvailableIsReadAndMalformedLinesAreNot) {
    const ParseCase cases[] = {
        {"MemAvailable:    8388608 kB", 8 * 1024 * MiB},
        {"MemAvailable: 0 kB", 0},
        {"MemAvailable:    8388608", std::nullopt},
        {"MemAvailable:    -5 kB", std::nullopt},
        {"MemAvailable:    12x kB", std::nullopt},
        {"MemAvailable:    99999999999999999999999 kB", std::nullopt},  // beyond 64 bits
        {"MemAvailabl:    1024 kB", std::nullopt},
        {"", std::nullopt},
    };
    FakeMeminfo meminfo;
    for (const ParseCase& c : cases) {
        meminfo.Available(c.line);
        EXPECT_EQ(AvailableMemory(meminfo.Path()), c.bytes) << c.line;
    }
    EXPECT_EQ(AvailableMemory("/nonexistent/meminfo"), std::nullopt);
}

TEST(MemoryBudget, AMarginOfATenthAndAtLeast256MiBIsKeptFree) {
    EXPECT_EQ(BudgetFromAvailable(10240 * MiB), 9216 * MiB);  // a tenth
    EXPECT_EQ(BudgetFromAvailable(2048 * MiB), 1792 * MiB);   // 256 MiB, more than a tenth
    EXPECT_EQ(BudgetFromAvailable(256 * MiB), 0u);
    EXPECT_EQ(BudgetFromAvailable(100 * MiB), 0u);
}

class BudgetAtStartTest : public test::CaptureTest {
  protected:
    FakeMeminfo meminfo;
    void SetUp() override {
        CaptureTest::SetUp();
        P().FrameLog.SetBudget(123 * MiB);
        P().FrameLog.SetMeminfoPath(meminfo.Path());
    }
};

TEST_F(BudgetAtStartTest, EachRecordingTakesTheMemoryAvailableWhenItStarts) {
    meminfo.Available("MemAvailable:    4194304 kB");  // 4 GiB
    Play({test::Cmd(kCmdEscape)});
    CommandRawRecording(P());
    EXPECT_EQ(P().FrameLog.Budget(), 4096 * MiB - 4096 * MiB / 10);

    meminfo.Available("MemAvailable:    1048576 kB");  // 1 GiB: the least margin
    Play({test::Cmd(kCmdEscape)});
    CommandListenAndRecord(P());
    EXPECT_EQ(P().FrameLog.Budget(), 768 * MiB);

    meminfo.Available("MemAvailable:    8388608 kB");
    Play({test::Cmd(kCmdEscape)});
    CommandListen(P());  // R records nothing and takes no budget
    EXPECT_EQ(P().FrameLog.Budget(), 768 * MiB);
}

TEST_F(BudgetAtStartTest, WithoutAFigureTheFixedBudgetHolds) {
    meminfo.Write("MemTotal:       16316412 kB\n");  // a kernel without MemAvailable
    Play({test::Cmd(kCmdEscape)});
    CommandRawRecording(P());
    EXPECT_EQ(P().FrameLog.Budget(), 123 * MiB);
}

// Too little memory left for one chunk: the recording stops at once with the full-memory box.
TEST_F(BudgetAtStartTest, NoMemoryLeftStopsTheRecordingAtOnce) {
    meminfo.Available("MemAvailable:     204800 kB");  // 200 MiB, under the margin
    Play({test::Arrive(test::DmxPacket({0, 1, 2})), test::Idle(), test::Cmd(kCmdEscape)});
    CommandRawRecording(P());
    EXPECT_EQ(P().FrameLog.Budget(), 0u);
    EXPECT_EQ(Records(), 0);
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].text, "Mémoire pleine, enregistrement arrêté");
}

}  // namespace
}  // namespace tavrel
