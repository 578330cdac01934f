// libtavrel-d2xx-serial called from two threads at once: one reads a widget while the other
// lists, opens and closes another widget and asks the first one's queue length. The
// thread-sanitizer build reports any state the library shares without its locks.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "interface/driver.h"
#include "tests/serial/fake_serial_tree.h"

namespace tavrel {
namespace {

using test::FakeSerialTree;
using test::MonotonicMs;

constexpr std::uint32_t kTotal = 40000;

std::uint8_t PatternAt(std::uint32_t i) {
    return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
}

TEST(serialThreads, ReadsGoOnWholeWhileAnotherThreadListsOpensAndQueries) {
    FakeSerialTree tree;
    Driver d{TAVREL_SERIAL_PATH};
    ASSERT_EQ(LoadDriver(d), 1);
    test::PtyWidget& widget = tree.Plug(0, "SER0");
    tree.Plug(1, "SER1");
    FT_HANDLE h = nullptr;
    ASSERT_EQ(OpenBySerial(d, "SER0", &h), 1);

    std::vector<std::uint8_t> bytes(kTotal);
    for (std::uint32_t i = 0; i < kTotal; ++i) bytes[i] = PatternAt(i);
    bool sent = true;
    int reopened = 0;
    std::thread other([&] {
        for (std::uint32_t at = 0, size = 1; at < kTotal; at += size, size = size % 509 + 1) {
            size = std::min(size, kTotal - at);
            sent = sent && widget.Send(bytes.data() + at, size);
            std::uint32_t count = 0;
            d.entry.ListDevices(&count, nullptr, kListNumberOnly);
            QueueLength(d, h);
            FT_HANDLE second = nullptr;
            if (OpenBySerial(d, "SER1", &second) == 1 && CloseInterface(d, second) == 1) ++reopened;
        }
    });
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buffer(1024);
    FT_STATUS status = 0;
    // Bounded: lost bytes end the loop instead of hanging the test.
    const std::int64_t deadline = MonotonicMs() + 20000;
    while (got.size() < kTotal && status == 0 && MonotonicMs() < deadline) {
        const std::int32_t queued = QueueLength(d, h);
        if (queued <= 0) {
            std::this_thread::yield();
            continue;
        }
        std::uint32_t moved = 0;
        status =
            d.entry.Read(h, buffer.data(),
                         std::min<std::uint32_t>(static_cast<std::uint32_t>(queued), 1024), &moved);
        got.insert(got.end(), buffer.begin(), buffer.begin() + moved);
    }
    other.join();
    EXPECT_TRUE(sent);
    EXPECT_GT(reopened, 0);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(got.size(), kTotal);
    EXPECT_EQ(got, bytes);
    CloseInterface(d, h);
    UnloadDriver(d);
}

}  // namespace
}  // namespace tavrel
