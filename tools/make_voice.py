#!/usr/bin/env python3
"""Speaks the built-in voice: one WAVE file per sample name that the program's built-in
voice script or its fixed prompts can ask for, in English, and a German voice pack (its
own script "vmconfig.cfg" and its samples) that shows the language choice working.

    make_voice.py --script nav/BuiltInVoiceScript.cpp --english WAVFOLDER
                  [--german PACKFOLDER] [--jobs N] [--stamp FILE]

Every sample is spoken by espeak-ng and brought by sox to 16-bit mono at 22,050 Hz, its
leading and trailing silence cut and its level normalised, without dither, so that two
builds write the same bytes. The speakers run in parallel (--jobs, default the processor
count up to 4). The build stops with a message naming the cause when a tool is missing,
the script holds a sample name without a spoken text, or a tool fails."""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

RATE = 22050

# The names the program asks for by themselves, outside any script: the GPS state, the
# route's events, the proximity alert, the message signals and the road-warning signal.
FIXED_ENGLISH = {
    "GPSMissing": "GPS signal lost",
    "GPSPoor": "GPS signal weak",
    "GPSConnected": "GPS signal found",
    "RouteOut": "Route recalculation",
    "RouteCalculated": "Route calculated",
    "RouteViaPoint": "You have reached a waypoint",
    "RouteEnd": "You have reached your destination",
    "Proximity": "Attention",
    "SMS": "New message",
    "Friends": "A friend is near",
    "warning_signal": "Warning",
}

WORDS_ENGLISH = {
    "then": "then",
    "in": "in",
    "Prepare": "prepare",
    "ToRamp": "onto the ramp",
    "exit": "exit",
    "Left": "turn left",
    "Right": "turn right",
    "KeepLeft": "keep left",
    "KeepRight": "keep right",
    "LeftHi": "turn sharp left",
    "RightHi": "turn sharp right",
    "UTurnLeft": "make a U-turn to the left",
    "UTurnRight": "make a U-turn to the right",
    "Roundabout": "at the roundabout",
    "1st": "take the first",
    "2nd": "take the second",
    "3rd": "take the third",
    "4th": "take the fourth",
    "5th": "take the fifth",
    "Follow": "follow the road for",
    "meters": "metres",
    "kilometer": "kilometre",
    "kilometers1_4": "kilometres",
    "kilometers": "kilometres",
    "kmh": "kilometres per hour",
    "warning_speed": "speed camera",
    "warning_speedlim": "speed limit",
    "warning_pol": "speed bump",
    "pedestrian_crossing": "pedestrian crossing",
    "warning_road": "bad road",
    "warning_turn": "dangerous turn",
    "warning_crossing": "dangerous crossing",
    "warning_other": "danger ahead",
}

FIXED_GERMAN = {
    "GPSMissing": "GPS-Signal verloren",
    "GPSPoor": "GPS-Signal schwach",
    "GPSConnected": "GPS-Signal gefunden",
    "RouteOut": "Die Route wird neu berechnet",
    "RouteCalculated": "Route berechnet",
    "RouteViaPoint": "Sie haben einen Zwischenpunkt erreicht",
    "RouteEnd": "Sie haben Ihr Ziel erreicht",
    "Proximity": "Achtung",
    "SMS": "Neue Nachricht",
    "Friends": "Ein Freund ist in der Nähe",
    "warning_signal": "Warnung",
}

