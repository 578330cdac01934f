#!/usr/bin/env python3
"""End-to-end test of the events with the real tavrel binary on its own Xvfb server: S on the
simulated light show long enough for its candle to flicker, saved; `tavrel export --events` on
the saved file says what the program found; the "Événements" tab lists it; a flicker chosen
there with Enter and another (or the same) with a double click each show the graph tab with the curve of the
flicker's channel over 2 s either side of it, the very picture that typing the channel with A
and the bounds with D and F gives.
  events_e2e.py PROGRAM [--artifacts DIR] [--step-timeout SECONDS]
Exit code 0 passed, 1 failed (a screenshot goes to DIR), 77 skipped."""
import csv
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavrel_e2e as e2e  # noqa: E402

EVENTS_TAB = (330, 62)  # the tab's title, in window coordinates, right of "Univers"
FIRST_ROW = (25, 288)  # the middle of the list's first row, under its header (y 272)
ROW_PITCH = 14
PANEL = (10, 30, 935, 590)  # the tabs and their page
SPAN_MS = 2000  # either side of a chosen event
FLICKER = "flicker"


def rows_shown(s, main):
    """True once the table's first row, under its header, is more than its white base: text,
    or the selection's colour."""
    x, y = FIRST_ROW
    image = s.shot(main)
    return any(image.pixel(x + dx, y + dy) != e2e.WHITE for dx in range(300) for dy in (-3, 0, 3))


def found_events(s, recording):
    """The events the program kept in the file, in the list's order, as the command line
    exports them: (time in ms, kind, channel)."""
    table = os.path.join(s.workdir, "events.csv")
    subprocess.run([s.program, "export", "--events", recording, table], check=True,
                   timeout=s.step_timeout, stdout=subprocess.DEVNULL)
    with open(table, newline="") as f:
        return [(int(r["time_ms"]), r["kind"], int(r["channel"] or 0))
                for r in csv.DictReader(f)]


def frame_times(s):
    """The first and last frame's times of the frames CSV the menu exported."""
    with open(os.path.join(s.workdir, "e2e.csv"), newline="") as f:
        times = [int(r["time_ms"]) for r in csv.DictReader(f)]
    return times[0], times[-1]


def panel(s, main):
    return s.shot(main).crop(*PANEL)


def choose(s, main, index, how):
    """Chooses the list's row `index`: selected with a click and Enter, or a double click."""
    x, y = FIRST_ROW[0] + 60, FIRST_ROW[1] + ROW_PITCH * index
    if how == "Return":
        s.click(main, x, y)
        s.keys(main, "Return")
    else:
        s.focus(main)
        s.xdotool("mousemove", main.x + x, main.y + y, "click", "--repeat", 2, "--delay", 80, 1)


def typed_window(s, main, channel, start, end):
    """The graph drawn from the keys: the channel with A, then the bounds with F and D."""
    s.keys(main, *str(channel), "a")
    s.keys(main, *str(end), "f")
    s.keys(main, *str(start), "d")


def check_chosen(s, main, events, index, how):
    shown = panel(s, main)
    choose(s, main, index, how)
    chosen = s.wait_for(f"the graph after {how} on the event's row",
                        lambda: panel(s, main) != shown and panel(s, main))
    time, _, channel = events[index]
    # Another channel first, so that the keys are seen to act.
    s.keys(main, *str(channel % 512 + 1), "a")
    s.wait_for("another channel's graph from the keys", lambda: panel(s, main) != chosen)
    typed_window(s, main, channel, time - SPAN_MS, time + SPAN_MS)
    s.wait_for(f"the graph of channel {channel} from {time - SPAN_MS} to {time + SPAN_MS} ms "
               f"drawn from the keys the same as the chosen event's",
               lambda: panel(s, main) == chosen)
    s.click(main, *EVENTS_TAB)
    s.wait_for("the events tab again", lambda: rows_shown(s, main))


def run(args, workdir):
    s = e2e.Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        s.start_program()
        main = e2e.welcome(s)
        e2e.connect(s, main)
        e2e.record(s, main, 15)  # the candle flickers a few times in that long
        recording = e2e.save_and_export(s, main)
        events = found_events(s, recording)
        first, last = frame_times(s)
        # Flickers far enough from either end that the window chosen is 2 s each side.
        inner = [i for i, (t, kind, channel) in enumerate(events)
                 if kind == FLICKER and first + SPAN_MS < t < last - SPAN_MS]
        # The show starts again at S: its candle flickers at about 3, 4, 8 and 10 s.
        if not inner:
            raise e2e.Failure(f"no flicker well inside the capture: {events}")
        if any(not 25 <= channel <= 32 for t, kind, channel in events if kind == FLICKER):
            raise e2e.Failure(f"a flicker outside the candle's channels 25 to 32: {events}")
        s.click(main, *EVENTS_TAB)
        s.wait_for("the events listed on their tab", lambda: rows_shown(s, main))
        s.shot(main).save_png(os.path.join(args.artifacts, "events-e2e-tab.png"))
        check_chosen(s, main, events, inner[0], "Return")
        check_chosen(s, main, events, inner[-1], "double click")
        e2e.close(s, main)
        print(f"PASSED: S, saved, {len(events)} events found, the tab lists them, a flicker "
              "chosen with Enter and another with a double click graph their channel 2 s either "
              "side, exit code 0")
        return 0
    except (e2e.Failure, OSError, RuntimeError, subprocess.SubprocessError, KeyError,
            ValueError) as failure:
        return e2e.report_failure(s, args.artifacts, "events-e2e-failure.png", failure)
    finally:
        s.stop()


def main():
    return e2e.script_main(run, "tavrel-events-e2e-")


if __name__ == "__main__":
    sys.exit(main())
