/*
 * Defines the shared opaque colours as compile-time constants and pairs them with style names in
 * one table. Code can use a constant directly or walk the table to match a name with its value.
 * Each constant has a row there, so a new colour needs both entries to be found by name.
 */
#pragma once

#include "os/core/Types.h"

#include <cstdint>

namespace os {

// The colours that several subsystems share, as 0xAARRGGBB words (bytes blue, green, red,
// alpha in memory).
inline constexpr uint32_t colourBlack = 0xFF000000;
inline constexpr uint32_t colourWhite = 0xFFFFFFFF;
inline constexpr uint32_t colourLightGray = 0xFFC0C0C0;
inline constexpr uint32_t colourGray = 0xFF808080;
// Uses 0x60 per channel where the other dark colours use 0x80, because 0x80 in all three is
// already colourGray.
inline constexpr uint32_t colourDarkGray = 0xFF606060;
inline constexpr uint32_t colourRed = 0xFFFF0000;
inline constexpr uint32_t colourDarkRed = 0xFF800000;
inline constexpr uint32_t colourGreen = 0xFF00FF00;
inline constexpr uint32_t colourDarkGreen = 0xFF008000;
inline constexpr uint32_t colourBlue = 0xFF0000FF;
inline constexpr uint32_t colourAzure = 0xFF0080FF;
inline constexpr uint32_t colourDarkBlue = 0xFF000080;
inline constexpr uint32_t colourYellow = 0xFFFFFF00;
inline constexpr uint32_t colourDarkYellow = 0xFF808000;
inline constexpr uint32_t colourCyan = 0xFF00FFFF;
inline constexpr uint32_t colourDarkCyan = 0xFF008080;
inline constexpr uint32_t colourMagenta = 0xFFFF00FF;
inline constexpr uint32_t colourDarkMagenta = 0xFF800080;

// A shared colour with the name the skin's style text gives it (null when it has none).
struct NamedColour {
    // Check for null before comparing: a search through all rows meets the unnamed azure one.
    const Char* styleName;
    uint32_t value;
};

inline constexpr NamedColour namedColours[] = {
    {u"black", colourBlack},     {u"white", colourWhite},         {u"ltgray", colourLightGray},
    {u"gray", colourGray},       {u"dkgray", colourDarkGray},     {u"red", colourRed},
    {u"dkred", colourDarkRed},   {u"green", colourGreen},         {u"dkgreen", colourDarkGreen},
    {u"blue", colourBlue},       {nullptr, colourAzure},          {u"dkblue", colourDarkBlue},
    {u"yellow", colourYellow},   {u"dkyellow", colourDarkYellow}, {u"cyan", colourCyan},
    {u"dkcyan", colourDarkCyan}, {u"magenta", colourMagenta},     {u"dkmagenta", colourDarkMagenta},
};

}
