#include "drivers/serial/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavrel::serial {

namespace {

constexpr const char* kDefaultSysfsRoot = "/sys/bus/usb-serial/devices";
constexpr const char* kDefaultDevDirectory = "/dev";
constexpr const char* kTtyPrefix = "ttyUSB";
constexpr const char* kDriverName = "ftdi_sio";
// From the usb-serial device (…/1-1:1.0/ttyUSB0) the USB device (…/1-1) is two levels up; a
// few more are allowed for hubs of odd shapes, then the walk gives up.
constexpr int kMostLevelsUp = 6;

std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? std::string(value) : std::string(fallback);
}

// n of "ttyUSBn", or false for any other name.
bool TtyNumber(const char* name, unsigned long& number) {
    const std::size_t prefix = std::strlen(kTtyPrefix);
    if (std::strncmp(name, kTtyPrefix, prefix) != 0) return false;
    const char* digits = name + prefix;
    if (*digits == '\0' || std::strlen(digits) > 9) return false;
    for (const char* c = digits; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    number = std::strtoul(digits, nullptr, 10);
    return true;
}

std::string Parent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The last component of the target of the symlink `path`, or "" when it is none.
std::string LinkBaseName(const std::string& path) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string text(target, static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '/') text.pop_back();
    std::size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A sysfs attribute's text without its trailing newline; "" when the file is absent.
std::string ReadAttribute(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char chunk[256];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0 || text.size() > 4096) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A NUL inside would cut the text anyway; cut it here so the caller sees what it gets.
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Reads one usb-serial entry; false when it is not an ftdi_sio device with a USB ancestor.
bool ReadDevice(const std::string& root, const char* name, ListedDevice& out) {
    char resolved[PATH_MAX];
    const std::string entry = root + "/" + name;
    if (realpath(entry.c_str(), resolved) == nullptr) return false;
    const std::string device = resolved;           // …/1-1:1.0/ttyUSB0
    const std::string interface = Parent(device);  // …/1-1:1.0
    // Strictness: the device is taken when the usb-serial device's own driver link or its USB
    // interface's driver link names ftdi_sio; a device with neither link (not bound) or bound
    // to another usb-serial driver (pl2303, cp210x, …) is left out. The vendor id is not
    // checked: ftdi_sio binds only FTDI chips, some of which carry another vendor's id.
    if (LinkBaseName(device + "/driver") != kDriverName &&
        LinkBaseName(interface + "/driver") != kDriverName)
        return false;
    std::string usb = interface;
    int levels = 0;
    while (!Exists(usb + "/idVendor")) {
        if (usb == "/" || ++levels > kMostLevelsUp) return false;
        usb = Parent(usb);
    }
    out.tty = name;
    out.description = ReadAttribute(usb + "/product");
    out.serialNumber = ReadAttribute(usb + "/serial");
    return true;
}

}  // namespace

std::string SysfsRoot() {
    return FromEnvironment("TAVREL_SERIAL_SYSFS", kDefaultSysfsRoot);
}

std::string DevDirectory() {
    return FromEnvironment("TAVREL_SERIAL_DEV", kDefaultDevDirectory);
}

std::vector<ListedDevice> ListDevices() {
    std::vector<ListedDevice> devices;
    const std::string root = SysfsRoot();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(root.c_str()), closedir);
    if (!dir) return devices;  // no usb-serial device at all: the bus directory is absent
    while (dirent* e = readdir(dir.get())) {
        ListedDevice device;
        if (!TtyNumber(e->d_name, device.number)) continue;
        if (ReadDevice(root, e->d_name, device)) devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(),
              [](const ListedDevice& a, const ListedDevice& b) { return a.number < b.number; });
    return devices;
}

}  // namespace tavrel::serial
