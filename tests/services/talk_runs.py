#!/usr/bin/python3
"""Talks through the real program: the friends test server (on 127.0.0.1, started here and
stopped at the end) logs alice or bob in and hands over the other's messages; the headless
host runs on each one's own device root and quits through its normal path.

Alice and bob together, through the server's relay: bob's earlier message waits for alice;
she opens it from the notice balloon, types "Hello" on the on-screen keyboard and sends it.
The server accepts it and passes it on to bob, who is on the map: his balloon opens the talk,
his screenshot shows her bubble on the left, and the message is confirmed read; the server
then tells alice (her own message, read). Her screenshot shows her bubble on the right; both
talks files keep it under the server's id.

Then bob alone against scripted answers. First run: alice's messages (two unread, one of them with a position, one read) come in;
the map's messages button shows the count of unread messages in its badge (a screenshot taken
when the notice balloon shows, its badge compared pixel for pixel with a reviewed picture of
"2"); the
notice balloon at the messages button is tapped open, and the screenshot (taken as the
host quits, with the exit question turned off) shows the talk dialog with her first bubble
on the left. The shown messages are confirmed read to the server; the talk is saved
owner-only and decoded by tools/talks_dump.py; the server heard the login, the history
request and, at quit, the logout. Second run: the server sends the same messages again and one
more: duplicates merge, nothing is lost, and the badge shows "1" (the one new message unread). Third run: a damaged talks file is kept aside as
KestrunTalks.bin.bad and the talks start again from what the server sends.

--update rewrites the reviewed badge pictures from this run (review them before committing).
Exit status 77 when openssl cannot make the test certificates.
"""

import argparse
import glob
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
import host_runs  # noqa: E402
from host_runs import set_settings, settings_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
REFERENCES = os.path.join(SOURCE, "tests", "fixtures", "talks")

ALICE = [
    {"id": 501, "time": 1700000050, "read": 0, "direction": 0, "peer": 10, "text": "hello"},
    {"id": 502, "time": 1700000051, "read": 0, "direction": 0, "peer": 10, "text": "here", "point": [3762000, 5575000]},
    {"id": 503, "time": 1700000052, "read": 1, "direction": 0, "peer": 10, "text": "seen"},
]
LATER = {"id": 504, "time": 1700000060, "read": 0, "direction": 0, "peer": 10, "text": "still there?"}


def script(messages, own="bob", friend="alice"):
    return {"friends": {"answers": [
        {"on": 0, "send": [
            {"type": 1, "user": 20, "device": 8, "token": "tk", "fields": [[0, own]], "devices": [[8, "Phone"]]},
            {"type": 3, "complete": 1, "users": [
                {"user": 10, "status": 1, "fields": [[0, friend]],
                 "devices": [{"id": 101, "status": 1, "name": "Phone"}]}]},
            {"type": 24, "messages": messages}]},
        {"on": 22, "send": [{"type": 23, "message": 9001, "time": 1700000200}]}]}}


class Server:
    def __init__(self, work, certs, name, messages, own="bob", friend="alice"):
        self.start(work, certs, name, script(messages, own, friend))

    def start(self, work, certs, name, content):
        self.log = os.path.join(work, name + "-server.jsonl")
        path = os.path.join(work, name + "-script.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(content, f)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "services_peer.py"), "--cert", os.path.join(certs, "good.crt"),
             "--key", os.path.join(certs, "server.key"), "--log", self.log, "--script", path,
             "--lifetime", str(300 * SCALE), "--plugin", os.path.join(HERE, "friends_channels.py")],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    @classmethod
    def relay(cls, work, certs, name, users, waiting):
        server = cls.__new__(cls)
        server.start(work, certs, name, {"friends": {"relay": {"users": users, "waiting": waiting,
                                                                "first_message": 9001, "first_time": 1700000200}}})
        return server

    def relayed(self, to, kind):
        """What the relay sent to a user, of one answer type, in order."""
        return [e["relay"] for e in self.entries() if "relay" in e and e["relay"].get("to") == to and
                e["relay"].get("type") == kind]

    def entries(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def requests_all(self):
        return [e["friends_request"] for e in self.entries() if "friends_request" in e]

    def requests(self, kind):
        found = []
        for entry in self.entries():
            request = entry.get("friends_request")
            if request and request.get("type") == kind:
                found.append(request)
        return found

    def stop(self):
        self.process.kill()
        self.process.wait()


def talks_file(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "*", "KestrunTalks.bin"))
    return found[0] if found else None


