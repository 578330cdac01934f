"""The few X11 requests the end-to-end test needs that xdotool lacks, through libX11 and ctypes:
the viewable top-level windows with their names and places, pixels of the screen, and the close
request a window manager sends for a window's close box (WM_DELETE_WINDOW)."""
import ctypes
import ctypes.util
import struct
import zlib

_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_IS_VIEWABLE = 2
_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0
_WM_NAME = 39  # a predefined atom
_ANY_PROPERTY_TYPE = 0


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as the pixel layout.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormaps", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def available():
    return ctypes.util.find_library("X11") is not None


class Window:
    """A viewable top-level window: id, name, override-redirect (menus, pop-ups) and place."""

    def __init__(self, wid, name, popup, x, y, width, height):
        self.wid, self.name, self.popup = wid, name, popup
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return f"{self.name!r} 0x{self.wid:x} {self.width}x{self.height}+{self.x}+{self.y}"


class Image:
    """Screen pixels of a rectangle, read as (r, g, b) in the rectangle's own coordinates."""

    def __init__(self, width, height, rows):
        self.width, self.height, self._rows = width, height, rows

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        b, g, r = self._rows[y][4 * x:4 * x + 3]
        return r, g, b

    @staticmethod
    def _offsets(row, rgb, start, end):
        """The x of every pixel of colour rgb in row[4 start : 4 end] (rows are BGRX)."""
        needle = bytes((rgb[2], rgb[1], rgb[0]))
        at = row.find(needle, 4 * start, 4 * end)
        while at >= 0:
            if at % 4 == 0:
                yield at // 4
            at = row.find(needle, at + 1, 4 * end)

    def find(self, rgb):
        """The first pixel of the colour, row by row from the top, or None."""
        for y, row in enumerate(self._rows):
            for x in self._offsets(row, rgb, 0, self.width):
                return x, y
        return None

    def columns_with(self, rgb, left, right, top, bottom):
        """The columns of [left, right) that hold the colour somewhere in rows [top, bottom)."""
        found = set()
        for row in self._rows[max(top, 0):min(bottom, self.height)]:
            found.update(self._offsets(row, rgb, max(left, 0), min(right, self.width)))
        return found

    def crop(self, x, y, width, height):
        """The pixels of a sub-rectangle as bytes, to tell whether an area changed."""
        return b"".join(self._rows[row][4 * x:4 * (x + width)]
                        for row in range(max(y, 0), min(y + height, self.height)))

    def save_png(self, path):
        raw = b"".join(b"\0" + bytes(v for i in range(self.width)
                                     for v in reversed(row[4 * i:4 * i + 3]))
                       for row in self._rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                    chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Display:
    def __init__(self, name):
        self._x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x = self._x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.POINTER(ctypes.c_ulong)] * 2 + \
            [ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(_XWindowAttributes)]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_XEvent)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window may vanish between two requests; Xlib's default handler would end us.
        self._errors = 0

        def on_error(_display, _event):
            self._errors += 1
            return 0

        self._handler = _ERROR_HANDLER(on_error)
        x.XSetErrorHandler(self._handler)
        self._dpy = x.XOpenDisplay(name.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {name}")
        self.root = x.XDefaultRootWindow(self._dpy)

    def close(self):
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None

    def windows(self):
        """The viewable children of the root window (no window manager: the top-levels)."""
        x, root, parent = self._x, ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(self._dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return []
        ids = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        found = []
        for wid in ids:
            attributes = _XWindowAttributes()
            if not x.XGetWindowAttributes(self._dpy, wid, ctypes.byref(attributes)):
                continue
            if attributes.map_state != _IS_VIEWABLE:
                continue
            found.append(Window(wid, self._name(wid), bool(attributes.override_redirect),
                                attributes.x,
                                attributes.y, attributes.width, attributes.height))
        return found

    def _name(self, wid):
        """The window's title: _NET_WM_NAME (UTF-8, what Qt sets), else WM_NAME."""
        x = self._x
        for atom in (x.XInternAtom(self._dpy, b"_NET_WM_NAME", 0), _WM_NAME):
            kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), \
                ctypes.c_ulong()
            data = ctypes.c_void_p()
            ok = x.XGetWindowProperty(self._dpy, wid, atom, 0, 1024, 0, _ANY_PROPERTY_TYPE,
                                      ctypes.byref(kind), ctypes.byref(size),
                                      ctypes.byref(count), ctypes.byref(left),
                                      ctypes.byref(data)) == 0
            text = ctypes.string_at(data, count.value) if ok and data and size.value == 8 else b""
            if data:
                x.XFree(data)
            if text:
                return text.decode("utf-8", "replace")
        return ""

    def grab(self, x, y, width, height):
        """Pixels of a rectangle of the screen (the root window), or None if it cannot be read."""
        image = self._x.XGetImage(self._dpy, self.root, x, y, width, height, _ALL_PLANES,
                                  _ZPIXMAP)
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.red_mask != 0xFF0000 or im.blue_mask != 0xFF:
                raise RuntimeError(f"unexpected screen format: {im.bits_per_pixel} bits")
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            rows = [data[r * im.bytes_per_line:r * im.bytes_per_line + 4 * im.width]
                    for r in range(im.height)]
            return Image(im.width, im.height, rows)
        finally:
            self._x.XDestroyImage(image)

    def request_close(self, wid):
        """What a window manager sends when the close box is clicked."""
        x = self._x
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = wid
        event.xclient.message_type = x.XInternAtom(self._dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(self._dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(self._dpy, wid, 0, _NO_EVENT_MASK, ctypes.byref(event))
        x.XSync(self._dpy, 0)
