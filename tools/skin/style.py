"""The style texts "day.skin" and "night.skin" of a layout: colours of the interface, fonts
by role, menu layout, and the drawing styles of areas, roads and points on the map."""

HEADER = "Kestrun Skin Version 1.8"

# Interface colours, day and night, by keyword (RRGGBB), with an optional width.
COLOURS = [
    ("BackgroundColor", "F2F4F7", "0E1319"),
    ("TextColor", "1B222B", "E4E9EF"),
    ("TextSelectionColor", "B8D3F5", "2C4A6E"),
    ("TextHighlightColor", "FFE08A", "6E5A1E"),
    ("ErrorsColor", "C82A24", "F0665E"),
    ("SuccessesColor", "1E8C3C", "4CC46C"),
    ("OutlineColor", "FFFFFF", "0E1319"),
    ("CrosshairColor", "C82A24", "F0665E"),
    ("TrackBarMarksColor", "5A6673", "A0ACB8"),
    ("TrackColor", "B02FC4", "D070E0", "3"),
    ("ManualRouteColor1", "7A1E48", "C0508A", "2"),
    ("ManualRouteColor2", "2FB24C", "3CCB5C", "8/12m"),
    ("ActiveRouteColor1", "0B3F8C", "1F5FB8", "2"),
    ("ActiveRouteColor2", "3D8BE8", "5AA0F0", "8/12m"),
    ("RouteManeuverColor1", "0B3F8C", "1F5FB8", "2"),
    ("RouteManeuverColor2", "FFFFFF", "E4E9EF", "4/6m"),
    ("PosCursorColor", "1C64C8", "3D8BE8", "18"),
    ("PosCursorOutlineColor1", "FFFFFF", "0E1319"),
    ("PosCursorOutlineColor2", "0B2F5C", "B8D2F0"),
    ("MapGaugeTextColor", "1B222B", "E4E9EF"),
    ("MapGaugeShadowColor", "FFFFFF", "000000"),
    ("TurnArrowColor", "FFFFFF", "E4E9EF"),
    ("TurnArrowOutlineColor", "1C64C8", "3D8BE8"),
    ("TurnArrowAutoColor", "1E8C3C", "4CC46C"),
    ("TurnArrowAutoOutlineColor", "0E3A1A", "0E1319"),
    ("TurnArrowOffRoadColor", "C82A24", "F0665E"),
    ("TurnArrowOffRoadOutlineColor", "FFFFFF", "0E1319"),
    ("HWSign1Text", "FFFFFF", "E4E9EF"),
    ("HWSign1Bg", "1C64C8", "1F4F8C"),
    ("HWSign2Text", "1B222B", "1B222B"),
    ("HWSign2Bg", "F2C14E", "C8A040"),
    ("HWSign3Text", "FFFFFF", "E4E9EF"),
    ("HWSign3Bg", "1E8C3C", "1E6C34"),
    ("ShadowColor", "9AA4AE", "05080B"),
    ("HouseEdgeColor", "A8A09A", "4A4642"),
    ("RoadEdgeColor", "9AA4AE", "3A4450"),
    ("ArrowFillColor", "1C64C8", "3D8BE8"),
    ("ArrowEdgeColor", "FFFFFF", "0E1319"),
    ("ManeuverButtonRoadColor", "C4CCD4", "4A5664"),
    ("ManeuverButtonRoadEdgeColor", "FFFFFF", "1D252F"),
    ("ManeuverButtonArrowFillColor", "1C64C8", "3D8BE8"),
    ("ManeuverButtonArrowEdgeColor", "FFFFFF", "0E1319"),
    ("DlgBgColor1", "F2F4F7", "161D25"),
    ("DlgBgColor2", "E6EAEF", "0E1319"),
    ("SeparatorColor", "C4CCD4", "3E4B5A"),
    ("DlgTitleColor1", "2B3A4C", "1D252F"),
    ("DlgTitleColor2", "1F2B39", "121A23"),
    ("DlgTitleTextColor", "FFFFFF", "E4E9EF"),
    ("DlgListItemAltTextColor", "5A6673", "A0ACB8"),
    ("DlgSelectedListItemAltTextColor", "E6EEF8", "D0DCE8"),
    ("SatellitesPageHeaderColor", "5A6673", "A0ACB8"),
    ("SatellitesPageValueColor", "1B222B", "E4E9EF"),
    ("SatellitesPageSNRBarFrameColor", "A9B4C0", "3E4B5A"),
    ("SatellitesPageSNRBarColor1", "C4CCD4", "4A5664"),
    ("SatellitesPageSNRBarColor2", "A9B4C0", "3E4B5A"),
    ("SatellitesPageSNRBarUsedColor1", "3CB45E", "3CB45E"),
    ("SatellitesPageSNRBarUsedColor2", "1E8C3C", "1E8C3C"),
    ("SatellitesPageSNRBarUnusedColor1", "F2C14E", "C8A040"),
    ("SatellitesPageSNRBarUnusedColor2", "E09A10", "A87A10"),
    ("SatellitesPageSatNrColor", "1B222B", "E4E9EF"),
    ("SatellitesPageGlobeBgColor1", "5AA0F0", "1F4F8C"),
    ("SatellitesPageGlobeBgColor2", "1C64C8", "0B2F5C"),
    ("SatellitesPageGlobeLinesColor", "D6E8FA", "5A7EA8"),
    ("KbrdBtnTextColor", "1B222B", "E4E9EF"),
    ("KbrdBtnTextShadowColor", "FFFFFF", "000000"),
    ("KbrdBgColor1", "D4DAE1", "161D25"),
    ("KbrdBgColor2", "C4CCD4", "0E1319"),
]

