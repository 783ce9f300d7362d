"""The IMG that mkgmap makes of the town fixture, for the scripts that draw it or damage it.

The build makes it once (tests/CMakeLists.txt passes its path as --img): each mkgmap run is
a Java start and a compile of the town. Run alone, without --img, a script has mkgmap make
it into its own work folder.
"""

import os
import shutil
import subprocess

IMG_NAME = "63240001.img"


def add_argument(parser):
    parser.add_argument("--img", help="mkgmap's IMG of --osm, made by the build (made here when left out)")


def available(args):
    """Whether the script can have the IMG: the build made it, or mkgmap is installed."""
    return bool(args.img) or shutil.which("mkgmap") is not None


def make(args, out_dir):
    """The path of the town's IMG; None after printing mkgmap's output when it failed."""
    if args.img:
        return args.img
    os.makedirs(out_dir, exist_ok=True)
    made = subprocess.run(["mkgmap", "--output-dir=" + out_dir, args.osm], capture_output=True, text=True)
    if made.returncode != 0:
        print(made.stdout + made.stderr)
        return None
    return os.path.join(out_dir, IMG_NAME)
