// The connected set: Connection adds the selection, Deconnection takes it out, the first
// connected is line 1, the list marks each connected entry with its line while there are
// several, the health line counts them, and a 65th line is refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture_status.h"
#include "app/interface_commands.h"
#include "display/interface_window.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

class ConnectedLinesTest : public test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ticks.SetStep(250);  // the identity request after a connection ends by the ticks
        OpenInterfaceWindow(P(), P());
        CommandInterface(P());
    }
    void ConnectEntry(int entry) {
        CommandSelectInterface(P(), entry);
        CommandConnect(P());
    }
    std::vector<std::string> List() { return gui.lists.at(kInterfaceList); }
    std::vector<std::int32_t> LineEntries() {
        std::vector<std::int32_t> entries;
        for (const ConnectedLine& line : ConnectedLines(P())) entries.push_back(line.entry);
        return entries;
    }
    std::vector<std::string> SourceSerials() {
        std::vector<std::string> serials;
        for (DmxSource* source : P().sources) serials.push_back(source->Identity().serial);
        return serials;
    }
};

const std::vector<std::string> kUnmarked = {"N°0-DMX USB PRO-TAV00001", "N°1-DMX USB PRO-TAV00002"};

TEST_F(ConnectedLinesTest, ConnectionAddsDeconnectionRemovesAndTheListMarksTheLines) {
    ConnectEntry(1);
    EXPECT_EQ(List(), kUnmarked) << "one line alone is shown as it always was";
    EXPECT_EQ(gui.Text(kHealthLabel), "Interface : DMX USB PRO · USB TAV00002");

    ConnectEntry(0);
    EXPECT_EQ(LineEntries(), (std::vector<std::int32_t>{1, 0})) << "in connection order";
    EXPECT_EQ(List(), (std::vector<std::string>{"[L2] N°0-DMX USB PRO-TAV00001",
                                                "[L1] N°1-DMX USB PRO-TAV00002"}));
    EXPECT_EQ(gui.listSelection.at(kInterfaceList), 0) << "the selection stays where it was";
    EXPECT_EQ(gui.Text(kHealthLabel), "2 lignes · Interface : DMX USB PRO · USB TAV00002");
    ASSERT_FALSE(RefuseWithoutInterface(P()));
    EXPECT_EQ(SourceSerials(), (std::vector<std::string>{"TAV00002", "TAV00001"}))
        << "source i is line i";
    EXPECT_EQ(FirstLineHandle(P()), InterfaceRecordAt(P(), 1)->handle);

    CommandSelectInterface(P(), 1);
    CommandDisconnect(P());
    EXPECT_EQ(LineEntries(), (std::vector<std::int32_t>{0})) << "line 2 is line 1 now";
    EXPECT_EQ(List(), kUnmarked);
    EXPECT_EQ(gui.Text(kHealthLabel), "Interface : DMX USB PRO · USB TAV00001");
    ASSERT_FALSE(RefuseWithoutInterface(P()));
    EXPECT_EQ(SourceSerials(), (std::vector<std::string>{"TAV00001"}));
    EXPECT_EQ(FirstLineHandle(P()), InterfaceRecordAt(P(), 0)->handle);

    CommandSelectInterface(P(), 0);
    CommandDisconnect(P());
    EXPECT_TRUE(LineEntries().empty());
    EXPECT_TRUE(RefuseWithoutInterface(P()));
}

// A widget pulled out leaves the set with its record and is said, and the set keeps the others'
// order.
TEST_F(ConnectedLinesTest, AWidgetPulledOutLeavesTheSet) {
    ASSERT_EQ(sim.AddDevice("TAV00003", "DMX USB PRO"), 0);
    CommandInterface(P());
    for (int entry : {2, 0, 1}) ConnectEntry(entry);
    sim.RemoveDevice(test::kSerial0);
    CommandDevicesChanged(P());
    ASSERT_EQ(LineEntries(), (std::vector<std::int32_t>{1, 0})) << "TAV00003, then TAV00002";
    EXPECT_EQ(gui.Text(kConnectionReasonLabel), "Interface débranchée")
        << "said though the selection, another line, is still held";
    EXPECT_EQ(InterfaceRecordAt(P(), 1)->serialNumber, "TAV00003");
    EXPECT_EQ(List(), (std::vector<std::string>{"[L2] N°0-DMX USB PRO-TAV00002",
                                                "[L1] N°1-DMX USB PRO-TAV00003"}));
}

TEST_F(ConnectedLinesTest, SixtyFourLinesAtMost) {
    sim.RemoveAll();
    for (int i = 0; i <= static_cast<int>(kMostLines); ++i) {
        const std::string serial = "TAV" + std::to_string(10000 + i);
        ASSERT_EQ(sim.AddDevice(serial.c_str(), "DMX USB PRO"), 0);
    }
    CommandInterface(P());
    for (int entry = 0; entry < static_cast<int>(kMostLines); ++entry) ConnectEntry(entry);
    ASSERT_EQ(ConnectedLines(P()).size(), kMostLines);
    EXPECT_EQ(List()[63], "[L64] N°63-DMX USB PRO-TAV10063");

    ConnectEntry(static_cast<int>(kMostLines));
    EXPECT_EQ(ConnectedLines(P()).size(), kMostLines);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(gui.Text(kConnectionReasonLabel), "64 lignes au plus : déconnectez-en une d'abord");
    ConnectEntry(3);  // already a line: not one too many (the simulator refuses a second open)
    EXPECT_EQ(gui.Text(kConnectionReasonLabel), "Interface occupée par un autre programme");
    EXPECT_EQ(LineOfEntry(P(), 3), 3) << "keeps its place";
}

}  // namespace
}  // namespace tavrel
