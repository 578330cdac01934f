// Tavrel's OLA client against a real olad of the test's own: listing, frames, unregistering,
// several universes at once, olad absent, killed and restarted, and one sACN path between two
// olads.
#include "interface/ola/ola_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/ola/refusing_olad.h"
#include "tests/ola/test_olad.h"

namespace tavrel {
namespace {

using test::TestOlad;
using test::TestSender;

OlaAddress Local(std::uint16_t port = 9010) {
    return {"127.0.0.1", port};
}

// Frames taken within `timeoutMs`, waiting on the queue's descriptor as the capture loop does.
std::vector<OlaFrame> TakeFrames(OlaFrameQueue& queue, std::size_t wanted, int timeoutMs = 3000) {
    std::vector<OlaFrame> frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    OlaFrame frame;
    while (frames.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{queue.Descriptor(), POLLIN, 0};
        poll(&ready, 1, 50);
        while (frames.size() < wanted && queue.Pop(frame)) frames.push_back(frame);
    }
    return frames;
}

std::vector<std::uint8_t> Levels(const OlaFrame& frame) {
    return {frame.levels.begin(), frame.levels.begin() + frame.length};
}

// A frame of `length` channels that tells frame `n` from its neighbours.
std::vector<std::uint8_t> Pattern(int n, std::size_t length) {
    std::vector<std::uint8_t> levels(length);
    for (std::size_t i = 0; i < length; ++i) levels[i] = static_cast<std::uint8_t>(n * 7 + i);
    return levels;
}

class OlaClientTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::OlaSkipReason().empty()) GTEST_SKIP() << test::OlaSkipReason();
    }
    void StartOlad() { ASSERT_TRUE(olad_.Start()) << olad_.Log(); }
    TestOlad olad_;
};

TEST_F(OlaClientTest, WithoutOladNothingIsListedAndNothingRegisters) {
    OlaClient client(Local());
    const auto started = std::chrono::steady_clock::now();
    const OlaListing listing = client.ListUniverses();
    EXPECT_EQ(listing.state, OlaState::NotRunning);
    EXPECT_TRUE(listing.universes.empty());
    EXPECT_EQ(client.Subscribe(1), nullptr);
    EXPECT_FALSE(client.Holds(1));
    // A refused connection is known at once: the GUI does not wait out the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
}

TEST_F(OlaClientTest, AListingOladRefusesGivesItsTextAndTheNextListingForgetsIt) {
    OlaClient client(Local());
    {
        test::RefusingOlad refusing(9010, "Universe list unavailable");
        ASSERT_TRUE(refusing.Ready());
        const OlaListing listing = client.ListUniverses();
        EXPECT_EQ(listing.state, OlaState::Running);
        EXPECT_TRUE(listing.universes.empty());
        EXPECT_EQ(listing.refusal, "Universe list unavailable");
    }
    // The refuser gone, olad in its place: the same client connects again.
    StartOlad();
    test::UniverseKeeper universes(9010, {2});
    const OlaListing listing = client.ListUniverses();
    EXPECT_EQ(listing.refusal, "");
    ASSERT_EQ(listing.universes.size(), 1u);
}

TEST_F(OlaClientTest, ListsEveryUniverseWithItsNameAndMergeMode) {
    StartOlad();
    test::UniverseKeeper universes(9010, {3, 1});
    ASSERT_TRUE(universes.Ready());
    ASSERT_TRUE(test::NameUniverse(9010, 1, "Scène"));
    ASSERT_TRUE(test::SetMergeMode(9010, 3, false));
    OlaClient client(Local());
    const OlaListing listing = client.ListUniverses();
    ASSERT_EQ(listing.state, OlaState::Running);
    ASSERT_EQ(listing.universes.size(), 2u);
    EXPECT_EQ(listing.universes[0].id, 1u);
    EXPECT_EQ(listing.universes[0].name, "Scène");
    EXPECT_STREQ(listing.universes[0].MergeModeText(), "LTP");  // olad's default
    EXPECT_EQ(listing.universes[1].id, 3u);
    EXPECT_STREQ(listing.universes[1].MergeModeText(), "HTP");
    EXPECT_EQ(client.State(), OlaState::Running);
}

TEST_F(OlaClientTest, DeliversTheRegisteredUniverseFramesInOrderAndStopsOnUnregister) {
    StartOlad();
    ManualTickCounter arrivals(7000, 1);
    OlaClient client(Local(), &arrivals);
    const auto queue = client.Subscribe(2);
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(client.Holds(2));
    TestSender desk;
    ASSERT_TRUE(desk.Ready());
    // Lengths from one channel to a full universe; another universe's frames in between.
    constexpr int kFrames = 40;
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_TRUE(desk.Send(2, Pattern(n, n == 0 ? 512 : 1 + (n * 13) % 512), 150));
        ASSERT_TRUE(desk.Send(5, Pattern(n + 1, 24)));
    }
    const std::vector<OlaFrame> frames = TakeFrames(*queue, kFrames);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        const OlaFrame& frame = frames[static_cast<std::size_t>(n)];
        EXPECT_EQ(frame.universe, 2u);
        EXPECT_EQ(frame.priority, 150) << n;
        EXPECT_EQ(Levels(frame), Pattern(n, n == 0 ? 512 : 1 + (n * 13) % 512)) << n;
        // Stamped by the client's clock as each arrived, one reading a frame.
        EXPECT_EQ(frame.tick, frames[0].tick + static_cast<std::uint32_t>(n)) << n;
    }
    EXPECT_GE(frames[0].tick, 7000u);
    EXPECT_EQ(queue->Overflows(), 0u);

    client.Unsubscribe(2);
    EXPECT_FALSE(client.Holds(2));
    ASSERT_TRUE(desk.Send(2, Pattern(1, 8)));
    EXPECT_TRUE(TakeFrames(*queue, 1, 300).empty());
}

