// What the interface window and the health line show of the connected widget: its own serial
// number and firmware after "Connection", nothing for another selection or once disconnected,
// nothing for a widget that does not answer.
#include <gtest/gtest.h>

#include "app/interface_commands.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

class IdentityCommandTest : public test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ticks.SetStep(250);  // a silent widget's wait then ends by the ticks, after two readings
    }
    std::string Serial() { return gui.Text(kSerialValueLabel); }
    std::string Firmware() { return gui.Text(kFirmwareValueLabel); }
    std::string Health() { return gui.Text(kHealthLabel); }
};

TEST_F(IdentityCommandTest, ShownWhileConnectedAndClearedOtherwise) {
    Connect(0);
    EXPECT_EQ(Serial(), "00000001");
    EXPECT_EQ(Firmware(), "1.44");
    EXPECT_EQ(Health(), "Interface : DMX USB PRO · USB TAV00001");

    CommandSelectInterface(P(), 1);  // not held
    EXPECT_EQ(Serial(), "");
    EXPECT_EQ(Firmware(), "");
    EXPECT_EQ(Health(), "Interface : DMX USB PRO · USB TAV00001")
        << "still connected, whatever the selection: the health line names what S would record";

    CommandSelectInterface(P(), 0);  // still held: its answers come back without a new request
    sim.ClearHostRecord(test::kSerial0);
    EXPECT_EQ(Serial(), "00000001");
    EXPECT_EQ(Firmware(), "1.44");
    EXPECT_EQ(sim.HostMessageCount(test::kSerial0), 0u);

    CommandDisconnect(P());
    EXPECT_EQ(Serial(), "");
    EXPECT_EQ(Firmware(), "");
    EXPECT_EQ(Health(), "Aucune interface connectée");
    CommandSelectInterface(P(), 0);
    EXPECT_EQ(Serial(), "") << "forgotten with the handle";
}

TEST_F(IdentityCommandTest, WidgetGoneAtTheNextProbeClearsIt) {
    Connect(0);
    sim.RemoveDevice(test::kSerial0);
    CommandInterface(P());
    EXPECT_EQ(gui.Text(kConnectionLabel), "Déconnecté");
    EXPECT_EQ(Serial(), "");
    EXPECT_EQ(Health(), "Aucune interface connectée");
}

TEST_F(IdentityCommandTest, SilentWidgetIsConnectedWithEmptyValues) {
    sim.SetIdentityReplies(test::kSerial0, 0);
    Connect(0);
    EXPECT_EQ(gui.Text(kConnectionLabel), "Connecté");
    EXPECT_EQ(Serial(), "");
    EXPECT_EQ(Firmware(), "");
    EXPECT_EQ(Health(), "Interface : DMX USB PRO · USB TAV00001");
}

}  // namespace
}  // namespace tavrel
