#!/usr/bin/env python3
"""Writes the seed inputs of journal_fuzz into corpus/journal_fuzz/ (run from anywhere, after
the default build): real journals of S and E captures, taken while they ran and once closed,
and journals left unclosed (of one line and of several), as app_tests' journal tests make them (TAVREL_JOURNAL_SEEDS), then
each cut, damaged or added to as a crash, a disk or a later format would (their events blocks
too).

journal_fuzz input: flags (bit 0 repair checksums), then the file's bytes.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
TESTS = os.path.join(ROOT, "build", "default", "bin", "app_tests")
FILTER = ("JournalCaptureTest.SAndE*:RecoveryTest.AnInterrupted*:RecoveryTest.TheBoxCounts*:"
          "JournalLinesCommandsTest.*")


def real_journals():
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, TAVREL_JOURNAL_SEEDS=folder, QT_QPA_PLATFORM="offscreen")
        subprocess.run([TESTS, "--gtest_filter=" + FILTER], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return {name: open(os.path.join(folder, name), "rb").read()
                for name in sorted(os.listdir(folder))}


def blocks(journal):
    """(offset, payload size) of each block after the header, holes skipped."""
    at = struct.unpack_from("<I", journal, 12)[0]
    found = []
    while at + 24 <= len(journal):
        if journal[at] == 0:
            at += 1
            continue
        size = struct.unpack_from("<I", journal, at + 4)[0]
        found.append((at, size))
        at += 24 + size
    return found


def block(kind, index, records, payload):
    frame = struct.pack("<B3xIQI", kind, len(payload), index, records)
    return frame + struct.pack("<I", zlib.crc32(payload, zlib.crc32(frame))) + payload


def flip(data, at, bit):
    return data[:at] + bytes([data[at] ^ bit]) + data[at + 1:]


def variants(name, j):
    yield name, 0, j
    found = blocks(j)
    header = struct.unpack_from("<I", j, 12)[0]
    if found and j[found[-1][0]] == ord("E"):
        yield name + "_unclosed", 0, j[:found[-1][0]]
    yield name + "_header_length", 0, flip(j, 13, 0x10)
    yield name + "_header_text", 1, flip(j, header - 8, 0x20)
    yield name + "_tail_cut", 0, j[:-10]
    if len(found) > 1:
        at, size = found[len(found) // 2]
        yield name + "_block_damaged", 0, flip(j, at + 24 + size // 2, 0x10)
        yield name + "_block_longer", 1, j[:at + 4] + struct.pack(
            "<I", size + 5) + j[at + 8:]
    events = [(at, size) for at, size in found if j[at] == ord("V")]
    if events:
        at, size = events[len(events) // 2]
        yield name + "_events_damaged", 0, flip(j, at + 24 + size // 2, 0x10)
        yield name + "_events_renumbered", 1, j[:at + 8] + struct.pack("<Q", 0) + j[at + 16:]
    # Blocks of the lines after the first: one damaged, one moved to another line (its
    # checksum repaired), one carrying a kind of a later format.
    lines = [(at, size) for at, size in found if j[at] == ord("L")]
    if lines:
        at, size = lines[len(lines) // 2]
        yield name + "_line_damaged", 0, flip(j, at + 24 + 4 + (size - 4) // 2, 0x10)
        yield name + "_line_renumbered", 1, j[:at + 24] + struct.pack("<H", 1 + j[at + 24] % 2) + j[at + 26:]
        yield name + "_line_later_kind", 0, j[:at] + block(ord("L"), 0, 0, b"\x01\x00X\x00later") + j[at:]
    later = block(ord("X"), 0, 0, b"a later kind")
    at = found[0][0] if found else len(j)
    yield name + "_later_kind", 0, j[:at] + later + j[at:]


def main():
    out = os.path.join(HERE, "journal_fuzz")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for name, journal in real_journals().items():
        for seed, flags, data in variants(name, journal):
            with open(os.path.join(out, seed), "wb") as f:
                f.write(bytes([flags]) + data)
    print("journal_fuzz seeds:", len(os.listdir(out)))


if __name__ == "__main__":
    main()
