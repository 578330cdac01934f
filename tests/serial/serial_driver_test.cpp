// libtavrel-d2xx-serial through dlopen, as the program binds it, against pseudo-terminal widgets
// in a fake sysfs tree.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <thread>

#include "interface/driver.h"
#include "tests/serial/fake_serial_tree.h"

namespace tavrel {
namespace {

using test::FakeDeviceSpec;
using test::FakeSerialTree;
using test::MonotonicMs;
using test::PtyWidget;

// The build supplies this path, and one string serves three uses: dlopen through Driver, the
// source of the copied second instance, and the access check made as nobody.
constexpr const char* kSerialPath = TAVREL_SERIAL_PATH;

// Suites are named serial... so that `ctest -R serial` picks them out.
class serialDriver : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the fake tree is there before
    // the driver and outlasts it. Building a tree also points the library at it, as
    // SettingsAreReadAtEachListing relies on.
    FakeSerialTree tree;
    Driver d{kSerialPath};

    // A fatal failure here makes gtest skip the test body, so no test calls through entry points
    // that were not loaded. TearDown still runs.
    void SetUp() override { ASSERT_EQ(LoadDriver(d), 1); }
    void TearDown() override { UnloadDriver(d); }

    std::uint32_t Count() {
        // The odd start value shows up a listing that reports success without writing the count; a
        // start of 0 would pass for an empty bus.
        std::uint32_t count = 12345;
        EXPECT_EQ(d.entry.ListDevices(&count, nullptr, kListNumberOnly), 0u);
        return count;
    }
    // The text by index, or "<fail>" when the listing refuses the index.
    std::string Text(std::uint32_t index, std::uint32_t flag) {
        char block[kListTextBlock];
        // Filling the block with a non-zero byte lets the memchr below prove that the library
        // wrote the terminator, rather than a zero that happened to be on the stack.
        std::memset(block, 'x', sizeof block);
        // For a listing by index the first argument is the index itself, carried in the pointer,
        // not the address of one. Index 0 therefore goes in as a null pointer and must still be
        // accepted.
        if (d.entry.ListDevices(reinterpret_cast<void*>(std::uintptr_t{index}), block, flag) != 0)
            return "<fail>";
        EXPECT_NE(std::memchr(block, '\0', sizeof block), nullptr);
        return block;
    }
    std::string Serial_(std::uint32_t index) { return Text(index, kListByIndexSerial); }
    std::string Description(std::uint32_t index) { return Text(index, kListByIndexDescription); }