# Fonts by role: the reader's defaults made half as large again for a 480 x 800 phone; the
# satellites page's position lines are smaller, so that a coordinate fits beside the sky.
FONTS = [
    ("TinyFont", 9, False), ("SmallFont", 11, False), ("MediumFont", 12, False), ("Font", 13, False),
    ("LargeFont", 20, False), ("BoldFont", 13, True), ("TinyBoldFont", 9, True), ("SmallBoldFont", 11, True),
    ("LargeBoldFont", 17, True), ("LargeMenuFont", 14, True), ("ControlsFont", 13, False),
    ("TrackBarRangeFont", 13, False), ("PolygonLabelFont", 14, True), ("PointLabelFont", 12, True),
    ("SmallLabelFont", 13, True), ("MediumLabelFont", 14, True), ("BigLabelFont", 15, True),
    ("SmallPolylineFont", 12, False), ("MediumPolylineFont", 13, True), ("ButtonsBottomMenuFont", 11, True),
    ("DialogTitleButtonFont", 11, True), ("MapContextButtonsFont", 14, True), ("DialogButtonFont", 11, True),
    ("MapStreetGaugeFont", 21, False), ("MapGaugeValueFont", 17, True), ("MapGaugeUnitsFont", 11, False),
    ("MapGaugeTitleFont", 11, False), ("StatusBarTinyFont", 9, False), ("StatusBarSmallFont", 11, False),
    ("MapContextWidgetFont", 20, False), ("RouteButtonFont", 14, True), ("MapMainMenuButtonFont", 14, True),
    ("MapGaugeWarnFont", 11, False), ("MapGaugeSpeedValueFont", 17, True), ("MapGaugeSpeedUnitsFont", 11, False),
    ("MapGaugeManeuverValueFont", 17, True), ("MapGaugeManeuverUnitsFont", 11, False),
    ("RouteWidgetGaugeValueFont", 17, True), ("FullScreenDialogTitleFont", 14, True),
    ("FullScreenMenuButtonFont", 14, True), ("PopupMenuTitleFont", 14, True), ("PopupMenuButtonFont", 14, True),
    ("InputFont", 13, False), ("GroupBoxTitleFont", 12, True), ("LabeledEditBoxTitleFont", 20, False),
    ("ListItemLabelFont", 16, True), ("ListItemDescriptionFont", 11, False), ("ListItemDistanceFont", 13, False),
    ("TreeListItemLabelFont", 16, True), ("GaugeTitleSmallFont", 11, True), ("GaugeTitleBigFont", 14, True),
    ("GaugeDataSmallFont", 18, True), ("GaugeDataBigFont", 26, True), ("GaugeUnitsSmallFont", 13, True),
    ("GaugeUnitsBigFont", 16, True), ("ProgressBarFont", 13, False), ("HtmlFont", 13, False),
    ("HtmlHeading1Font", 17, True), ("HtmlHeading2Font", 15, True), ("HtmlHeading3Font", 14, True),
    ("HtmlHeading4Font", 13, True), ("HtmlHeading5Font", 12, True), ("HtmlHeading6Font", 13, True),
    ("SettingsHeading1Font", 14, True), ("SettingsHeading2Font", 12, True), ("EventTypeFont", 20, False),
    ("LanesButtonFont", 17, True), ("WeatherGaugeTitleBigFont", 14, True), ("WeatherGaugeTitleSmallFont", 11, True),
    ("WeatherGaugeDataFont", 14, True), ("WeatherGaugeUnitsFont", 11, True), ("WeatherMapDataFont", 11, True),
    ("WeatherForecastGaugeTitleFont", 11, True), ("WeatherForecastGaugeDataFont", 13, False),
    ("WeatherForecastGaugeUnitsFont", 13, False), ("SatelitiesPageInfoHeaderFont", 13, True),
    ("SatelitiesPageInfoTextFont", 13, False), ("SatelitiesPageDiagramHeaderFont", 20, True),
    ("SatelitiesPageEarthFont", 20, False),
]

