#pragma once

#include "os/core/OwnedPtr.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace ui {

class ImagePanel;
class Label;

// A box over a darkened picture of the screen below it, with a header holding the caption
// and a body whose content the deriving dialog fills. The box takes the size of the
// content's children (laid out at three quarters of the screen width) and stands centred.
// When memory is short, or after the screen was turned, the box stands on a plain fill of
// the style's colour 46 instead of the picture. A popup shows no progress box.
class PopupDialog : public Dialog {
public:
    static constexpr uint32_t fillColourIndex = 46;

    PopupDialog(const os::String& caption, int32_t style);
    ~PopupDialog() override;

    void layout(int32_t width, int32_t height) override;
    void paint(os::Canvas& canvas) override;
    void showProgress(const os::String& caption, const os::String& title, uint8_t* cancelled) override;
    void setProgressValue(int32_t value, uint8_t* aborted) override;
    void setProgressText(const os::String& text) override;
    void hideProgress() override;
    Control* rootControl() override;

    Control* content() const { return m_content; }
    ImagePanel* body() const { return m_body; }
    ImagePanel* header() const { return m_header; }
    Label* captionLabel() const { return m_captionLabel; }
    const os::Canvas* savedScreen() const { return m_savedScreen.get(); }
    const os::String& caption() const { return m_caption; }
    int32_t style() const { return m_style; }

private:
    ImagePanel* m_body = nullptr;
    os::OwnedPtr<os::Canvas> m_savedScreen;
    os::String m_caption;
    int32_t m_style;
    Control* m_content = nullptr;
    GridLayout* m_frame = nullptr;
    ImagePanel* m_header = nullptr;
    Label* m_captionLabel = nullptr;
};

}  // namespace ui
