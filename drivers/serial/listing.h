// The FTDI serial devices that the kernel's ftdi_sio driver offers, as found in sysfs.
#pragma once

#include <string>
#include <vector>

namespace tavrel::serial {

// Where the library looks; both are read again at every listing and open, so that tests can
// point them at a fake tree of pseudo-terminals.
//   TAVREL_SERIAL_SYSFS: the directory of the usb-serial devices
//                        (default /sys/bus/usb-serial/devices).
//   TAVREL_SERIAL_DEV:   the directory that holds the tty nodes (default /dev).
std::string SysfsRoot();
std::string DevDirectory();

struct ListedDevice {
    unsigned long number = 0;  // n of ttyUSBn: the listing order
    std::string tty;           // "ttyUSBn"
    std::string description;   // the USB product string, "" when the device has none
    std::string serialNumber;  // the USB serial string, "" when the device has none
};

// The ttyUSBn entries of the usb-serial bus whose driver is ftdi_sio, by increasing n.
std::vector<ListedDevice> ListDevices();

}  // namespace tavrel::serial