# Areas: first type, last type, fill pattern (-1 plain, -2 none, n a tile of the pattern
# strip), then day and night fill, edge and shadow colours. The first record of a type wins.
AREAS = [
    ("13", "13", -1, ("D9D0C9", "A8A09A", "C4BCB6"), ("3A3632", "4A4642", "1C1A18")),     # buildings
    ("6C", "6F", -1, ("D9D0C9", "A8A09A", "C4BCB6"), ("3A3632", "4A4642", "1C1A18")),
    ("28", "29", -1, ("AAD3F0", "none", "none"), ("1A3450", "none", "none")),               # sea and lakes
    ("32", "32", -1, ("AAD3F0", "none", "none"), ("1A3450", "none", "none")),
    ("3B", "49", -1, ("AAD3F0", "none", "none"), ("1A3450", "none", "none")),
    ("14", "1F", -1, ("CDE8C0", "none", "none"), ("1C3424", "none", "none")),               # parks, woods
    ("20", "27", -1, ("D6ECC8", "none", "none"), ("1E3626", "none", "none")),
    ("4C", "4F", 0, ("B8DDB0", "none", "none"), ("1A3022", "none", "none")),                # wetlands, hatched
    ("50", "50", -1, ("B8DDB0", "none", "none"), ("1A3022", "none", "none")),
    ("51", "53", 6, ("F2E6C4", "none", "none"), ("3A3424", "none", "none")),                # sand, dotted
    ("1", "3", -1, ("EDE6DD", "none", "none"), ("1E2228", "none", "none")),                 # built-up
    ("4", "C", -1, ("E2DDE6", "none", "none"), ("22202A", "none", "none")),                 # industry, parking
    ("D", "12", -1, ("E8E2D6", "none", "none"), ("222018", "none", "none")),
    ("4A", "4B", -2, ("F2F0EC", "none", "none"), ("12171C", "none", "none")),               # map outline: unfilled
    ("0", "7F", -1, ("EEEBE5", "none", "none"), ("161B21", "none", "none")),
]
AREA_LABEL = (("3A434E", "FFFFFF"), ("B0BAC4", "0E1319"))

