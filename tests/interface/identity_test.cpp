// The widget's identity: the serial-number and parameters requests, their replies among other
// traffic, a silent widget (the wait ends by either clock) and malformed replies.
#include "interface/identity.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/program_fixture.h"
#include "tests/support/widget_bytes.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::Framed;

// A hand-set counter that counts its readings and plays the widget: on reading i the bytes of
// arrivals[i] arrive. The first reading is taken after the purge, before the first request;
// the next ones each time a receive found nothing.
class ScriptedTicks final : public TickCounter {
  public:
    explicit ScriptedTicks(std::uint32_t step, std::vector<Bytes> arrivals = {})
        : step_(step), arrivals_(std::move(arrivals)) {}
    std::uint32_t Now() override {
        const auto i = static_cast<std::size_t>(reads++);
        if (i < arrivals_.size() && !arrivals_[i].empty())
            test::Sim().Inject(test::kSerial0, arrivals_[i].data(),
                               static_cast<std::uint32_t>(arrivals_[i].size()));
        return now_ += step_;
    }
    int reads = 0;

  private:
    std::uint32_t now_ = 0xFFFFFF00u;  // the wait crosses the counter's wrap
    std::uint32_t step_;
    std::vector<Bytes> arrivals_;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

class IdentityTest : public test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ListInterfaces(P());
        ASSERT_EQ(SelectInterface(P(), 0), 0);
        ASSERT_EQ(ConnectSelected(P()), SelectionOutcome::Done);
        sim.ClearHostRecord(test::kSerial0);
    }
    WidgetIdentity Ask(TickCounter& t) {
        return AskWidgetIdentity(P().driver, P().activeHandle, P().receiveState, t);
    }
    // The messages the program wrote, as label and payload.
    std::vector<std::pair<int, Bytes>> Requests() {
        std::vector<std::pair<int, Bytes>> out;
        for (std::uint32_t i = 0; i < sim.HostMessageCount(test::kSerial0); ++i) {
            std::uint8_t label = 0;
            Bytes payload(16);
            const std::int32_t n = sim.HostMessage(test::kSerial0, i, &label, payload.data(), 16);
            payload.resize(static_cast<std::size_t>(n));
            out.emplace_back(label, payload);
        }
        return out;
    }
};

TEST(IdentityDecoding, SerialNumberAndParameters) {
    struct SerialCase {
        Bytes payload;
        const char* digits;
    };
    for (const SerialCase& c :
         {SerialCase{{0x12, 0, 0, 0}, "00000012"}, SerialCase{{0x78, 0x56, 0x34, 0x12}, "12345678"},
          SerialCase{{0x99, 0x99, 0x99, 0x99}, "99999999"},
          SerialCase{{0x12, 0, 0}, ""},        // too short
          SerialCase{{0x12, 0, 0, 0, 0}, ""},  // too long
          SerialCase{{0x1A, 0, 0, 0}, ""},     // not BCD, low nibble
          SerialCase{{0, 0, 0, 0xF0}, ""}})    // not BCD, high nibble
        EXPECT_EQ(DecodeSerialNumber(c.payload), c.digits) << c.payload.size();

    WidgetIdentity id;
    EXPECT_FALSE(DecodeParameters(Bytes{44, 1, 9, 1}, id));
    EXPECT_FALSE(id.hasFirmware);
    EXPECT_TRUE(DecodeParameters(Bytes{44, 1, 9, 1, 40}, id));
    EXPECT_EQ(id, (WidgetIdentity{"", true, 1, 44}));
    EXPECT_TRUE(DecodeParameters(Bytes{7, 2, 9, 1, 40, 0xAA, 0xBB}, id)) << "user bytes follow";
    EXPECT_EQ(id, (WidgetIdentity{"", true, 2, 7}));
}

TEST_F(IdentityTest, AnsweredAmongOtherMessages) {
    const Bytes stale = Framed(10, {0x99, 0x99, 0x99, 0x99});
    sim.Inject(test::kSerial0, stale.data(), static_cast<std::uint32_t>(stale.size()));
    // Frames and a change message arrive between the purge and the replies.
    ScriptedTicks ticks(1, {Concat({Framed(5, Bytes(514, 7)), Framed(9, {0, 1, 0, 0, 0, 0, 5}),
                                    Framed(5, {0, 0, 1, 2})})});
    EXPECT_EQ(Ask(ticks), (WidgetIdentity{"00000001", true, 1, 44}));
    EXPECT_EQ(Requests(), (std::vector<std::pair<int, Bytes>>{{10, {}}, {3, {0, 0}}}));
    EXPECT_EQ(sim.QueueLength(test::kSerial0), 0);
}

TEST_F(IdentityTest, SilentWidgetEndsByTicksAndByRealTime) {
    sim.SetIdentityReplies(test::kSerial0, 0);
    // A counter that runs: the wait ends by it, after a handful of readings.
    ScriptedTicks running(200);
    EXPECT_EQ(Ask(running), WidgetIdentity{});
    EXPECT_LE(running.reads, 8);
    EXPECT_EQ(Requests().size(), 2u) << "the parameters are asked for all the same";

    // A counter that never moves: only the real clock can end the wait.
    ScriptedTicks stuck(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(stuck), WidgetIdentity{});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kIdentityWaitMs));
}

TEST_F(IdentityTest, MalformedRepliesArePassedOver) {
    sim.SetIdentityReplies(test::kSerial0, 0);
    // Serial number replies of the wrong length or not BCD: the wait goes on to its end.
    ScriptedTicks badSerial(50, {{}, Framed(10, {0x12, 0, 0}), Framed(10, {0xAB, 0, 0, 0})});
    EXPECT_EQ(Ask(badSerial), WidgetIdentity{});
    // A short parameters reply, then one without payload.
    ScriptedTicks badParameters(
        50, {{}, Framed(10, {0x12, 0, 0, 0}), Framed(3, {44, 1, 9, 1}), Framed(3, {})});
    EXPECT_EQ(Ask(badParameters), (WidgetIdentity{"00000012", false, 0, 0}));
    // A malformed reply, then the right ones among frames.
    ScriptedTicks late(50, {{},
                            Framed(10, {0x12, 0, 0}),
                            Concat({Framed(5, {0, 0, 7}), Framed(10, {0x34, 0x12, 0, 0})}),
                            Concat({Framed(3, {1}), Framed(3, {3, 2, 9, 1, 40})})});
    EXPECT_EQ(Ask(late), (WidgetIdentity{"00001234", true, 2, 3}));
}

TEST_F(IdentityTest, NothingToWaitForWhenTheRequestCannotGoOut) {
    sim.FailWrite(test::kSerial0, 1);
    ScriptedTicks stuck(0);
    EXPECT_EQ(Ask(stuck), WidgetIdentity{});
    EXPECT_LE(stuck.reads, 1) << "no wait after a failed write";

    sim.RemoveDevice(test::kSerial0);  // gone: nothing can answer
    ScriptedTicks gone(0);
    EXPECT_EQ(Ask(gone), WidgetIdentity{});
    EXPECT_LE(gone.reads, 1);
}

}  // namespace
}  // namespace tavrel
