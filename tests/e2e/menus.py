"""The end-to-end test's steps through menus and file dialogs, and the status labels: what it
reads off the screen and types, with a time-out on every wait (Session.wait_for)."""
import time


def status_labels(image):
    """The elapsed-time and frame-count labels (x 510 to 720 of the client area, at its top),
    with the empty part of the menu bar above them."""
    return image.crop(505, 0, 220, 70)


def steady_labels(s, main):
    """The status labels once two shots a moment apart agree."""
    seen = [None]

    def steady():
        now = status_labels(s.shot(main))
        same, seen[0] = now == seen[0], now
        return now if same else None

    return s.wait_for("the status labels at rest", steady)


def menu_titles(image):
    """The spans of the menu bar's titles: runs of columns with dark text in its top 18 rows,
    told apart by the gaps between them."""
    dark = [x for x in range(image.width // 2)
            if any(sum(image.pixel(x, y)) < 300 for y in range(2, 17))]
    spans = []
    for x in dark:
        if spans and x - spans[-1][1] <= 8:
            spans[-1][1] = x
        else:
            spans.append([x, x])
    return spans


def open_menu(s, main, index, name):
    """The index-th menu of the menu bar, opened by a click on its title."""
    def three():
        titles = menu_titles(s.shot(main))
        return titles if len(titles) == 3 else None

    left, right = s.wait_for("the three titles of the menu bar (Fichier, Configuration, aide)",
                             three)[index]
    s.click(main, (left + right) // 2, 9)
    return s.wait_for(f"the {name} menu", s.new_popup)


def pick_entry(s, menu, index, count):
    s.click(menu, menu.width // 2, menu.height * (2 * index + 1) // (2 * count))


def enter_path(s, title, path):
    """Types an absolute path into the file dialog and accepts it. Return is pressed again while
    the dialog stays: the first one may only close the name completer's list."""
    dialog = s.wait_for(f"the dialog {title!r}", lambda: s.painted(title))
    s.keys(dialog, "ctrl+a")
    s.xdotool("type", "--delay", 20, path)
    pressed = [0.0]

    def accepted():
        if s.window(title) is None:
            return True
        if time.monotonic() - pressed[0] > 2:
            pressed[0] = time.monotonic()
            s.xdotool("key", "Return")
        return False

    s.wait_for(f"the dialog {title!r} accepted", accepted)


def file_starting(path, start):
    try:
        with open(path, "rb") as f:
            return f.read(len(start)) == start
    except OSError:
        return False
