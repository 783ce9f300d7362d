/*
 * Runs the modal page that lists the points of the active route and turns its buttons into ways of
 * closing it. The list takes its rows from a RoutePointsModel, while the title is worked out here
 * from the same MapOverlaySource. Page and model each register as route observers, so a route
 * change refreshes title and rows independently. The user's choice travels back as the dialog
 * result, which showRoutePage reads once the modal run has ended.
 */
#include "screens/routes/RoutePage.h"

#include "gps/GpsHub.h"
#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "screens/map/MapOverlaySource.h"
#include "screens/map/MapScreen.h"
#include "screens/routes/RoutePointsModel.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"

namespace routes {

namespace {

// The Map button's close value: every window down to the map closes with the page (the
// route menu and the main menu it was opened from).
constexpr int32_t mapCloseValue = -2;

}  // namespace

RoutePage::RoutePage(Settings& settings, MapOverlaySource& source, GpsHub* hub)
    : ui::PlainDialog(os::Translator::instance().translate(u"Route"))
    , m_source(source)
{
    updateTitle();
    auto* model = new RoutePointsModel(cache(), settings, source, hub);
    m_list = new ui::ListView(client(), ui::ScrollViewContext{cache(), this, nullptr, true}, model, true, true);
    m_list->setPainter(&model->widgetRow());
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_mapButton = addMapOrOkButton(true);
    registerFocusable(m_mapButton, 0);
    registerFocusable(m_backButton, 1);
    setFocus(m_backButton);
    m_source.addRouteObserver(this);
}

RoutePage::~RoutePage()
{
    // The source is held by reference and outlives the page, so it must not keep a pointer to a
    // destroyed observer.
    m_source.removeRouteObserver(this);
}

RoutePointsModel& RoutePage::model() const
{
    // The cast holds only because the constructor gives the list a RoutePointsModel; another model
    // type there would make this undefined.
    return static_cast<RoutePointsModel&>(m_list->model());
}

void RoutePage::updateTitle()
{
    // Without an active route the trip length is not asked for and the title shows a distance of
    // zero.
    const float metres = m_source.hasActiveRoute() ? float(m_source.tripLength()) : 0.0f;
    const os::String route = os::Translator::instance().translate(u"Route");
    const os::String distance = formatDistance(metres, m_source.unitOptions());
    setTitle(os::String::format(u"%ls - %ls", route.c_str(), distance.c_str()), nullptr);
}

void RoutePage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::PlainDialog::onNotify(sender, notification);
    if (notification.code != ui::ControlNotification::clicked || !sender)
        return;
    if (sender == m_backButton) {
        cancel();
    } else if (sender == m_mapButton) {
        setDialogResult(accepted);
        // The result set above is what showRoutePage compares with 0.
        close(mapCloseValue);
    } else if (sender == model().stopButton()) {
        m_source.stopRoute();
        cancel();
    }
}

void showRoutePage(const screens::PageContext& context, bool* goToMap, MapOverlaySource& source, GpsHub* hub)
{
    // Cleared before the page runs, so the caller's flag is defined from the start.
    if (goToMap)
        *goToMap = false;
    RoutePage page(context.settings, source, hub);
    context.modal.runModal(page);
    if (goToMap)
        *goToMap = page.dialogResult() != 0;
}

void showRoutePage(const screens::PageContext& context, bool* goToMap, MapScreen* screen)
{
    showRoutePage(context, goToMap, screen ? screen->overlaySource() : MapOverlaySource::empty(),
                  &GpsHub::instance());
}

}  // namespace routes
