// Widget message framing over byte streams injected into a simulated widget.
#include "interface/framing.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"
#include "tests/support/widget_bytes.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FramingTest : public test::ProgramTest {
  protected:
    FT_HANDLE h = nullptr;
    // Holds the bytes already read from the driver but not yet used. It lives as long as the test,
    // so a message split over several receives can be completed.
    ReceiveState kept;
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_EQ(OpenBySerial(P().driver, test::kSerial0, &h), 1);
    }
    void Inject(const Bytes& bytes) {
        sim.Inject(test::kSerial0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // An expected length of 0 accepts a payload of any length except an empty one.
    std::int32_t Receive(int label, std::int32_t expected = 0) {
        return ReceiveWidgetMessage(P().driver, h, kept, label, P().receiveBuffer.data(),
                                    P().receiveBuffer.size(), expected);
    }
    // Every payload the receive gives, called as a capture loop would until it gives 0.
    std::vector<Bytes> Drain(int label) {
        std::vector<Bytes> taken;
        // The bound ends the test with a wrong result, instead of a hang, should the receive never
        // give 0.
        for (int calls = 0; calls < 100; ++calls) {
            const std::int32_t n = Receive(label);
            if (n <= 0) break;
            // Copied out at once, because the next receive writes into the same buffer.
            taken.emplace_back(P().receiveBuffer.begin(), P().receiveBuffer.begin() + n);
        }
        return taken;
    }
    // Counts only what still waits in the driver; bytes already moved into kept are not included.
    std::int64_t Queued() { return sim.QueueLength(test::kSerial0); }
};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Filled(std::size_t n, std::uint8_t value) {
    return Bytes(n, value);
}

// A label-9 message as the listening modes take it: block, 5 mask bytes, values.
const Bytes kChange = {0x02, 0x05, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x10, 0x00};
// Seven bytes against the nine of kChange, so the length alone tells which was taken. Framing adds
// five bytes, which makes the messages 12 and 14 bytes long.
const Bytes kOther = {0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x33};
const Bytes kChangeMessage = test::Framed(9, kChange);
const Bytes kOtherMessage = test::Framed(9, kOther);

// A label-5 frame whose levels read as a complete label-9 message: channel 1 = 200.
const Bytes kFakeChange = {0x7E, 0x09, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xC8, 0xE7};
// The receive has to use this message whole: a search that stepped through its payload would find
// kFakeChange and report a change that never happened.
const Bytes kFrameHidingChange = test::Framed(5, Cat({{0x00, 0x00}, kFakeChange}));

// The same bytes with the end byte changed: no message, so what it holds is searched.
Bytes BadEnd(Bytes message) {
    // The parameter is a copy, so the shared message constants keep their end byte.
    message.back() = 0x42;
    return message;
}

struct ReceiveCase {
    const char* name;
    std::vector<Bytes> pieces;  // each arrives once the receive has given 0
    std::vector<Bytes> taken;   // label-9 payloads, in order
};

// The fixture is not itself parameterised, so the parameter comes in through the interface class
// beside it.
class ReceiveCases : public FramingTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveCases, TakesExactlyTheWellFramedMessages) {
    const ReceiveCase& c = GetParam();
    std::vector<Bytes> taken;
    for (const Bytes& piece : c.pieces) {
        // Draining after each piece, not once at the end, makes the receive stop on an unfinished
        // message and resume it from the kept bytes.
        Inject(piece);
        for (Bytes& p : Drain(9)) taken.push_back(std::move(p));
    }
    EXPECT_EQ(taken, c.taken);
}