    // A refused open is recorded as a failure but does not end the test. The handle starts as
    // null, so a test that cannot go on without it asserts on the returned value.
    FT_HANDLE Open(const char* serial) {
        FT_HANDLE h = nullptr;
        EXPECT_EQ(OpenBySerial(d, serial, &h), 1) << serial;
        return h;
    }
    // Waits (bounded) until the bytes the widget sent are in the receive queue.
    std::int32_t WaitQueued(FT_HANDLE h, std::int32_t atLeast, int timeoutMs = 2000) {
        std::int64_t deadline = MonotonicMs() + timeoutMs;
        std::int32_t queued = QueueLength(d, h);
        while (queued >= 0 && queued < atLeast && MonotonicMs() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            queued = QueueLength(d, h);
        }
        return queued;
    }
    // Why `nobody` cannot run the probe here, or "" when it can: a build under a private home
    // (root's, mode 700) keeps it from the probe and the library whatever the driver does.
    std::string NobodyCannotRunTheProbe() {
        const std::string paths[] = {TAVREL_SERIAL_OPEN_PROBE, kSerialPath, tree.Base() + "/dev"};
        pid_t child = fork();
        if (child == 0) {
            // The groups go first and the user last, since after setuid the process no longer has
            // the right to change its groups. The child leaves by _exit, which skips the exit
            // handlers and stdio buffers it inherited from the test program.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(20);
            if (access(paths[0].c_str(), X_OK) != 0) _exit(1);
            if (access(paths[1].c_str(), R_OK) != 0) _exit(2);
            // On a directory, read permission allows listing the nodes and execute permission
            // allows reaching them; both are asked for.
            if (access(paths[2].c_str(), R_OK | X_OK) != 0) _exit(3);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal has no exit code; -1 stands in and ends up in the last
        // message below.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 0) return "";
        if (code >= 1 && code <= 3) return "nobody cannot reach " + paths[code - 1];
        return "cannot become nobody (exit " + std::to_string(code) + ")";
    }
    // Why an open of `serial` here is refused; the handle is left alone.
    OpenFailure Refusal(const char* serial) {
        FT_HANDLE h = nullptr;
        OpenFailure why;
        EXPECT_EQ(OpenBySerial(d, serial, &h, &why), 0) << serial;
        EXPECT_EQ(h, nullptr);
        return why;
    }
    // The probe's exit code; `said` gets what it printed (why its open was refused).
    int RunProbe(const std::string& serial, bool asNobody = false, std::string* said = nullptr) {
        int out[2];
        if (pipe(out) != 0) return -2;
        pid_t child = fork();
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            if (asNobody) {
                if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(20);
            }
            execl(TAVREL_SERIAL_OPEN_PROBE, TAVREL_SERIAL_OPEN_PROBE, serial.c_str(),
                  static_cast<char*>(nullptr));
            _exit(21);
        }
        // The parent's copy of the write end must be closed before the loop below, or read would
        // never report end of file, even after the probe has exited.
        close(out[1]);
        std::string text;
        char chunk[256];
        // The output is drained before waitpid. Waiting first could hang both processes if the
        // probe filled the pipe and blocked on its write.
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        close(out[0]);
        if (said != nullptr) *said = text;
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// ---- listing ----

TEST_F(serialDriver, LoadsWithEveryNameAndTheReadinessExtension) {
    // Tests below call both of these pointers directly, outside the `entry` table. That the load
    // itself worked was asserted in SetUp.
    EXPECT_NE(d.readinessFd, nullptr);
    EXPECT_NE(d.openFailure, nullptr);
}

TEST_F(serialDriver, EmptyTreeAndMissingBusListNothing) {
    EXPECT_EQ(Count(), 0u);
    // The variable changes after the library is loaded, and the next listing must follow it. Count
    // also expects status 0, so a missing bus is an empty listing and not an error.
    setenv("TAVREL_SERIAL_SYSFS", (tree.Base() + "/no-such-dir").c_str(), 1);
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Serial_(0), "<fail>");
}

TEST_F(serialDriver, ListsByTtyNumberWithProductAndSerial) {
    // The plug order 10, 2, 1 differs from the expected order, and so does sorting by name, which
    // would give 1, 10, 2. Only a numeric sort passes.
    tree.Plug(10, "SER10", "DMX USB PRO ten");
    tree.Plug(2, "SER2", "DMX USB PRO two");
    tree.Plug(1, "SER1", "DMX USB PRO one");
    ASSERT_EQ(Count(), 3u);
    EXPECT_EQ(Serial_(0), "SER1");
    EXPECT_EQ(Serial_(1), "SER2");
    EXPECT_EQ(Serial_(2), "SER10");  // ttyUSB2 before ttyUSB10
    EXPECT_EQ(Description(0), "DMX USB PRO one");
    EXPECT_EQ(Description(1), "DMX USB PRO two");
    EXPECT_EQ(Description(2), "DMX USB PRO ten");  // trailing newline stripped
    EXPECT_EQ(Serial_(3), "<fail>");
    EXPECT_EQ(Description(3), "<fail>");
    // The largest index would turn into -1 if it were taken as signed, and could then slip past a
    // check against the count.
    EXPECT_EQ(Serial_(0xffffffffu), "<fail>");
}

TEST_F(serialDriver, LongProductIsCutAt63Characters) {
    // 63 characters and the terminator make 64 bytes. The text is cut, and the device stays in the
    // listing.
    tree.Plug(0, "LONG", std::string(100, 'P'));
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Description(0), std::string(63, 'P'));
}

TEST_F(serialDriver, DeviceWithoutSerialIsListedEmptyAndCannotBeOpened) {
    FakeDeviceSpec desc;
    desc.number = 0;
    desc.serial = std::nullopt;
    tree.Plug(desc);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Serial_(0), "");
    EXPECT_EQ(Description(0), "DMX USB PRO");
    FT_HANDLE h = nullptr;
    // The listing shows an empty serial for this device, but asking for "" must not match it;
    // otherwise an empty setting would open whichever widget lacks a serial.
    EXPECT_EQ(OpenBySerial(d, "", &h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(serialDriver, DeviceWithoutProductIsListedWithEmptyDescription) {
    FakeDeviceSpec desc;
    desc.number = 0;
    desc.serial = "NOPROD";
    desc.hasProduct = false;
    tree.Plug(desc);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Description(0), "");
    EXPECT_EQ(Serial_(0), "NOPROD");
}

TEST_F(serialDriver, OnlyFtdiSioDevicesAreListed) {
    // The four devices vary the two driver names separately. Either one naming ftdi_sio is enough
    // to be listed; another name, or none at both places, keeps the device out.
    FakeDeviceSpec other;  // another usb-serial driver
    other.number = 0;
    other.serial = "PL";
    other.serialDriver = other.interfaceDriver = "pl2303";
    tree.Plug(other);
    FakeDeviceSpec unbound;  // no driver link at all
    unbound.number = 1;
    unbound.serial = "UNBOUND";
    unbound.serialDriver = unbound.interfaceDriver = "";
    tree.Plug(unbound);
    FakeDeviceSpec interfaceOnly;  // only the USB interface names ftdi_sio
    interfaceOnly.number = 2;
    interfaceOnly.serial = "IFACE";
    interfaceOnly.serialDriver = "";
    tree.Plug(interfaceOnly);
    FakeDeviceSpec serialOnly;  // only the usb-serial device names ftdi_sio
    serialOnly.number = 3;
    serialOnly.serial = "SERIAL";
    serialOnly.interfaceDriver = "";
    tree.Plug(serialOnly);
    ASSERT_EQ(Count(), 2u);
    // The index is the place in the filtered listing, not the tty number: ttyUSB2 is at index 0
    // and ttyUSB3 at index 1.
    EXPECT_EQ(Serial_(0), "IFACE");
    EXPECT_EQ(Serial_(1), "SERIAL");
    FT_HANDLE h = nullptr;
    // The filter holds for opening too: knowing the serial of a device that is not listed does not
    // help.
    EXPECT_EQ(OpenBySerial(d, "PL", &h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(serialDriver, SettingsAreReadAtEachListing) {
    tree.Plug(0, "FIRST");
    EXPECT_EQ(Count(), 1u);
    {
        FakeSerialTree other;  // points the library at itself
        other.Plug(0, "A");
        other.Plug(1, "B");
        EXPECT_EQ(Count(), 2u);
        EXPECT_EQ(Serial_(1), "B");
    }
    // The inner tree is gone by now and the library has to be pointed back at the outer one, whose
    // single device must show up without a reload.
    tree.Activate();
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(Serial_(0), "FIRST");
}

// ---- open and exclusivity ----

TEST_F(serialDriver, OpenUnknownSerialFailsAndWritesNothing) {
    tree.Plug(0, "SER0");
    FT_HANDLE h = nullptr;
    EXPECT_EQ(OpenBySerial(d, "NOPE", &h), 0);
    EXPECT_EQ(OpenBySerial(d, "SER", &h), 0);  // no prefix match
    EXPECT_EQ(h, nullptr);
    // The serial is a plugged one, so the flag alone causes this refusal.
    EXPECT_NE(d.entry.OpenEx(const_cast<char*>("SER0"), 2u, &h), 0u);  // only by serial
    EXPECT_NE(d.entry.OpenEx(nullptr, kOpenBySerialNumber, &h), 0u);
    EXPECT_EQ(h, nullptr);
}

TEST_F(serialDriver, OpenFailsWhenTheNodeIsMissing) {
    tree.Plug(0, "SER0");
    // Only the node goes; the sysfs entry stays, so the serial is still found and it is the open
    // of the node that fails.
    std::filesystem::remove(tree.DevNode(0));
    const OpenFailure why = Refusal("SER0");
    EXPECT_EQ(why.reason, OpenFailureReason::Gone);
    EXPECT_NE(why.status, 0u);
}

TEST_F(serialDriver, RefusedOpenSaysWhyAndASuccessForgetsIt) {
    tree.Plug(0, "SER0");
    EXPECT_EQ(Refusal("GONE").reason, OpenFailureReason::Gone) << "listed no more";
    FT_HANDLE h = Open("SER0");
    // The buffer starts non-empty, so the empty string checked below must have been written by the
    // call. The refusal of "GONE" just before would still be reported if a successful open did not
    // clear it.
    char path[64] = "x";
    EXPECT_EQ(d.openFailure(path, sizeof path), TAVREL_OPEN_NO_REASON);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(Refusal("SER0").reason, OpenFailureReason::Busy) << "held by this process";
    EXPECT_EQ(CloseInterface(d, h), 1);
    // Listed, but its node is no tty (any more).
    tree.Plug(1, "SER1");
    std::filesystem::remove(tree.DevNode(1));
    ASSERT_EQ(mkdir(tree.DevNode(1).c_str(), 0755), 0);  // not a tty: nothing to open there
    EXPECT_EQ(Refusal("SER1").reason, OpenFailureReason::Gone);
}

TEST_F(serialDriver, SecondOpenInThisProcessIsRefused) {
    tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    ASSERT_NE(h, nullptr);
    FT_HANDLE again = nullptr;
    EXPECT_EQ(OpenBySerial(d, "SER0", &again), 0);
    EXPECT_EQ(again, nullptr);
    // The lock is on the tty, not on this library's bookkeeping: a second library instance
    // (a different file name makes dlopen load a second copy) is refused by flock/TIOCEXCL.
    const std::string copy = tree.Base() + "/copy-of-serial.so";
    std::filesystem::copy_file(kSerialPath, copy);
    Driver second{copy};
    ASSERT_EQ(LoadDriver(second), 1);
    // Equal handles would mean that dlopen returned the first instance again, and the refusal
    // below would then prove only that instance's own bookkeeping.
    ASSERT_NE(second.library, d.library);
    OpenFailure why;
    EXPECT_EQ(OpenBySerial(second, "SER0", &again, &why), 0);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(why.reason, OpenFailureReason::Busy);
    UnloadDriver(second);
    EXPECT_EQ(CloseInterface(d, h), 1);
    h = Open("SER0");  // free again once closed
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(CloseInterface(d, h), 1);
}

TEST_F(serialDriver, OpenFromAnotherProcessIsRefusedWhileHeld) {
    tree.Plug(0, "SER0");
    // Probing the free device first shows that the probe can open it, so the refusal below comes
    // from the handle held here. The same check after the close shows that the hold is released.
    EXPECT_EQ(RunProbe("SER0"), 0);  // free: the other process opens and closes it
    FT_HANDLE h = Open("SER0");
    ASSERT_NE(h, nullptr);
    std::string said;
    EXPECT_EQ(RunProbe("SER0", false, &said), 11);
    // The probe prints the reason as a number, a space and the path. A busy device has no path,
    // hence the space right before the newline; a denied one prints 1 and its node, as in
    // OpenWithoutPermissionFails.
    EXPECT_EQ(said, "2 \n") << "busy";
    EXPECT_EQ(CloseInterface(d, h), 1);
    EXPECT_EQ(RunProbe("SER0"), 0);
}

TEST_F(serialDriver, OpenWithoutPermissionFails) {
    PtyWidget& w = tree.Plug(0, "SER0");
    // A tty of mode 000, as a widget's is to a user outside its group; the reason names the
    // node the library opened, not the pty behind it.
    ASSERT_EQ(chmod(w.SlavePath().c_str(), 0), 0);
    if (geteuid() == 0) {
        // root opens anything: the probe runs as nobody, who may list but not open the pty.
        if (std::string reason = NobodyCannotRunTheProbe(); !reason.empty()) {
            // GTEST_SKIP returns from the test, so the mode has to be restored before it.
            chmod(w.SlavePath().c_str(), 0620);
            GTEST_SKIP() << reason << ": the build folder must be open to other users";
        }
        std::string said;
        EXPECT_EQ(RunProbe("SER0", /*asNobody=*/true, &said), 11);
        EXPECT_EQ(said, "1 " + tree.DevNode(0) + "\n");
    } else {
        const OpenFailure why = Refusal("SER0");
        EXPECT_EQ(why.reason, OpenFailureReason::AccessDenied);
        EXPECT_EQ(why.path, tree.DevNode(0));
    }
    chmod(w.SlavePath().c_str(), 0620);
    // With the mode restored the same device opens, so the mode alone was behind the refusal.
    FT_HANDLE h = Open("SER0");
    EXPECT_EQ(CloseInterface(d, h), 1);
}

TEST_F(serialDriver, TwoWidgetsOpenSideBySide) {
    PtyWidget& a = tree.Plug(0, "A");
    PtyWidget& b = tree.Plug(1, "B");
    FT_HANDLE ha = Open("A");
    FT_HANDLE hb = Open("B");
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    EXPECT_NE(ha, hb);
    // The two lengths differ so that mixed-up handles would show: 2 bytes wait on A and 3 on B.
    ASSERT_TRUE(a.Send("aa"));
    ASSERT_TRUE(b.Send("bbb"));
    EXPECT_EQ(WaitQueued(ha, 2), 2);
    EXPECT_EQ(WaitQueued(hb, 3), 3);
    EXPECT_EQ(CloseInterface(d, ha), 1);
    EXPECT_EQ(CloseInterface(d, hb), 1);
}

// ---- transfers ----

TEST_F(serialDriver, QueueLengthCountsWaitingBytes) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    EXPECT_EQ(QueueLength(d, h), 0);
    ASSERT_TRUE(w.Send("abc"));
    EXPECT_EQ(WaitQueued(h, 3), 3);
    char buffer[3];
    // Counting must not consume: all three bytes are still there to read after the polling above.
    EXPECT_EQ(ReadExact(d, h, buffer, 3), 1);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(QueueLength(d, h), 0);
    CloseInterface(d, h);
}

TEST_F(serialDriver, LineIsRawEightBit) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    // Every byte value is sent because a terminal left in its usual mode acts on some of them:
    // 0x03 interrupts, 0x04 ends input, 0x11 and 0x13 control the flow, and 0x0D and 0x0A are
    // translated.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(w.Send(all));
    std::vector<std::uint8_t> got(256);
    ASSERT_EQ(ReadExact(d, h, got.data(), 256), 1);
    EXPECT_EQ(got, all);
    // Nothing echoed back, no CR/LF translation on the way out.
    EXPECT_TRUE(w.Receive(1, 50).empty());
    ASSERT_EQ(WriteExact(d, h, all.data(), 256), 1);
    EXPECT_EQ(w.Receive(256), all);
    CloseInterface(d, h);
}

TEST_F(serialDriver, ReadWaitsForPartialArrival) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    ASSERT_TRUE(w.Send("12"));
    std::thread late([&w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        w.Send("345");
    });
    char buffer[5] = {};
    std::uint32_t moved = 0;
    std::int64_t start = MonotonicMs();
    EXPECT_EQ(d.entry.Read(h, buffer, 5, &moved), 0u);
    std::int64_t took = MonotonicMs() - start;
    // The thread has to be joined before its object goes out of scope; destroying a joinable
    // std::thread ends the program.
    late.join();
    EXPECT_EQ(moved, 5u);
    EXPECT_EQ(std::string(buffer, 5), "12345");
    // The rest arrives after about 100 ms. The lower bound leaves some slack below that and proves
    // that the read waited; the upper one lies under the 500 ms time-out, so a read that returns
    // only when its time is up fails.
    EXPECT_GE(took, 80);
    EXPECT_LT(took, 450);
    CloseInterface(d, h);
}

TEST_F(serialDriver, ReadTimesOutAndReportsTheCountMoved) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    ASSERT_TRUE(w.Send("abc"));
    ASSERT_EQ(WaitQueued(h, 3), 3);
    char buffer[8] = {};
    std::uint32_t moved = 0;
    std::int64_t start = MonotonicMs();
    EXPECT_EQ(d.entry.Read(h, buffer, 8, &moved), 0u);  // status 0, like the vendor's driver
    std::int64_t took = MonotonicMs() - start;
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_GE(took, 400);  // the 500 ms read time-out
    EXPECT_LT(took, 1500);
    // Through the wrapper, a short read is a failure.
    ASSERT_TRUE(w.Send("xy"));
    EXPECT_EQ(ReadExact(d, h, buffer, 3), 0);
    // The short read took the two bytes out of the queue. They are not put back for a later call.
    EXPECT_EQ(QueueLength(d, h), 0);
    // A read of nothing moves nothing and does not wait.
    start = MonotonicMs();
    EXPECT_EQ(d.entry.Read(h, buffer, 0, &moved), 0u);
    // `moved` still held 3 from the first read, so a 0 here was written by the call.
    EXPECT_EQ(moved, 0u);
    EXPECT_LT(MonotonicMs() - start, 100);
    CloseInterface(d, h);
}

TEST_F(serialDriver, WriteReachesTheWidget) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    EXPECT_EQ(WriteExact(d, h, "hello", 5), 1);
    std::vector<std::uint8_t> got = w.Receive(5);
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    CloseInterface(d, h);
}

