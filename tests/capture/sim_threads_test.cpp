// The simulated widget library called from two threads at once: one reads a widget through the
// D2XX entry points while the other feeds, queries, lists and unplugs through the control API.
// The thread-sanitizer build reports any state the library shares without its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

// Drives one simulated widget from two threads, with the handle opened in SetUp shared by both.
// First a feeder injects a computed byte pattern while the main thread reads it back; then a
// reader thread polls while the main thread unplugs the widget. Results a worker leaves in plain
// variables are read only after join, which orders the accesses.
constexpr std::uint32_t kTotal = 60000;

// Depends on the index alone, so the threads need share no expected data. The i / 251 term breaks
// the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1, so losing a 256-byte block shows.
std::uint8_t PatternAt(std::uint32_t i) {
    return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
}

class SimThreadsTest : public test::ProgramTest {
  protected:
    FT_HANDLE h = nullptr;
    void SetUp() override {
        test::ProgramTest::SetUp();
        ASSERT_EQ(OpenBySerial(P().driver, test::kSerial0, &h), 1);
    }
    void TearDown() override {
        CloseInterface(P().driver, h);
        test::ProgramTest::TearDown();
    }
};

TEST_F(SimThreadsTest, BytesFedFromAnotherThreadArriveWholeAndInOrder) {
    std::thread feeder([this] {
        std::vector<std::uint8_t> piece;
        std::uint32_t sent = 0;
        // Sizes run 1 to 97 and start again at 1. The inner bound trims the last piece, from 77
        // bytes to 38, so exactly kTotal are sent.
        for (std::uint32_t size = 1; sent < kTotal; size = size % 97 + 1) {
            piece.clear();
            for (std::uint32_t k = 0; k < size && sent < kTotal; ++k)
                piece.push_back(PatternAt(sent++));
            sim.Inject(test::kSerial0, piece.data(), static_cast<std::uint32_t>(piece.size()));
            // The results here are unused; the calls are made to contend with the reads.
            sim.QueueLength(test::kSerial0);
            std::uint32_t count = 0;
            P().driver.entry.ListDevices(&count, nullptr, kListNumberOnly);
        }
    });
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buffer(300);
    FT_STATUS status = 0;
    // Bounded: a lost byte ends the loop instead of hanging the test.
    for (int reads = 0; got.size() < kTotal && status == 0 && reads < 5'000'000; ++reads) {
        std::uint32_t moved = 0;
        // Asks for 1 to 300 bytes, never more than the buffer holds, so reads cut the fed pieces
        // at shifting places.
        status = P().driver.entry.Read(h, buffer.data(), 1 + reads % 300, &moved);
        got.insert(got.end(), buffer.begin(), buffer.begin() + moved);
        QueueLength(P().driver, h);
    }
    // Joined before any ASSERT, since returning with a joinable std::thread ends the process.
    feeder.join();
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(got.size(), kTotal);
    for (std::uint32_t i = 0; i < kTotal; ++i) ASSERT_EQ(got[i], PatternAt(i)) << "byte " << i;
}

TEST_F(SimThreadsTest, UnplugWhileAnotherThreadReadsFailsTheReadsCleanly) {
    sim.SetPacing(test::kSerial0, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    std::atomic<bool> started = false;
    std::uint64_t received = 0;
    FT_STATUS last = 0;
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(600);
        // Bounds the loop if reads keep succeeding after the unplug; last then stays 0 and the
        // check after the join fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::uint32_t moved = 0;
            last = P().driver.entry.Read(h, buffer.data(), 600, &moved);
            if (last != 0) return;
            received += moved;
            started = true;
        }
    });
    while (!started) std::this_thread::yield();
    ASSERT_EQ(sim.RemoveDevice(test::kSerial0), 0);
    reader.join();
    EXPECT_NE(last, 0u) << "reads go on succeeding on an unplugged widget";
    EXPECT_GT(received, 0u);
    EXPECT_EQ(QueueLength(P().driver, h), -1);
}

}  // namespace
}  // namespace tavrel
