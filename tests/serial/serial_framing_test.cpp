// End to end: the program's widget framing through libtavrel-d2xx-serial against a
// pseudo-terminal widget.
#include <gtest/gtest.h>

#include <thread>

#include "interface/driver.h"
#include "interface/framing.h"
#include "tests/serial/fake_serial_tree.h"

namespace tavrel {
namespace {

using test::FakeSerialTree;
using test::MonotonicMs;
using test::PtyWidget;

// Suites are named serial... so that `ctest -R serial` picks them out.
class serialFraming : public ::testing::Test {
  protected:
    FakeSerialTree tree;
    // This initialiser calls into `tree`, so it must stay declared after it. The widget is thus
    // plugged before SetUp opens it by serial.
    PtyWidget& widget = tree.Plug(0, "EN123456", "DMX USB PRO");
    Driver d{TAVREL_SERIAL_PATH};
    FT_HANDLE h = nullptr;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(1024, 0);
    // Holds what has arrived of an unfinished message between calls, so the same object must be
    // passed each time.
    ReceiveState kept;

    void SetUp() override {
        ASSERT_EQ(LoadDriver(d), 1);
        ASSERT_EQ(OpenBySerial(d, "EN123456", &h), 1);
        ASSERT_EQ(PurgeBuffers(d, h), 0);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and the handle is then still null.
        if (h != nullptr) CloseInterface(d, h);
        UnloadDriver(d);
    }
    // Builds a frame of 0x7E, label, payload length with the low byte first, payload and 0xE7,
    // five bytes more than the payload. A payload of 514 (0x0202) gives the length bytes 02 02 and
    // 519 bytes in all.
    static std::vector<std::uint8_t> Message(int label, const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> m(payload.size() + 5);
        m[0] = 0x7E;
        m[1] = static_cast<std::uint8_t>(label);
        m[2] = static_cast<std::uint8_t>(payload.size() & 0xff);
        m[3] = static_cast<std::uint8_t>(payload.size() >> 8);
        std::copy(payload.begin(), payload.end(), m.begin() + 4);
        m.back() = 0xE7;
        return m;
    }
    // ReceiveWidgetMessage as a capture loop calls it: again and again until a message comes.
    std::int32_t ReceiveWithin(int label, int timeoutMs) {
        std::int64_t deadline = MonotonicMs() + timeoutMs;
        do {
            std::int32_t n =
                ReceiveWidgetMessage(d, h, kept, label, buffer.data(), buffer.size(), 0);
            if (n > 0) return n;
            pollfd pfd{ReadinessFd(d, h), POLLIN, 0};
            // The wait is capped at 5 ms so that the deadline is checked often. If the descriptor
            // is -1, poll ignores it and just sleeps that long.
            poll(&pfd, 1, 5);
        } while (MonotonicMs() < deadline);
        return 0;
    }
};

TEST_F(serialFraming, ChangeOfStateMessageFromTheWidgetIsReceived) {
    // Label 9: start block 0, 5 mask bytes (channels 1 and 3 changed), their values.
    const std::vector<std::uint8_t> payload = {0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF};
    ASSERT_TRUE(widget.Send(Message(9, payload)));
    ASSERT_EQ(ReceiveWithin(9, 2000), static_cast<std::int32_t>(payload.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 8), payload);
    // An empty queue shows that the closing 0xE7 was consumed too and cannot disturb the next
    // message.
    EXPECT_EQ(QueueLength(d, h), 0);
}

TEST_F(serialFraming, FullDmxFrameArrivingInPiecesIsReceivedWhole) {
    std::vector<std::uint8_t> payload(514);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    payload[0] = 0;  // status
    payload[1] = 0;  // start code
    std::vector<std::uint8_t> bytes = Message(5, payload);
    // The header and part of the payload now, the rest 30 ms later: the first part is kept.
    ASSERT_TRUE(widget.Send(bytes.data(), 200));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        widget.Send(bytes.data() + 200, bytes.size() - 200);
    });
    std::int32_t n = ReceiveWithin(5, 2000);
    // Joined before the assertion, which returns on failure and would destroy a thread still
    // joinable.
    rest.join();
    ASSERT_EQ(n, 514);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 514), payload);
}

TEST_F(serialFraming, ReceiveOnChangeModeReachesTheWidget) {
    const std::uint8_t changesOnly = 1;
    ASSERT_EQ(SendWidgetMessage(d, h, kReceiveOnChangeMode, &changesOnly, 1), 1);
    // One payload byte makes a frame of six: label 0x08, length 01 00, then the mode.
    EXPECT_EQ(widget.Receive(6), (std::vector<std::uint8_t>{0x7E, 0x08, 0x01, 0x00, 0x01, 0xE7}));
    const std::uint8_t everyFrame = 0;
    ASSERT_EQ(SendWidgetMessage(d, h, kReceiveOnChangeMode, &everyFrame, 1), 1);
    EXPECT_EQ(widget.Receive(6), (std::vector<std::uint8_t>{0x7E, 0x08, 0x01, 0x00, 0x00, 0xE7}));
}

TEST_F(serialFraming, UnpluggedWidgetGivesNoMessageAndAFailingProbe) {
    widget.HangUp();
    std::int64_t start = MonotonicMs();
    // 0 also means that no message has come yet, so only the probe below tells a lost widget from
    // a quiet one.
    EXPECT_EQ(ReceiveWidgetMessage(d, h, kept, 5, buffer.data(), buffer.size(), 0), 0);
    EXPECT_NE(PurgeBuffers(d, h), 0);
    EXPECT_LT(MonotonicMs() - start, 300);
}

}  // namespace
}  // namespace tavrel
