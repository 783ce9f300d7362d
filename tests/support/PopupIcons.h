#pragma once

// The icons of a popup menu against the rows' icon column: the Cancel row's icon gives
// the column's size, and an item icon of another size runs into its caption and over the
// rows above and below it. A stretchable picture is no icon: it becomes its row's
// background.

#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageKey.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "support/Text.h"
#include "ui/menus/PagedIconMenu.h"

#include <string>
#include <vector>

// "caption: picture WxH" for each picture of the menu's items (normal, pressed, disabled)
// that is not stretchable and whose size differs from the Cancel icon's; pictures the skin
// lacks are listed as 0x0.
inline std::vector<std::string> popupIconsOutOfTheColumn(ImageCache& cache, const ui::PagedIconMenu& panel)
{
    std::vector<std::string> out;
    ImageRef cancel = cache.get(namedImage(NamedImage::pm_close_menu));
    if (!cancel) {
        out.push_back("no Cancel icon");
        return out;
    }
    const int32_t width = cancel->canvas.width(), height = cancel->canvas.height();
    for (uint32_t i = 0; i < panel.itemCount(); ++i) {
        const ui::IconMenuItem& item = panel.item(i);
        for (const ImageKey* key : {&item.image, &item.pressedImage, &item.disabledImage}) {
            SkinBox box(ImageSize{1, 1});
            imageKeyBox(cache, box, *key, {1, 1});
            if (box.stretchable != 0)
                continue;
            ImageRef picture = cache.get(*key);
            const int32_t w = picture ? picture->canvas.width() : 0, h = picture ? picture->canvas.height() : 0;
            if (w != width || h != height)
                out.push_back(utf8(item.caption) + ": " + utf8(os::String(key->body.named.name)) + " " +
                              std::to_string(w) + "x" + std::to_string(h));
        }
    }
    return out;
}
