#!/usr/bin/env python3
"""End-to-end test of the watch started from the command line: the real tavrel binary on its
own Xvfb server and the serial library, on a fake tree of pty widgets, started with
`--connect SERIAL --watch --watch-on lost --before 2 --after 2 --moments DIR`. The widget sends
DMX for a few seconds, falls silent, sends again: one moment file named for the loss must come,
holding the loss, the 2 s of frames before it and those back within 2 s after it, whether the
widget was plugged in before the start or only after it. The widget pulled out mid-watch and
plugged back: the watch starts again on it, and its pull and a later silence are two moments.
The program killed (SIGKILL) after a moment: the moment stays whole, and the program started
again with --watch watches again. A bad --watch-on exits 2 with its message, before any window.
  watch_e2e.py PROGRAM [--artifacts DIR] [--step-timeout SECONDS]
Exit code 0 passed, 1 failed (a screenshot goes to DIR), 77 skipped."""
import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavrel_e2e as e2e  # noqa: E402
import x11  # noqa: E402
from fake_tree import FakeTree  # noqa: E402

SERIAL = "EN000001"
FRAMES_PER_SECOND = 44
SENDING_S = 4.0
SPAN_S = 2
WAIT_S = 60  # for what the program does on its own: generous, for a loaded 2-core machine


def dmx_message(slots, start_code=0):
    """A widget's "received DMX" message (label 5): status, start code, slots."""
    payload = bytes([0, start_code]) + bytes(slots)
    return bytes([0x7E, 5, len(payload) & 0xFF, len(payload) >> 8]) + payload + b"\xE7"


def drain(master):
    """Reads what the program wrote to the widget; True if there was anything."""
    got = False
    while select.select([master], [], [], 0)[0]:
        try:
            if not os.read(master, 4096):
                break
        except OSError:
            break
        got = True
    return got


