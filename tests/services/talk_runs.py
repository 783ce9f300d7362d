#!/usr/bin/python3
"""Talks through the real program: the friends test server (on 127.0.0.1, started here and
stopped at the end) logs alice or bob in and hands over the other's messages; the headless
host runs on each one's own device root and quits through its normal path.

Alice: bob's message is opened from the notice balloon, she types "Hello" on the on-screen
keyboard and sends it; the server takes the send and accepts it, the screenshot shows her
bubble on the right and her talks file keeps it under the server's id.

First run: alice's messages (two unread, one of them with a position, one read) come in;
the notice balloon at the messages button is tapped open, and the screenshot (taken as the
host quits, with the exit question turned off) shows the talk dialog with her first bubble
on the left. The shown messages are confirmed read to the server; the talk is saved
owner-only and decoded by tools/talks_dump.py; the server heard the login, the history
request and, at quit, the logout. Second run: the server sends the same messages again and one
more: duplicates merge, nothing is lost. Third run: a damaged talks file is kept aside as
KestrunTalks.bin.bad and the talks start again from what the server sends.

Exit status 77 when openssl cannot make the test certificates.
"""

import argparse
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))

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
        self.log = os.path.join(work, name + "-server.jsonl")
        path = os.path.join(work, name + "-script.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(script(messages, own, friend), f)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "services_peer.py"), "--cert", os.path.join(certs, "good.crt"),
             "--key", os.path.join(certs, "server.key"), "--log", self.log, "--script", path,
             "--lifetime", str(300 * SCALE), "--plugin", os.path.join(HERE, "friends_channels.py")],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def requests(self, kind):
        if not os.path.exists(self.log):
            return []
        found = []
        with open(self.log, encoding="utf-8") as f:
            for line in f:
                entry = json.loads(line)
                request = entry.get("friends_request")
                if request and request.get("type") == kind:
                    found.append(request)
        return found

    def stop(self):
        self.process.kill()
        self.process.wait()


def settings_file(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "Software", "*", "*",
                                   "settings.001.ini"))
    return found[0] if found else None


def set_settings(path, values):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        name = line.partition("=")[0].strip()
        if name in values:
            lines[i] = "%s = %s" % (name, values[name])
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def talks_file(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "*", "KestrunTalks.bin"))
    return found[0] if found else None


# The message balloon's Open button on a 480 x 800 screen, tapped once the login and the
# messages had time to arrive; the host then quits, and the dialog's frame is its screenshot.
OPEN_BALLOON = """wait %d
tap 243 133
wait %d
"""


# Alice opens bob's message the same way, taps the editor (the composer and its keyboard
# open), types h, e, l, l, o on the on-screen keys and taps Send.
WRITE_HELLO = """wait %d
tap 243 133
wait %d
tap 200 399
wait 800
tap 285 575
tap 123 485
tap 424 575
tap 424 575
tap 401 485
wait 500
tap 395 420
wait %d
"""


def run_bob(host, root, server, certs, out_path, events=None, screenshot=None, user="bob"):
    set_settings(settings_file(root), {
        "ServicesHost": "localhost", "ServicesPort": str(server.port),
        "ServicesCaFile": os.path.join(certs, "ca.crt"), "CanUseInternetForServices": "0",
        "FriendsServiceEnabled": "1", "FriendsUserName": user, "FriendsToken": "tk", "FriendsRT": "1",
        "QuitPromptDontAsk": "1"})
    command = [host, "--headless", "--root", root]
    if events:
        command += ["--events", events, "--screenshot", screenshot]
    else:
        command += ["--run-for", str(int(15 * SCALE))]
    with open(out_path, "w") as out:
        program = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        try:
            return program.wait(timeout=120 * SCALE)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            return None


def dump(path):
    return subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "talks_dump.py"), path],
                          capture_output=True, text=True).stdout