# The scripts wait on the screen, never for a fixed time: "colour" waits until a region
# shows a colour that only the awaited thing has there (the start screen, the map's first
# frames and its redraws change every spot of it, so "change" cannot tell them from the
# balloon), and input is handled in the order given. The message balloon's Open button (its
# icon's pale blue disc, left of the caption) is tapped; the talk dialog then shows the first bubble (white across row
# 93, right of its text); the composer's Send button (grey) tells the keyboard is open; an own message's bubble
# is white at the right of row 163. A balloon hides itself after HideMenuTime seconds (10
# by default): the tap follows its first frame.
OPEN_BALLOON = """colour 172 115 4 4 e4ecf6
tap 220 129
colour 120 93 220 4 ffffff
"""
# The first run's map with the balloon shown, before it is opened: the screen of the count.
SHOT_AND_OPEN = "colour 172 115 4 4 e4ecf6\nshot %s\n" + OPEN_BALLOON

# The day skin's badge colour, and the top row of map buttons that holds the messages button
# (the third from the left).
BADGE = (0xC8, 0x2A, 0x24)
TOP_ROW = (0, 0, 480, 60)
MESSAGES_BUTTON = (116, 0, 180, 60)


# The later runs quit once the new message's balloon shows: the server's answers are in.
NEW_MESSAGE = "colour 172 115 4 4 e4ecf6\n"
# The box that tells a damaged talks file: its OK button's pale disc, then the tap on OK.
TOLD_DAMAGE = "colour 190 485 4 4 e4ecf6\ntap 240 494\n"


# Bob on the map waits for alice's message while she starts and writes it: a colour line
# that finds the colour returns at once, so repeating it only lengthens the wait.
# His own earlier message is the first bubble (on the right), hers the second, on the left.
AWAIT_HELLO = "colour 172 115 4 4 e4ecf6\n" * 6 + "tap 220 129\ncolour 120 160 220 4 ffffff\n"


# Alice opens bob's message the same way, taps the editor (the composer and its keyboard
# open), types h, e, l, l, o on the on-screen keys and taps Send; her bubble then shows.
WRITE_HELLO = """colour 172 115 4 4 e4ecf6
tap 220 129
colour 120 93 220 4 ffffff
tap 200 399
colour 350 407 20 3 c1c1c1
tap 285 575
tap 123 485
tap 424 575
tap 424 575
tap 401 485
tap 395 420
colour 400 163 60 4 ffffff
"""


def prepare(root, server, certs, user):
    set_settings(settings_file(root), {
        "ServicesHost": "localhost", "ServicesPort": str(server.port),
        "ServicesCaFile": os.path.join(certs, "ca.crt"), "CanUseInternetForServices": "0",
        "FriendsServiceEnabled": "1", "FriendsUserName": user, "FriendsToken": "tk", "FriendsRT": "1",
        "QuitPromptDontAsk": "1"})


def start_host(host, root, out_path, events=None, screenshot=None, run_for=None):
    command = [host, "--headless", "--root", root]
    if events:
        command += ["--events", events, "--screenshot", screenshot]
    if run_for is not None:
        command += ["--run-for", str(int(run_for))]
    out = open(out_path, "w")
    try:
        return subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
    finally:
        out.close()


def finish(program, timeout):
    try:
        return program.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        return None


def run_bob(host, root, server, certs, out_path, events, screenshot, user="bob"):
    prepare(root, server, certs, user)
    return finish(start_host(host, root, out_path, events, screenshot), 120 * SCALE)


