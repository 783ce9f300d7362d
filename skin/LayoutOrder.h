#pragma once

#include "skin/ScreenKey.h"
#include "skin/SkinLayout.h"

#include <cstdint>

// Orders the layouts of a package by how well they suit a screen: its exact size, the
// size turned by 90 degrees, its resolution, the largest layout that fits, its aspect
// ratio, its orientation. A pure comparison; which layouts are usable is settled apart.
class LayoutOrder {
public:
    explicit LayoutOrder(const ScreenKey& screen)
        : m_screen(screen)
    {
    }

    // Negative when a ranks before b, positive when after, 0 when neither.
    int32_t compare(const SkinLayout& a, const SkinLayout& b) const;
    // Whether the layout fits the screen in one orientation or the other.
    bool fitsEitherWay(const SkinLayout& layout) const;

private:
    int32_t fittedArea(const SkinLayout& a, const SkinLayout& b) const;
    int32_t resolution(const SkinLayout& a, const SkinLayout& b) const;
    int32_t orientation(const SkinLayout& a, const SkinLayout& b) const;
    int32_t neitherHasTheSize(const SkinLayout& a, const SkinLayout& b) const;

    ScreenKey m_screen;
};