// The false headers are measured to end on a real E7. In the overlapping case, length 0x0E is 14:
// the frame's own E7 and the first 13 bytes of the change message, whose last byte then serves as
// the end. A search that entered the frame would take that and lose kChange. In the unfinished
// case, length 0x20 needs 37 bytes and 18 are there, so nothing is given. The 40 zeros then put
// 0x00 where E7 belongs, only the start byte is given up, and kChange is found.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReceiveCases,
    ::testing::Values(
        ReceiveCase{"good", {kChangeMessage}, {kChange}},
        ReceiveCase{"frameWithFakeHeaderIsDroppedWhole",
                    {Cat({kFrameHidingChange, kChangeMessage})},
                    {kChange}},
        // The false header's length ends on the end byte of the next message.
        ReceiveCase{"fakeHeaderOverlappingTheNextMessage",
                    {Cat({test::Framed(5, {0x00, 0x00, 0x7E, 0x09, 0x0E, 0x00}), kChangeMessage,
                          kOtherMessage})},
                    {kChange, kOther}},
        ReceiveCase{"frameWithFakeHeaderSplitAcrossReads",
                    {Bytes(kFrameHidingChange.begin(), kFrameHidingChange.begin() + 7),
                     Bytes(kFrameHidingChange.begin() + 7, kFrameHidingChange.end() - 1),
                     Cat({{0xE7}, kChangeMessage})},
                    {kChange}},
        // Replies to the serial number (10) and parameters (3) requests, during a capture; the
        // serial number reads as a header whose length ends on the next message's end byte.
        ReceiveCase{"serialAndParametersRepliesAreSkippedWhole",
                    {Cat({kChangeMessage, test::Framed(10, {0x7E, 0x09, 0x16, 0x00}),
                          test::Framed(3, {0x2C, 0x01, 0x09, 0x01, 0x28}), kOtherMessage})},
                    {kChange, kOther}},
        ReceiveCase{
            "lengthOf600IsAMessage",
            {Cat({test::Framed(9, Cat({kChangeMessage, Filled(600 - 14, 0)})), kOtherMessage})},
            {Cat({kChangeMessage, Filled(600 - 14, 0)}), kOther}},
        ReceiveCase{
            "lengthOf601GivesUpOnlyItsStartByte",
            {Cat({test::Framed(9, Cat({kChangeMessage, Filled(601 - 14, 0)})), kOtherMessage})},
            {kChange, kOther}},
        ReceiveCase{"lengthAbove600OfAnotherLabel",
                    {Cat({{0x7E, 0x05, 0xFF, 0xFF}, kChangeMessage})},
                    {kChange}},
        ReceiveCase{"wrongEndGivesUpOnlyItsStartByte",
                    {Cat({BadEnd(test::Framed(5, Cat({kChangeMessage, {1, 2}}))), kOtherMessage})},
                    {kChange, kOther}},
        ReceiveCase{"wrongEndOfTheExpectedLabel",
                    {Cat({BadEnd(kOtherMessage), kChangeMessage})},
                    {kChange}},
        ReceiveCase{"splitAcrossReads",
                    {Bytes(kChangeMessage.begin(), kChangeMessage.begin() + 3),
                     Bytes(kChangeMessage.begin() + 3, kChangeMessage.begin() + 8),
                     Bytes(kChangeMessage.begin() + 8, kChangeMessage.end())},
                    {kChange}},
        // A header whose message has not fully arrived may be real: what follows waits for it.
        ReceiveCase{"unfinishedHeaderHoldsTheRestUntilItsEnd",
                    {Cat({{0x7E, 0x05, 0x20, 0x00}, kChangeMessage}), Filled(40, 0x00)},
                    {kChange}},
        ReceiveCase{"emptyPayloadIsDroppedAndTheNextTaken",
                    {Cat({test::Framed(9, {}), kChangeMessage})},
                    {kChange}},
        ReceiveCase{"garbageAndStartBytesBefore",
                    {Cat({{0x00, 0x7E, 0x7E, 0x09, 0x7E}, kChangeMessage})},
                    {kChange}}),
    [](const auto& info) { return std::string(info.param.name); });

// Six bytes is the shortest message with a payload: four of header, one of payload and the end
// byte. With less than that the driver is not read and the bytes stay in its queue, to be read
// together with what comes later.
TEST_F(FramingTest, FewerThanSixBytesAvailableAreNotRead) {
    const unsigned reads = sim.CallCount("FT_Read");
    Inject({0x7E, 0x09, 0x00, 0x00, 0xE7});  // a whole message, with an empty payload
    EXPECT_EQ(Receive(9), 0);
    EXPECT_EQ(Queued(), 5);
    EXPECT_EQ(sim.CallCount("FT_Read"), reads);
    Inject(kChangeMessage);
    EXPECT_EQ(Drain(9), std::vector<Bytes>{kChange});
}

