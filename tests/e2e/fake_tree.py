"""A fake sysfs tree of usb-serial widgets whose ttys are pseudo-terminals, for the serial
library (TAVREL_SERIAL_SYSFS, TAVREL_SERIAL_DEV), laid out as tests/serial/fake_serial_tree.h
lays it out."""
import os
import shutil


class FakeTree:
    def __init__(self, base):
        self.base = base
        self.ptys = {}
        for folder in ("bus", "dev", "devices/usb1", "drivers/usb/ftdi_sio",
                       "drivers/usb-serial/ftdi_sio"):
            os.makedirs(os.path.join(base, folder), exist_ok=True)

    def environment(self):
        return {"TAVREL_SERIAL_SYSFS": os.path.join(self.base, "bus"),
                "TAVREL_SERIAL_DEV": os.path.join(self.base, "dev")}

    def plug(self, number, serial, product="DMX USB PRO"):
        usb = f"{self.base}/devices/usb1/1-{number}"
        interface = f"{usb}/1-{number}:1.0"
        device = f"{interface}/ttyUSB{number}"
        os.makedirs(device)
        for name, value in (("idVendor", "0403"), ("idProduct", "6001"), ("product", product),
                            ("serial", serial)):
            with open(f"{usb}/{name}", "w") as f:
                f.write(value + "\n")
        os.symlink(f"{self.base}/drivers/usb/ftdi_sio", f"{interface}/driver")
        os.symlink(f"{self.base}/drivers/usb-serial/ftdi_sio", f"{device}/driver")
        os.symlink(device, f"{self.base}/bus/ttyUSB{number}")
        master, slave = os.openpty()
        self.ptys[number] = (master, slave)
        os.symlink(os.ttyname(slave), f"{self.base}/dev/ttyUSB{number}")

    def unplug(self, number):
        os.remove(f"{self.base}/bus/ttyUSB{number}")
        os.remove(f"{self.base}/dev/ttyUSB{number}")
        shutil.rmtree(f"{self.base}/devices/usb1/1-{number}")
        for fd in self.ptys.pop(number):
            os.close(fd)

    def close(self):
        for number in list(self.ptys):
            self.unplug(number)
