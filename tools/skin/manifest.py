"""The picture manifest of the built-in skin: rules by name pattern, first match wins.

Forms follow how the program draws a picture: "box" pictures are stretched or laid out
through their marker border (panels, rows, bars, text plates); "icon" pictures are placed
inside boxes and get a transparent border; "plain" pictures are blitted as they are
(splash, cursor, lane strips, map symbols); "absent" optional pictures are not written.
The _p and _d names of a recipe are its pressed and disabled states."""

from .families import lane_words
from .forms import Box
from .rules import Rule

# Keywords of icon names and the DejaVu symbols that show them; the first word found wins.
SYMBOLS = [
    ("exit quit", "\u2716"),
    ("cancel close delete remove reject logout clear", "\u2715"),
    ("ok accept apply save done yes", "\u2713"),
    ("back prev", "\u2190"),
    ("next forward", "\u2192"),
    ("menu list more", "\u2630"),
    ("zoom_in plus add new create", "+"),
    ("zoom_out minus", "\u2212"),
    ("top up north", "\u2191"),
    ("bottom down south", "\u2193"),
    ("left west", "\u2190"),
    ("right east", "\u2192"),
    ("refresh update reload sync", "\u21bb"),
    ("settings setup options config", "\u2699"),
    ("info about help", "\u2139"),
    ("warning alert danger camera", "\u26a0"),
    ("route flag destination finish", "\u2691"),
    ("friend friends user profile avatar", "\u263a"),
    ("sms message chat talk mail", "\u2709"),
    ("phone call answer contact", "\u260e"),
    ("sound voice volume music audio", "\u266b"),
    ("weather", "\u2601"),
    ("home", "\u2302"),
    ("favorite star best", "\u2605"),
    ("edit rename write", "\u270e"),
    ("play resume start", "\u25b6"),
    ("pause", "\u2016"),
    ("stop", "\u25a0"),
    ("map onmap on_map globe atlas", "\u2295"),
    ("gps sattelite satellite satellites position", "\u25ce"),
    ("find search", "\u2299"),
    ("record track", "\u25c9"),
    ("fuel gas", "\u25b2"),
    ("traffic event jam", "\u26a1"),
    ("compass", "\u2191"),
    ("day sun", "\u263c"),
    ("night moon", "\u263e"),
    ("lock privacy closed", "\u25a3"),
    ("open", "\u25a1"),
    ("prof", "\u263a"),
    ("wait time clock", "\u25f4"),
    ("download install", "\u2193"),
    ("keyboard kbrd", "\u2328"),
    ("poi place", "\u2605"),
    ("waypoint waypoints", "\u2691"),
    ("export", "\u2197"),
    ("import", "\u2199"),
    ("go_to navigation", "\u2794"),
    ("clipboard_copy template", "\u2750"),
    ("paste", "\u25a4"),
    ("url market prod on_line", "\u2318"),
    ("2d", "\u25ad"),
    ("3d", "\u25e9"),
    ("battery", "\u25af"),
    ("context status_bar dialog_button blank", "\u25a2"),
    ("rotate roll", "\u27f3"),
    ("auto_reg demo mode_auto", "\u2699"),
    ("gauge gauges", "\u25d4"),
    ("building street crossroad near", "\u2302"),
    ("city district parish region country regional", "\u25a6"),
    ("power", "\u26a1"),
    ("key", "\u2328"),
    ("warns", "\u26a0"),
]

ROUTE_BUTTON_BOX = Box(stretch="x", margin=44, pad=(44, 6, 8, 6), icon_cols=(4, 40), align=("left", "middle"),
                       text="text")
# The symbol buttons of the map balloons: no caption, their height stretched in two narrow
# bands above and below the symbol.
BALLOON_BUTTON_BOX = Box(stretch="y", margin=8, edges=True)
# The badge of a map button that draws a count, in its top right corner: the count centred
# inside it, in the badge's text colour; the picture is drawn at its own size.
BADGE_BOX = Box(stretch="", pad=(30, 4, 2, 32), text="badge_text")
NARROW_BOX = Box(stretch="xy", margin=8, pad=(8, 6, 8, 6), text="text")
# The line height of the manoeuvre panel's distance font (MapGaugeManeuverValueFont, DejaVu
# Sans Bold at 26 pixels: FreeType's size metrics give 30).
MANEUVER_LINE = 30


