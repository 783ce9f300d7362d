#!/usr/bin/python3
"""The README's tool examples, run as written: the shell lines of the code block in its
"Tools" section, in order, in a scratch folder where "build" is the build folder and
"content" the source's content folder. Every line must succeed, and what the examples say
they make must be there: the map, a PNG frame, the atlas found current and the index's name.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def examples(readme):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("### Tools"):]
    section = section[:section.index("\n## ", 1)] if "\n## " in section else section
    block = re.search(r"```sh\n(.*?)```", section, re.S)
    if not block:
        raise SystemExit("README: no shell block in the Tools section")
    return block.group(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    script = examples(args.readme)
    work = tempfile.mkdtemp(prefix="kestrun-readme-")
    try:
        os.symlink(os.path.abspath(args.build), os.path.join(work, "build"))
        os.symlink(os.path.abspath(args.content), os.path.join(work, "content"))
        made = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=work, capture_output=True,
                              text=True, timeout=300)
        print(made.stdout + made.stderr)
        failures = []
        if made.returncode != 0:
            failures.append("the examples ended with %d" % made.returncode)
        sample = os.path.join(work, "Sample.qm2")
        if not os.path.exists(sample) or os.path.getsize(sample) == 0:
            failures.append("no map was made")
        frame = os.path.join(work, "frame.png")
        if not os.path.exists(frame) or open(frame, "rb").read(8) != b"\x89PNG\r\n\x1a\n":
            failures.append("no PNG frame was drawn")
        if "current" not in made.stdout:
            failures.append("the atlas check did not say current")
        if "Lake Road" not in made.stdout:
            failures.append("the index's names were not printed")
        for failure in failures:
            print("FAILED: " + failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
