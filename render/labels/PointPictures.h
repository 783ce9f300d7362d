#pragma once

#include "skin/images/CachedImage.h"

#include <cstdint>

class SkinPackage;

namespace render {

// Where the label placer takes the pictures of point objects: the picture of a pair of
// point image numbers, the first drawn under the second (-1 none); null when there is none.
class PointPictureSource {
public:
    virtual ~PointPictureSource();
    virtual ImageRef picture(int32_t first, int32_t second) const = 0;
};

// The point pictures of a loaded skin package.
class SkinPointPictures final : public PointPictureSource {
public:
    explicit SkinPointPictures(const SkinPackage& package)
        : m_package(package)
    {
    }
    ImageRef picture(int32_t first, int32_t second) const override;

private:
    const SkinPackage& m_package;
};

}  // namespace render
