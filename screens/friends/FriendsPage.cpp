#include "screens/friends/FriendsPage.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/widgets/Label.h"

namespace friends {

namespace {

int32_t noticeLineHeight()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return 0;
    Font* font = style->font(ServiceUnavailablePanel::noticeFont);
    return font ? font->lineHeight() : 0;
}

}  // namespace

ServiceUnavailablePanel::Plate::Plate(ui::Control* parent, ImageCache& cache)
    : ImagePanel(parent, cache, namedImage(NamedImage::sm_dialog_button), true)
{
}

void ServiceUnavailablePanel::Plate::paint(os::Canvas& canvas)
{
    drawImageKeyInRect(cache(), canvas, getRect(), stretchedKey(), 255);
    const SkinBox& plate = box();
    drawBoxStateImage(cache(), canvas, getRect(), plate, namedImage(NamedImage::pm_friends_service_unavailable),
                      plate.stateCount > 1 ? 1 : 0, 255);
    paintChildren(canvas);
}

ServiceUnavailablePanel::ServiceUnavailablePanel(ui::Control* parent, ImageCache& cache)
    : Control(parent, ui::Align::FillBoth)
{
    auto* plate = new Plate(this, cache);
    const SkinBoxColours& colours = plate->box().colours[0];
    m_label = new ui::Label(plate, cache, os::Translator::instance().translate(u"Service is unavailable"), noticeLineHeight(), 0,
                            noticeFont, colours.corner, true, nullptr, false);
}

ServiceUnavailablePanel::~ServiceUnavailablePanel() = default;

void ServiceUnavailablePanel::paint(os::Canvas& canvas)
{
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
