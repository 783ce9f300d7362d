"""What the headless runs of the program share: running a tool, the settings file of a device
root, the history file, and picture comparison with ImageMagick's compare. Each run script puts
this folder on its path and imports what it uses."""

import glob
import os
import subprocess


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, **kwargs)


def settings_file(root):
    """The program's settings file under a device root, or None before the first run."""
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "Software", "*", "*",
                                   "settings.001.ini"))
    if not found:
        found = glob.glob(os.path.join(root, "**", "settings.001.ini"), recursive=True)
    return found[0] if found else None


def settings_value(root, key):
    """The stored value of key (without its blanks), or None when the file or key is absent."""
    path = settings_file(root)
    if not path:
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            name, _, value = line.partition("=")
            if name.strip() == key:
                return value.strip()
    return None


def set_settings(path, values):
    """Sets keys of the settings file at path in place, as the program writes them; keys that
    are not there yet are added at the end."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    left = dict(values)
    for i, line in enumerate(lines):
        name = line.partition("=")[0].strip()
        if name in left:
            lines[i] = "%s = %s" % (name, left.pop(name))
    lines.extend("%s = %s" % item for item in left.items())
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines) + "\n")


def set_setting(root, key, value):
    """Sets one key of the settings file under root."""
    set_settings(settings_file(root), {key: value})


def history_holds(root, text):
    """Whether a history file under root holds text (stored as UTF-16)."""
    for path in glob.glob(os.path.join(root, "**", "History.*.bin"), recursive=True):
        with open(path, "rb") as f:
            if text.encode("utf-16-le") in f.read():
                return True
    return False


def differing_pixels(a, b):
    """How many pixels of two pictures differ (compare -metric AE), -1 when they cannot be
    compared (a missing file or other sizes)."""
    made = run(["compare", "-metric", "AE", a, b, "null:"])
    try:
        return int(float(made.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def start_display():
    """An Xvfb display of its own: (process, ":n"), or (None, None). The server picks a free
    number and writes it to the pipe once it accepts connections; a server that fails
    closes the pipe unwritten."""
    read_end, write_end = os.pipe()
    try:
        # Without -noreset the server starts over whenever its last client leaves, and a
        # client connecting meanwhile (the program, xdotool, import) is refused.
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x1024x24",
                                 "-nolisten", "tcp", "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                pass_fds=(write_end,))
    except OSError:
        os.close(read_end)
        os.close(write_end)
        return None, None
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if number.isdigit() and proc.poll() is None:
        return proc, ":" + number
    proc.terminate()
    proc.wait()
    return None, None


# What the portrait screens of a fresh root show where no other screen does, for the event
# scripts' waits: the map's own menu button (not dimmed under a box) and the main menu's
# Settings icon.
MAP_SHOWN = "colour 27 771 1 1 194373"
MENU_SHOWN = "colour 60 345 1 1 e4ecf6"