TEST_F(serialDriver, WriteToAStuckWidgetIsBoundedAndReportsTheCount) {
    tree.Plug(0, "SER0");  // the widget never reads
    FT_HANDLE h = Open("SER0");
    // 4 MiB is far more than a pseudo-terminal buffers, so the write has to stall part of the way.
    std::vector<std::uint8_t> big(4 << 20, 0x55);
    std::uint32_t moved = 0;
    std::int64_t start = MonotonicMs();
    // As with Read, running out of time gives status 0, and only the count tells that the write
    // was cut short. A caller that looks at the status alone would take it for complete.
    EXPECT_EQ(d.entry.Write(h, big.data(), static_cast<std::uint32_t>(big.size()), &moved), 0u);
    std::int64_t took = MonotonicMs() - start;
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, big.size());
    EXPECT_LT(took, 1500);
    CloseInterface(d, h);
}

TEST_F(serialDriver, PurgeEmptiesTheReceiveQueue) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    // PurgeBuffers returns 0 for success, unlike the wrappers that return 1. Purging an empty
    // queue succeeds as well.
    EXPECT_EQ(PurgeBuffers(d, h), 0);
    ASSERT_TRUE(w.Send("old bytes"));
    // All nine bytes must have arrived before the purge; a late one would land after it and be
    // counted as left over.
    ASSERT_EQ(WaitQueued(h, 9), 9);
    EXPECT_EQ(PurgeBuffers(d, h), 0);
    EXPECT_EQ(QueueLength(d, h), 0);
    EXPECT_EQ(d.entry.Purge(h, 1u), 0u);  // receive only
    EXPECT_EQ(d.entry.Purge(h, 2u), 0u);  // transmit only
    ASSERT_TRUE(w.Send("new"));
    char buffer[3];
    EXPECT_EQ(ReadExact(d, h, buffer, 3), 1);
    EXPECT_EQ(std::string(buffer, 3), "new");
    CloseInterface(d, h);
}