def panel_box(text="text", pad=(8, 6, 8, 6), margin=8, stretch="xy", align=("centre", "middle"), shadow=None,
              y_edges=None):
    # The stretch bands begin no nearer the edge than the text's insets: a band across an
    # inset would widen it with the stretched size and leave the text ever less room.
    if text and pad:
        margin = max([margin] + ([pad[0], pad[2]] if "x" in stretch else []) + ([pad[1], pad[3]] if "y" in stretch else []))
    return Box(stretch=stretch, margin=margin, pad=pad, text=text, align=align, shadow=shadow, y_edges=y_edges)


def boxed(pattern, size=(32, 32), fill="panel", text="text", pad=(8, 6, 8, 6), margin=8, stretch="xy",
          align=("centre", "middle"), radius=6, night=True, recipe="panel", **params):
    if recipe == "panel":
        params.setdefault("edge", "edge")
        params["radius"] = radius
    return Rule(pattern, "box", size, recipe, panel_box(text, pad, margin, stretch, align), night, fill=fill, **params)


def icon(pattern, size, shape="round", scale=0.55, night=True, symbol="auto", fg="icon", bg="icon_bg", **params):
    return Rule(pattern, "icon", size, "icon", night=night, symbol=symbol, shape=shape, scale=scale, fg=fg, bg=bg,
                **params)


def state_bar(pattern, size, fill, night=True):
    # The stretch bands lie inside the content area, so the insets stay the paddings at any size.
    return Rule(pattern, "box", size, "bar", panel_box("bar_text", (6, 4, 6, 4), 6, shadow="shadow"), night,
                fill=fill)


