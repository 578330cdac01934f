// Widget message framing over byte streams injected into a simulated widget.
#include "interface/framing.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FramingTest : public test::ProgramTest {
  protected:
    FT_HANDLE h = nullptr;
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_EQ(OpenBySerial(P().driver, test::kSerial0, &h), 1);
    }
    void Inject(const Bytes& bytes) {
        sim.Inject(test::kSerial0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::int32_t Receive(int label, std::int32_t expected = 0) {
        return ReceiveWidgetMessage(P().driver, h, label, P().receiveBuffer.data(),
                                    P().receiveBuffer.size(), expected);
    }
    std::int64_t Queued() { return sim.QueueLength(test::kSerial0); }
};

struct ReceiveCase {
    const char* name;
    Bytes stream;
    int label;
    std::int32_t expectedLength;
    std::int32_t result;
    std::int64_t leftQueued;
};

class ReceiveCases : public FramingTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveCases, ResultAndBytesConsumed) {
    const ReceiveCase& c = GetParam();
    Inject(c.stream);
    EXPECT_EQ(Receive(c.label, c.expectedLength), c.result);
    EXPECT_EQ(Queued(), c.leftQueued);
}

const Bytes kGood = {0x7E, 0x05, 0x03, 0x00, 0x00, 0x11, 0x22, 0xE7};

