"""The run-time picture families the default screens draw, beyond the registered names."""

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


def lane_names():
    names = []
    for word in LANE_WORDS:
        names += ["mb_lanes_%s.png" % word, "mb_lanes_%s_noroute.png" % word, "mb_lanes_%s_our%s.png" % (word, word)]
    return names


def names():
    return (warning_names() + lane_names() + ["wp%d.png" % n for n in range(1, WAYPOINT_SYMBOLS + 1)] +
            ["event_%d.png" % n for n in range(1, ROAD_EVENTS + 1)] +
            ["pmevent_%d.png" % n for n in range(1, ROAD_EVENTS + 1)] + ["poi%d.png" % n for n in POI_NUMBERS])
