#pragma once

#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"

class SkinSource;

// Renders Named keys: the skin package's picture of the key's id, decoded; a 1 x 1
// transparent placeholder when the package holds none.
class NamedImageRenderer {
public:
    void setSource(const SkinSource* source) { m_source = source; }
    ImageRef render(const ImageKey& key) const;

private:
    const SkinSource* m_source = nullptr;
};