TEST_F(serialDriver, ReadinessDescriptorIsReadableWhileBytesWait) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    int fd = ReadinessFd(d, h);
    ASSERT_GE(fd, 0);
    pollfd pfd{fd, POLLIN, 0};
    // A zero time-out asks for the state at this moment: nothing is waiting, so the descriptor is
    // not ready.
    EXPECT_EQ(poll(&pfd, 1, 0), 0);
    ASSERT_TRUE(w.Send("z"));
    pfd.revents = 0;
    EXPECT_EQ(poll(&pfd, 1, 2000), 1);
    EXPECT_TRUE(pfd.revents & POLLIN);
    char c;
    EXPECT_EQ(ReadExact(d, h, &c, 1), 1);
    pfd.revents = 0;
    // Reading the only byte makes the descriptor quiet again, so a loop that polls it does not
    // spin on an empty queue.
    EXPECT_EQ(poll(&pfd, 1, 0), 0);
    EXPECT_EQ(d.entry.ResetDevice(h), 0u);
    CloseInterface(d, h);
    // The system may give a closed descriptor's number to another file, so a closed handle must
    // yield -1 rather than the old number.
    EXPECT_EQ(ReadinessFd(d, h), -1);
}

// ---- handles ----

TEST_F(serialDriver, HandleZeroClosedAndBogusHandlesFailEverywhere) {
    tree.Plug(0, "SER0");
    FT_HANDLE closed = Open("SER0");
    ASSERT_EQ(CloseInterface(d, closed), 1);
    // The address of a local is a non-null value that OpenEx did not hand out. The library has to
    // recognise its own handles and not take any non-null pointer for one.
    int local = 0;
    FT_HANDLE bogus = &local;
    for (FT_HANDLE h : {static_cast<FT_HANDLE>(nullptr), closed, bogus}) {
        SCOPED_TRACE(h == nullptr ? "handle 0" : h == closed ? "closed" : "bogus");
        char buffer[4] = {};
        // Starting from 7 shows that a failed transfer sets the count to 0, so a caller that
        // ignores the status does not use bytes that were not moved.
        std::uint32_t n = 7;
        EXPECT_EQ(QueueLength(d, h), -1);
        EXPECT_NE(PurgeBuffers(d, h), 0);
        EXPECT_EQ(CloseInterface(d, h), 0);
        EXPECT_NE(d.entry.Read(h, buffer, 4, &n), 0u);
        EXPECT_EQ(n, 0u);
        n = 7;
        EXPECT_NE(d.entry.Write(h, buffer, 4, &n), 0u);
        EXPECT_EQ(n, 0u);
        EXPECT_NE(d.entry.GetQueueStatus(h, &n), 0u);
        EXPECT_NE(d.entry.ResetDevice(h), 0u);
        EXPECT_EQ(d.readinessFd(h), -1);
    }
    // A handle opened after the close is a new one; the closed one stays dead.
    FT_HANDLE fresh = Open("SER0");
    EXPECT_NE(fresh, closed);
    EXPECT_EQ(QueueLength(d, closed), -1);
    EXPECT_EQ(QueueLength(d, fresh), 0);
    EXPECT_EQ(CloseInterface(d, fresh), 1);
}

