#!/usr/bin/env python3
"""One table of every benchmark figure, from the JSON files the benchmarks wrote with --json
(files NAME-RUN.json in one folder, each {"bench", "figures": [{"name", "value", "unit",
"detail"}]}): per figure the median over the runs, the range, and the figure set against the
DMX line where its unit allows. A figure whose detail names a target ("target <= 0.9 %",
"target >= 44", "target within 5 %", in the figure's unit) and whose median misses it is marked
OVER TARGET in its detail, and counted under the table. The heading names the date, the commit
and the machine.
  figure_table.py RESULTS_DIR [NOTES_FILE]"""
import datetime
import glob
import json
import os
import platform
import re
import statistics
import subprocess
import sys

LINE_FPS = 44                        # full DMX frames a second on the line
LINE_MESSAGES = LINE_FPS * 13        # change messages a second when all 513 slots change (40 a block)
FRAME_MS = 1000 / LINE_FPS


def against_line(value, unit):
    if unit == "frames/s":
        return f"{value / LINE_FPS:,.0f} x {LINE_FPS} /s"
    if unit == "messages/s":
        return f"{value / LINE_MESSAGES:,.0f} x {LINE_MESSAGES} /s"
    if unit == "ms":
        return f"{value / FRAME_MS:.4f} of a {FRAME_MS:.1f} ms frame"
    return ""


TARGET = re.compile(r"\btarget (<=|>=|<|>|within) ([0-9][0-9,]*(?:\.[0-9]+)?)")
OVER = "OVER TARGET"


def misses_target(value, detail):
    """True when the detail names a target and the value misses it; False without one."""
    found = TARGET.search(detail or "")
    if not found:
        return False
    limit = float(found.group(2).replace(",", ""))
    test = {"<=": lambda v: v <= limit, "<": lambda v: v < limit, ">=": lambda v: v >= limit,
            ">": lambda v: v > limit, "within": lambda v: abs(v) <= limit}[found.group(1)]
    return not test(value)


def number(value):
    if value is None:
        return "n/a"
    if abs(value) >= 10000:
        return f"{value:,.0f}"
    if abs(value) >= 100 or value == int(value):
        return f"{value:.1f}".rstrip("0").rstrip(".")
    if abs(value) >= 1:
        return f"{value:.2f}"
    return f"{value:.3g}"


def read_runs(folder):
    """Per benchmark, in the order first seen: per figure name, its entries of every run."""
    benches = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path) as f:
            data = json.load(f)
        figures = benches.setdefault(data["bench"], {})
        for figure in data["figures"]:
            figures.setdefault(figure["name"], []).append(figure)
    return benches


def rows_of(benches):
    rows = []
    for bench in sorted(benches):
        for name, entries in benches[bench].items():
            values = [e["value"] for e in entries if e.get("value") is not None]
            unit = entries[0].get("unit", "")
            if not values:
                rows.append((name, "n/a", str(len(entries)), "", unit, "", ""))
                continue
            median = statistics.median(values)
            # The detail of the run nearest the median speaks for it.
            nearest = min((e for e in entries if e.get("value") is not None),
                          key=lambda e: abs(e["value"] - median))
            spread = f"{number(min(values))} to {number(max(values))}" if len(values) > 1 else ""
            detail = nearest.get("detail", "")
            if misses_target(median, detail):
                detail = f"{OVER}: {detail}"
            rows.append((name, number(median), str(len(values)), spread, unit,
                         against_line(median, unit), detail))
    return rows


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f
                          if line.startswith("model name")), model)
    except OSError:
        pass
    cores = len(os.sched_getaffinity(0))
    load = ", ".join(f"{v:.1f}" for v in os.getloadavg())
    return f"{platform.machine()}, {cores} cores (nproc), {model}; load average {load}"


def commit():
    try:
        head = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True).stdout.strip()
        return head + (" with changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    folder = sys.argv[1]
    notes = []
    if len(sys.argv) > 2 and os.path.exists(sys.argv[2]):
        with open(sys.argv[2]) as f:
            notes = [line.strip() for line in f if line.strip()]
    rows = rows_of(read_runs(folder))
    date = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    print(f"Tavrel figures, release build, commit {commit()}, {date}")
    print(f"machine: {machine()}")
    heads = ("figure", "median", "runs", "range", "unit", "against the line", "detail")
    widths = [max(len(r[i]) for r in [heads, *rows]) for i in range(len(heads))]
    for row in [heads, ["-" * w for w in widths], *rows]:
        print(" | ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
    over = [r[0] for r in rows if r[6].startswith(OVER)]
    targets = sum(1 for r in rows if TARGET.search(r[6]))
    print(f"over target: {len(over)} of the {targets} figures with a target"
          + (f" ({OVER} in their detail)" if over else ""))
    for note in notes:
        print(f"not in the table: {note}")
    return 0 if rows else 1


if __name__ == "__main__":
    sys.exit(main())
