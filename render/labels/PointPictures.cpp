/*
 * Hands a pair of point image numbers to the skin package, which fills in the picture returned.
 */
#include "render/labels/PointPictures.h"

#include "skin/SkinPackage.h"

namespace render {

PointPictureSource::~PointPictureSource() = default;

ImageRef SkinPointPictures::picture(int32_t first, int32_t second) const
{
    ImageRef out;
    m_package.poiImage(out, first, second, nullptr);
    return out;
}

}  // namespace render
