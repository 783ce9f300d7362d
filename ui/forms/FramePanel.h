#pragma once

#include "os/core/String.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
struct ImageKey;

namespace ui {

class ImagePanel;
class Label;

// A content control in a skinned frame: an optional header picture with a title on top and
// a body picture around the content, both stretched to fit. The frame takes its alignment
// from its content and its size from what its parts need.
class FramePanel : public Control {
public:
    // Without a header picture the frame has no title.
    FramePanel(Control* parent, ImageCache& cache, const os::String& title, Control* content, const ImageKey& body,
               const ImageKey* header, uint32_t titleFont);
    // The group-box frame: its header, and the body with a header, without one, or without
    // spaces.
    FramePanel(Control* parent, ImageCache& cache, const os::String& title, Control* content, bool withHeader,
               bool headerlessBody, uint32_t titleFont);
    ~FramePanel() override;

    void layout() override;

    // Nothing without a header.
    void setTitle(const os::String& text);
    Control* content() const { return m_content; }
    ImagePanel* header() const { return m_header; }
    ImagePanel* body() const { return m_body; }
    Label* titleLabel() const { return m_titleLabel; }
    bool hasHeader() const { return m_hasHeader != 0; }

private:
    void build(const os::String& title, const ImageKey& body, const ImageKey* header, uint32_t titleFont);

    ImageCache& m_cache;
    Control* m_root = nullptr;
    ImagePanel* m_header = nullptr;
    ImagePanel* m_body = nullptr;
    Label* m_titleLabel = nullptr;
    Control* m_content;
    uint8_t m_hasHeader;
};

}  // namespace ui