INSTANTIATE_TEST_SUITE_P(
    Streams, ReceiveCases,
    ::testing::Values(
        ReceiveCase{"good", kGood, 5, 0, 3, 0},
        ReceiveCase{"expectedLengthMatches", kGood, 5, 3, 3, 0},
        ReceiveCase{"expectedLengthDiffers", kGood, 5, 4, 0, 4},
        ReceiveCase{"fiveBytesEmptyMessage", {0x7E, 0x05, 0x00, 0x00, 0xE7}, 5, 0, 0, 5},
        ReceiveCase{
            "sixthByteMakesEmptyPayloadTaken", {0x7E, 0x05, 0x00, 0x00, 0xE7, 0x7E}, 5, 0, 0, 1},
        ReceiveCase{"otherLabelCostsTwoBytes", kGood, 9, 0, 0, 6},
        ReceiveCase{"badStartCostsOneByte", {0x00, 0x7E, 0x05, 0x01, 0x00, 0x00, 0xE7}, 5, 0, 0, 6},
        ReceiveCase{"wrongEndConsumesWholeMessage",
                    {0x7E, 0x05, 0x02, 0x00, 0xAA, 0xBB, 0x00, 0x42},
                    5,
                    0,
                    0,
                    1},
        ReceiveCase{"oversizedLengthLeavesPayloadQueued",
                    {0x7E, 0x05, 0x01, 0x04, 0x01, 0x02, 0x03},
                    5,
                    0,
                    0,
                    3},
        ReceiveCase{"payloadShortOfLength", {0x7E, 0x05, 0x05, 0x00, 0x01, 0x02}, 5, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramingTest, WrongEndLeavesPayloadInBuffer) {
    Inject({0x7E, 0x05, 0x02, 0x00, 0xAA, 0xBB, 0x00});
    EXPECT_EQ(Receive(5), 0);
    EXPECT_EQ(P().receiveBuffer[0], 0xAA);
    EXPECT_EQ(P().receiveBuffer[1], 0xBB);
}

TEST_F(FramingTest, NoResynchronisationAfterRefusal) {
    // Refused as label 9: the next call starts at the low length byte (03), not at a message start.
    Inject(kGood);
    Inject(kGood);
    EXPECT_EQ(Receive(9), 0);
    EXPECT_EQ(Receive(5), 0);  // 03: not a start byte, one byte
    EXPECT_EQ(Queued(), 13);
}

TEST_F(FramingTest, LengthUpToCapacityIsReadAndNothingWrittenPast) {
    std::vector<std::uint8_t> buffer(8, 0xCC);
    Bytes stream = {0x7E, 0x05, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xE7};
    Inject(stream);
    EXPECT_EQ(ReceiveWidgetMessage(P().driver, h, 5, buffer.data(), 7, 0), 0);
    EXPECT_EQ(buffer[0], 0xCC);  // refused before the payload
    EXPECT_EQ(Queued(), 9);
}

TEST_F(FramingTest, ReadFailingInsideMessageEndsReceive) {
    sim.SetReadCap(test::kSerial0, 1);  // header reads work, the 3-byte payload read falls short
    Inject(kGood);
    EXPECT_EQ(Receive(5), 0);
    EXPECT_EQ(Queued(), 3);
}

TEST_F(FramingTest, ClosedHandleGivesZeroWithoutReading) {
    Inject(kGood);
    EXPECT_EQ(ReceiveWidgetMessage(P().driver, nullptr, 5, P().receiveBuffer.data(), 1024, 0), 0);
    EXPECT_EQ(Queued(), 8);
}

TEST_F(FramingTest, SendWritesSixSeparateWrites) {
    const std::uint8_t one = 1;
    unsigned before = sim.CallCount("FT_Write");
    EXPECT_EQ(SendWidgetMessage(P().driver, h, kReceiveOnChangeMode, &one, 1), 1);
    EXPECT_EQ(sim.CallCount("FT_Write") - before, 6u);
    EXPECT_EQ(sim.HostBytesOf(test::kSerial0), std::string("\x7E\x08\x01\x00\x01\xE7", 6));
    EXPECT_EQ(sim.Mode(test::kSerial0), 1);
}

TEST_F(FramingTest, SendWithEmptyPayloadWritesFive) {
    unsigned before = sim.CallCount("FT_Write");
    EXPECT_EQ(SendWidgetMessage(P().driver, h, 0x0A, nullptr, 0), 1);
    EXPECT_EQ(sim.CallCount("FT_Write") - before, 5u);
    EXPECT_EQ(sim.HostBytesOf(test::kSerial0), std::string("\x7E\x0A\x00\x00\xE7", 5));
}

struct SendFailure {
    uint32_t failingWrite;
    int result;
    const char* written;
    std::size_t writtenLength;
};

class SendFailures : public FramingTest, public ::testing::WithParamInterface<SendFailure> {};

TEST_P(SendFailures, HeaderFailureStopsPayloadFailureStillEnds) {
    const SendFailure& c = GetParam();
    const std::uint8_t payload[2] = {0x55, 0x66};
    sim.FailWrite(test::kSerial0, c.failingWrite);
    EXPECT_EQ(SendWidgetMessage(P().driver, h, 8, payload, 2), c.result);
    EXPECT_EQ(sim.HostBytesOf(test::kSerial0), std::string(c.written, c.writtenLength));
}

INSTANTIATE_TEST_SUITE_P(EachWrite, SendFailures,
                         ::testing::Values(SendFailure{1, 0, "", 0}, SendFailure{2, 0, "\x7E", 1},
                                           SendFailure{3, 0, "\x7E\x08", 2},
                                           SendFailure{4, 0, "\x7E\x08\x02", 3},
                                           SendFailure{5, 1, "\x7E\x08\x02\x00\xE7", 5},
                                           SendFailure{6, 1, "\x7E\x08\x02\x00\x55\x66", 6}),
                         [](const auto& info) {
                             return "write" + std::to_string(info.param.failingWrite);
                         });

TEST_F(FramingTest, SimParsesMessagesSplitAcrossWrites) {
    const std::uint8_t part1[] = {0x7E, 0x08};
    const std::uint8_t part2[] = {0x01, 0x00, 0x00, 0xE7, 0x7E, 0x08, 0x01};
    const std::uint8_t part3[] = {0x00, 0x01, 0xE7};
    for (auto [bytes, n] : {std::pair{part1, 2}, {part2, 7}, {part3, 3}})
        ASSERT_EQ(WriteExact(P().driver, h, bytes, n), 1);
    ASSERT_EQ(sim.HostMessageCount(test::kSerial0), 2u);
    uint8_t label = 0;
    uint8_t payload[4] = {};
    EXPECT_EQ(sim.HostMessage(test::kSerial0, 1, &label, payload, 4), 1);
    EXPECT_EQ(label, 8);
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(sim.Mode(test::kSerial0), 1);
}

}  // namespace
}  // namespace tavrel
