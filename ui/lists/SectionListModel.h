#pragma once

#include "skin/box/SkinBox.h"
#include "ui/lists/ListModel.h"

#include <cstdint>

namespace ui {

// A list model whose rows fall into sections: a row that opens one is drawn with a header
// band above it, and band and row are one row for the list view. Rows use the middle and
// last boxes only, so a section's first row joins its band. Concrete models say which rows
// open a section and give the header texts.
class SectionListModel : public ListModel {
public:
    SectionListModel(ImageCache& cache, bool fixedSize);

    int32_t paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure) override;
    int32_t measureRow(int32_t width) override;

    // Whether the cursor row opens a section.
    virtual bool opensSection() = 0;
    virtual void headerText(os::String& text) = 0;
    virtual int32_t headerHeight() const;
    virtual void paintHeader(os::Canvas& canvas, gfx::Rect rect);

    void setHeaderImage(const ImageKey& image);
    void setHeaderBox(const SkinBox& box) { m_headerBox = box; }
    const SkinBox& headerBox() const { return m_headerBox; }
    void setHeaderFont(uint32_t font) { m_headerFont = font; }
    uint32_t headerFont() const { return m_headerFont; }
    // Middle or last, normal or pressed: the first and single boxes are never used.
    uint32_t rowBoxIndex() const override;

private:
    SkinBox m_headerBox{ImageSize{1, 1}};
    const ImageKey* m_headerKey = nullptr;
    int32_t m_headerMinimumHeight = 0;
    uint32_t m_headerFont = 15;
};

}  // namespace ui