TEST_F(OlaClientTest, SeveralUniversesAtOnceEachIntoItsOwnQueueUntilLetGo) {
    StartOlad();
    OlaClient client(Local());
    std::vector<std::shared_ptr<OlaFrameQueue>> queues;
    for (std::uint32_t universe = 1; universe <= 3; ++universe) {
        queues.push_back(client.Subscribe(universe));
        ASSERT_NE(queues.back(), nullptr) << universe;
    }
    EXPECT_EQ(client.Subscribe(2), queues[1]) << "a universe taken already keeps its queue";
    EXPECT_EQ(client.HeldCount(), 3u);
    TestSender desk;
    ASSERT_TRUE(desk.Ready());
    for (int n = 0; n < 10; ++n)
        for (std::uint32_t universe = 1; universe <= 3; ++universe)
            ASSERT_TRUE(desk.Send(universe, Pattern(n + static_cast<int>(universe) * 20, 16)));
    for (std::uint32_t universe = 1; universe <= 3; ++universe) {
        const std::vector<OlaFrame> frames = TakeFrames(*queues[universe - 1], 10);
        ASSERT_EQ(frames.size(), 10u) << universe;
        for (int n = 0; n < 10; ++n) {
            const OlaFrame& frame = frames[static_cast<std::size_t>(n)];
            EXPECT_EQ(frame.universe, universe);
            EXPECT_EQ(Levels(frame), Pattern(n + static_cast<int>(universe) * 20, 16));
        }
    }
    // One let go: the others go on.
    client.Unsubscribe(2);
    EXPECT_FALSE(client.Holds(2));
    EXPECT_TRUE(client.Holds(1));
    for (std::uint32_t universe = 1; universe <= 3; ++universe)
        ASSERT_TRUE(desk.Send(universe, Pattern(90, 4)));
    EXPECT_EQ(TakeFrames(*queues[0], 1).size(), 1u);
    EXPECT_EQ(TakeFrames(*queues[2], 1).size(), 1u);
    EXPECT_TRUE(TakeFrames(*queues[1], 1, 300).empty());
}

TEST_F(OlaClientTest, OladKilledIsLostAfterItsFramesAndRestartedCanBeRegisteredAgain) {
    StartOlad();
    OlaClient client(Local());
    const auto queue = client.Subscribe(1);
    const auto other = client.Subscribe(2);
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(other, nullptr);
    {
        TestSender desk;
        for (int n = 0; n < 5; ++n) ASSERT_TRUE(desk.Send(1, Pattern(n, 16)));
        // Left in the queue, as a capture loop that has yet to take them.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        olad_.Stop(SIGKILL);
    }
    // The loss comes after the frames that olad had delivered: none of them is lost.
    EXPECT_FALSE(queue->TakeLost());
    const std::vector<OlaFrame> kept = TakeFrames(*queue, 5, 1000);
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(Levels(kept[4]), Pattern(4, 16));
    bool lost = false;
    for (int i = 0; i < 100 && !lost; ++i) {
        lost = queue->TakeLost();
        if (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(lost);
    EXPECT_TRUE(other->TakeLost()) << "every universe taken hears it";
    EXPECT_EQ(client.State(), OlaState::Lost);
    EXPECT_EQ(client.HeldCount(), 0u);
    EXPECT_EQ(client.ListUniverses().state, OlaState::NotRunning);

    StartOlad();
    EXPECT_EQ(client.ListUniverses().state, OlaState::Running);
    TestSender desk;
    const auto again = client.Subscribe(1);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(desk.Send(1, Pattern(3, 10)));
    const std::vector<OlaFrame> frames = TakeFrames(*again, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Levels(frames[0]), Pattern(3, 10));
}

TEST_F(OlaClientTest, TakesSacnThatASecondOladSendsOnTheNamespacesNetwork) {
    // Device 1 of each olad is its E1.31 device: the only plugin on.
    TestOlad sender({9011, true});
    TestOlad receiver({9010, true});
    ASSERT_TRUE(receiver.Start()) << receiver.Log();
    ASSERT_TRUE(sender.Start()) << sender.Log();
    ASSERT_TRUE(test::PatchPort(9010, 1, 0, true, 1)) << receiver.Log();
    ASSERT_TRUE(test::PatchPort(9011, 1, 0, false, 1)) << sender.Log();
    OlaClient client(Local(9010));
    const auto queue = client.Subscribe(1);
    ASSERT_NE(queue, nullptr);
    TestSender desk(9011);
    ASSERT_TRUE(desk.Ready());
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(desk.Send(1, Pattern(n, 512)));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const std::vector<OlaFrame> frames = TakeFrames(*queue, 5);
    ASSERT_FALSE(frames.empty()) << receiver.Log();
    // sACN may repeat a frame; what came is what was sent, in order.
    EXPECT_EQ(Levels(frames.back()), Pattern(4, 512));
}

}  // namespace
}  // namespace tavrel
