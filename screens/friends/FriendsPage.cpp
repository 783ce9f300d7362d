/*
 * Greys out a friends page while its service is not online and lifts that again once it is.
 * FriendsPage listens to the service from construction to destruction, and onShown() feeds the
 * current state through the same stateChanged() that serves as the listener call. A change there
 * adds or deletes a ServiceUnavailablePanel on the root control and disables or enables the root.
 * The panel darkens its rectangle, then paints an image plate holding NoticeContent, which places
 * the picture and the label side by side.
 */
#include "screens/friends/FriendsPage.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace friends {

namespace {

// Returns 0 without a current style, with a style that has no fonts, or when the notice font is
// absent.
int32_t noticeLineHeight()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return 0;
    Font* font = style->font(ServiceUnavailablePanel::noticeFont);
    return font ? font->lineHeight() : 0;
}

// The picture and the text beside it, as one block the plate wraps.
class NoticeContent : public ui::Control {
public:
    static constexpr int32_t gap = 8;

    NoticeContent(ImageCache& cache, ui::Label* label)
        : Control(nullptr, 0)
        , m_cache(cache)
        , m_label(label)
    {
        SkinBox icon(ImageSize{1, 1});
        imageKeyBox(cache, icon, picture(), {1, 1});
        m_iconWidth = std::max(icon.naturalWidth, 0);
        m_iconHeight = std::max(icon.naturalHeight, 0);
        // For a 32 by 32 picture and a 100 by 20 label the block is 32 + 8 + 100 = 140 wide and 32
        // high.
        setOriginAndSize({0, 0}, {m_iconWidth + gap + label->width(), std::max(m_iconHeight, label->height())});
        addChild(this, label);
    }

    void layout() override
    {
        const gfx::Point at = origin();
        // The lower of the two parts is centred: a 20 high label in a 32 high block starts 6 below
        // its top.
        m_label->setBounds({at.x + m_iconWidth + gap, at.y + (height() - m_label->height()) / 2},
                           {m_label->width(), m_label->height()});
    }
    void paint(os::Canvas& canvas) override
    {
        const gfx::Point at = origin();
        ui::drawPicture(m_cache, canvas, picture(), {at.x, at.y + (height() - m_iconHeight) / 2});
        paintChildren(canvas);
    }

private:
    static const ImageKey& picture() { return namedImage(NamedImage::pm_friends_service_unavailable); }

    ImageCache& m_cache;
    ui::Label* m_label;
    int32_t m_iconWidth = 0;
    int32_t m_iconHeight = 0;
};

}  // namespace

ServiceUnavailablePanel::ServiceUnavailablePanel(ui::Control* parent, ImageCache& cache)
    : Control(parent, ui::Align::FillBoth)
{
    auto* plate = new ui::ImagePanel(this, cache, namedImage(NamedImage::sm_dialog_button), true);
    const SkinBoxColours& colours = plate->box().colours[0];
    m_label = new ui::Label(nullptr, cache, os::Translator::instance().translate(u"Service is unavailable"),
                            noticeLineHeight(), 0, noticeFont, colours.corner, true, nullptr, false);
    // Sized to its text before the plate wraps itself around it.
    m_label->setAutoWidth(true);
    m_label->setAutoHeight(true);
    // NoticeContent reads the label's width and height in its constructor, so the label must be
    // laid out first.
    m_label->layout();
    addChild(plate, new NoticeContent(cache, m_label));
}

ServiceUnavailablePanel::~ServiceUnavailablePanel() = default;

void ServiceUnavailablePanel::paint(os::Canvas& canvas)
{
    // Darkening after the children would dim the plate too.
    canvas.darkenRect(getRect());
    paintChildren(canvas);
}

FriendsPage::FriendsPage(FriendsService& service, const os::String& title)
    : Dialog(title, true, true, true)
    , m_service(service)
{
    m_service.addListener(this);
}

FriendsPage::~FriendsPage()
{
    m_service.removeListener(this);
}

void FriendsPage::onShown()
{
    Dialog::onShown();
    stateChanged(m_service.state());
}

void FriendsPage::stateChanged(uint32_t state)
{
    const bool unavailable = state != FriendsService::online;
    // Connecting and off count as the same here, so going from 0 to 2 keeps the one panel already
    // there.
    if (unavailable == m_serviceUnavailable)
        return;
    m_serviceUnavailable = unavailable;
    ui::Control* root = rootControl();
    if (!unavailable) {
        delete m_unavailableOverlay;
        m_unavailableOverlay = nullptr;
    } else if (root) {
        // Added last, it lies over every other child of the root.
        m_unavailableOverlay = new ServiceUnavailablePanel(root, cache());
    }
    if (!root)
        return;
    root->setDisabled(unavailable);
    root->layout();
}

}  // namespace friends
