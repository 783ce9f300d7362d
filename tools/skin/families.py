"""The run-time picture families the default screens draw, beyond the registered names."""

import itertools

# The direction words of lane pictures, in the order of their bits.
LANE_WORDS = ("utl", "left", "kl", "straight", "kr", "right", "utr")
WAYPOINT_SYMBOLS = 221
ROAD_EVENTS = 12
# Map point pictures "poi%d" the style's point records name.
POI_NUMBERS = tuple(range(1, 25))


def warning_names():
    """One day and one night picture per warning slot: kinds 0-10 but 4 by kind, speed
    warnings (kind 4) by value in steps of 5 below 160, and kind 11."""
    names = []
    for prefix in ("warn_", "n_warn_"):
        names += [prefix + "%d.png" % kind for kind in range(11) if kind != 4]
        names += [prefix + "4_%d.png" % value for value in range(0, 160, 5)]
        names.append(prefix + "11_0.png")
    return names


# Lanes allowing more directions than this are drawn from no picture (a gap).
LANE_DIRECTIONS_DRAWN = 3


def lane_words(text):
    """The direction words of a lane picture's name part ("leftstraight"), in bit order."""
    words = []
    while text:
        word = next((w for w in LANE_WORDS if text.startswith(w)), None)
        if word is None:
            return ()
        words.append(word)
        text = text[len(word):]
    return tuple(words)


def lane_names():
    """A lane's picture and its no-route form for each set of up to three directions, and
    the route overlay of each direction the set allows."""
    names = []
    for count in range(1, LANE_DIRECTIONS_DRAWN + 1):
        for words in itertools.combinations(LANE_WORDS, count):
            stem = "".join(words)
            names += ["mb_lanes_%s.png" % stem, "mb_lanes_%s_noroute.png" % stem]
            names += ["mb_lanes_%s_our%s.png" % (stem, word) for word in words]
    return names


def names():
    return (warning_names() + lane_names() + ["wp%d.png" % n for n in range(1, WAYPOINT_SYMBOLS + 1)] +
            ["event_%d.png" % n for n in range(1, ROAD_EVENTS + 1)] +
            ["pmevent_%d.png" % n for n in range(1, ROAD_EVENTS + 1)] + ["poi%d.png" % n for n in POI_NUMBERS])
