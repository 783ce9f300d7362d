#!/usr/bin/python3
"""The address book through the real program: the headless host starts with --contacts and a
vCard file from tools/make_vcards.py (2,000 cards), the messages button on the map is tapped
and the talk list opens, which builds "Contacts.qci" from the host's contacts. The file is
owner-only with no scratch file beside it, and tools/contacts_dump.py reads back one contact
per number of every card (and one for a card without a number) with the cards' names, numbers
and kinds, every contact with a number in the index.

The first run only lays the device root out; the second one quits when the talk list shows.
Exit status 1 with the differences listed.
"""

import argparse
import glob
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(SOURCE, "tools")

# The messages button at the top of the map, then the talk list's title bar.
OPEN_TALKS = """tap 148 27
colour 130 2 20 6 2b3a4c
"""

# The host's kinds of the TEL types (mobile, home, work, other) as the program's kinds.
KINDS = {"CELL": 2, "HOME": 3, "WORK": 0, "VOICE": 1}


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append("\n" if text[i + 1] == "n" else text[i + 1])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def components(value):
    parts, current, i = [], [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            current.append(value[i:i + 2])
            i += 2
            continue
        if value[i] == ";":
            parts.append("".join(current))
            current = []
        else:
            current.append(value[i])
        i += 1
    parts.append("".join(current))
    return [unescape(p).strip() for p in parts]


def expected_contacts(path):
    """(first, middle, last, company, phone, kind) per number of every card of the generated
    file, in order; a card without a number gives one contact without one."""
    out = []
    with open(path, encoding="utf-8", newline="") as f:
        cards = f.read().split("BEGIN:VCARD\r\n")[1:]
    for card in cards:
        lines = card.split("\r\n")
        name = next(components(l[2:]) for l in lines if l.startswith("N:"))
        company = next((components(l[4:])[0] for l in lines if l.startswith("ORG:")), "")
        numbers = [(l.split(":", 1)[1].strip(), KINDS[l.split("TYPE=")[1].split(":")[0]])
                   for l in lines if l.startswith("TEL")]
        for number, kind in numbers or [("", None)]:
            out.append((name[1], name[2], name[0], company, number, kind))
    return out


def decoded(units):
    return "" if units == "-" else "".join(chr(int(u, 16)) for u in units.split("."))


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


def run_host(args, root, work, events, extra):
    command = [args.host, "--headless", "--root", root, "--content", args.content] + extra
    if events:
        script = os.path.join(work, "run.events")
        with open(script, "w") as f:
            f.write(events)
        command += ["--events", script]
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    # 3: the program ended itself when the script was done.
    if result.returncode not in (0, 3):
        raise SystemExit("host exit %d: %s" % (result.returncode, result.stdout + result.stderr))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kestrun-contacts-run-")
    failures = []
    try:
        book = os.path.join(work, "book.vcf")
        subprocess.run([sys.executable, os.path.join(TOOLS, "make_vcards.py"), book, "--count", "2000"], check=True)
        root = os.path.join(work, "root")
        # Only the settings file of the new root is wanted: how long this run lasts does
        # not matter (its first start asks questions that no script answers).
        run_host(args, root, work, None, ["--run-for", "1"])
        # The online services are made (the talks live with them), none is asked for.
        set_settings(settings_file(root), {"ServicesHost": "localhost", "ServicesPort": "9",
                                           "CanUseInternetForServices": "1", "QuitPromptDontAsk": "1"})
        run_host(args, root, work, OPEN_TALKS, ["--contacts", book])

        folder = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(settings_file(root)))))
        path = os.path.join(folder, "Contacts.qci")
        if not os.path.exists(path):
            raise SystemExit("no contacts file in %s: %s" % (folder, os.listdir(folder)))
        if stat.S_IMODE(os.stat(path).st_mode) != 0o600:
            failures.append("mode %o" % stat.S_IMODE(os.stat(path).st_mode))
        scratch = [n for n in os.listdir(folder) if n.startswith("index.tmp") or n.endswith(".tmp")]
        if scratch:
            failures.append("scratch files left: %s" % scratch)

        dump = subprocess.run([sys.executable, os.path.join(TOOLS, "contacts_dump.py"), path],
                              capture_output=True, text=True)
        if dump.returncode != 0:
            raise SystemExit("dump failed: " + dump.stderr)
        lines = dump.stdout.splitlines()
        want = expected_contacts(book)
        if lines[0] != "reported %d records %d" % (len(want), len(want)):
            failures.append("%s for %d contacts" % (lines[0], len(want)))
        indexed = [int(k) for k in lines[1].split()[1:]]
        with_number = [k for k, c in enumerate(want) if c[4]]
        if indexed != with_number:
            failures.append("indexed %d contacts, %d have a number" % (len(indexed), len(with_number)))
        for k, line in enumerate(lines[2:]):
            fields = line.split()
            first, middle, last, company, phone = (decoded(u) for u in fields[4:9])
            kind = int(fields[3])
            w = want[k] if k < len(want) else None
            got = (first, middle, last, company, phone, kind if kind >= 0 else None)
            if got != w:
                failures.append("contact %d: %r, the card has %r" % (k, got, w))
                if len(failures) > 10:
                    break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
