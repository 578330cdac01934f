// A second process for the exclusivity and permission tests: loads libtavrel-d2xx-serial like
// the program does and tries to open one serial number (the fake tree comes through the
// environment). Exit code: 0 opened (and closed), 10 not listed, 11 open refused, 12 no library.
// A refused open prints why on standard output: the reason's number, a space, the path.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "interface/driver.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    tavrel::Driver d{TAVREL_SERIAL_PATH};
    if (tavrel::LoadDriver(d) != 1) return 12;
    std::uint32_t count = 0;
    bool listed = false;
    if (d.entry.ListDevices(&count, nullptr, kListNumberOnly) == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            char block[kListTextBlock] = {};
            if (d.entry.ListDevices(reinterpret_cast<void*>(std::uintptr_t{i}), block,
                                    kListByIndexSerial) == 0 &&
                std::strcmp(block, argv[1]) == 0)
                listed = true;
        }
    }
    if (!listed) return 10;
    FT_HANDLE h = nullptr;
    tavrel::OpenFailure why;
    if (tavrel::OpenBySerial(d, argv[1], &h, &why) != 1) {
        std::printf("%d %s\n", static_cast<int>(why.reason), why.path.c_str());
        return h == nullptr ? 11 : 13;
    }
    tavrel::CloseInterface(d, h);
    return 0;
}