TEST_F(FramingTest, KeptBytesAreUsedBeforeTheDriverIsRead) {
    Inject(Cat({kChangeMessage, kOtherMessage}));
    ASSERT_EQ(Receive(9), 9);
    // The first receive emptied the driver's queue of all 26 bytes, so the 12 of the second
    // message can only come from kept.
    EXPECT_EQ(Queued(), 0);
    const unsigned reads = sim.CallCount("FT_Read");
    ASSERT_EQ(Receive(9), 7);
    EXPECT_EQ(Bytes(P().receiveBuffer.begin(), P().receiveBuffer.begin() + 7), kOther);
    EXPECT_EQ(sim.CallCount("FT_Read"), reads);
    EXPECT_EQ(kept.Kept(), 0u);
}

TEST_F(FramingTest, ExpectedLength) {
    Inject(Cat({kChangeMessage, kOtherMessage, kChangeMessage}));
    EXPECT_EQ(Receive(9, 9), 9);
    EXPECT_EQ(Receive(9, 9), 9) << "a message of another length is dropped whole";
    EXPECT_EQ(Receive(9, 9), 0);
    // The sum covers both places where bytes could be left, so it is 0 only if the message of the
    // wrong length was used up as well.
    EXPECT_EQ(kept.Kept() + static_cast<std::size_t>(Queued()), 0u);
}

TEST_F(FramingTest, LengthAboveCapacityGivesUpItsStartByteAndNothingIsWrittenPast) {
    // The buffer is larger than the capacity of 7 passed below, so a write past the capacity lands
    // on a 0xCC filler byte and shows.
    std::vector<std::uint8_t> buffer(16, 0xCC);
    const Bytes small = test::Framed(5, {1, 2, 3, 4, 5, 6, 7});
    // The outer payload is the 12-byte small message and one more byte, 13 in all: under 600 but
    // over the capacity of 7. Only its start byte is given up, so the small message inside is
    // found, and then the one after it, which makes two receives of 7.
    Inject(Cat({test::Framed(5, Cat({small, {0xAA}})), small}));
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(ReceiveWidgetMessage(P().driver, h, kept, 5, buffer.data(), 7, 0), 7);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 7), Bytes({1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(buffer[7], 0xCC);
    }
    EXPECT_EQ(ReceiveWidgetMessage(P().driver, h, kept, 5, buffer.data(), 7, 0), 0);
}

TEST_F(FramingTest, ShortReadsLoseNothing) {
    // With one byte to a read, the receive must go on reading while bytes are queued. If it gave 0
    // after a short read, Drain would stop early and miss messages.
    sim.SetReadCap(test::kSerial0, 1);
    Inject(Cat({kChangeMessage, kOtherMessage}));
    EXPECT_EQ(Drain(9), (std::vector<Bytes>{kChange, kOther}));
}

TEST_F(FramingTest, ClearDropsTheKeptBytes) {
    // Kept from before: a header whose 17 bytes would end on the next message's end byte.
    Inject(Cat({{0x7E, 0x05, 0x11, 0x00}, Filled(4, 0)}));
    // Eight bytes are enough to be read, but the message needs 22, so the receive gives 0 and
    // keeps them.
    ASSERT_EQ(Receive(9), 0);
    ASSERT_EQ(kept.Kept(), 8u);
    // Without this, the 17 payload bytes would be the four zeros and 13 bytes of the change
    // message, whose E7 would close the old message. The change would vanish inside a label-5
    // message.
    kept.Clear();
    Inject(kChangeMessage);
    EXPECT_EQ(Drain(9), std::vector<Bytes>{kChange});
}

TEST_F(FramingTest, ClosedHandleGivesZeroWithoutReading) {
    Inject(kChangeMessage);
    EXPECT_EQ(ReceiveWidgetMessage(P().driver, nullptr, kept, 9, P().receiveBuffer.data(), 1024, 0),
              0);
    // All 14 bytes of the message are still in the driver.
    EXPECT_EQ(Queued(), 14);
}

