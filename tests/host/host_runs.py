"""What the headless runs of the program share: running a tool, the settings file of a device
root, the history file, picture comparison with ImageMagick's compare, and replayed drives
with the sound they make heard. Each run script puts
this folder on its path and imports what it uses."""

import array
import glob
import os
import signal
import subprocess
import time
import wave


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, **kwargs)


def test_certificates(work):
    """The loopback servers' certificates made with openssl in work/certs (the test
    authority, a good and a bad server certificate); None when they could not be made."""
    certs = os.path.join(work, "certs")
    os.makedirs(certs, exist_ok=True)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "os", "tls_make_certs.sh")
    made = subprocess.run(["sh", script, certs], capture_output=True)
    if made.returncode != 0 or not os.path.exists(os.path.join(certs, "good.crt")):
        return None
    return certs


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


def fit_log_lines(path):
    """The distinct lines of a host's --fit-log file: (texts cut at their box's sides, taller
    than their box or in a box that reaches past its parent or the screen, texts shortened
    with ".." where their control asks for it); both empty when the file is absent (nothing
    was drawn that did not fit)."""
    lines = set()
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = {line.rstrip("\n") for line in f}
    return (sorted(line for line in lines if line.startswith(("cut\t", "tall\t", "out\t"))),
            sorted(line for line in lines if line.startswith("short\t")))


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


def skin_picture(root, name, screen=(480, 800), night=False):
    """The RGBA pixels (numpy, rows by columns by 4) of a picture of the built-in skin under
    a device root or content folder, for the screen's width and height; None when absent."""
    import io
    import zipfile
    import numpy
    from PIL import Image
    found = glob.glob(os.path.join(root, "Applications", "Install", "*", "Install", "Kestrun.qs2"))
    if not found:
        return None
    entry = "%dx%dx254/%s%s.png" % (screen[0], screen[1], "night/" if night else "", name)
    with zipfile.ZipFile(found[0]) as skin:
        if entry not in skin.namelist():
            return None
        data = skin.read(entry)
    return numpy.asarray(Image.open(io.BytesIO(data)).convert("RGBA")).astype(numpy.int32)


def find_picture(shot, picture):
    """Where a picture drawn at its own size shows in a screenshot (path or RGB numpy array):
    the rectangles (x0, y0, x1, y1) of its opaque pixels' bounding box at each place where
    every opaque pixel of the picture equals the shot's, top to bottom."""
    import numpy
    from PIL import Image
    if isinstance(shot, str):
        shot = numpy.asarray(Image.open(shot).convert("RGB")).astype(numpy.int32)
    opaque = picture[:, :, 3] == 255
    ys, xs = numpy.nonzero(opaque)
    if not len(ys):
        return []
    top, left = ys.min(), xs.min()
    box = picture[top:ys.max() + 1, left:xs.max() + 1, :3]
    mask = opaque[top:ys.max() + 1, left:xs.max() + 1]
    h, w = mask.shape
    height, width = shot.shape[:2]
    # The anchor is the picture's opaque colour that the shot holds least often. Each colour
    # is counted in one look-up among the shot's colours (as one number each, 0xRRGGBB).
    colours = {tuple(c) for c in box[mask]}
    packed = (shot[:, :, 0] << 16) | (shot[:, :, 1] << 8) | shot[:, :, 2]
    values, frequencies = numpy.unique(packed, return_counts=True)

    def count(colour):
        key = (int(colour[0]) << 16) | (int(colour[1]) << 8) | int(colour[2])
        at = int(numpy.searchsorted(values, key))
        return int(frequencies[at]) if at < len(values) and values[at] == key else 0

    counts = {c: count(c) for c in colours}
    anchor = min(colours, key=lambda c: counts[c])
    ay, ax = [int(v[0]) for v in numpy.nonzero((box == anchor).all(axis=2) & mask)]
    key = (int(anchor[0]) << 16) | (int(anchor[1]) << 8) | int(anchor[2])
    found = []
    for y, x in zip(*numpy.nonzero(packed == key)):
        y0, x0 = int(y) - ay, int(x) - ax
        if y0 < 0 or x0 < 0 or y0 + h > height or x0 + w > width:
            continue
        if (shot[y0:y0 + h, x0:x0 + w][mask] == box[mask]).all():
            found.append((x0, y0, x0 + w, y0 + h))
    return sorted(found, key=lambda r: (r[1], r[0]))


# Where the map's right-hand button column lies in a portrait shot: the right third of the
# screen below the status bar (whose indicators may show the same pictures).
RIGHT_COLUMN = (320, 60, 480, 800)


def picture_centre(shot, root, name, screen=(480, 800), within=None):
    """The centre of the one place where the skin's picture name shows in the shot (only
    places inside the rectangle within, when given), or None when it shows nowhere or at
    more than one place."""
    picture = skin_picture(root, name, screen)
    places = find_picture(shot, picture) if picture is not None else []
    if within:
        places = [p for p in places if p[0] >= within[0] and p[1] >= within[1] and p[2] <= within[2]
                  and p[3] <= within[3]]
    if len(places) != 1:
        return None
    x0, y0, x1, y1 = places[0]
    return ((x0 + x1) // 2, (y0 + y1) // 2)


# Drives and what is heard on them: the runs that replay a track through --gps and listen to
# --sound share these.

def content_folder(root):
    """The content folder of a device root after its first start, or None."""
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "KestrunContent"))
    return found[0] if found else None


def install_wav_folder(root):
    """The install folder's "wav" folder of a device root (the built-in voice), or None."""
    found = glob.glob(os.path.join(root, "Applications", "Install", "*", "Install", "wav"))
    return found[0] if found else None


