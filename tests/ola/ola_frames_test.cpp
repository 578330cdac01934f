// The queue between libola's thread and the capture loop: order, bounds, overflow, the
// descriptor's readiness and the loss of the source.
#include "interface/ola/ola_frames.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "interface/ola/ola_address.h"

namespace tavrel {
namespace {

// Checks the bounded frame queue, then the parsing of the OLA address. A producer pushes frames
// and marks the loss of the source; a consumer polls the descriptor, pops until nothing is left
// and then asks for the loss. The descriptor has to stay readable while a frame or an untold loss
// waits, and go quiet afterwards, or the consumer would either sleep through work or spin. This
// helper polls with a zero time-out, so it reports that state without waiting.
bool Readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

TEST(OlaFrameQueue, KeepsOrderLevelsAndPriorityAndCountsWhatAFullQueueDrops) {
    OlaFrameQueue queue(3);
    ASSERT_GE(queue.Descriptor(), 0);
    EXPECT_FALSE(Readable(queue.Descriptor()));
    for (std::uint8_t i = 1; i <= 5; ++i) {
        const std::vector<std::uint8_t> levels(i, i);
        EXPECT_EQ(queue.Push(7, static_cast<std::uint8_t>(100 + i), 1000u + i, levels.data(),
                             levels.size()),
                  i <= 3);
    }
    EXPECT_EQ(queue.Overflows(), 2u);
    EXPECT_TRUE(Readable(queue.Descriptor()));
    OlaFrame frame;
    for (std::uint8_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(queue.Pop(frame));
        EXPECT_EQ(frame.universe, 7u);
        EXPECT_EQ(frame.priority, 100 + i);
        EXPECT_EQ(frame.tick, 1000u + i) << "the time it was handed over";
        ASSERT_EQ(frame.length, i);
        EXPECT_EQ(frame.levels[i - 1], i);
        EXPECT_EQ(frame.levels[i], 0) << "a shorter frame leaves nothing of an older one";
        EXPECT_EQ(Readable(queue.Descriptor()), i < 3);
    }
    EXPECT_FALSE(queue.Pop(frame));
    // Room again after the consumer caught up.
    const std::uint8_t level = 9;
    EXPECT_TRUE(queue.Push(7, 100, 0, &level, 1));
    queue.Clear();
    EXPECT_EQ(queue.Overflows(), 0u);
    EXPECT_FALSE(queue.Pop(frame));
    EXPECT_FALSE(Readable(queue.Descriptor()));
}

TEST(OlaFrameQueue, CutsAFrameLongerThanAUniverse) {
    OlaFrameQueue queue(1);
    std::vector<std::uint8_t> levels(600);
    std::iota(levels.begin(), levels.end(), 0);
    ASSERT_TRUE(queue.Push(1, 100, 0, levels.data(), levels.size()));
    OlaFrame frame;
    ASSERT_TRUE(queue.Pop(frame));
    EXPECT_EQ(frame.length, 512);
    EXPECT_EQ(frame.levels[511], static_cast<std::uint8_t>(511));
}

TEST(OlaFrameQueue, TellsTheLossOnceAfterTheFramesBeforeIt) {
    OlaFrameQueue queue(4);
    const std::uint8_t level = 1;
    queue.Push(1, 100, 0, &level, 1);
    queue.MarkLost();
    EXPECT_FALSE(queue.TakeLost()) << "a frame that came before the loss is taken first";
    OlaFrame frame;
    ASSERT_TRUE(queue.Pop(frame));
    EXPECT_TRUE(Readable(queue.Descriptor())) << "the loss still waits";
    EXPECT_TRUE(queue.TakeLost());
    EXPECT_FALSE(queue.TakeLost());
    EXPECT_FALSE(Readable(queue.Descriptor()));
}

// A consumer that looks at its own pace is woken only when frames pile up or the source goes.
TEST(OlaFrameQueue, TheDescriptorIsReadableFromTheWakeMarkOnOrOnALoss) {
    OlaFrameQueue queue(8);
    queue.SetWakeMark(3);
    const std::uint8_t level = 1;
    OlaFrame frame;
    for (int i = 1; i <= 3; ++i) {
        queue.Push(1, 100, 0, &level, 1);
        EXPECT_EQ(Readable(queue.Descriptor()), i == 3) << i << " frames";
    }
    queue.Push(1, 100, 0, &level, 1);
    ASSERT_TRUE(queue.Pop(frame));
    EXPECT_TRUE(Readable(queue.Descriptor())) << "three frames still wait";
    ASSERT_TRUE(queue.Pop(frame));
    EXPECT_FALSE(Readable(queue.Descriptor())) << "two frames are below the mark";
    EXPECT_EQ(queue.Waiting(), 2u);
    queue.SetWakeMark(2);
    EXPECT_TRUE(Readable(queue.Descriptor())) << "a lower mark that is reached wakes at once";
    queue.SetWakeMark(100);  // at most the capacity: a full queue always wakes
    for (int i = 0; i < 6; ++i) queue.Push(1, 100, 0, &level, 1);
    EXPECT_TRUE(Readable(queue.Descriptor()));
    queue.Clear();
    EXPECT_FALSE(Readable(queue.Descriptor()));
    queue.MarkLost();
    EXPECT_TRUE(Readable(queue.Descriptor())) << "a loss wakes whatever the mark";
}

TEST(OlaFrameQueue, LosesNoFrameAndNoWakeUpAcrossThreads) {
    constexpr int kFrames = 20000;
    OlaFrameQueue queue(8);
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            const auto level = static_cast<std::uint8_t>(i);
            while (!queue.Push(1, 100, 0, &level, 1)) std::this_thread::yield();
        }
    });
    int taken = 0;
    OlaFrame frame;
    while (taken < kFrames) {
        // The consumer sleeps on the descriptor as the capture loop does: a missed wake-up
        // would hang here.
        pollfd ready{queue.Descriptor(), POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 5000), 1) << "no wake-up after " << taken << " frames";
        while (queue.Pop(frame)) {
            ASSERT_EQ(frame.levels[0], static_cast<std::uint8_t>(taken));
            ++taken;
        }
    }
    producer.join();
    // Overflows here are the producer's retries, not losses: every frame arrived in order.
}

