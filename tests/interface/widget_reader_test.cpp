// A widget read on a thread of its own: each message keeps the tick of its arrival however late
// it is taken, a full queue leaves the rest in the driver and loses nothing, the loop is woken
// only when it should come soon, and the widget gone comes after what it sent.
#include "interface/widget_reader.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "interface/widget_source.h"
#include "tests/support/program_fixture.h"
#include "tests/support/widget_bytes.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

bool Readable(int fd, int timeoutMs = 0) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, timeoutMs) == 1;
}

// A label-5 frame of `channels` channels, channel 1 and 2 saying its number.
Bytes Frame(int number, int channels = 2) {
    Bytes payload(static_cast<std::size_t>(channels) + 2, 0);
    payload[2] = static_cast<std::uint8_t>(number & 0xff);
    payload[3] = static_cast<std::uint8_t>(number >> 8);
    return test::Framed(5, payload);
}

class WidgetReaderTest : public test::ProgramTest {
  protected:
    SteadyTickCounter steady;  // read by the threads: a hand-set counter is not theirs to read
    std::vector<std::unique_ptr<WidgetSource>> widgets;
    void TearDown() override {
        widgets.clear();  // their threads end before the driver goes
        ProgramTest::TearDown();
    }

    // A widget line read on its thread, started and read once so that its thread runs.
    WidgetSource& Open(const char* serial) {
        auto port = std::make_unique<WidgetPort>();
        EXPECT_EQ(OpenBySerial(P().driver, serial, &port->handle), 1);
        widgets.push_back(std::make_unique<WidgetSource>(P().driver, std::move(port), steady));
        WidgetSource& w = *widgets.back();
        w.ReadOnThread(true);
        w.Start(DmxSource::Feed::Frames);
        EXPECT_EQ(w.Take(), Delivery::Nothing);
        return w;
    }
    void Inject(const char* serial, const Bytes& b) {
        sim.Inject(serial, b.data(), static_cast<std::uint32_t>(b.size()));
    }
    // The next delivery, waiting for the thread at most a few seconds.
    static Delivery Next(WidgetSource& w) {
        for (int i = 0; i < 5000; ++i) {
            const Delivery d = w.Take();
            if (d != Delivery::Nothing) return d;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return Delivery::Nothing;
    }
    static int Number(const WidgetSource& w) {
        return w.Frame().levels[1] | (w.Frame().levels[2] << 8);
    }
};

TEST_F(WidgetReaderTest, EachFrameKeepsTheTickOfItsArrival) {
    WidgetSource& first = Open(test::kSerial0);
    WidgetSource& second = Open(test::kSerial1);
    Inject(test::kSerial0, Frame(1));
    std::this_thread::sleep_for(milliseconds(40));  // the known delay between the two widgets
    Inject(test::kSerial1, Frame(2));
    std::this_thread::sleep_for(milliseconds(300));
    const std::uint32_t takenAt = steady.Now();
    ASSERT_EQ(Next(first), Delivery::Frame);
    ASSERT_EQ(Next(second), Delivery::Frame);
    const auto delay = static_cast<std::int32_t>(second.Frame().tick - first.Frame().tick);
    // The threads may be woken late on a loaded machine; taken together, the frames would show
    // no delay at all.
    EXPECT_GE(delay, 20) << "the second widget's frame came 40 ms after the first's";
    EXPECT_LE(delay, 290);
    EXPECT_GE(static_cast<std::int32_t>(takenAt - second.Frame().tick), 10)
        << "stamped when it arrived, not when it was taken";
    EXPECT_EQ(Number(first), 1);
    EXPECT_EQ(Number(second), 2);
}

TEST_F(WidgetReaderTest, AFullQueueLeavesTheRestInTheDriverAndLosesNothing) {
    WidgetSource& w = Open(test::kSerial0);
    constexpr int kFrames = 600;  // of 512 channels: far more than the queue holds
    Bytes all;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes f = Frame(i, 512);
        all.insert(all.end(), f.begin(), f.end());
    }
    Inject(test::kSerial0, all);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_GT(sim.QueueLength(test::kSerial0), 0) << "the full queue stopped the reading";
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(Next(w), Delivery::Frame) << "frame " << i;
        ASSERT_EQ(Number(w), i);
        ASSERT_EQ(w.Frame().Channels(), 512);
    }
    EXPECT_EQ(w.Take(), Delivery::Nothing);
}

