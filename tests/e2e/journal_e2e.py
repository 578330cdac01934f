#!/usr/bin/env python3
"""End-to-end test of the journal with the real tavrel binary on its own Xvfb server: S runs for
a few seconds and the program is killed with SIGKILL; started again, it offers the interrupted
recording after the welcome box, Oui opens it (the labels describe it), the graph of channel 1
spans it, Fichier > Enregistrements récents lists it, and the close request ends the program.
  journal_e2e.py PROGRAM [--artifacts DIR] [--step-timeout SECONDS]
Exit code 0 passed, 1 failed (a screenshot goes to DIR), 77 skipped."""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavrel_e2e as e2e  # noqa: E402
from menus import open_menu, pick_entry, status_labels, steady_labels  # noqa: E402

RECOVERY_BOX = "Enregistrement interrompu"
RECENT_LIST = "Enregistrements récents"


def journals(workdir):
    folder = os.path.join(workdir, ".local", "share", "tavrel", "recordings")
    if not os.path.isdir(folder):
        return []
    return [os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".tavrel-journal")]


def killed_during_s(s, main, seconds):
    s.keys(main, "s")
    s.wait_for("S running (mode label written)", lambda: e2e.mode_label_text(s.shot(main)))
    time.sleep(seconds)  # the length of the recording, not a wait for the program
    s.tavrel.send_signal(signal.SIGKILL)
    s.tavrel.wait(s.step_timeout)
    if not journals(s.workdir):
        raise e2e.Failure("no journal left by the killed S")


def recovered(s):
    main = e2e.welcome(s)
    box = s.wait_for(f"the box {RECOVERY_BOX!r}", lambda: s.painted(RECOVERY_BOX))
    s.keys(box, "o")
    s.wait_for(f"the box {RECOVERY_BOX!r} answered Oui", lambda: s.window(RECOVERY_BOX) is None)
    return main


def recent(s, main, labels):
    pick_entry(s, open_menu(s, main, 0, "Fichier"), 3, e2e.FILE_ENTRIES)
    box = s.wait_for(f"the list {RECENT_LIST!r}", lambda: s.painted(RECENT_LIST))
    s.keys(box, "Return")  # the newest, selected first
    s.wait_for(f"the list {RECENT_LIST!r} closed", lambda: s.window(RECENT_LIST) is None)
    s.wait_for("the labels of the recording opened again",
               lambda: status_labels(s.shot(main)) == labels)


def run(args, workdir):
    s = e2e.Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        s.start_program()
        main = e2e.welcome(s)
        e2e.connect(s, main)
        origin = e2e.listen(s, main)
        empty = steady_labels(s, main)
        killed_during_s(s, main, 3)
        s.start_program()
        main = recovered(s)
        s.wait_for("the labels of the recovered recording",
                   lambda: status_labels(s.shot(main)) != empty)
        labels = steady_labels(s, main)
        e2e.graph(s, main, origin)
        recent(s, main, labels)
        e2e.close(s, main)
        print("PASSED: S killed, restarted, the interrupted recording offered and opened, its "
              "graph, the recent recordings, exit code 0")
        return 0
    except (e2e.Failure, OSError, RuntimeError, subprocess.SubprocessError) as failure:
        return e2e.report_failure(s, args.artifacts, "journal-e2e-failure.png", failure)
    finally:
        s.stop()


def main():
    return e2e.script_main(run, "tavrel-journal-e2e-")


if __name__ == "__main__":
    sys.exit(main())