// ---- unplug ----

TEST_F(serialDriver, HangUpFailsProbeQueueAndReadsWithoutHanging) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    // A purge that works first ties the failures below to the hang-up.
    ASSERT_EQ(PurgeBuffers(d, h), 0);
    w.HangUp();  // the pty master closes: the slave is hung up, as ftdi_sio does on unplug
    std::int64_t start = MonotonicMs();
    EXPECT_NE(PurgeBuffers(d, h), 0);
    EXPECT_EQ(QueueLength(d, h), -1);
    char buffer[6];
    EXPECT_EQ(ReadExact(d, h, buffer, 6), 0);
    std::uint32_t moved = 9;
    EXPECT_NE(d.entry.Read(h, buffer, 6, &moved), 0u);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(WriteExact(d, h, "x", 1), 0);
    EXPECT_NE(d.entry.ResetDevice(h), 0u);
    EXPECT_EQ(ReadinessFd(d, h), -1);
    EXPECT_LT(MonotonicMs() - start, 300);  // nothing waited for the read time-out
    EXPECT_EQ(CloseInterface(d, h), 1);     // a gone device still closes
    // The first close used the handle up, so a second one is refused, as for any closed handle.
    EXPECT_EQ(CloseInterface(d, h), 0);
}

TEST_F(serialDriver, HangUpDuringAWaitingReadEndsIt) {
    PtyWidget& w = tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    ASSERT_TRUE(w.Send("ab"));
    std::thread unplug([&w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        w.HangUp();
    });
    char buffer[10];
    std::uint32_t moved = 0;
    std::int64_t start = MonotonicMs();
    // A hang-up gives an error status, which sets it apart from a time-out, where Read returns 0
    // with a short count.
    EXPECT_NE(d.entry.Read(h, buffer, 10, &moved), 0u);
    std::int64_t took = MonotonicMs() - start;
    unplug.join();
    // The two bytes sent before the hang-up may or may not reach the reader, so the test fixes
    // only the upper limit.
    EXPECT_LE(moved, 2u);
    // The unplug comes after about 50 ms. Staying below 400 shows that the hang-up ended the read
    // and not its 500 ms time-out.
    EXPECT_LT(took, 400);
    EXPECT_EQ(QueueLength(d, h), -1);
    CloseInterface(d, h);
}

