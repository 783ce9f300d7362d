#pragma once

#include "os/core/HashMap.h"
#include "os/core/Vector.h"
#include "skin/box/SkinBox.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class ImageCache;

// One run of columns (rows) of the same kind in a stretchable picture, and where it lies
// in the target picture (targetLast = targetFirst - 1 for an empty band).
struct StretchBand {
    static constexpr int32_t BandFixed = 1;
    static constexpr int32_t BandStretch = -1;

    int32_t kind = BandFixed;
    int32_t sourceFirst = 0;
    int32_t sourceLast = 0;
    int32_t targetFirst = 0;
    int32_t targetLast = -1;

    int32_t sourceLength() const { return sourceLast - sourceFirst + 1; }
    int32_t targetLength() const { return targetLast - targetFirst + 1; }
};

// The insets of run 0 of the bottom row and the right column as found.
struct ContentInsets {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Lays the columns and rows of a stretchable picture (one marker pixel around it) out
// for the target size and factors of a Stretched key. A side under 3 pixels has no bands.
void layOutBands(const os::Canvas& picture, const ImageKey& key, os::Vector<StretchBand>& columns,
                 os::Vector<StretchBand>& rows);
// Reads the content runs of the bottom row and right column into the box's insets and
// states; returns the run-0 insets of both lines as found.
ContentInsets scanContentRuns(SkinBox& box, const os::Canvas& picture, const gfx::Rect& area);
// The natural size, alignment and the three colour sets from the marker pixels.
void readMarkerColours(SkinBox& box, const os::Canvas& picture, const ContentInsets& insets);

// Stretches the picture (null: none) into the canvas for the key's size and factors.
void stretchPicture(const os::Canvas* picture, const ImageKey& key, os::Canvas& canvas);
// The layout record of the picture (null: none) for the key.
SkinBox buildSkinBox(const os::Canvas* picture, const ImageKey& key);

// Renders Stretched keys and keeps the layout record of every stretched key asked for.
class NinePatchRenderer {
public:
    explicit NinePatchRenderer(ImageCache& cache);
    NinePatchRenderer(const NinePatchRenderer&) = delete;
    NinePatchRenderer& operator=(const NinePatchRenderer&) = delete;

    // The source picture stretched to the key's size (sides under 1 count as 1); null
    // for a side beyond ImageCache::largestSide.
    ImageRef render(const ImageKey& key);
    // Copies the key's record into box, building it first when there is none. Always true.
    bool layoutFor(SkinBox& box, const ImageKey& key);
    // Builds the key's record and stores it.
    SkinBox buildLayout(const ImageKey& key);
    void clearRecords();
    uint32_t recordCount() const { return m_records.size(); }

private:
    struct RecordIdentity {
        uint32_t id = 0;
        int32_t width = 0;
        int32_t height = 0;
        float factorX = 0;
        float factorY = 0;

        uint32_t hash() const;
        bool operator==(const RecordIdentity& other) const;
    };
    static RecordIdentity identityOf(const ImageKey& key);
    ImageRef sourceOf(const ImageKey& key, ImageKey::Effect effect);

    ImageCache& m_cache;
    os::Vector<SkinBox> m_records;
    os::HashMap<RecordIdentity, uint32_t> m_recordIndex;
};
