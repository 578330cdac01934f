// Listing, selection, connection and probing of the attached widgets.
#include "interface/interface_table.h"

#include <gtest/gtest.h>

#include "app/interface_commands.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

// Each test runs the interface functions and the commands above them against a simulated driver
// and a fake GUI, both supplied by the fixture. A listing fills InterfaceTable and interfaceCount,
// selection picks a record and sets activeHandle from it, and connect, disconnect and purge then
// act on that selection. The call counters and the captured texts and messages show what reached
// the driver and the user. Most checks concern state that must survive: handles held by other
// records, and records the newest listing did not reach.
class InterfaceTableTest : public test::ProgramTest {};

TEST_F(InterfaceTableTest, ListingFillsRecordsInDriverOrder) {
    ListInterfaces(P());
    EXPECT_EQ(P().interfaceCount, 2);
    EXPECT_EQ(P().InterfaceTable[0].serialNumber, test::kSerial0);
    EXPECT_EQ(P().InterfaceTable[0].description, "DMX USB PRO");
    EXPECT_EQ(P().InterfaceTable[1].serialNumber, test::kSerial1);
    EXPECT_EQ(P().InterfaceTable[2].serialNumber, "");
}

TEST_F(InterfaceTableTest, NoDeviceAndFailedListingTouchNothing) {
    ListInterfaces(P());
    // One failure is armed and the devices are removed together, so the first listing below meets
    // the failure and the second meets an empty bus. This separates "could not ask", which keeps
    // the count at 2, from "asked and found none", which sets it to 0.
    sim.FailListings(1);
    sim.RemoveAll();
    ListInterfaces(P());  // fails: the table and the count stay
    EXPECT_EQ(P().interfaceCount, 2);
    ListInterfaces(P());  // no device: count 0, records kept
    EXPECT_EQ(P().interfaceCount, 0);
    EXPECT_EQ(P().InterfaceTable[1].serialNumber, test::kSerial1);
}

// The listing now returns one device, so record 0 is rewritten with the second serial while record
// 1 lies past the new count and is left alone. Both records then carry the same serial, but the
// open handle stays in record 1; clearing the tail would lose it.
TEST_F(InterfaceTableTest, ShorterListingKeepsRecordsAboveNewCount) {
    Connect(1);
    FT_HANDLE held = P().InterfaceTable[1].handle;
    sim.RemoveDevice(test::kSerial0);  // the held widget moves to index 0 in the listing
    ListInterfaces(P());
    EXPECT_EQ(P().interfaceCount, 1);
    EXPECT_EQ(P().InterfaceTable[0].serialNumber, test::kSerial1);
    EXPECT_EQ(P().InterfaceTable[1].serialNumber, test::kSerial1);
    EXPECT_EQ(P().InterfaceTable[1].handle, held);
    EXPECT_EQ(P().InterfaceTable[1].connected, 1);
}

TEST_F(InterfaceTableTest, SecondConnectRefusedKeepsConnected) {
    Connect(0);
    FT_HANDLE held = P().activeHandle;
    CommandConnect(P());
    EXPECT_EQ(P().activeHandle, held);
    EXPECT_EQ(gui.Text(kConnectionLabel), "Connecté");
    EXPECT_EQ(P().InterfaceTable[0].connected, 1);
}

TEST_F(InterfaceTableTest, SelectionMovesActiveHandleWithoutNewOpen) {
    Connect(0);
    FT_HANDLE held = P().activeHandle;
    CommandSelectInterface(P(), 1);
    EXPECT_EQ(gui.Text(kConnectionLabel), "Déconnecté");
    EXPECT_EQ(P().activeHandle, nullptr);
    EXPECT_EQ(P().InterfaceTable[0].handle, held);  // nothing was closed
    // Taken after the first connect, so that an equal count further down proves the return to
    // entry 0 reused the handle stored in its record.
    unsigned opens = sim.CallCount("FT_OpenEx");
    CommandSelectInterface(P(), 0);
    EXPECT_EQ(gui.Text(kConnectionLabel), "Connecté");
    EXPECT_EQ(P().activeHandle, held);
    EXPECT_EQ(sim.CallCount("FT_OpenEx"), opens);
    EXPECT_EQ(sim.CallCount("FT_Close"), 0u);
}

TEST_F(InterfaceTableTest, DisconnectOfEntryNotHeldStillClears) {
    Connect(0);
    FT_HANDLE held = P().activeHandle;
    CommandSelectInterface(P(), 1);  // not held: activeHandle becomes 0
    // Whatever the record says, it is cleared; and the close is of activeHandle, never of the
    // record's handle (here entry 0's, which must stay open).
    P().InterfaceTable[1].connected = 1;
    P().InterfaceTable[1].handle = held;
    gui.texts.clear();
    const std::uint32_t closes = sim.CallCount("FT_Close");
    CommandDisconnect(P());
    EXPECT_EQ(sim.CallCount("FT_Close"), closes + 1) << "the close of handle 0, which fails";
    EXPECT_EQ(gui.Text(kConnectionLabel), "Déconnecté");
    EXPECT_EQ(P().activeHandle, nullptr);
    EXPECT_EQ(P().InterfaceTable[1].connected, 0);
    EXPECT_EQ(P().InterfaceTable[1].handle, nullptr);
    // The other widget is still held: its handle was not the one closed.
    EXPECT_EQ(P().InterfaceTable[0].connected, 1);
    // A result of 0 from the driver shows the handle is still open there, which the record's own
    // flag could not prove.
    EXPECT_EQ(PurgeBuffers(P().driver, P().InterfaceTable[0].handle), 0);
}