TEST(OlaAddress, ParsesHostAndPort) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        std::uint16_t port;
    };
    // A missing port gives 9010, but a colon with nothing after it is an error. Ports run from 1
    // to 65535, and a host name such as localhost is refused.
    const Case cases[] = {
        {"127.0.0.1:9010", true, "127.0.0.1", 9010},
        {"192.168.1.20", true, "192.168.1.20", 9010},
        {"10.0.0.5:1", true, "10.0.0.5", 1},
        {"10.0.0.5:65535", true, "10.0.0.5", 65535},
        {"10.0.0.5:65536", false, "", 0},
        {"10.0.0.5:0", false, "", 0},
        {"10.0.0.5:", false, "", 0},
        {"10.0.0.5:90x", false, "", 0},
        {"localhost:9010", false, "", 0},
        {":9010", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto address = ParseOlaAddress(c.text);
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        // A refused text leaves the optional empty, so it must not be dereferenced below.
        if (!c.valid) continue;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}

TEST(OlaAddress, ComesFromTheEnvironmentWithTheDefaultOtherwise) {
    unsetenv(kOlaAddressVariable);
    EXPECT_EQ(OlaAddressFromEnvironment().address.Text(), "127.0.0.1:9010");
    setenv(kOlaAddressVariable, "10.1.2.3:9100", 1);
    EXPECT_EQ(OlaAddressFromEnvironment().address.Text(), "10.1.2.3:9100");
    setenv(kOlaAddressVariable, "olad.local", 1);
    // A bad value is reported along with its text, yet the address still holds the default, so a
    // caller has something usable either way.
    const OlaAddressSetting bad = OlaAddressFromEnvironment();
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(bad.text, "olad.local");
    EXPECT_EQ(bad.address.Text(), "127.0.0.1:9010");
    // The environment belongs to the whole process, so the variable is removed before another test
    // can read it.
    unsetenv(kOlaAddressVariable);
}

// Several olads, one address each, separated by commas.
TEST(OlaAddress, SeveralAddressesEachOnceTheRestKeptPastABadOne) {
    struct Case {
        const char* text;
        bool valid;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"10.0.0.1:9010,10.0.0.2", true, {"10.0.0.1:9010", "10.0.0.2:9010"}},
        {" 10.0.0.1 , 10.0.0.2:9011 ", true, {"10.0.0.1:9010", "10.0.0.2:9011"}},
        {"10.0.0.1,10.0.0.1:9010", true, {"10.0.0.1:9010"}},
        {"10.0.0.1,olad.local", false, {"10.0.0.1:9010"}},
        {"10.0.0.1,", false, {"10.0.0.1:9010"}},
        {"olad.local,other", false, {"127.0.0.1:9010"}},
        {"", true, {"127.0.0.1:9010"}},
    };
    for (const Case& c : cases) {
        const OlaAddressSetting setting = OlaAddressesFrom(c.text);
        EXPECT_EQ(setting.valid, c.valid) << c.text;
        std::vector<std::string> texts;
        for (const OlaAddress& address : setting.addresses) texts.push_back(address.Text());
        EXPECT_EQ(texts, c.addresses) << c.text;
        EXPECT_EQ(setting.address.Text(), c.addresses.front()) << c.text;
    }
}

}  // namespace
}  // namespace tavrel