def write_script(work, name, text):
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def wait_until(found, seconds, program=None):
    """Waits for what found() returns (the server's log growing), while the program runs."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = found()
        if result:
            return result
        if program is not None and program.poll() is not None:
            return found()
        time.sleep(0.05)
    return found()


def dump(path):
    return subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "talks_dump.py"), path],
                          capture_output=True, text=True).stdout


def bubble_failures(path, row=95):
    """An incoming message's bubble (the first one at row 95): a white box from the left
    edge over about four fifths of the width, with dark text in it, below the dark title
    bar."""
    from PIL import Image
    image = Image.open(path).convert("RGB")
    width, _ = image.size
    failures = []
    if sum(image.getpixel((width // 2, 20))) > 3 * 100:
        failures.append("no dark title bar at the top")
    white = [x for x in range(width) if image.getpixel((x, row)) == (255, 255, 255)]
    if not white or white[0] > 20 or not 0.7 * width <= white[-1] - white[0] <= 0.85 * width:
        failures.append("no bubble of four fifths of the width at the left of row %d: %s" %
                        (row, (white[0], white[-1]) if white else None))
    else:
        dark = sum(1 for x in range(white[0], white[-1]) for y in range(row - 13, row + 13)
                   if sum(image.getpixel((x, y))) < 3 * 110)
        if dark < 20:
            failures.append("the bubble holds no text (%d dark pixels)" % dark)
    return failures


def outgoing_bubble_failures(path, row):
    """An own message's bubble: white from about a fifth of the width to the right edge."""
    from PIL import Image
    image = Image.open(path).convert("RGB")
    width, _ = image.size
    white = [x for x in range(width) if image.getpixel((x, row)) == (255, 255, 255)]
    if not white or white[-1] < width - 20 or not 0.7 * width <= white[-1] - white[0] <= 0.85 * width:
        return ["no bubble of four fifths of the width at the right of row %d: %s" %
                (row, (white[0], white[-1]) if white else None)]
    return []


def badge_failures(path, reference, work, update):
    """The unread count on the map: the one badge of the top row lies on the messages button,
    and the badge with the digits drawn in it is the reviewed picture of that count, pixel for
    pixel."""
    from PIL import Image
    image = Image.open(path).convert("RGB")
    x0, y0, x1, y1 = TOP_ROW
    found = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if image.getpixel((x, y)) == BADGE]
    if len(found) < 40:
        return ["no badge on the top row of map buttons (%d pixels of its colour)" % len(found)]
    box = (min(x for x, _ in found), min(y for _, y in found), max(x for x, _ in found) + 1,
           max(y for _, y in found) + 1)
    bx0, by0, bx1, by1 = MESSAGES_BUTTON
    if not (bx0 <= box[0] and box[2] <= bx1 and by0 <= box[1] and box[3] <= by1):
        return ["the badge %s is not on the messages button %s" % (box, MESSAGES_BUTTON)]
    crop = image.crop(box)
    if update:
        os.makedirs(REFERENCES, exist_ok=True)
        crop.save(reference)
        print("reference written: " + reference)
        return []
    shot = os.path.join(work, os.path.basename(reference))
    crop.save(shot)
    count = host_runs.differing_pixels(shot, reference)
    if count != 0:
        return ["the badge differs from %s in %s pixels (shot: %s)" % (reference, count, shot)]
    return []


