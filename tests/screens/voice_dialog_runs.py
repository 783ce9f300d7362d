#!/usr/bin/python3
"""The voice dialog through the real program: a headless run on a fresh device root whose
content server setting names a loopback server (tests/nav/voice_pack_server.py) that offers
one voice pack, zipped at test time from a sox test tone encoded by speexenc. The program
fetches the server's voice-pack list at its start; the Regional page's voice item opens the
dialog, which lists the offered pack after the default content's two; a tap on it asks to
download it, Yes installs it with
the progress overlay, and Ok keeps it as the pack in use. Checked: the screenshots of the
dialog before and after the install against reviewed pictures (compare -metric AE 0), the
pack's files in the voices folder, and "VoicePack" in the settings file (crudini). Each tap
waits for a colour only the screen it is meant for shows there, and the dialog for its row of
the fetched pack (an open dialog shows the list when it comes); only the install, whose end
the screen does not show, has a fixed time. A wait that timed out fails the run.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import MAP_SHOWN, MENU_SHOWN, run, set_setting, settings_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDENS = os.path.join(HERE, "..", "fixtures", "screens", "settings")
# The main menu button, its Settings cell, the Regional settings cell, the Voice item.
MAIN_MENU = (27, 771)
SETTINGS = (85, 417)
REGIONAL = (240, 511)
VOICE_ITEM = (240, 262)
# In the dialog: the offered pack's row (below the default content's German pack and default
# pack) and the Ok button.
LIA_ROW = (240, 201)
OK_BUTTON = (452, 21)
# What each screen shows where the one before does not (after the map and the main menu of
# host_runs): the Settings menu's Regional icon, the Regional page's "Voice" header and the
# dialog's "[" of the offered pack's row.
SETTINGS_SHOWN = "colour 232 470 1 1 224a79"
REGIONAL_SHOWN = "colour 240 217 2 2 1c232c"
DIALOG_SHOWN = "colour 23 192 6 2 1c232c"


def get_setting(root, key):
    made = run(["crudini", "--get", settings_file(root), "", key])
    return made.stdout.strip() if made.returncode == 0 else None


def make_pack(work, served):
    """Lia's pack: a header and a tone in Speex, zipped with a subfolder; its size."""
    source = os.path.join(work, "pack")
    os.makedirs(os.path.join(source, "samples"))
    with open(os.path.join(source, "vmconfig.cfg"), "w") as f:
        f.write('header { version="3"; }')
    wav = os.path.join(work, "tone.wav")
    for cmd in (["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.3", "sine", "440"],
                ["speexenc", "--quiet", wav, os.path.join(source, "samples", "Left.spx")]):
        made = run(cmd)
        if made.returncode != 0:
            raise RuntimeError("%s: %s" % (cmd[0], made.stderr))
    zip_path = os.path.join(served, "lia.zip")
    made = run(["zip", "-q", "-r", zip_path, "."], cwd=source)
    if made.returncode != 0:
        raise RuntimeError("zip: " + made.stderr)
    with open(os.path.join(source, "samples", "Left.spx"), "rb") as f:
        return os.path.getsize(zip_path), f.read()