def bubble_failures(path):
    """The first bubble of an incoming message: a white box from the left edge over about
    four fifths of the width, with dark text in it, below the dark title bar."""
    from PIL import Image
    image = Image.open(path).convert("RGB")
    width, _ = image.size
    failures = []
    if sum(image.getpixel((width // 2, 20))) > 3 * 100:
        failures.append("no dark title bar at the top")
    row = 95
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


def expect_lines(failures, label, decoded, wanted):
    lines = decoded.splitlines()
    for line in wanted:
        if line not in lines:
            failures.append("%s: no line %r in:\n%s" % (label, line, decoded))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-talk-runs-")
    failures = []
    servers = []
    try:
        certs = os.path.join(work, "certs")
        os.makedirs(certs)
        made = subprocess.run(["sh", os.path.join(SOURCE, "tests", "os", "tls_make_certs.sh"), certs],
                              capture_output=True)
        if made.returncode != 0 or not os.path.exists(os.path.join(certs, "good.crt")):
            print("openssl could not make the test certificates")
            return 77
        roots = {}
        for name in ("alice", "bob"):
            roots[name] = os.path.join(work, name)
            subprocess.run([args.host, "--headless", "--root", roots[name], "--content", args.content,
                            "--run-for", "1"], capture_output=True, timeout=120 * SCALE, check=False)
            if not settings_file(roots[name]):
                failures.append("the fresh root of %s has no settings file" % name)
                return 1
        root = roots["bob"]

        # Alice, on her own device root, answers bob's message with "Hello": the server
        # takes the send, accepts it, and her talk keeps it under the server's id.
        server = Server(work, certs, "alice", [
            {"id": 601, "time": 1700000040, "read": 0, "direction": 0, "peer": 10, "text": "hi alice"}],
            own="alice", friend="bob")
        servers.append(server)
        events = os.path.join(work, "hello.txt")
        with open(events, "w", encoding="utf-8") as f:
            f.write(WRITE_HELLO % (int(8000 * SCALE), int(2000 * SCALE), int(2500 * SCALE)))
        screenshot = os.path.join(work, "alice.png")
        status = run_bob(args.host, roots["alice"], server, certs, os.path.join(work, "alice.txt"), events,
                         screenshot, user="alice")
        if status != 3:
            failures.append("alice: exit status %r" % status)
        sends = server.requests(22)
        if len(sends) != 1 or sends[0].get("user") != 10 or sends[0].get("message") != "Hello":
            failures.append("alice: sends %r" % sends)
        if os.path.exists(screenshot):
            failures += ["alice: " + failure for failure in outgoing_bubble_failures(screenshot, 165)]
        else:
            failures.append("alice: no screenshot")
        alice_file = talks_file(roots["alice"])
        decoded = dump(alice_file) if alice_file else ""
        expect_lines(failures, "alice", decoded, [
            "talk 2 user=10 name=bob messages=2 draft=",
            "message id=601 flags=0x1 time=1700000040 position=- text=hi alice",
        ])
        if not any(line.startswith("message id=9001 ") and line.endswith(" text=Hello") and
                   " time=1700000200 " in line for line in decoded.splitlines()):
            failures.append("alice: the accepted answer is not kept:\n" + decoded)
        server.stop()

        # First run: alice's three messages.
        server = Server(work, certs, "first", ALICE)
        servers.append(server)
        events = os.path.join(work, "open.txt")
        with open(events, "w", encoding="utf-8") as f:
            f.write(OPEN_BALLOON % (int(8000 * SCALE), int(3000 * SCALE)))
        screenshot = os.path.join(work, "dialog.png")
        status = run_bob(args.host, root, server, certs, os.path.join(work, "first.txt"), events, screenshot)
        if status != 3:
            failures.append("first run: exit status %r" % status)
        if not os.path.exists(screenshot):
            failures.append("first run: no screenshot")
        else:
            failures += ["first run: " + failure for failure in bubble_failures(screenshot)]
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
        status = run_bob(args.host, root, server, certs, os.path.join(work, "second.txt"))
        if status != 3:
            failures.append("second run: exit status %r" % status)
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
        status = run_bob(args.host, root, server, certs, os.path.join(work, "third.txt"))
        if status != 3:
            failures.append("third run: exit status %r" % status)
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