// Stopped while the queue is full, the thread holds one more message, already read from the
// driver: it is kept, not lost.
TEST_F(WidgetReaderTest, StoppedWhileFullItKeepsTheMessageInHand) {
    WidgetSource& w = Open(test::kSerial0);
    Bytes all;
    for (int i = 0; i < 400; ++i) {
        const Bytes f = Frame(i, 512);
        all.insert(all.end(), f.begin(), f.end());
    }
    Inject(test::kSerial0, all);
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_GT(sim.QueueLength(test::kSerial0), 0) << "the queue is full";
    EXPECT_TRUE(w.Stop());
    int taken = 0;
    for (; w.Take() == Delivery::Frame; ++taken) ASSERT_EQ(Number(w), taken);
    EXPECT_EQ(taken, static_cast<int>(WidgetReader::kCapacity) + 1);
}

TEST_F(WidgetReaderTest, TheLoopIsWokenOnlyWhenItShouldComeSoon) {
    WidgetSource& w = Open(test::kSerial0);
    SourceWait wait = w.Wait();
    ASSERT_GE(wait.fd, 0);
    EXPECT_GE(wait.longestMs, 1000) << "nothing pending: the loop's own refresh decides";
    Inject(test::kSerial0, Frame(0));
    EXPECT_TRUE(Readable(wait.fd, 3000)) << "the first frame after a quiet spell";
    ASSERT_EQ(Next(w), Delivery::Frame);

    wait = w.Wait();  // rearmed
    EXPECT_FALSE(Readable(wait.fd));
    for (int i = 1; i <= 20; ++i) Inject(test::kSerial0, Frame(i));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(Readable(wait.fd)) << "a few frames wait for the loop's pace";
    for (int i = 21; i < static_cast<int>(WidgetReader::kCapacity); ++i)
        Inject(test::kSerial0, Frame(i));
    EXPECT_TRUE(Readable(wait.fd, 3000)) << "the queue half full";
    for (int i = 0; i < static_cast<int>(WidgetReader::kCapacity) - 1; ++i) {
        ASSERT_EQ(Next(w), Delivery::Frame);
        ASSERT_EQ(Number(w), i + 1);
    }
}

TEST_F(WidgetReaderTest, StoppedItGivesWhatItTookInAndReadsNoMore) {
    WidgetSource& w = Open(test::kSerial0);
    Bytes three;
    for (int i = 1; i <= 3; ++i) {
        const Bytes f = Frame(i);
        three.insert(three.end(), f.begin(), f.end());
    }
    Inject(test::kSerial0, three);
    EXPECT_TRUE(Readable(w.Wait().fd, 3000));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(w.Stop()) << "the capture must take what is queued";
    Inject(test::kSerial0, Frame(4));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(w.Take(), Delivery::Frame);
        EXPECT_EQ(Number(w), i);
    }
    EXPECT_EQ(w.Take(), Delivery::Nothing);
    EXPECT_GT(sim.QueueLength(test::kSerial0), 0) << "left in the driver for the next capture";
}

TEST_F(WidgetReaderTest, TheWidgetGoneComesAfterWhatItSent) {
    WidgetSource& w = Open(test::kSerial0);
    Bytes two = Frame(7);
    const Bytes eighth = Frame(8);
    two.insert(two.end(), eighth.begin(), eighth.end());
    Inject(test::kSerial0, two);
    std::this_thread::sleep_for(milliseconds(50));
    sim.RemoveDevice(test::kSerial0);
    ASSERT_EQ(Next(w), Delivery::Frame);
    EXPECT_EQ(Number(w), 7);
    ASSERT_EQ(Next(w), Delivery::Frame);
    EXPECT_EQ(Number(w), 8);
    EXPECT_EQ(Next(w), Delivery::Gone);
    EXPECT_EQ(w.Take(), Delivery::Nothing);
    w.Stop();
}

}  // namespace
}  // namespace tavrel
