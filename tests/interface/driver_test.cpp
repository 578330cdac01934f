// Binding of the driver library by name and the transfer wrappers, through real dlopen.
#include "interface/driver.h"

#include <gtest/gtest.h>

#include "tests/support/sim.h"

namespace tavrel {
namespace {

using test::Sim;

// DeviceListFd answers through a driver that has the extra exports and gives -1 once unloaded. The
// unload must therefore null the pointers it bound, since one kept past it would point into a
// closed library.
TEST(LoadDriver, AcceptsCompleteLibraryAndFindsReadiness) {
    Driver d{test::kSimPath};
    ASSERT_EQ(LoadDriver(d), 1);
    EXPECT_NE(d.readinessFd, nullptr);
    EXPECT_NE(d.openFailure, nullptr);
    EXPECT_GE(DeviceListFd(d), 0);
    UnloadDriver(d);
    EXPECT_EQ(d.library, nullptr);
    EXPECT_EQ(d.openFailure, nullptr);
    EXPECT_EQ(DeviceListFd(d), -1);
}

TEST(LoadDriver, LibraryWithoutTheExtensionsGivesTheOpensStatusAlone) {
    // The variants have every name but one and none of ours, as a vendor's library.
    Driver d{std::string(TAVREL_BIN_DIR) + "/libtavrel-d2xx-no-Read.so"};
    // The load gives 0 for want of Read, yet the entries it did find stay bound, which is why the
    // open below can still be called before the unload.
    EXPECT_EQ(LoadDriver(d), 0);
    EXPECT_EQ(d.openFailure, nullptr);
    EXPECT_EQ(DeviceListFd(d), -1);
    FT_HANDLE h = nullptr;
    // Filled with wrong values beforehand, so the three checks after the open pass only if a
    // failed open overwrites reason, status and path.
    OpenFailure why{OpenFailureReason::Busy, 0, "stale"};
    EXPECT_EQ(OpenBySerial(d, "X", &h, &why), 0);
    EXPECT_EQ(why.reason, OpenFailureReason::Unknown);
    EXPECT_EQ(why.status, 1u);  // what the variant's open returns
    EXPECT_EQ(why.path, "");
    UnloadDriver(d);
}

TEST(LoadDriver, MissingLibraryGivesZeroAndTheLoadersReason) {
    Driver d{"/nonexistent/libftd2xx.so"};
    EXPECT_EQ(LoadDriver(d), 0);
    EXPECT_EQ(d.entry.ListDevices, nullptr);
    EXPECT_NE(d.loadError.find("/nonexistent/libftd2xx.so"), std::string::npos) << d.loadError;
    EXPECT_NE(d.loadError.find("No such file"), std::string::npos) << d.loadError;
    // The same Driver is loaded again with no unload in between, so a failed load has to leave the
    // object fit for another try.
    d.path = test::kSimPath;
    ASSERT_EQ(LoadDriver(d), 1);
    EXPECT_EQ(d.loadError, "") << "a success leaves no reason behind";
    UnloadDriver(d);
}

class LoadDriverVariant : public ::testing::TestWithParam<const char*> {};

TEST_P(LoadDriverVariant, LibraryLackingOneNameGivesZeroAfterAllLookups) {
    Driver d{std::string(TAVREL_BIN_DIR) + "/libtavrel-d2xx-no-" + GetParam() + ".so"};
    EXPECT_EQ(LoadDriver(d), 0);
    // Every other name was still looked up.
    const DriverEntryPoints& e = d.entry;
    // Each !! turns a pointer into 0 or 1, so the sum counts the names found: eight less the one
    // lacking is 7. A load that gave up at the first missing name would leave later entries null
    // and fall short.
    int found = !!e.ListDevices + !!e.OpenEx + !!e.Close + !!e.Read + !!e.Write + !!e.ResetDevice +
                !!e.Purge + !!e.GetQueueStatus;
    EXPECT_EQ(found, 7);
    EXPECT_EQ(d.loadError, d.path + ": lacks FT_" + GetParam());
    UnloadDriver(d);
}

INSTANTIATE_TEST_SUITE_P(EachEntryPoint, LoadDriverVariant,
                         ::testing::Values("ListDevices", "OpenEx", "Close", "Read", "Write",
                                           "ResetDevice", "Purge", "GetQueueStatus"));

class Wrappers : public ::testing::Test {
  protected:
    Driver d{test::kSimPath};
    FT_HANDLE h = nullptr;
    void SetUp() override {
        Sim().Quiet();
        ASSERT_EQ(LoadDriver(d), 1);
        ASSERT_EQ(OpenBySerial(d, test::kSerial0, &h), 1);
    }
    // Runs even when an ASSERT in SetUp has failed, so the unload must also cope with a library
    // that did not load.
    void TearDown() override { UnloadDriver(d); }
};

// -1 stands for a query that failed and 0 for an empty queue, so a caller must not treat the two
// alike.
TEST_F(Wrappers, QueueLengthOnHandleZeroAndOnEmptyQueue) {
    EXPECT_EQ(QueueLength(d, nullptr), -1);
    EXPECT_EQ(QueueLength(d, h), 0);
    Sim().Inject(test::kSerial0, "abc", 3);
    EXPECT_EQ(QueueLength(d, h), 3);
}

TEST_F(Wrappers, ShortReadWithStatusZeroIsFailure) {
    Sim().Inject(test::kSerial0, "abc", 3);
    char buffer[4] = {};
    EXPECT_EQ(ReadExact(d, h, buffer, 4), 0);
    EXPECT_EQ(QueueLength(d, h), 0);  // the bytes that moved are not given back
    Sim().Inject(test::kSerial0, "wxyz", 4);
    EXPECT_EQ(ReadExact(d, h, buffer, 4), 1);
    EXPECT_EQ(std::string(buffer, 4), "wxyz");
}

// This wrapper hands on the driver's status, where 0 is success, unlike the open, close, read and
// write wrappers, where 1 is.
TEST_F(Wrappers, PurgePassesStatusOn) {
    EXPECT_EQ(PurgeBuffers(d, h), 0);
    EXPECT_NE(PurgeBuffers(d, nullptr), 0);
    Sim().RemoveDevice(test::kSerial0);
    EXPECT_NE(PurgeBuffers(d, h), 0);
}

TEST(PurgeBuffersTest, FailingStatusNeverReadsAsSuccessIn8Bits) {
    Driver d;
    // 256 is 0x100, whose low 8 bits are all zero: cut down to a byte it would read as 0, a
    // success. The 4 below fits in a byte and must come through unchanged.
    d.entry.Purge = [](FT_HANDLE, std::uint32_t) -> FT_STATUS { return 256; };
    EXPECT_NE(PurgeBuffers(d, nullptr), 0);
    d.entry.Purge = [](FT_HANDLE, std::uint32_t) -> FT_STATUS { return 4; };
    EXPECT_EQ(PurgeBuffers(d, nullptr), 4);
}

TEST_F(Wrappers, SecondOpenRefusedAndClosedHandleFails) {
    FT_HANDLE again = nullptr;
    EXPECT_EQ(OpenBySerial(d, test::kSerial0, &again), 0);
    EXPECT_EQ(again, nullptr);  // nothing written on failure
    EXPECT_EQ(CloseInterface(d, h), 1);
    EXPECT_EQ(CloseInterface(d, h), 0);
    EXPECT_EQ(QueueLength(d, h), -1);
    EXPECT_EQ(OpenBySerial(d, test::kSerial0, &again), 1);
}

TEST_F(Wrappers, WriteExactReportsFailedWrite) {
    // The second write from here fails, and only that one: "a" and "c" reach the widget, "b"
    // leaves no byte behind.
    Sim().FailWrite(test::kSerial0, 2);
    EXPECT_EQ(WriteExact(d, h, "a", 1), 1);
    EXPECT_EQ(WriteExact(d, h, "b", 1), 0);
    EXPECT_EQ(WriteExact(d, h, "c", 1), 1);
    EXPECT_EQ(Sim().HostBytesOf(test::kSerial0), "ac");
}

}  // namespace
}  // namespace tavrel