TEST_F(serialDriver, ProbeFailsWhenTheTtyNodeGoes) {
    tree.Plug(0, "SER0");
    FT_HANDLE h = Open("SER0");
    ASSERT_EQ(PurgeBuffers(d, h), 0);
    // The widget's side of the pseudo-terminal is still open here, so there is no hang-up to
    // notice; the missing node alone must make the probe fail.
    std::filesystem::remove(tree.DevNode(0));
    EXPECT_NE(PurgeBuffers(d, h), 0);
    EXPECT_EQ(QueueLength(d, h), -1);  // gone stays gone
    EXPECT_EQ(CloseInterface(d, h), 1);
}

TEST_F(serialDriver, UnplugThenReplugListsAndOpensAgain) {
    tree.Plug(0, "OTHER");
    tree.Plug(1, "SER1");
    FT_HANDLE h = Open("SER1");
    ASSERT_NE(h, nullptr);
    tree.Unplug(1);
    EXPECT_EQ(Count(), 1u);
    EXPECT_NE(PurgeBuffers(d, h), 0);
    // The old handle is still open at this point, yet the reason is Gone and not Busy, because the
    // serial is no longer listed.
    EXPECT_EQ(Refusal("SER1").reason, OpenFailureReason::Gone);
    FT_HANDLE again = nullptr;
    EXPECT_EQ(CloseInterface(d, h), 1);
    // Back, on another tty number as often happens while the old one is still held.
    PtyWidget& w = tree.Plug(2, "SER1");
    ASSERT_EQ(Count(), 2u);
    // OTHER on ttyUSB0 keeps index 0, so the returned widget is at index 1 although its tty number
    // is now 2.
    EXPECT_EQ(Serial_(1), "SER1");
    again = Open("SER1");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PurgeBuffers(d, again), 0);
    ASSERT_TRUE(w.Send("ok"));
    char buffer[2];
    EXPECT_EQ(ReadExact(d, again, buffer, 2), 1);
    EXPECT_EQ(CloseInterface(d, again), 1);
}

}  // namespace
}  // namespace tavrel