WORDS_GERMAN = {
    "dann": "dann",
    "in": "in",
    "Metern": "Metern",
    "Komma": "Komma",
    "Kilometer": "Kilometer",
    "Kilometern": "Kilometern",
    "links": "links abbiegen",
    "rechts": "rechts abbiegen",
    "links_halten": "links halten",
    "rechts_halten": "rechts halten",
    "scharf_links": "scharf links abbiegen",
    "scharf_rechts": "scharf rechts abbiegen",
    "wenden": "wenden",
    "Kreisverkehr": "im Kreisverkehr",
    "Kreisverkehr_einfahren": "in den Kreisverkehr einfahren",
    "erste": "die erste",
    "zweite": "die zweite",
    "dritte": "die dritte",
    "vierte": "die vierte",
    "fuenfte": "die fünfte",
    "Ausfahrt": "Ausfahrt nehmen",
    "Auffahrt": "auf die Auffahrt",
    "bereithalten": "gleich",
    "folgen": "dem Straßenverlauf folgen für",
    "kmh": "Kilometer pro Stunde",
    "Blitzer": "Blitzer",
    "Tempolimit": "Tempolimit",
    "Bodenwelle": "Bodenwelle",
    "Zebrastreifen": "Zebrastreifen",
    "schlechte_Strasse": "schlechte Straße",
    "gefaehrliche_Kurve": "gefährliche Kurve",
    "gefaehrliche_Kreuzung": "gefährliche Kreuzung",
    "Gefahr": "Gefahrenstelle",
}


def german_script():
    """The German pack's rules: the same prompts as the built-in script, said in German
    word order with distances in whole steps."""
    def dist_entries():
        rows = [(0, ["10", "Metern"])]
        rows += [(t - 5, [str(t), "Metern"]) for t in range(20, 101, 10)]
        rows += [(t - 25, [str(t), "Metern"]) for t in range(150, 951, 50)]
        rows += [(975, ["1", "Kilometer"])]
        rows += [(k * 1000 + 250, [str(k), "Komma", "5", "Kilometern"]) for k in range(1, 5)]
        rows += [(k * 1000 - 250, [str(k), "Kilometern"]) for k in range(2, 15)]
        rows += [(t * 1000, [str(t), "Kilometern"]) for t in range(15, 101, 5)]
        rows.sort(key=lambda row: row[0])
        return rows

    def speed_entries():
        return [(0, ["5", "kmh"])] + [(v, [str(v), "kmh"]) for v in range(10, 161, 10)]

    lines = [
        'header { name = "Deutsch"; version = "1"; format = "wav"; langid = "407"; }',
        "// Deutsche Ansagen.",
        "msg=left|right|keep_left|keep_right|sharp_left|sharp_right|uleft|uright|onroundabout -> turn;",
        "msg=follow -> follow_msg;",
        "msg=warning -> warning_msg;",
        'turn { then=before -> turn_no_then "dann"; -> turn_no_then; }',
        "turn_no_then { type=short -> turn_msg; type=normal -> \"in\" dist turn_msg; "
        "type=long -> \"bereithalten\" \"in\" dist turn_msg; }",
        "turn_msg { msg=onroundabout, exit_num=0 -> \"Kreisverkehr_einfahren\"; msg=onroundabout -> \"Kreisverkehr\" "
        "exit_num_msg \"Ausfahrt\"; to_ramp=true -> turn_msg_terminal \"Auffahrt\"; -> turn_msg_terminal; }",
        "turn_msg_terminal { msg=left -> \"links\"; msg=right -> \"rechts\"; msg=keep_left -> \"links_halten\"; "
        "msg=keep_right -> \"rechts_halten\"; msg=sharp_left -> \"scharf_links\"; msg=sharp_right -> \"scharf_rechts\"; "
        "msg=uleft|uright -> \"wenden\"; }",
        "exit_num_msg { exit_num=1 -> \"erste\"; exit_num=2 -> \"zweite\"; exit_num=3 -> \"dritte\"; "
        "exit_num=4 -> \"vierte\"; exit_num=5 -> \"fuenfte\"; }",
        "follow_msg { -> \"folgen\" dist; }",
        "warning_msg { type=normal -> \"in\" dist warning_terminal; type=additional|short -> warning_terminal; }",
        "warning_terminal { wtype=speed_control -> \"Blitzer\" speed; wtype=speed_limit -> \"Tempolimit\" speed; "
        "wtype=sleeping_policeman -> \"Bodenwelle\"; wtype=pedestrian_crossing -> \"Zebrastreifen\"; "
        "wtype=bad_road -> \"schlechte_Strasse\"; wtype=bad_turn -> \"gefaehrliche_Kurve\"; "
        "wtype=bad_crossing -> \"gefaehrliche_Kreuzung\"; wtype=other_warning -> \"Gefahr\"; }",
        "speed {",
    ]
    lines += ["speed>=%d -> %s;" % (v, " ".join('"%s"' % n for n in names)) for v, names in speed_entries()]
    lines += ["}", "dist {"]
    lines += ["dist>=%d -> %s;" % (t, " ".join('"%s"' % n for n in names)) for t, names in dist_entries()]
    lines += ["}", ""]
    return "\n".join(lines)