def send_for(master, seconds):
    """Frames at a steady pace for `seconds`, on a schedule of their own so that a slow turn
    does not stretch the whole."""
    start = time.monotonic()
    n = 0
    while time.monotonic() - start < seconds:
        os.write(master, dmx_message([(n + c) % 256 for c in range(512)]))
        drain(master)
        n += 1
        delay = start + n / FRAMES_PER_SECOND - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def silent_for(master, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        drain(master)
        time.sleep(0.05)


def poll(what, check, s=None, seconds=WAIT_S):
    deadline = time.monotonic() + seconds
    while True:
        if s is not None and s.tavrel.poll() is not None:
            raise e2e.Failure(f"{what}: the program ended with code {s.tavrel.returncode}")
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise e2e.Failure(f"{what}: not seen within {seconds} s")
        time.sleep(0.1)


def start_watching(s, tree, workdir, moments, arguments=None):
    """The program on the serial library, watching from its command line, with homes of its own."""
    homes = {name: os.path.join(workdir, folder) for name, folder in (
        ("XDG_STATE_HOME", "state"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"))}
    env = dict(os.environ, DISPLAY=s.name, QT_QPA_PLATFORM="xcb", HOME=workdir,
               XDG_RUNTIME_DIR=workdir, TAVREL_JOURNAL="off", **homes, **tree.environment())
    for name in ("TAVREL_TEST_ANSWER", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR",
                 "QT_QPA_PLATFORMTHEME"):
        env.pop(name, None)
    s.stdout_path = os.path.join(workdir, "tavrel.out")
    s.stderr_path = os.path.join(workdir, "tavrel.err")
    arguments = arguments or ["--connect", SERIAL, "--watch", "--watch-on", "lost",
                              "--before", str(SPAN_S), "--after", str(SPAN_S),
                              "--moments", moments]
    s.tavrel = subprocess.Popen(
        [s.program, "--driver", "serial", *arguments], env=env, stdin=subprocess.DEVNULL,
        preexec_fn=e2e.die_with_parent,
        stdout=open(s.stdout_path, "w"), stderr=open(s.stderr_path, "w"))
    return homes


def info(s, path):
    out = subprocess.run([s.program, "info", path], capture_output=True, text=True,
                         timeout=WAIT_S, check=True)
    return out.stdout


def check_moment(s, moments, silence_s):
    """The one moment file of the loss, once written, and what `tavrel info` says of it."""
    files = poll("a moment file in the watch's folder",
                 lambda: [f for f in os.listdir(moments) if f.endswith(".tavrel")], s)
    time.sleep(1)  # a second moment, if the program wrongly made one, has its chance to show
    files = sorted(f for f in os.listdir(moments) if f.endswith(".tavrel"))
    if len(files) != 1 or not re.fullmatch(r"\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_perte-signal\.tavrel",
                                           files[0]):
        raise e2e.Failure(f"not one moment file named for the loss: {files}")
    text = info(s, os.path.join(moments, files[0]))
    duration = re.search(r"durée.*\((\d+) ms\)", text)
    records = re.search(r"enregistrements : (\d+)", text)
    if duration is None or records is None or not re.search(r"\blost 1\b", text):
        raise e2e.Failure(f"no duration, records or one 'lost' event in `tavrel info`:\n{text}")
    ms, count = int(duration.group(1)), int(records.group(1))
    # The loss is dated at the last frame before the silence: the span before holds 2 s of
    # frames, the span after the silence and, when the silence is shorter, the frames back.
    span = SPAN_S * 1000
    silence = int(silence_s * 1000)
    kept = span + (span if silence < span else 0)
    expected = (span + max(0, span - silence)) * FRAMES_PER_SECOND // 1000
    if abs(ms - kept) > 400 or abs(count - expected) > expected // 5:
        raise e2e.Failure(f"a moment of {ms} ms and {count} records, not about {kept} ms and "
                          f"{expected} records:\n{text}")
    return files[0], ms, text


def watch_case(args, workdir, plug_late, silence_s):
    tree = FakeTree(os.path.join(workdir, "tree"))
    moments = os.path.join(workdir, "moments")
    s = e2e.Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        if not plug_late:
            tree.plug(0, SERIAL)
        homes = start_watching(s, tree, workdir, moments)
        main = poll("the main window 'Tavrel'", lambda: s.painted("Tavrel"), s)
        if s.window("TAvREl") is not None:
            raise e2e.Failure("the welcome question was asked despite --watch")
        if plug_late:
            time.sleep(1)
            tree.plug(0, SERIAL)
        master = tree.ptys[0][0]
        # The program tells the widget what to send once it has the line: it is listening.
        poll("the program's first request to the widget", lambda: drain(master), s)
        send_for(master, SENDING_S)
        silent_for(master, silence_s)
        send_for(master, SENDING_S)
        name, ms, text = check_moment(s, moments, silence_s)
        log = os.path.join(homes["XDG_STATE_HOME"], "tavrel", "tavrel.log")
        if not os.path.exists(log) or os.path.getsize(log) == 0:
            raise e2e.Failure(f"no welcome text in {log}")
        e2e.close(s, main)
        return f"{name}, {ms} ms"
    except e2e.Failure:
        s.failure_screenshot(os.path.join(args.artifacts, "watch-e2e-failure.png"))
        for path in (getattr(s, "stderr_path", None),):
            if path and os.path.exists(path):
                with open(path) as f:
                    print(f"program's stderr:\n{f.read()[-2000:]}", file=sys.stderr)
        raise
    finally:
        s.stop()
        tree.close()


def moment_files(moments):
    return sorted(f for f in os.listdir(moments) if f.endswith(".tavrel"))


def read_log(homes):
    path = os.path.join(homes["XDG_STATE_HOME"], "tavrel", "tavrel.log")
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def listening(s, tree):
    """The widget's master once the program has asked it for frames."""
    master = tree.ptys[0][0]
    poll("the program's request to the widget", lambda: drain(master), s)
    return master


def lines_case(args, workdir, what):
    """`what` "pull": the widget pulled mid-watch and plugged back; "kill": the program killed
    after a moment and started again."""
    tree = FakeTree(os.path.join(workdir, "tree"))
    moments = os.path.join(workdir, "moments")
    s = e2e.Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        tree.plug(0, SERIAL)
        homes = start_watching(s, tree, workdir, moments)
        main = poll("the main window 'Tavrel'", lambda: s.painted("Tavrel"), s)
        master = listening(s, tree)
        send_for(master, SENDING_S)
        if what == "pull":
            tree.unplug(0)
            poll("the wait for the widget in the log",
                 lambda: "la surveillance reprendra" in read_log(homes), s)
            time.sleep(1)
            tree.plug(0, SERIAL)
            poll("the watch started again", lambda: "Surveillance reprise" in read_log(homes), s)
        else:
            silent_for(master, 2.5)
            send_for(master, SENDING_S)
            first = poll("the first moment", lambda: moment_files(moments), s)
            s.tavrel.kill()
            s.tavrel.wait(WAIT_S)
            text = info(s, os.path.join(moments, first[0]))
            if not re.search(r"\blost 1\b", text):
                raise e2e.Failure(f"the moment written before the kill does not read:\n{text}")
            start_watching(s, tree, workdir, moments)
            poll("the main window 'Tavrel' again", lambda: s.painted("Tavrel"), s)
            if read_log(homes).count("Surveillance lancée") < 2:
                poll("the watch started again",
                     lambda: read_log(homes).count("Surveillance lancée") >= 2, s)
        master = listening(s, tree)
        send_for(master, SENDING_S)
        silent_for(master, 2.5)
        send_for(master, SENDING_S)
        files = poll("two moments", lambda: len(moment_files(moments)) >= 2 and moment_files(moments), s)
        time.sleep(1)
        files = moment_files(moments)
        if len(files) != 2 or not all("perte-signal" in f for f in files):
            raise e2e.Failure(f"not two moments of a loss: {files}")
        for name in files:
            if not re.search(r"\blost 1\b", info(s, os.path.join(moments, name))):
                raise e2e.Failure(f"{name} holds no loss")
        e2e.close(s, s.window("Tavrel") or main)
        return ", ".join(files)
    except e2e.Failure:
        s.failure_screenshot(os.path.join(args.artifacts, f"watch-e2e-{what}-failure.png"))
        if getattr(s, "stderr_path", None) and os.path.exists(s.stderr_path):
            with open(s.stderr_path) as f:
                print(f"program's stderr:\n{f.read()[-2000:]}", file=sys.stderr)
        raise
    finally:
        s.stop()
        tree.close()


def bad_option(args, workdir):
    """A condition on a channel past 512: exit 2, said in French on stderr, no window."""
    tree = FakeTree(os.path.join(workdir, "tree"))
    s = e2e.Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        start_watching(s, tree, workdir, os.path.join(workdir, "moments"),
                       ["--connect", SERIAL, "--watch", "--watch-on", "ch600>1"])
        # Watched while it runs: a window shown and gone before the end is caught too.
        seen = []
        deadline = time.monotonic() + WAIT_S
        while s.tavrel.poll() is None and time.monotonic() < deadline:
            seen += s.windows()
            time.sleep(0.05)
        code = s.tavrel.poll()
        if code is None:
            raise e2e.Failure("the program did not end on a bad --watch-on")
        with open(s.stderr_path) as f:
            err = f.read()
        if code != 2 or "--watch-on :" not in err or "ch600" not in err:
            raise e2e.Failure(f"a bad --watch-on ended with code {code}, stderr {err!r}")
        if seen or s.windows():
            raise e2e.Failure(f"windows shown on a bad --watch-on: {seen or s.windows()}")
        return err.strip()
    finally:
        s.stop()
        tree.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--artifacts", default=".")
    parser.add_argument("--step-timeout", type=float, default=30.0)
    args = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if not x11.available():
        missing.append("libX11")
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/setup.sh installs them)")
        return e2e.SKIP
    signal.signal(signal.SIGTERM, e2e.stop_on_signal)
    signal.signal(signal.SIGINT, e2e.stop_on_signal)
    results = []
    try:
        for name, case in (("plugged before the start, 2.5 s silent",
                            lambda w: watch_case(args, w, False, 2.5)),
                           ("plugged after the start, 1.5 s silent",
                            lambda w: watch_case(args, w, True, 1.5)),
                           ("pulled mid-watch and plugged back",
                            lambda w: lines_case(args, w, "pull")),
                           ("killed after a moment and started again",
                            lambda w: lines_case(args, w, "kill")),
                           ("bad --watch-on", lambda w: bad_option(args, w))):
            with tempfile.TemporaryDirectory(prefix="tavrel-watch-e2e-") as workdir:
                os.chmod(workdir, 0o700)
                results.append(f"{name}: {case(workdir)}")
    except (e2e.Failure, OSError, RuntimeError, subprocess.SubprocessError) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("PASSED:\n  " + "\n  ".join(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