def expect_lines(failures, label, decoded, wanted):
    lines = decoded.splitlines()
    for line in wanted:
        if line not in lines:
            failures.append("%s: no line %r in:\n%s" % (label, line, decoded))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-talk-runs-")
    failures = []
    servers = []
    try:
        certs = host_runs.test_certificates(work)
        if certs is None:
            print("openssl could not make the test certificates")
            return 77
        roots = {}
        for name in ("alice", "bob", "relay-bob"):
            roots[name] = os.path.join(work, name)
            subprocess.run([args.host, "--headless", "--root", roots[name], "--content", args.content,
                            "--run-for", "1"], capture_output=True, timeout=120 * SCALE, check=False)
            if not settings_file(roots[name]):
                failures.append("the fresh root of %s has no settings file" % name)
                return 1
        root = roots["bob"]

        # Alice and bob at once, through the relay: bob's earlier "hi alice" waits for her;
        # she opens it and answers "Hello", which reaches bob while he is on the map; his
        # balloon opens the talk, the shown message is confirmed read, and the relay tells
        # alice (her own message, direction 1, read 1) while she is still logged in.
        server = Server.relay(work, certs, "relay", [
            {"login": "alice", "user": 10, "device": 101}, {"login": "bob", "user": 20, "device": 201}],
            [{"from": 20, "to": 10, "id": 601, "time": 1700000040, "text": "hi alice"}])
        servers.append(server)
        prepare(roots["relay-bob"], server, certs, "bob")
        prepare(roots["alice"], server, certs, "alice")
        bob_shot = os.path.join(work, "relay-bob.png")
        bob = start_host(args.host, roots["relay-bob"], os.path.join(work, "relay-bob.txt"),
                         write_script(work, "relay-bob.events", AWAIT_HELLO), bob_shot)
        if not wait_until(lambda: server.relayed(20, 3), 120 * SCALE, bob):
            failures.append("relay: bob did not log in")
        alice_shot = os.path.join(work, "alice.png")
        alice = start_host(args.host, roots["alice"], os.path.join(work, "alice.txt"),
                           write_script(work, "hello.txt", WRITE_HELLO), alice_shot, run_for=600 * SCALE)
        status = finish(bob, 180 * SCALE)
        if status != 3:
            failures.append("relay: bob's exit status %r" % status)

        def read_told():
            return [r for r in server.relayed(10, 24) for m in r["messages"]
                    if m["id"] == 9001 and m["direction"] == 1 and m["read"] == 1]
        told = wait_until(read_told, 60 * SCALE, alice)
        if alice.poll() is None:
            alice.send_signal(signal.SIGTERM)
        status = finish(alice, 120 * SCALE)
        if status != 3:
            failures.append("relay: alice's exit status %r" % status)

        sends = server.requests(22)
        if len(sends) != 1 or sends[0].get("user") != 20 or sends[0].get("message") != "Hello":
            failures.append("relay: alice's sends %r" % sends)
        # Bob hears that alice read his message, then gets hers.
        delivered = [m for r in server.relayed(20, 24) for m in r["messages"]]
        if delivered != [{"id": 601, "time": 1700000040, "read": 1, "direction": 1, "peer": 10, "text": "hi alice"},
                         {"id": 9001, "time": 1700000200, "read": 0, "direction": 0, "peer": 10, "text": "Hello"}]:
            failures.append("relay: bob was given %r" % delivered)
        # Bob's ConfirmMessages, then alice's entry 24 for her message, in the server's log.
        entries = server.entries()
        confirm_at = [i for i, e in enumerate(entries) if e.get("friends_request", {}).get("type") == 25 and
                      9001 in [m[0] for m in e["friends_request"].get("messages", [])]]
        told_at = [i for i, e in enumerate(entries) if "relay" in e and e["relay"].get("to") == 10 and
                   e["relay"].get("type") == 24 and any(m["id"] == 9001 and m["direction"] == 1 and m["read"] == 1
                                                         for m in e["relay"]["messages"])]
        if not told or not confirm_at or not told_at or told_at[0] < confirm_at[0]:
            failures.append("relay: no ConfirmMessages of 9001 (%r) followed by alice's read entry (%r)" %
                            (confirm_at, told_at))
        if os.path.exists(bob_shot):
            failures += ["relay: bob: " + failure for failure in bubble_failures(bob_shot, 165)]
            failures += ["relay: bob: " + failure for failure in outgoing_bubble_failures(bob_shot, 95)]
        else:
            failures.append("relay: bob has no screenshot")
        if os.path.exists(alice_shot):
            failures += ["relay: alice: " + failure for failure in outgoing_bubble_failures(alice_shot, 165)]
        else:
            failures.append("relay: alice has no screenshot")
        bob_file = talks_file(roots["relay-bob"])
        decoded = dump(bob_file) if bob_file else ""
        expect_lines(failures, "relay: bob", decoded, [
            "talk 2 user=10 name=alice messages=2 draft=",
            "message id=9001 flags=0x1 time=1700000200 position=- text=Hello",
        ])
        if not any(line.startswith("message id=601 ") and line.endswith(" text=hi alice")
                   for line in decoded.splitlines()):
            failures.append("relay: bob's own message is not kept:\n" + decoded)
        alice_file = talks_file(roots["alice"])
        decoded = dump(alice_file) if alice_file else ""
        expect_lines(failures, "relay: alice", decoded, [
            "talk 2 user=20 name=bob messages=2 draft=",
            "message id=601 flags=0x1 time=1700000040 position=- text=hi alice",
        ])
        if not any(line.startswith("message id=9001 ") and line.endswith(" text=Hello") and
                   " time=1700000200 " in line for line in decoded.splitlines()):
            failures.append("relay: alice's accepted answer is not kept:\n" + decoded)
        server.stop()

        # First run: alice's three messages.
        server = Server(work, certs, "first", ALICE)
        servers.append(server)
        unread_shot = os.path.join(work, "unread.png")
        events = write_script(work, "open.txt", SHOT_AND_OPEN % unread_shot)
        screenshot = os.path.join(work, "dialog.png")
        status = run_bob(args.host, root, server, certs, os.path.join(work, "first.txt"), events, screenshot)
        if status != 3:
            failures.append("first run: exit status %r" % status)
        if not os.path.exists(screenshot):
            failures.append("first run: no screenshot")
        else:
            failures += ["first run: " + failure for failure in bubble_failures(screenshot)]
        if not os.path.exists(unread_shot):
            failures.append("first run: no screenshot of the map")
        else:
            failures += ["first run: " + failure for failure in
                         badge_failures(unread_shot, os.path.join(REFERENCES, "unread-2.png"), work, args.update)]
        confirms = server.requests(25)
        confirmed = sorted(m[0] for c in confirms for m in c.get("messages", []))
        if confirmed != [501, 502]:
            failures.append("first run: confirmed %r" % confirms)
        if not any(r.get("peer") == 10 for r in server.requests(28)):
            failures.append("first run: no history request for alice")
        logins = server.requests(0)
        if len(logins) != 1 or logins[0].get("login") != "bob":
            failures.append("first run: logins %r" % logins)
        if len(server.requests(20)) != 1:
            failures.append("first run: no logout at quit")
        path = talks_file(root)
        if not path:
            failures.append("first run: no talks file")
            return 1
        mode = stat.S_IMODE(os.stat(path).st_mode)
        if mode != 0o600:
            failures.append("first run: the talks file has mode %o" % mode)
        decoded = dump(path)
        # The dialog showed them all: read now.
        expect_lines(failures, "first run", decoded, [
            "talk 2 user=10 name=alice messages=3 draft=",
            "message id=501 flags=0x1 time=1700000050 position=- text=hello",
            "message id=502 flags=0x1 time=1700000051 position=3762000,5575000 text=here",
            "message id=503 flags=0x1 time=1700000052 position=- text=seen",
        ])
        server.stop()

        # Second run: the same messages again and a new one merge into the kept talk.
        server = Server(work, certs, "second", ALICE + [LATER])
        servers.append(server)
        second_shot = os.path.join(work, "second.png")
        status = run_bob(args.host, root, server, certs, os.path.join(work, "second.txt"),
                         write_script(work, "second.events", NEW_MESSAGE), second_shot)
        if status != 3:
            failures.append("second run: exit status %r" % status)
        if not os.path.exists(second_shot):
            failures.append("second run: no screenshot")
        else:
            failures += ["second run: " + failure for failure in
                         badge_failures(second_shot, os.path.join(REFERENCES, "unread-1.png"), work, args.update)]
        decoded = dump(path)
        # A message read here stays read when the server repeats it as unread.
        expect_lines(failures, "second run", decoded, [
            "talk 2 user=10 name=alice messages=4 draft=",
            "message id=501 flags=0x1 time=1700000050 position=- text=hello",
            "message id=504 flags=0x3 time=1700000060 position=- text=still there?",
        ])
        if decoded.count("message id=") != 4:
            failures.append("second run: messages doubled:\n" + decoded)
        server.stop()

        # Third run: a damaged file is kept aside; the new one holds what the server sent.
        with open(path, "r+b") as f:
            f.seek(12)
            byte = f.read(1)
            f.seek(12)
            f.write(bytes([byte[0] ^ 0xFF]))
        with open(path, "rb") as f:
            damaged = f.read()
        server = Server(work, certs, "third", [LATER])
        servers.append(server)
        # The start tells the damage in a box first; its OK closes it.
        status = run_bob(args.host, root, server, certs, os.path.join(work, "third.txt"),
                         write_script(work, "third.events", TOLD_DAMAGE + NEW_MESSAGE), os.path.join(work, "third.png"))
        if status != 3:
            failures.append("third run: exit status %r" % status)
        with open(os.path.join(work, "third.txt"), encoding="utf-8", errors="replace") as f:
            told = [line for line in f if "KestrunTalks.bin is damaged" in line]
        if len(told) != 1:
            failures.append("third run: the damage was told %d times" % len(told))
        aside = path + ".bad"
        if not os.path.exists(aside):
            failures.append("third run: the damaged file was not kept aside")
        else:
            with open(aside, "rb") as f:
                if f.read() != damaged:
                    failures.append("third run: the kept-aside file differs from the damaged one")
        decoded = dump(path)
        expect_lines(failures, "third run", decoded, [
            "talk 2 user=10 name=alice messages=1 draft=",
            "message id=504 flags=0x3 time=1700000060 position=- text=still there?",
        ])
        server.stop()
    finally:
        for server in servers:
            if server.process.poll() is None:
                server.stop()
        for failure in failures:
            print("FAIL: " + failure)
        if failures:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("talk runs: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
