#!/usr/bin/env python3
"""Writes the seed inputs of file_fuzz into corpus/file_fuzz/ (run from anywhere).

file_fuzz input: flags (bit 0 repair checksums, bit 1 set the record count, bits 4-7 piece size
minus one for the show reader), then the file's bytes.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def text(s):
    s = s.encode()
    return bytes([len(s)]) + s


def recording(chunks, mode=1, major=1, count=None):
    count = sum(n for _, n in chunks) if count is None else count
    body = struct.pack("<BBHQq", mode, 0, 7, count, 1_700_000_000_000)
    body += text("DMX USB PRO") + text("EN055555") + text("0.1.0")
    length = 16 + len(body) + 4
    head = b"\x89TAVREL\n" + struct.pack("<HHI", major, 0, length) + body
    out = head + struct.pack("<I", zlib.crc32(head))
    for payload, n in chunks:
        frame = struct.pack("<II", len(payload), n)
        out += frame + struct.pack("<I", zlib.crc32(payload, zlib.crc32(frame))) + payload
    return out


def show(frames):
    lines = ["OLA Show"]
    for i, (universe, levels) in enumerate(frames):
        if i:
            lines.append(str(25 * i))
        lines.append(f"{universe} " + ",".join(map(str, levels)))
    return ("\n".join(lines) + "\n").encode()


SEEDS = {
    "recording_two_chunks": bytes([0x30]) + recording([(b"payload one", 4096), (bytes(range(256)), 9)]),
    "recording_empty": bytes([0]) + recording([]),
    "recording_repair": bytes([3]) + recording([(b"abc", 2), (b"defg", 1)], count=1),
    "recording_newer": bytes([1]) + recording([(b"x", 1)], major=2),
    "show_two_universes": bytes([0x20]) + show([(1, range(0, 512)), (2, [1, 2, 3]), (1, [255] * 512)]),
    "show_crlf_partial": bytes([0x70]) + b"OLA Show\r\n1 2,0,,7,\r\n463\r\n1 208\r\n1006\r\n",
    "show_bad_level": bytes([0x00]) + b"OLA Show\n1 0,256\n",
}

if __name__ == "__main__":
    folder = os.path.join(HERE, "file_fuzz")
    os.makedirs(folder, exist_ok=True)
    for name, seed in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(seed)