TEST_F(InterfaceTableTest, DisconnectClosesAndAllowsReopen) {
    Connect(0);
    DisconnectSelected(P());
    EXPECT_EQ(P().activeHandle, nullptr);
    EXPECT_EQ(P().InterfaceTable[0].handle, nullptr);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    ConnectSelected(P());
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);
}

TEST_F(InterfaceTableTest, UnpluggedWidgetFailsProbeAndIsForgottenWithoutClose) {
    Connect(0);
    sim.RemoveDevice(test::kSerial0);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);  // the flag only, no driver call
    // Selecting the same entry again is what probes the handle. The probe fails for the removed
    // device, so the record is cleared and no close is issued.
    CommandSelectInterface(P(), 0);
    EXPECT_EQ(gui.Text(kConnectionLabel), "Déconnecté");
    EXPECT_EQ(P().InterfaceTable[0].handle, nullptr);
    EXPECT_EQ(P().InterfaceTable[0].connected, 0);
    EXPECT_EQ(sim.CallCount("FT_Close"), 0u);
}

TEST_F(InterfaceTableTest, NegativeSelectionRefusedWithoutTouchingRecords) {
    ListInterfaces(P());
    CommandSelectInterface(P(), -1);
    EXPECT_EQ(gui.Text(kConnectionLabel), "Déconnecté");
    for (auto action : {CommandConnect, CommandDisconnect, CommandPurge}) {
        // Emptied on each pass, so the single message expected below belongs to this action and
        // not to the one before it.
        gui.messages.clear();
        action(P());
        ASSERT_EQ(gui.messages.size(), 1u);
        EXPECT_EQ(gui.messages[0].title, "ERREUR");
        EXPECT_EQ(gui.messages[0].text, "Interface Invalide...!");
    }
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(sim.CallCount("FT_OpenEx") + sim.CallCount("FT_Close"), 0u);
}

TEST_F(InterfaceTableTest, OperationsSayWhatCameOfThem) {
    ListInterfaces(P());
    EXPECT_EQ(SelectInterface(P(), 0), 0) << "not held yet";
    // Just one open fails, so three identical connects give three different cases: a driver
    // failure, a success, and a refusal because the entry is already held.
    sim.FailOpens(1);
    EXPECT_EQ(ConnectSelected(P()), SelectionOutcome::Failed);
    EXPECT_EQ(ConnectSelected(P()), SelectionOutcome::Done);
    EXPECT_EQ(ConnectSelected(P()), SelectionOutcome::Failed) << "already held";
    EXPECT_EQ(SelectInterface(P(), 0), 1);
    EXPECT_EQ(PurgeActive(P()), SelectionOutcome::Done);
    EXPECT_EQ(DisconnectSelected(P()), SelectionOutcome::Done);
    EXPECT_EQ(DisconnectSelected(P()), SelectionOutcome::Done) << "a failed close still clears";
    EXPECT_EQ(SelectInterface(P(), -1), 0);
    for (auto action : {ConnectSelected, DisconnectSelected, PurgeActive})
        EXPECT_EQ(action(P()), SelectionOutcome::InvalidSelection);
    EXPECT_TRUE(gui.messages.empty() && gui.texts.empty()) << "the interface shows nothing";
}

TEST_F(InterfaceTableTest, FailedOpenChangesNothing) {
    ListInterfaces(P());
    SelectInterface(P(), 0);
    // Emptied before the failing connect, so the blank label at the end means the command wrote no
    // connection text at all.
    gui.texts.clear();
    sim.FailOpens(1);
    CommandConnect(P());
    EXPECT_EQ(P().InterfaceTable[0].connected, 0);
    EXPECT_EQ(gui.Text(kConnectionLabel), "");
}

// Twenty devices take indexes 0 to 19: index 19 can be selected and connected, while index 20
// already yields no record. Callers must therefore expect a null pointer from InterfaceRecordAt.
TEST_F(InterfaceTableTest, MoreDevicesThanRecordsGrowTheTable) {
    sim.RemoveAll();
    for (int i = 0; i < 20; ++i) {
        std::string serial = "MANY" + std::to_string(i);
        sim.AddDevice(serial.c_str(), "DMX USB PRO");
    }
    ListInterfaces(P());
    EXPECT_EQ(P().interfaceCount, 20);
    EXPECT_EQ(P().InterfaceTable[17].serialNumber, "MANY17");
    SelectInterface(P(), 19);
    ConnectSelected(P());
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);
    EXPECT_EQ(InterfaceRecordAt(P(), 19)->serialNumber, "MANY19");
    EXPECT_EQ(InterfaceRecordAt(P(), 20), nullptr);
    CommandSelectInterface(P(), 25);  // beyond every listed device: no record, no crash
    EXPECT_EQ(gui.Text(kConnectionLabel), "Déconnecté");
}

// Serial and description are each limited to 63 characters: of the 100 given here the first 63 are
// kept and the last 37 dropped, without the listing failing.
TEST_F(InterfaceTableTest, LongTextsAreCutInsideTheBlock) {
    sim.RemoveAll();
    std::string longText(100, 'x');
    sim.AddDevice(longText.c_str(), longText.c_str());
    ListInterfaces(P());
    EXPECT_EQ(P().InterfaceTable[0].serialNumber, std::string(63, 'x'));
    EXPECT_EQ(P().InterfaceTable[0].description, std::string(63, 'x'));
}

}  // namespace
}  // namespace tavrel