# Roads and lines: first type, last type, line style, width, day and night line and casing
# colours, casing width, label (none, small, medium). Widths are pixels before the casing,
# or "P/Mm": M metres across the whole road, casing included, and at least P pixels plus the
# casing, so that roads grow with the scale and keep a legible width when zoomed out.
# Roads of ROAD_ARROW_TYPES carry the direction-arrow colour of ROAD_ARROWS (day, night).
LINES = [
    ("1", "1", "solid", "6/24m", ("E8892B", "A0561A"), ("B06A28", "40280E"), "1", "medium"),   # motorways
    ("2", "2", "solid", "5/20m", ("F2C14E", "A88424"), ("A08038", "3A2E10"), "1", "medium"),   # principal roads
    ("3", "3", "solid", "5/18m", ("F7E08A", "B8A050"), ("8C7C44", "36301A"), "1", "medium"),   # primary
    ("4", "4", "solid", "4/15m", ("FBF1C6", "A8A27E"), ("7A7256", "2E2A1C"), "1", "small"),    # secondary
    ("5", "5", "solid", "4/12m", ("FFFFFF", "9AA4AE"), ("5A6470", "222A32"), "1", "small"),    # tertiary
    ("6", "6", "solid", "3/9m", ("FFFFFF", "B0B8C0"), ("4A5460", "1E262E"), "1", "small"),     # residential
    ("7", "7", "solid", "2/6m", ("FFFFFF", "C4CCD4"), ("404A56", "1E262E"), "1", "none"),      # alleys, service
    ("8", "9", "solid", "3/10m", ("F2C14E", "A88424"), ("A08038", "3A2E10"), "1", "none"),     # ramps
    ("A", "A", "dash", "2/5m", ("FFFFFF", "A07850"), ("6A5A48", "2A241C"), "1", "none"),       # unpaved
    ("B", "C", "solid", "4/12m", ("FFFFFF", "9AA4AE"), ("5A6470", "222A32"), "1", "small"),    # connectors, roundabouts
    ("14", "14", "dash", "2", ("FFFFFF", "707880"), ("8A929A", "30363C"), "1", "none"),        # railways
    ("18", "18", "solid", "2", ("6FA8DC", "none"), ("2E5A84", "none"), "0", "small"),          # streams
    ("1F", "1F", "solid", "3", ("6FA8DC", "none"), ("2E5A84", "none"), "0", "small"),          # rivers
    ("26", "26", "dot", "2", ("6FA8DC", "none"), ("2E5A84", "none"), "0", "none"),
    ("15", "15", "solid", "1", ("6FA8DC", "none"), ("2E5A84", "none"), "0", "none"),           # coastline
    ("16", "16", "dot", "2", ("8A6D4A", "none"), ("8A7A5A", "none"), "0", "none"),             # trails
    ("1C", "1E", "dash", "1", ("9E7BB5", "none"), ("6E5A80", "none"), "0", "none"),            # borders
    ("20", "25", "solid", "1", ("C8B89A", "none"), ("4A4232", "none"), "0", "none"),           # contours
    ("27", "27", "solid", "6", ("C4CCD4", "none"), ("3A4450", "none"), "0", "none"),           # runways
    ("28", "29", "solid", "1", ("8A929A", "none"), ("4A5460", "none"), "0", "none"),           # pipes, power
    ("110", "11F", "solid", "6", ("8E44D8", "4A1E80"), ("B68AF0", "2C1250"), "1", "none"),    # route line
    ("120", "120", "solid", "3", ("D8408E", "none"), ("F07AB4", "none"), "0", "none"),         # recent track
    # The route strip's stretches by jam level 0-3 (the route itself keeps its own type).
    ("145", "145", "solid", "6", ("3FAE49", "2A7A32"), ("B68AF0", "2C1250"), "1", "none"),
    ("146", "146", "solid", "6", ("F2C14E", "A88424"), ("B68AF0", "2C1250"), "1", "none"),
    ("147", "147", "solid", "6", ("E8892B", "A0561A"), ("B68AF0", "2C1250"), "1", "none"),
    ("148", "148", "solid", "6", ("D8402E", "8E2418"), ("B68AF0", "2C1250"), "1", "none"),
    ("0", "FF", "solid", "1", ("A9B4C0", "none"), ("3E4B5A", "none"), "0", "none"),
]
LINE_LABEL = (("1B222B", "FFFFFF"), ("E4E9EF", "0E1319"))
ROAD_ARROW_TYPES = range(0x1, 0xD)
ROAD_ARROWS = ("3E6DB0", "8CB2E6")

# Points: first type, last type, "poi" picture number (-1 none; draw.POI_PICTURES says what
# each shows), label size. Point types are 16 bits: the group in the high byte, the subtype
# in the low byte; the first record of a type wins, so single types come before their group.
POINTS = [
    ("100", "5FF", 11, "big"), ("600", "BFF", 11, "medium"), ("C00", "11FF", 11, "small"),           # settlements
    ("2A0E", "2A0E", 3, "point"), ("2A00", "2AFF", 2, "point"),                                    # cafes, restaurants
    ("2B00", "2BFF", 4, "point"),                                                                  # lodging
    ("2C05", "2C05", 10, "point"), ("2C00", "2CFF", 15, "point"),                                  # schools, attractions
    ("2D00", "2DFF", 17, "point"),                                                                 # entertainment
    ("2E02", "2E02", 5, "point"), ("2E05", "2E05", 6, "point"), ("2E00", "2EFF", 13, "point"),     # shops
    ("2F01", "2F01", 1, "point"), ("2F05", "2F05", 7, "point"), ("2F06", "2F06", 8, "point"),     # fuel, post, bank
    ("2F0B", "2F0B", 9, "point"), ("2F00", "2FFF", 16, "point"),                                   # parking, services
    ("3000", "30FF", 18, "point"), ("6400", "66FF", 19, "point"),                                  # emergency, landmarks
    ("0", "FFFF", 12, "none"),
]
POINT_LABEL = (("1B222B", "FFFFFF"), ("E4E9EF", "0E1319"))
# The point reference picture: the "poi" number whose size the style measures.
POINT_REFERENCE = 12