TEST_F(FramingTest, SendWritesSixSeparateWrites) {
    const std::uint8_t one = 1;
    unsigned before = sim.CallCount("FT_Write");
    EXPECT_EQ(SendWidgetMessage(P().driver, h, kReceiveOnChangeMode, &one, 1), 1);
    // Start byte, label, length low, length high, payload and end byte each go out in a write of
    // their own. The failure cases further down count on this order.
    EXPECT_EQ(sim.CallCount("FT_Write") - before, 6u);
    // The explicit length is needed because the high length byte is 0 and would end a plain C
    // string there.
    EXPECT_EQ(sim.HostBytesOf(test::kSerial0), std::string("\x7E\x08\x01\x00\x01\xE7", 6));
    EXPECT_EQ(sim.Mode(test::kSerial0), 1);
}

// An empty payload gets no write at all, so a null pointer is accepted with length 0 and the end
// byte follows the header directly.
TEST_F(FramingTest, SendWithEmptyPayloadWritesFive) {
    unsigned before = sim.CallCount("FT_Write");
    EXPECT_EQ(SendWidgetMessage(P().driver, h, 0x0A, nullptr, 0), 1);
    EXPECT_EQ(sim.CallCount("FT_Write") - before, 5u);
    EXPECT_EQ(sim.HostBytesOf(test::kSerial0), std::string("\x7E\x0A\x00\x00\xE7", 5));
}

// failingWrite counts from 1. The written bytes carry their own length because they may contain a
// zero.
struct SendFailure {
    uint32_t failingWrite;
    int result;
    const char* written;
    std::size_t writtenLength;
};

class SendFailures : public FramingTest, public ::testing::WithParamInterface<SendFailure> {};

// The result tells whether the four header writes went through, not whether the whole message did.
// A header failure gives 0 and nothing more is sent; a failed payload or end byte still gives 1.
TEST_P(SendFailures, HeaderFailureStopsPayloadFailureStillEnds) {
    const SendFailure& c = GetParam();
    const std::uint8_t payload[2] = {0x55, 0x66};
    sim.FailWrite(test::kSerial0, c.failingWrite);
    EXPECT_EQ(SendWidgetMessage(P().driver, h, 8, payload, 2), c.result);
    EXPECT_EQ(sim.HostBytesOf(test::kSerial0), std::string(c.written, c.writtenLength));
}

// When write 4 fails, three header bytes are out and sending stops. When write 5 fails, the two
// payload bytes are missing but E7 still follows the header, which announces a length of 2. When
// write 6 fails, all but the end byte is out.
INSTANTIATE_TEST_SUITE_P(EachWrite, SendFailures,
                         ::testing::Values(SendFailure{1, 0, "", 0}, SendFailure{2, 0, "\x7E", 1},
                                           SendFailure{3, 0, "\x7E\x08", 2},
                                           SendFailure{4, 0, "\x7E\x08\x02", 3},
                                           SendFailure{5, 1, "\x7E\x08\x02\x00\xE7", 5},
                                           SendFailure{6, 1, "\x7E\x08\x02\x00\x55\x66", 6}),
                         [](const auto& info) {
                             // Gives the cases the names write1 to write6, so a failure report
                             // shows which write was made to fail.
                             return "write" + std::to_string(info.param.failingWrite);
                         });

TEST_F(FramingTest, SimParsesMessagesSplitAcrossWrites) {
    const std::uint8_t part1[] = {0x7E, 0x08};
    // Ends the first message, which has no payload, and begins the second, so one write spans the
    // border between two messages.
    const std::uint8_t part2[] = {0x01, 0x00, 0x00, 0xE7, 0x7E, 0x08, 0x01};
    const std::uint8_t part3[] = {0x00, 0x01, 0xE7};
    // The arrays decay to pointers inside the pairs and lose their size, so each count is given
    // beside its array and must match it.
    for (auto [bytes, n] : {std::pair{part1, 2}, {part2, 7}, {part3, 3}})
        ASSERT_EQ(WriteExact(P().driver, h, bytes, n), 1);
    ASSERT_EQ(sim.HostMessageCount(test::kSerial0), 2u);
    uint8_t label = 0;
    uint8_t payload[4] = {};
    // Index 1 is the second message, and the result is its payload length, here 1.
    EXPECT_EQ(sim.HostMessage(test::kSerial0, 1, &label, payload, 4), 1);
    EXPECT_EQ(label, 8);
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(sim.Mode(test::kSerial0), 1);
}

}  // namespace
}  // namespace tavrel
