// A fake sysfs tree of usb-serial devices whose ttys are pseudo-terminals, for the tests and the
// bench of libtavrel-d2xx-serial. The test (or bench) plays each widget on the pty master.
//
// Layout under a fresh temporary directory BASE, mirroring the kernel's:
//   BASE/bus/ttyUSBn -> BASE/devices/usb1/1-n/1-n:1.0/ttyUSBn     (TAVREL_SERIAL_SYSFS=BASE/bus)
//   BASE/devices/usb1/1-n/{idVendor,idProduct,product,serial}     (the USB device)
//   BASE/devices/usb1/1-n/1-n:1.0/driver -> BASE/drivers/usb/DRIVER   (the interface)
//   BASE/devices/usb1/1-n/1-n:1.0/ttyUSBn/driver -> BASE/drivers/usb-serial/DRIVER
//   BASE/dev/ttyUSBn -> /dev/pts/N                                (TAVREL_SERIAL_DEV=BASE/dev)
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel::test {

inline std::int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// One widget: the master side of a pseudo-terminal.
class PtyWidget {
  public:
    PtyWidget() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("posix_openpt failed");
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
        slave_ = name;
        // The master is non-blocking for the test; its writes wait with poll when needed.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyWidget() { HangUp(); }
    PtyWidget(const PtyWidget&) = delete;
    PtyWidget& operator=(const PtyWidget&) = delete;

    const std::string& SlavePath() const { return slave_; }
    int Master() const { return master_; }
    bool Open() const { return master_ >= 0; }

    // Writes every byte (waiting for room up to `timeoutMs`); false on failure or time-out.
    bool Send(const void* bytes, std::size_t count, int timeoutMs = 2000) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        std::int64_t deadline = MonotonicMs() + timeoutMs;
        while (count > 0) {
            ssize_t n = write(master_, p, count);
            if (n > 0) {
                p += n;
                count -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return false;
            std::int64_t left = deadline - MonotonicMs();
            if (left <= 0) return false;
            pollfd pfd{master_, POLLOUT, 0};
            poll(&pfd, 1, static_cast<int>(left));
        }
        return true;
    }
    bool Send(const std::vector<std::uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    bool Send(const std::string& text) { return Send(text.data(), text.size()); }

    // What the host has written, gathered until `count` bytes came or `timeoutMs` passed.
    std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs = 1000) {
        std::vector<std::uint8_t> out;
        std::int64_t deadline = MonotonicMs() + timeoutMs;
        while (out.size() < count) {
            std::uint8_t chunk[4096];
            ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - out.size()));
            if (n > 0) {
                out.insert(out.end(), chunk, chunk + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            std::int64_t left = deadline - MonotonicMs();
            if (left <= 0 || (n < 0 && errno != EAGAIN)) break;
            pollfd pfd{master_, POLLIN, 0};
            poll(&pfd, 1, static_cast<int>(left));
        }
        return out;
    }

    // The widget's end goes away: the slave is hung up, as a USB unplug hangs up a ttyUSB.
    void HangUp() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string slave_;
};

struct FakeDeviceSpec {
    unsigned number = 0;                       // n of ttyUSBn
    std::string product = "DMX USB PRO";       // "" and hasProduct false: no product file
    std::optional<std::string> serial;         // nullopt: no serial file
    std::string serialDriver = "ftdi_sio";     // "" for no driver link on the usb-serial device
    std::string interfaceDriver = "ftdi_sio";  // "" for no driver link on the interface
    bool hasProduct = true;
};

// The fake tree; sets TAVREL_SERIAL_SYSFS and TAVREL_SERIAL_DEV while it lives.
class FakeSerialTree {
  public:
    FakeSerialTree() {
        char pattern[] = "/tmp/tavrel-serial-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        base_ = pattern;
        chmod(base_.c_str(), 0755);  // a test may look at it as another user
        std::filesystem::create_directories(base_ + "/bus");
        std::filesystem::create_directories(base_ + "/dev");
        std::filesystem::create_directories(base_ + "/devices/usb1");
        Activate();
    }
    ~FakeSerialTree() {
        widgets_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
        unsetenv("TAVREL_SERIAL_SYSFS");
        unsetenv("TAVREL_SERIAL_DEV");
    }
    FakeSerialTree(const FakeSerialTree&) = delete;
    FakeSerialTree& operator=(const FakeSerialTree&) = delete;

    // Points the library at this tree (a new tree does so when it is made).
    void Activate() {
        setenv("TAVREL_SERIAL_SYSFS", (base_ + "/bus").c_str(), 1);
        setenv("TAVREL_SERIAL_DEV", (base_ + "/dev").c_str(), 1);
    }
    const std::string& Base() const { return base_; }
    std::string DevNode(unsigned number) const {
        return base_ + "/dev/ttyUSB" + std::to_string(number);
    }

    // Plugs a device in: a new pseudo-terminal behind ttyUSBn.
    PtyWidget& Plug(const FakeDeviceSpec& desc) {
        namespace fs = std::filesystem;
        const std::string n = std::to_string(desc.number);
        const std::string tty = "ttyUSB" + n;
        const std::string usb = base_ + "/devices/usb1/1-" + n;
        const std::string interface = usb + "/1-" + n + ":1.0";
        const std::string device = interface + "/" + tty;
        fs::create_directories(device);
        Write(usb + "/idVendor", "0403\n");
        Write(usb + "/idProduct", "6001\n");
        Write(usb + "/manufacturer", "ENTTEC\n");
        if (desc.hasProduct) Write(usb + "/product", desc.product + "\n");
        if (desc.serial) Write(usb + "/serial", *desc.serial + "\n");
        if (!desc.interfaceDriver.empty())
            Link(base_ + "/drivers/usb/" + desc.interfaceDriver, interface + "/driver");
        if (!desc.serialDriver.empty())
            Link(base_ + "/drivers/usb-serial/" + desc.serialDriver, device + "/driver");
        Link(device, base_ + "/bus/" + tty);
        auto widget = std::make_unique<PtyWidget>();
        Link(widget->SlavePath(), DevNode(desc.number));
        PtyWidget& ref = *widget;
        widgets_[desc.number] = std::move(widget);
        return ref;
    }
    PtyWidget& Plug(unsigned number, const std::string& serial,
                    const std::string& product = "DMX USB PRO") {
        FakeDeviceSpec desc;
        desc.number = number;
        desc.serial = serial;
        desc.product = product;
        return Plug(desc);
    }

    // Unplugs ttyUSBn: the line hangs up and its sysfs entry and tty node go.
    void Unplug(unsigned number) {
        const std::string n = std::to_string(number);
        if (auto it = widgets_.find(number); it != widgets_.end()) it->second->HangUp();
        std::error_code ignored;
        std::filesystem::remove(base_ + "/bus/ttyUSB" + n, ignored);
        std::filesystem::remove(DevNode(number), ignored);
        std::filesystem::remove_all(base_ + "/devices/usb1/1-" + n, ignored);
        widgets_.erase(number);
    }

    PtyWidget& Widget(unsigned number) { return *widgets_.at(number); }

  private:
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static void Link(const std::string& target, const std::string& link) {
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        if (symlink(target.c_str(), link.c_str()) != 0)
            throw std::runtime_error("symlink " + link + ": " + std::strerror(errno));
    }

    std::string base_;
    std::map<unsigned, std::unique_ptr<PtyWidget>> widgets_;
};

}  // namespace tavrel::test
