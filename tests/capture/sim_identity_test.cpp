// The simulated widget answers the serial-number and parameters requests as a real one does,
// and stays silent when told to.
#include <gtest/gtest.h>

#include <vector>

#include "interface/driver.h"
#include "tests/support/sim.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SimIdentityTest : public ::testing::Test {
  protected:
    test::SimControl& sim = test::Sim();
    Driver driver;
    FT_HANDLE handle = nullptr;

    void SetUp() override {
        sim.Quiet();
        driver.path = test::kSimPath;
        ASSERT_EQ(LoadDriver(driver), 1);
        ASSERT_EQ(OpenBySerial(driver, "TAV00012", &handle), 0) << "no such widget yet";
        sim.AddDevice("TAV00012", "DMX USB PRO");
        ASSERT_EQ(OpenBySerial(driver, "TAV00012", &handle), 1);
    }
    void TearDown() override {
        CloseInterface(driver, handle);
        UnloadDriver(driver);
    }
    Bytes Ask(const Bytes& request) {
        EXPECT_EQ(WriteExact(driver, handle, request.data(), static_cast<int>(request.size())), 1);
        Bytes reply(static_cast<std::size_t>(QueueLength(driver, handle)));
        if (!reply.empty()) ReadExact(driver, handle, reply.data(), static_cast<int>(reply.size()));
        return reply;
    }
};

TEST_F(SimIdentityTest, AnswersSerialNumberAndParameters) {
    EXPECT_EQ(Ask({0x7E, 10, 0, 0, 0xE7}), (Bytes{0x7E, 10, 4, 0, 0x12, 0, 0, 0, 0xE7}));
    EXPECT_EQ(Ask({0x7E, 3, 2, 0, 0, 0, 0xE7}), (Bytes{0x7E, 3, 5, 0, 44, 1, 9, 1, 40, 0xE7}));
    // Malformed requests (a serial-number request with a payload) get no answer.
    EXPECT_TRUE(Ask({0x7E, 10, 1, 0, 0, 0xE7}).empty());
}

TEST_F(SimIdentityTest, SilentWidgetDoesNotAnswer) {
    sim.SetIdentityReplies(nullptr, 0);
    EXPECT_TRUE(Ask({0x7E, 10, 0, 0, 0xE7}).empty());
    EXPECT_TRUE(Ask({0x7E, 3, 2, 0, 0, 0, 0xE7}).empty());
}

}  // namespace
}  // namespace tavrel