def write_gpx(path, fixes):
    """A GPX 1.0 track of fixes (lat, lon, course degrees, speed m/s[, anything, hdop]) a
    second apart from 10:00 on."""
    with open(path, "w") as out:
        out.write('<?xml version="1.0"?>\n<gpx version="1.0" creator="test" '
                  'xmlns="http://www.topografix.com/GPX/1/0"><trk><trkseg>\n')
        for i, fix in enumerate(fixes):
            lat, lon, course, speed = fix[:4]
            hdop = "<hdop>%.1f</hdop>" % fix[5] if len(fix) > 5 else ""
            out.write('<trkpt lat="%.7f" lon="%.7f"><ele>500</ele><time>2024-05-01T%02d:%02d:%02dZ</time>'
                      '<course>%d</course><speed>%.3f</speed><fix>3d</fix><sat>8</sat>%s</trkpt>\n'
                      % (lat, lon, 10 + i // 3600, i // 60 % 60, i % 60, course, speed, hdop))
        out.write("</trkseg></trk></gpx>\n")


def nmea_track(work, name, fixes):
    """The fixes as NMEA sentences for --gps, by gpsbabel from a GPX file: the file's path."""
    gpx = os.path.join(work, name + ".gpx")
    nmea = os.path.join(work, name + ".nmea")
    write_gpx(gpx, fixes)
    subprocess.run(["gpsbabel", "-i", "gpx", "-f", gpx, "-o", "nmea", "-F", nmea], check=True)
    return nmea


def frames_of(path):
    """(rate, channels, frames as bytes) of a WAVE file."""
    with wave.open(path) as w:
        return w.getframerate(), w.getnchannels(), w.readframes(w.getnframes())


def occurrences(haystack, needle):
    """The 16-bit sample positions at which needle stands in haystack (both bytes)."""
    found = []
    at = haystack.find(needle)
    while at >= 0:
        if at % 2 == 0:
            found.append(at // 2)
        at = haystack.find(needle, at + 1)
    return found


def without_silence(data):
    """The 16-bit samples that are not silent, as bytes, and each one's frame in data. The
    host's sound file holds silence for the time a buffer came late, and on a loaded machine
    that can fall inside a word: words are looked for among the sounding samples."""
    frames = array.array("h")
    frames.frombytes(data)
    kept = [i for i, value in enumerate(frames) if value != 0]
    return array.array("h", (frames[i] for i in kept)).tobytes(), kept


def samples_of(folder, names=None):
    """(rate, {name: frames}) of a voice folder's WAVE files, or of the names given."""
    names = names if names is not None else sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".wav"))
    samples, rate = {}, None
    for name in names:
        r, _, data = frames_of(os.path.join(folder, name + ".wav"))
        rate = rate or r
        samples[name] = data
    return rate, samples


class Listener:
    """Follows the host's growing sound file: each look takes the sounding samples of what
    came since."""

    def __init__(self, path):
        self.path = path
        self.sounding = b""
        self.taken = 0

    def look(self):
        if os.path.exists(self.path):
            data = frames_of(self.path)[2]
            self.sounding += without_silence(data[self.taken:])[0]
            self.taken = len(data)
        return self.sounding

    def heard(self, sample):
        """Whether the sample's sounding frames were heard, after as many looks as needed."""
        return bool(occurrences(self.look(), without_silence(sample)[0]))


def stop_host(program, scale):
    """Ends a host still running (SIGTERM, as the platform closes the program) and waits."""
    if program.poll() is None:
        program.send_signal(signal.SIGTERM)
    try:
        program.wait(timeout=60 * scale)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def drive_until_heard(command, sound, sample, seconds, log, scale=1.0, until=None):
    """Runs the host command (which writes --sound to sound) until the sample is heard, the
    host ends, or seconds (times scale) passed; then ends it. until, when given, is asked
    after the sample was heard and the host is kept running while it answers False (a screen
    still to be taken). Answers whether the sample was heard."""
    listener = Listener(sound)
    heard = False
    with open(log, "w") as out:
        program = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + seconds * scale
        while program.poll() is None and time.monotonic() < deadline:
            time.sleep(0.25)
            if not heard:
                heard = listener.heard(sample)
            if heard and (until is None or until()):
                break
        stop_host(program, scale)
    return heard


def sample_spans(sound, samples):
    """(first frame, end frame, name) of every sample found in the sound's frames, in time
    order. A sample found inside a longer one at the same place is that one's part, not a
    sample of its own."""
    heard = []
    sounding, frame_of = without_silence(sound)
    for name, data in samples.items():
        word = without_silence(data)[0]
        if not word:
            continue
        for at in occurrences(sounding, word):
            heard.append((frame_of[at], frame_of[at + len(word) // 2 - 1] + 1, name))
    heard.sort()
    return [h for h in heard if not any(o != h and o[0] <= h[0] and h[1] <= o[1] and o[1] - o[0] > h[1] - h[0]
                                        for o in heard)]


def heard_prompts(sound, samples, rate, events):
    """(start s, end s, [names]) of each prompt in the sound's frames: the event samples
    (names in events) alone, the other samples joined while each starts within 0.4 s of the
    last one's end."""
    prompts = []
    for start, end, name in sample_spans(sound, samples):
        joins = (prompts and name not in events and prompts[-1][2][-1] not in events
                 and start - prompts[-1][1] * rate < 0.4 * rate)
        if joins:
            prompts[-1][1] = end / rate
            prompts[-1][2].append(name)
        else:
            prompts.append([start / rate, end / rate, [name]])
    return prompts
