#pragma once

#include "render/labels/PointPictures.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "tests/skin/StyleSource.h"

#include <cstdint>
#include <string>

// A skin of the given sections (polygons, polylines, points) over the DejaVu fonts, for
// frames that draw labels; null when the sections do not parse.
inline os::RefPtr<SkinStyle> dejaVuSkin(StyleSource& source, const std::string& sections)
{
    source.files["Font.ttf"] = readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    source.files["FontBD.ttf"] = readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    source.numbers.push_back(0);
    source.numbers.push_back(1);
    const std::string text = "Kestrun Skin Version 1.8\n" + sections;
    SkinStyleReader reader(text.data(), text.data() + text.size());
    SkinStyle* style = SkinStyle::parse(reader, source);
    os::RefPtr<SkinStyle> held(style);
    if (style)
        style->release();
    return held;
}

// Point pictures 0 and 1: opaque 12 x 12 squares.
class SquarePicture final : public render::PointPictureSource {
public:
    ImageRef picture(int32_t first, int32_t second) const override
    {
        if (first > 1 || second != 0)
            return ImageRef();
        CachedImage* image = new CachedImage(12, 12);
        image->canvas.bitmap().fillRect(gfx::Rect{0, 0, 12, 12}, 0xFF3060C0);
        return ImageRef::adopt(image);
    }
};