class BuildError(Exception):
    pass


def script_text(source):
    """The built-in script as the program carries it: the raw string of its source file."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r'R"voice\((.*?)\)voice"', text, re.S)
    if not match:
        raise BuildError("%s: no built-in voice script found" % source)
    return match.group(1)


def sample_names(script):
    """Every quoted string of a script without a header is a sample name."""
    body = re.sub(r"//[^\n]*", "", script)
    body = re.sub(r"^\s*header\s*\{[^}]*\}", "", body)
    return {a or b for a, b in re.findall(r'"([^"\\]*)"|\'([^\'\\]*)\'', body)}


def spoken(name, words):
    if name in words:
        return words[name]
    if name.isdigit():
        return name
    raise BuildError("sample %r has no spoken text" % name)


def speak(job):
    text, voice, target, scratch = job
    raw = os.path.join(scratch, os.path.basename(target) + ".raw.wav")
    run(["espeak-ng", "-v", voice, "-s", "165", "-w", raw, "--", text])
    # Cut the silence at both ends so that samples said in a row follow closely; no
    # dither, so that the bytes stay the same from build to build.
    run(["sox", "-q", "-D", raw, "-b", "16", "-c", "1", "-r", str(RATE), "-e", "signed-integer", target,
         "silence", "1", "0.01", "0.5%", "reverse", "silence", "1", "0.01", "0.5%", "reverse",
         "norm", "-3", "pad", "0", "0.04"])
    os.unlink(raw)
    return target


def run(command):
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise BuildError("%s failed: %s" % (" ".join(command[:2]), done.stderr.decode(errors="replace").strip()))


def pack_jobs(folder, voice, names, words, scratch):
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.lower().endswith(".wav"):
            os.unlink(os.path.join(folder, old))
    return [(spoken(name, words), voice, os.path.join(folder, name + ".wav"), scratch) for name in sorted(names)]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True, help="the source file that holds the built-in script")
    parser.add_argument("--english", required=True, help="folder of the built-in voice's samples")
    parser.add_argument("--german", help="folder of the German voice pack")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--stamp", help="file touched when everything is written")
    args = parser.parse_args(argv)
    try:
        for tool in ("espeak-ng", "sox"):
            if not shutil.which(tool):
                raise BuildError("the built-in voice is spoken with %s: apt-get install %s" % (tool, tool))
        with tempfile.TemporaryDirectory() as scratch:
            english = sample_names(script_text(args.script)) | set(FIXED_ENGLISH)
            jobs = pack_jobs(args.english, "en-gb", english, {**WORDS_ENGLISH, **FIXED_ENGLISH}, scratch)
            if args.german:
                script = german_script()
                german = sample_names(script) | set(FIXED_GERMAN)
                jobs += pack_jobs(args.german, "de", german, {**WORDS_GERMAN, **FIXED_GERMAN}, scratch)
                with open(os.path.join(args.german, "vmconfig.cfg"), "w", encoding="utf-8") as f:
                    f.write(script)
            with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
                list(pool.map(speak, jobs))
        if args.stamp:
            with open(args.stamp, "w") as f:
                f.write("%d samples\n" % len(jobs))
    except (BuildError, OSError) as error:
        print("make_voice.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