def differing(shot, golden, update):
    if update:
        shutil.copyfile(shot, golden)
    if not os.path.exists(golden):
        return "no golden " + golden
    made = run(["compare", "-metric", "AE", shot, golden, "null:"])
    value = (made.stderr or made.stdout).split()[0] if (made.stderr or made.stdout) else "?"
    return None if value == "0" else "%s differs from %s in %s pixels" % (shot, golden, value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    update = bool(os.environ.get("KESTRUN_UPDATE_GOLDEN"))
    work = tempfile.mkdtemp(prefix="kestrun-voice-")
    failures = []
    server = None
    try:
        served = os.path.join(work, "served")
        os.makedirs(os.path.join(served, "voices", "v2"))
        size, sample = make_pack(work, served)
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "nav", "voice_pack_server.py"), served],
                                  stdout=subprocess.PIPE, text=True)
        port = server.stdout.readline().strip()
        with open(os.path.join(served, "voices", "v2", "vplist.txt"), "w") as f:
            f.write("0410~Lia\thttp://127.0.0.1:%s/lia.zip\tspx\t%d\t3\n" % (port, size))

        root = os.path.join(work, "root")
        made = run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3:
            print(made.stdout + made.stderr)
            return 1
        set_setting(root, "ContentServerUrl", "http://127.0.0.1:%s/" % port)
        set_setting(root, "CanUseInternetForServices", "1")
        set_setting(root, "QuitPromptDontAsk", "1")
        set_setting(root, "GpsSource", "2")
        for name in glob.glob(os.path.join(root, "**", "vplist.txt"), recursive=True):
            os.remove(name)

        steps = [MAP_SHOWN, "tap %d %d" % MAIN_MENU, MENU_SHOWN, "tap %d %d" % SETTINGS, SETTINGS_SHOWN,
                 "tap %d %d" % REGIONAL, REGIONAL_SHOWN, "tap %d %d" % VOICE_ITEM, DIALOG_SHOWN]
        events = os.path.join(work, "open.txt")
        with open(events, "w") as f:
            f.write("\n".join(steps) + "\n")
        shot = os.path.join(work, "voice_dialog.png")
        made = run([args.host, "--headless", "--size", "480x800", "--root", root, "--events", events,
                    "--screenshot", shot], timeout=300)
        # The host goes on after a wait that timed out: the tap after it may have missed.
        if made.returncode != 3 or "event script line" in made.stderr:
            failures.append("open: exit %d %s" % (made.returncode, (made.stdout + made.stderr)[-600:]))
        if not glob.glob(os.path.join(root, "**", "vplist.txt"), recursive=True):
            failures.append("the server's voice-pack list was not fetched")
        problem = differing(shot, os.path.join(GOLDENS, "voice_dialog_page.png"), update)
        if problem:
            failures.append(problem)
        # The quit cancels the dialog, which keeps the pack it opened with: the default pack.
        kept = get_setting(root, "VoicePack") or ""
        if kept and not kept.endswith("\\wav"):
            failures.append("opening the dialog chose a pack: %s" % kept)

        # The row, Yes to the download question, the install's end, then Ok: the voice item
        # shows the new pack on the Regional page. The focused voice field blinks, so the shot
        # waits for the phase the golden shows (its body grey, its frame dark) and the quit
        # takes that frame; a fixed wait caught either phase depending on the run's speed.
        steps += ["tap %d %d" % LIA_ROW, "await", "answer", "wait 5000", "tap %d %d" % OK_BUTTON, REGIONAL_SHOWN,
                  "colour 200 250 1 1 b7b7b7", "colour 28 262 1 1 7e858d"]
        with open(events, "w") as f:
            f.write("\n".join(steps) + "\n")
        shot = os.path.join(work, "voice_chosen.png")
        made = run([args.host, "--headless", "--size", "480x800", "--root", root, "--events", events,
                    "--screenshot", shot], timeout=300)
        if made.returncode != 3 or "event script line" in made.stderr:
            failures.append("install: exit %d %s" % (made.returncode, (made.stdout + made.stderr)[-600:]))
        installed = glob.glob(os.path.join(root, "**", "Voices", "0410~Lia", "Left.spx"), recursive=True)
        if not installed:
            failures.append("the pack was not installed flat into Voices/0410~Lia")
        else:
            with open(installed[0], "rb") as f:
                if f.read() != sample:
                    failures.append("the installed sample is not the served one")
        chosen = get_setting(root, "VoicePack") or ""
        if not chosen.endswith("0410~Lia"):
            failures.append("VoicePack is %r" % chosen)
        problem = differing(shot, os.path.join(GOLDENS, "voice_chosen_page.png"), update)
        if problem:
            failures.append(problem)
    finally:
        if server:
            server.terminate()
            server.wait()
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
