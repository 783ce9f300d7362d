"""The picture names the program registers, read from the table the C++ registry includes."""

import re

TABLE_LINE = re.compile(r'^KESTRUN_IMAGE_NAME\((\w+), "([^"]*)", ([01])\)\s*$')
# The key's name field holds 64 UTF-16 units with the terminator.
LONGEST_NAME = 63


class BuildError(Exception):
    """A fault of the inputs; the message names its cause."""


def read_table(path):
    """[(name lower-cased, required)] of the distinct non-empty names, in table order; a
    name is required when any of its definitions is."""
    try:
        with open(path, encoding="ascii") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as error:
        raise BuildError("cannot read the name table %s: %s" % (path, error))
    order = []
    required = {}
    for number, line in enumerate(lines, 1):
        match = TABLE_LINE.match(line)
        if not match:
            if line.startswith("KESTRUN_IMAGE_NAME"):
                raise BuildError("%s:%d: malformed definition: %s" % (path, number, line))
            continue
        name = match.group(2)
        if len(name) > LONGEST_NAME:
            raise BuildError("%s:%d: the name %s is %d units long, longer than %d" %
                             (path, number, name, len(name), LONGEST_NAME))
        name = name.lower()
        if not name:
            continue
        if name not in required:
            order.append(name)
            required[name] = False
        required[name] = required[name] or match.group(3) == "1"
    if not order:
        raise BuildError("no picture names in " + path)
    return [(name, required[name]) for name in order]
