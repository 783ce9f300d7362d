#pragma once

#include "skin/text/ItemTexts.h"

class SkinPackage;

// The type icons of the list rows (results, history, the properties page's picture) from the
// loaded skin: a type's pictures are its "interfacepoints" record's, else those of its first
// point style, the ones the map shows for it. Sizes are the current style's.
class AppListIcons final : public ListIconSource {
public:
    explicit AppListIcons(const SkinPackage& skin)
        : m_skin(skin)
    {
    }

    Size primaryIconSize() override;
    Size secondaryIconSize() override;
    // No list row of the program keys its icon by three values: nothing is drawn.
    bool drawListIcon(const ListIconKey& key, os::Canvas& canvas, int32_t x, int32_t y, int32_t width,
                      int32_t height) override;
    bool drawTypeIcon(os::Canvas& canvas, int32_t x, int32_t y, uint16_t type) override;
    // Points: the type's picture; lines: a sample of the line's style; areas: a swatch of
    // the area's fill, both at the main map view's zoom.
    bool drawObjectIcon(os::Canvas& canvas, int32_t kind, uint16_t type, int32_t x, int32_t y, int32_t width,
                        int32_t height) override;

private:
    const SkinPackage& m_skin;
};