RULES = [
    # Optional pictures the dialogs and keyboard fall back from: not written.
    Rule("np_bk_dlg.png", "absent"),
    Rule("np_bk_kbrd.png", "absent"),

    # Start-up screen.
    Rule("splash_bg.png", "plain", "screen", "splash", night=False),
    Rule("splash_color.png", "plain", (16, 16), "strip", night=False, fill=(0xF0, 0xB4, 0x28)),
    Rule("splash_status.png", "plain", (240, 6), "strip", night=False, fill=(0xF0, 0xB4, 0x28), alpha=200),
    Rule("splash_copy.png", "plain", (240, 2), "strip", night=False, fill=(0xFF, 0xFF, 0xFF), alpha=90),
    Rule("splash_version.png", "plain", (96, 96), "route_mark", night=False),

    # Pictures blitted as they are.
    Rule("rp_green.png", "plain", (24, 24), "dot", fill="ok"),
    Rule("rp_yellow.png", "plain", (24, 24), "dot", fill="warn"),
    Rule("rp_red.png", "plain", (24, 24), "dot", fill="danger"),
    Rule("cursor.png", "plain", (40, 40), "cursor"),
    # The map's marker on a tapped or chosen place.
    Rule("mb_context.png", "plain", (40, 40), "target"),
    Rule("arr.png", "plain", (32, 32), "arrow", direction="up", fg="accent"),
    Rule("mb_lanes_bg_center.png", "plain", (48, 64), "bar", fill="bar", highlight=False),
    # The end pieces hold the first and last lane: every lane picture is as wide as a piece.
    Rule("mb_lanes_bg_*.png", "plain", (48, 64), "bar", fill="bar", highlight=False),
    Rule("mb_lanes_progress.png", "box", (12, 8), "progress", Box(stretch="x", margin=4)),
    boxed("mb_lanes_progress_bg.png", (12, 10), fill="panel2", pad=(1, 1, 1, 1), margin=4, stretch="x",
          radius=4),
    Rule("np_list_item_state_*.png", "plain", (32, 32), "icon", symbol="\u2715", shape="round", scale=0.5,
         fg="danger", bg="icon_bg"),
    Rule("mb_lanes_*_our*.png", "plain", (48, 64), "lane",
         ours=lambda name: name[:-4].rsplit("_our", 1)[1]),
    Rule("mb_lanes_*_noroute.png", "plain", (48, 64), "lane", noroute=True,
         directions=lambda name: lane_words(name[9:-4].rsplit("_noroute", 1)[0])),
    Rule("mb_lanes_*.png", "plain", (48, 64), "lane",
         directions=lambda name: lane_words(name[9:-4])),

    # Road warnings: the sign panel and distance plate are laid out by their boxes.
    Rule("n_warn_default.png", "icon", (64, 64), "warning", night=False, kind=2),
    boxed("warn_distance.png", (40, 24), fill=(0xFF, 0xFF, 0xFF), text="plate_text", pad=(6, 3, 6, 3),
          margin=6, stretch="x", night=False),
    Rule("warn_4_*.png", "icon", (48, 48), "warning", night=False, value=lambda n: int(n[:-4].split("_")[2])),
    Rule("warn_11_*.png", "icon", (48, 48), "warning", night=False, value=lambda n: int(n[:-4].split("_")[2])),
    Rule("n_warn_4_*.png", "icon", (64, 64), "warning", night=False, value=lambda n: int(n[:-4].split("_")[3])),
    Rule("n_warn_11_*.png", "icon", (64, 64), "warning", night=False, value=lambda n: int(n[:-4].split("_")[3])),
    Rule("warn_*.png", "icon", (48, 48), "warning", night=False, kind=lambda n: int(n[5:-4])),
    Rule("n_warn_*.png", "icon", (64, 64), "warning", night=False, kind=lambda n: int(n[7:-4])),

    # Numbered families.
    Rule("wp*.png", "plain", (32, 32), "waypoint", night=False, number=lambda n: int(n[2:-4])),
    Rule("pmevent_*.png", "icon", (48, 48), "road_event", menu=True, number=lambda n: int(n[8:-4])),
    Rule("event_*.png", "plain", (32, 32), "road_event", night=False, number=lambda n: int(n[6:-4])),
    Rule("poi[0-9]*.png", "plain", (24, 24), "poi", night=False, number=lambda n: int(n[3:-4])),

    # Button plates: stretched under a caption the program draws. The menu button keeps a
    # second content area above the caption for the icon of an icon button.
    Rule("sm_menu_button*.png", "box", (88, 100), "panel",
         Box(stretch="xy", margin=8, edges=True, pad=(6, 74, 6, 4), icon_rows=(4, 72), text="text"),
         fill="panel", edge="edge", radius=8),
    # The popup menu's rows: the icon left of a one-line caption, both kept at the left while
    # the row stretches.
    Rule("sm_popup_menu_button*.png", "box", (140, 48), "panel",
         Box(stretch="x", margin=60, pad=(60, 6, 8, 6), icon_cols=(4, 56), align=("left", "middle"), text="text"),
         fill="panel", edge="edge", radius=6),
    boxed("sm_*button*.png", (32, 40), fill="panel", pad=(8, 6, 8, 6), margin=10),
    boxed("tm_*.png", (40, 36), fill="bar2", text="bar_text", pad=(8, 4, 8, 4), margin=10, edge=None),
    # The page menu button of a title bar: no caption, as tall as the bar's own buttons.
    icon("bm_menu*.png", (40, 36), shape="square", scale=0.6, fg="bar_text", bg="bar2"),
    # The properties page's arrows to the previous and the next place: drawn at their own
    # size, so without a marker border.
    icon("bm_prev*.png", (64, 56), shape="square", scale=0.45, symbol="\u2190"),
    icon("bm_next*.png", (64, 56), shape="square", scale=0.45, symbol="\u2192"),
    Rule("bm_*.png", "box", (72, 64), "captioned",
         Box(stretch="xy", margin=8, edges=True, pad=(4, 36, 4, 4), text="text"), symbol="auto", fill="panel2",
         icon_top=4, icon_size=30),

    # Dialog pieces.
    # Check-box rows: the caption in the content, the mark in the right padding, outside the
    # stretched columns; a row of two or three lines stretches the plain rows above and
    # below the mark, which keeps its shape.
    Rule("ds_checkbox_*on*.png", "box", (96, 44), "checkrow",
         panel_box(pad=(10, 6, 44, 6), margin=44, align=("left", "middle"), y_edges=6), checked=True),
    Rule("ds_checkbox_*.png", "box", (96, 44), "checkrow",
         panel_box(pad=(10, 6, 44, 6), margin=44, align=("left", "middle"), y_edges=6), checked=False),
    Rule("ds_radio_handle*.png", "plain", (28, 28), "checkbox", checked=True, round_mark=True),
    Rule("ds_track_handle*.png", "plain", (28, 28), "dot", fill="accent"),
    boxed("ds_radio_*_active*.png", (36, 36), fill="accent", text="accent_text", margin=10),
    boxed("ds_radio_*.png", (36, 36), fill="panel2", margin=10),
    Rule("ds_folder*.png", "icon", (40, 40), "folder", kind="folder"),
    Rule("ds_track_file.png", "icon", (40, 40), "folder", kind="file"),
    Rule("ds_kestrun.png", "icon", (48, 48), "route_mark"),
    # The copy button beside a place's coordinates: the clipboard's symbol, not the place's.
    icon("ds_poi_clipboard_copy*.png", (40, 40), shape=None, bg=None, scale=0.7, symbol="\u2750"),
    icon("ds_*.png", (40, 40), shape=None, bg=None, scale=0.7),
    Rule("interface_select_*_on.png", "icon", (32, 32), "checkbox", checked=True),
    Rule("interface_select_*_part.png", "icon", (32, 32), "icon", symbol="\u2212", shape="square", fg="accent_text",
         bg="accent"),
    Rule("interface_select_*.png", "icon", (32, 32), "checkbox", checked=False),
    # The POI filter rows' state: a clear overlay over the whole row whose content area (the
    # caption's) starts right of the group icon and ends left of the mark.
    Rule("poi_group_select_*_on.png", "box", (120, 62), "markrow",
         panel_box(text=None, pad=(56, 6, 44, 6), margin=56, stretch="x", align=("left", "middle")), mark="on"),
    Rule("poi_group_select_*_part.png", "box", (120, 62), "markrow",
         panel_box(text=None, pad=(56, 6, 44, 6), margin=56, stretch="x", align=("left", "middle")), mark="part"),
    Rule("poi_group_select_*.png", "box", (120, 62), "markrow",
         panel_box(text=None, pad=(56, 6, 44, 6), margin=56, stretch="x", align=("left", "middle")), mark="off"),

    # Keyboard.
    boxed("np_kbrd_btn_sel.png", (32, 36), fill="accent", text="accent_text", margin=8, pad=(4, 4, 4, 4)),
    boxed("np_kbrd_func_btn*.png", (32, 36), fill="panel2", margin=8, pad=(4, 4, 4, 4)),
    boxed("np_kbrd_btn*.png", (32, 36), fill="panel", margin=8, pad=(4, 4, 4, 4)),
    boxed("keyboard-hint-left.png", (16, 48), fill="panel", pad=(6, 6, 0, 10), margin=10, stretch="xy"),
    boxed("keyboard-hint-right.png", (16, 48), fill="panel", pad=(0, 6, 6, 10), margin=10, stretch="xy"),
    boxed("keyboard-hint-middle.png", (16, 48), fill="panel", pad=(0, 6, 0, 10), margin=10, stretch="xy", radius=0),
    boxed("keyboard-additional-hint.png", (40, 40), fill="panel"),
    icon("keyboard-0[0-7].png", (40, 40), shape=None, bg=None, symbol="\u21e7"),
    icon("keyboard-08.png", (40, 40), shape=None, bg=None, symbol="\u2423"),

    # Bars and panels that carry text on dark bands.
    state_bar("np_top_info_bar*.png", (24, 44), "bar"),
    state_bar("np_bottom_info_bar*.png", (24, 44), "bar"),
    state_bar("dlg_title.png", (24, 32), "bar"),
    state_bar("popup_header.png", (24, 32), "bar"),
    state_bar("route_widget_header.png", (24, 24), "bar"),
    state_bar("np_event_header.png", (24, 24), "bar"),
    state_bar("np_friends_list_header.png", (24, 24), "bar"),
    state_bar("np_gauge_dark_*.png", (24, 24), "bar"),
    boxed("np_gauge_blue_*.png", (24, 24), fill="accent", text="accent_text", margin=6, pad=(4, 4, 4, 4)),
    boxed("np_gauge_light_blue_*.png", (24, 24), fill="icon_bg", margin=6, pad=(4, 4, 4, 4)),
    boxed("np_gauge_selected_*.png", (24, 24), fill="accent", text="accent_text", margin=6, pad=(4, 4, 4, 4)),
    boxed("np_gauge_*.png", (24, 24), fill="panel", margin=6, pad=(4, 4, 4, 4)),
    boxed("np_weather_gauge_*selected*.png", (24, 24), fill="accent", text="accent_text", margin=6,
          pad=(4, 4, 4, 4)),
    boxed("np_weather_gauge_*.png", (24, 24), fill="panel", margin=6, pad=(4, 4, 4, 4)),

    # Progress, scroll and separators.
    # As tall as the progress bar font's capitals and more: the caption and the percentage are
    # drawn inside the line.
    Rule("np_progress_line.png", "box", (12, 24), "progress", Box(stretch="x", margin=5)),
    Rule("np_progress_load.png", "box", (12, 24), "progress", Box(stretch="x", margin=5), fill="ok"),
    boxed("np_progress_bg.png", (24, 16), fill="panel2", pad=(2, 2, 2, 2), margin=6, stretch="x", radius=6),
    Rule("np_scroll_bar*.png", "box", (8, 24), "progress", Box(stretch="y", margin=4), fill="muted"),
    Rule("np_scroll_bg*.png", "box", (8, 24), "progress", Box(stretch="y", margin=4), fill="panel2"),
    icon("np_scroll_*_button*.png", (32, 32), shape="square", scale=0.5),
    Rule("np_horz_separator.png", "box", (16, 2), "fill", Box(stretch="x", margin=2), fill="edge"),
    # Signal bars: as wide as the picture, stretched up to the signal's height.
    Rule("np_gps_green.png", "box", (20, 24), "progress", Box(stretch="y", margin=4), fill="ok"),
    Rule("np_gps_yellow.png", "box", (20, 24), "progress", Box(stretch="y", margin=4), fill="warn"),
    Rule("np_satelities_earth.png", "icon", (96, 96), "icon", symbol="\u2295", shape="round", scale=0.7,
         fg="accent", bg="icon_bg"),
    # Friends on the map: a plain plate edged green while the device is online and grey
    # while not; a group's plate has the accent bar and a shadow. The excess hider is the
    # plate's own colour, so a cut name ends under it. The age badges are small dots.
    boxed("np_friend_on_map_frame_online.png", (24, 24), pad=(6, 4, 9, 3), margin=6, edge="ok"),
    boxed("np_friend_on_map_frame_offline.png", (24, 24), pad=(6, 4, 9, 3), margin=6, edge="muted"),
    boxed("np_friend_on_map_multiframe_online.png", (24, 24), pad=(10, 4, 9, 4), margin=8, edge="ok",
          accent="accent", shadow=True),
    boxed("np_friend_on_map_multiframe_offline.png", (24, 24), pad=(10, 4, 9, 4), margin=8, edge="muted",
          accent="muted", shadow=True),
    boxed("np_friend_on_map_excess_hider.png", (8, 16), pad=(0, 0, 0, 0), margin=2, radius=0, edge=None),
    Rule("pm_friends_position_age_old.png", "plain", (10, 10), "dot", fill="warn"),
    Rule("pm_friends_position_age_older.png", "plain", (10, 10), "dot", fill="danger"),
    Rule("pm_friends_position_age_oldest.png", "plain", (10, 10), "dot", fill="bar"),
    Rule("pm_friends_position_age_gray.png", "plain", (10, 10), "dot", fill="muted"),
    # The frames around an avatar are open in the middle and have no content area of their
    # own: the picture lies under them, its edge under the ring.
    Rule("np_avatar_online.png", "box", (16, 16), "ring", Box(stretch="xy", margin=5), edge="ok"),
    Rule("np_avatar_offline.png", "box", (16, 16), "ring", Box(stretch="xy", margin=5),
         edge="muted"),
    Rule("np_avatar_*.png", "icon", (48, 48), "icon", symbol="\u263a", shape="square", scale=0.6, fg="icon",
         bg="icon_bg"),
    boxed("np_*counter*.png", (20, 20), fill="badge", text="badge_text", pad=(4, 2, 4, 2), margin=8,
          radius=10),
    # The voice packs' rows: what a tap does (play a sample, download, update) as an icon at
    # the right end. The row stretches at two thin bands each way, left of the icon and
    # above and below it, so that the icon keeps its size at the right end, centred.
    Rule("np_list_*item_*_sound*.png", "box", (120, 40), "icon_row",
         Box(stretch="xy", margin=(44, 4), edges=True, pad=(12, 6, 44, 6), align=("left", "middle"), text="text"),
         symbol=lambda name: {"play": "\u25b6", "download": "\u2193", "update": "\u21bb"}[
             name.split("item_", 1)[1].split("_", 1)[0]]),
    boxed("np_*_selected*.png", (32, 32), fill="accent", text="accent_text"),
    boxed("np_*_d.png", (32, 32), fill="panel2", text="text"),
    boxed("np_list_*item*.png", (32, 40), fill="panel", pad=(12, 6, 12, 6), margin=10, align=("left", "middle"),
          radius=4),
    boxed("np_fixed_size_list_*.png", (32, 40), fill="panel", pad=(12, 6, 12, 6), margin=10,
          align=("left", "middle"), radius=4),
    boxed("np_*edit*.png", (32, 32), fill="panel", pad=(8, 4, 8, 4), align=("left", "middle"), radius=4),
    # The stretch band lies inside the content area, so the right inset stays 20 at any width.
    boxed("np_*combobox*.png", (48, 32), fill="panel", pad=(8, 4, 20, 4), margin=20, align=("left", "middle"),
          radius=4),
    boxed("np_event_*lane*.png", (32, 32), fill="panel2"),
    # The event info's body: the event's picture in a column at the left, its lines beside it.
    Rule("np_event_body.png", "box", (140, 56), "panel",
         Box(stretch="xy", margin=60, pad=(60, 6, 8, 6), icon_cols=(4, 56), align=("left", "middle"), text="text"),
         fill="panel", edge="edge", radius=6),
    # Map balloons: a row of a left button, the text body and a right button over a tail
    # whose tip is the anchor. The buttons stretch to the body's height only, their symbol
    # kept whole and centred between two narrow stretch bands; the icon buttons leave their
    # content area to the place's icon or the friend's avatar.
    boxed("np_event_message_body*.png", (48, 40), fill="panel", pad=(8, 6, 8, 6), margin=8,
          align=("left", "middle"), radius=6),
    Rule("np_event_message_cursor.png", "plain", (20, 12), "balloon_tail"),
    Rule("np_event_message_accept*.png", "box", (40, 40), "captioned", BALLOON_BUTTON_BOX, symbol="\u2713", fg="ok",
         icon_top=7, icon_size=26),
    Rule("np_event_message_reject*.png", "box", (40, 40), "captioned", BALLOON_BUTTON_BOX, symbol="\u2715", fg="danger",
         icon_top=7, icon_size=26),
    Rule("np_poi_balloon_arrow*.png", "box", (40, 40), "captioned", BALLOON_BUTTON_BOX, symbol="\u25b6", fg="accent",
         icon_top=7, icon_size=26),
    Rule("np_poi_balloon_icon*.png", "box", (40, 40), "panel",
         Box(stretch="y", margin=8, pad=(4, 4, 4, 4), text="text"),
         fill="panel", edge="edge", radius=6),
    Rule("np_friend_balloon_icon*.png", "box", (48, 48), "panel",
         Box(stretch="y", margin=8, pad=(4, 4, 4, 4), text="text"),
         fill="panel", edge="edge", radius=6),
    boxed("np_*.png", (32, 32), fill="panel"),
    boxed("sm_empt*.png", (32, 32), fill="panel2"),

    # Other panels.
    boxed("map_body.png", (32, 32), fill="panel", radius=8),
    boxed("popup_body.png", (32, 32), fill="panel", radius=8),
    # The create face's caption is left-aligned over the whole body: its icon stands right.
    boxed("route_widget_empty_body*.png", (32, 32), fill="panel", radius=6, align=("right", "middle")),
    boxed("route_widget_*body*.png", (32, 32), fill="panel", radius=6),
    boxed("search_results_top.png", (32, 32), fill="panel2", radius=0),
    # The properties page's place indicator: a dot a place, the one shown filled.
    Rule("search_results_object_point_p.png", "plain", (20, 20), "dot", fill="accent"),
    Rule("search_results_object_point.png", "plain", (20, 20), "dot", fill="panel2", rim=(0xA9, 0xB4, 0xC0)),
    boxed("poi_group-bg_*.png", (40, 40), fill="panel"),
    boxed("poi_filter-bg_*.png", (40, 40), fill="panel"),
    # The map's route gauges: as the route widget's, a title strip of its natural height at
    # the top, the title line inside it, over the value's box.
    boxed("mb_*_gauge_title*.png", (40, 24), fill="panel2", pad=(4, 2, 4, 2), margin=6, stretch="x",
          align=("centre", "top"), radius=4),
    # Wide enough for a value with its unit in the gauge fonts ("600 m", "120 km/h", "12:45")
    # and for the longest title ("Arrival time:"): the map lays these out at their pictures'
    # sizes, and the route gauges' column takes the speed gauge's width.
    boxed("mb_speed_gauge*.png", (116, 48), fill="map_button", margin=12, radius=8),
    # The next manoeuvre: the panel draws its turn picture from the top of the icon rows
    # (state 1) down to one line of its distance font above the plate's bottom, and the
    # distance centred in the caption rows (state 0), about that last line; a 96-pixel
    # plate leaves the picture 96 x 61 pixels. Twice a route gauge's height: in landscape the
    # plate and the speed and route gauges below it still fit the screen's height with
    # every gauge at its picture's height.
    Rule("mb_maneuver_gauge*.png", "box", (116, 96), "panel",
         Box(stretch="xy", margin=12, edges=True, pad=(8, 96 - MANEUVER_LINE - 2, 8, 2),
             icon_rows=(4, 96 - MANEUVER_LINE - 3), text="text"),
         fill="map_button", edge="edge", radius=8),
    boxed("mb_time_left_gauge*.png", (116, 48), fill="map_button", margin=12, radius=8),
    boxed("mb_distance_gauge*.png", (116, 48), fill="map_button", margin=12, radius=8),
    boxed("mb_arrival_time_gauge*.png", (116, 48), fill="map_button", margin=12, radius=8),
    # The route widget's three small gauges: a title strip of its natural height at the top
    # over the value's box.
    boxed("sm_*_gauge_title*.png", (40, 24), fill="panel2", pad=(4, 2, 4, 2), margin=6, stretch="x",
          align=("centre", "top"), radius=4),
    boxed("sm_time_left_gauge*.png", (40, 30), fill="panel", pad=(4, 2, 4, 2), margin=8, radius=4),
    boxed("sm_distance_gauge*.png", (40, 30), fill="panel", pad=(4, 2, 4, 2), margin=8, radius=4),
    boxed("sm_arrival_time_gauge*.png", (40, 30), fill="panel", pad=(4, 2, 4, 2), margin=8, radius=4),
    boxed("mb_*body*.png", (48, 48), fill="map_button", margin=12, radius=8),
    # The strip of a turned map: a frame over the roller that scrolls inside it.
    Rule("mb_rotate_roller.png", "plain", (180, 40), "roller"),
    boxed("mb_rotate_bg.png", (200, 48), fill="map_button", pad=(10, 4, 10, 4), margin=12, radius=8,
          recipe="frame"),
    boxed("mb_*bg*.png", (48, 48), fill="map_button", margin=12, radius=8),
    boxed("mb_*header*.png", (48, 32), fill="map_button", margin=12, radius=8),

    # Icons.
    Rule("route_widget_flag_yellow.png", "icon", (32, 32), "icon", symbol="\u2691", shape=None, fg="warn", bg=None,
         scale=0.8),
    Rule("route_widget_flag.png", "icon", (32, 32), "icon", symbol="\u2691", shape=None, fg="ok", bg=None,
         scale=0.8),
    # The driven part of the route widget's strip: a grey band stretched to its length.
    Rule("route_widget_gray_route.png", "box", (16, 12), "strip", Box(stretch="xy", margin=4, pad=None), fill="muted"),
    # The map's route strip: the car (an arrow heading along the strip), the via points, the
    # destination and the driven part, as the route widget's but on the map's plate.
    Rule("mb_route_arrow.png", "icon", (40, 40), "icon", symbol="\u25b6", shape=None, fg="accent", bg=None,
         scale=0.6),
    Rule("mb_route_point.png", "icon", (40, 40), "icon", symbol="\u2691", shape=None, fg="warn", bg=None,
         scale=0.8),
    Rule("mb_route_end.png", "icon", (40, 40), "icon", symbol="\u2691", shape=None, fg="ok", bg=None, scale=0.8),
    Rule("mb_route_gray_route.png", "box", (16, 12), "strip", Box(stretch="xy", margin=4, pad=None), fill="muted"),
    Rule("stop_button*.png", "icon", (48, 48), "icon", symbol="\u25a0", shape="round", fg="accent_text",
         bg="danger", scale=0.45),
    Rule("weather_provider.png", "icon", (96, 32), "weather", kind="claudy"),
    icon("weather_refresh*.png", (40, 40), shape="round"),
    Rule("weather_wind_*.png", "icon", (32, 32), "weather", kind=lambda n: n[8:-4]),
    Rule("weather_*_sm.png", "icon", (32, 32), "weather", kind=lambda n: n[8:-7]),
    Rule("weather_*_map.png", "icon", (40, 40), "weather", kind=lambda n: n[8:-8]),
    Rule("weather_*.png", "icon", (72, 72), "weather", kind=lambda n: n[8:-4]),
    # The key assignment menu's icons, sized to the popup rows' icon column.
    icon("sm_key_set*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_key_reset*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_key_del*.png", (48, 48), shape="square", scale=0.5),
    # The map's quick menus (view, traffic jams) and the gauge menus are popup menus too:
    # their icons take the popup rows' icon column.
    icon("sm_north_up*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_route_up*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_[23]d_view*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_mode_*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_jam_o[nf]*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_select_gauge*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_reset_gauge*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_revert_gauges_default*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_big_gauges*.png", (48, 48), shape="square", scale=0.5),
    icon("sm_small_gauges*.png", (48, 48), shape="square", scale=0.5),
    # The key cap of the key assignment rows: blank, the key's name is written into it.
    icon("sm_blank_key.png", (64, 64), shape="square", scale=0.5, symbol=" "),
    # The popup rows' icons ("Always allow" of the Internet question): as the pm_ icons, so
    # that they stay inside the row's icon column left of the caption.
    icon("sm_always_ok*.png", (48, 48), shape="round", scale=0.5),
    # The route buttons of the properties and position pages: captioned plates with the
    # action's symbol in a column left of the caption, the caption kept at the left while
    # the plate stretches to its share of the row.
    Rule("cm_go_to*.png", "box", (140, 48), "symbol_row", ROUTE_BUTTON_BOX, symbol="\u2794", fg="accent"),
    Rule("cm_begin_route*.png", "box", (140, 48), "symbol_row", ROUTE_BUTTON_BOX, symbol="\u25b6", fg="ok"),
    Rule("cm_insert_to_route*.png", "box", (140, 48), "symbol_row", ROUTE_BUTTON_BOX, symbol="\u21b3", fg="warn"),
    Rule("cm_add_to_route*.png", "box", (140, 48), "symbol_row", ROUTE_BUTTON_BOX, symbol="\u2691", fg="ok"),
    icon("sm_*.png", (64, 64), shape="square", scale=0.5),
    icon("pm_*.png", (48, 48), shape="round", scale=0.5),
    icon("cm_*.png", (44, 44), shape="round", scale=0.5),
    icon("nm_*.png", (44, 44), shape="square", scale=0.5),
    # The map buttons that draw a count (unread messages, friendship news, satellites in use,
    # the traffic level): the symbol down and left of a badge whose inside is the count's place;
    # the settings' samples of these states show the badge without a count.
    Rule("mb_sms.png", "box", (56, 56), "badged", BADGE_BOX, symbol="\u2709"),
    Rule("mb_sms_p.png", "box", (56, 56), "badged", BADGE_BOX, symbol="\u2709"),
    Rule("mb_sms_unread.png", "icon", (56, 56), "badged", symbol="\u2709"),
    Rule("mb_friends_having_news.png", "box", (56, 56), "badged", BADGE_BOX, symbol="\u263a"),
    Rule("mb_friends_having_news_p.png", "box", (56, 56), "badged", BADGE_BOX, symbol="\u263a"),
    Rule("mb_friends_having_news_sample.png", "icon", (56, 56), "badged", symbol="\u263a"),
    Rule("mb_satellites_n_*.png", "box", (56, 56), "badged", BADGE_BOX, symbol="\u25ce"),
    Rule("mb_jam_n_*.png", "box", (56, 56), "badged", BADGE_BOX, symbol="\u26a1"),
    # The friends service out of reach: the friends symbol under a warning badge, without a
    # count, unlike the turned-off picture.
    Rule("mb_friends_having_troubles*.png", "icon", (56, 56), "badged", symbol="\u263a", badge_fill="warn",
         mark="!"),
    icon("mb_compass_*.png", (56, 56), shape="round", scale=0.6, symbol="\u2191"),
    icon("mb_*.png", (56, 56), shape="square", scale=0.5, bg="map_button"),
    # The tree rows' indents are blank: they only move a child row right.
    icon("poi_group_space*.png", (40, 40), shape=None, bg=None, symbol=" "),
    # The tree rows' expanders: a closed group points right, an open one down.
    icon("poi_group_tree_fold*.png", (40, 40), shape="square", scale=0.4, symbol="\u25b6"),
    icon("poi_group_tree_unfold*.png", (40, 40), shape="square", scale=0.4, symbol="\u25bc"),
    icon("poi_group_edit*.png", (40, 40), shape="round", scale=0.5, symbol="\u270e"),
    icon("poi_group*.png", (40, 40), shape="round", scale=0.5, symbol="\u2605"),
    # The place pictures of a balloon's icon button, inside its content area.
    icon("poi_building.png", (30, 30), shape="round", scale=0.6, symbol="\u2302"),
    icon("poi_crossroad.png", (30, 30), shape="round", scale=0.6, symbol="\u271a"),
    icon("poi_unknown.png", (30, 30), shape="round", scale=0.6, symbol="?"),
    icon("fba_*.png", (40, 40), shape="round", scale=0.5, symbol="\u2302"),
    icon("sms_*.png", (32, 32), shape=None, bg=None, scale=0.8, symbol="\u2709"),
    icon("info*.png", (40, 40), shape="round", scale=0.6, symbol="\u2139"),
    icon("tray.png", (32, 32), shape=None, bg=None, scale=0.8, symbol="\u25cf"),
]