def layout_settings(width, height):
    portrait = height >= width
    return [
        ("MapProgressBarHeight", "23"),
        ("ListBottomMargin", "0"),
        ("ListNoBackground", "false"),
        ("ListEditWidth", "48"),
        ("MainMenuItemsColumnsCount", "3" if portrait else "5"),
        ("MainMenuItemsRowsCount", "3.5" if portrait else "2"),
        ("MenuItemsColumnsCount", "3" if portrait else "5"),
        ("MenuItemsRowsCount", "4" if portrait else "2.5"),
        ("HorizontalMargin", "8"),
        ("BottomMargin", "8"),
        ("TripCompSmallGaugeRowCount", "3" if portrait else "2"),
        ("TripCompSmallGaugeColCount", "2" if portrait else "3"),
        ("TripCompBigGaugeRowCount", "2" if portrait else "1"),
        ("TripCompBigGaugeColCount", "1" if portrait else "2"),
        ("DlgBtnOldStyle", "false"),
        ("ZelkStyle", "false"),
        ("LogPixel", "1"),
        ("ShowKeyboardHints", "true"),
    ]


def style_text(night, layout=(480, 800)):
    """The style text of one variant for a layout (width, height)."""
    v = 1 if night else 0
    lines = [HEADER, "# Built-in style, %s variant, %d x %d." % ("night" if night else "day", layout[0], layout[1]),
             "", "# Interface colours"]
    for entry in COLOURS:
        line = "%s %s" % (entry[0], entry[1 + v])
        if len(entry) > 3:
            line += " " + entry[3]
        lines.append(line)
    lines += ["", "# Fonts: size, bold"]
    for keyword, size, bold in FONTS:
        lines.append("%s %d%s" % (keyword, (size * 3 + 1) // 2, " true" if bold else ""))
    lines += ["", "# Menus and pages"]
    lines += ["%s %s" % setting for setting in layout_settings(*layout)]

    text, outline = AREA_LABEL[v]
    lines += ["", "# Areas: types, pattern, fill, edge, shadow, label colours",
              "polygons %s" % ("161B21" if night else "EEEBE5")]
    for first, last, pattern, day, dark in AREAS:
        fill, edge, shadow = dark if night else day
        lines.append("%s %s %d %s %s %s %s %s" % (first, last, pattern, fill, edge, shadow, text, outline))

    text, outline = LINE_LABEL[v]
    lines += ["", "# Lines: types, subtypes, style, width, colour, casing width and colour, label",
              "polylines %s" % ("4A5664" if night else "C4CCD4")]
    for first, last, style, width, day, dark, casing_width, label in LINES:
        colour, casing = dark if night else day
        line = "%s %s 0 F %s %s %s %s %s %s" % (first, last, style, width, colour, casing_width, casing, label)
        if label != "none":
            line += " %s %s true" % (text, outline)
        if int(first, 16) in ROAD_ARROW_TYPES and int(last, 16) in ROAD_ARROW_TYPES:
            line += " " + ROAD_ARROWS[v]
        lines.append(line)

    text, outline = POINT_LABEL[v]
    lines += ["", "# Points: types, images top-down and tilted (three pairs), flags, label",
              "points %d" % POINT_REFERENCE]
    for first, last, image, label in POINTS:
        line = "%s %s %d -1 -1 -1 -1 -1 true true %s" % (first, last, image, label)
        if label != "none":
            line += " %s %s" % (text, outline)
        lines.append(line)
    lines.append("")
    return "\n".join(lines).encode("ascii")
