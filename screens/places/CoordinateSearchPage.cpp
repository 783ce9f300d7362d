/*
 * Takes a typed coordinate and opens it as a place. A click on the result button passes through
 * onNotify(), accept() and showSelected() to showResult(), which reads the entry, hands the point
 * on and then puts the stored point back. saveAsWaypoint() reads the same entry but leaves its
 * contents alone.
 */
#include "screens/places/CoordinateSearchPage.h"

#include "os/text/Translator.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/WaypointDialog.h"
#include "screens/search/RememberedPlaces.h"
#include "ui/controls/ControlEvent.h"
#include "ui/keyboard/CoordinateEntry.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/layout/GridLayout.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

namespace places {

// The entry must exist before loadStoredPoint() fills it and before its keyboard is registered for
// focus. It is created without a parent and joins the page through the grid.
CoordinateSearchPage::CoordinateSearchPage(const screens::PageContext& page)
    : search::SearchResultsPage(os::Translator::instance().translate(u"By coordinates"), pageId)
    , m_page(page)
    , m_settings(page.settings)
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_entry = new ui::CoordinateEntry(nullptr, cache(), os::String(), os::String(), false);
    ui::GridLayout::addChild(grid, m_entry, 0, 0);
    loadStoredPoint();
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_resultButton = addMapOrOkButton(false);
    m_resultButton->setCaption(os::Translator::instance().translate(u"Result"));
    // Keys typed on the device's keyboard go to the entry's keyboard.
    registerFocusable(m_entry->keyboard(), 0);
    registerFocusable(m_backButton, 1);
    registerFocusable(m_resultButton, 2);
}

CoordinateSearchPage::~CoordinateSearchPage() = default;

void CoordinateSearchPage::loadStoredPoint()
{
    // Longitude goes first, then latitude.
    m_entry->setPosition(m_settings.FindByCoordsLon.get(), m_settings.FindByCoordsLat.get());
}

void CoordinateSearchPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // The base class sees every notification first, including those without a sender that are
    // ignored below.
    search::SearchResultsPage::onNotify(sender, notification);
    if (!sender || notification.code != ui::ControlNotification::clicked)
        return;
    if (sender == m_resultButton)
        accept();
    else if (sender == m_backButton)
        cancel();
}

void CoordinateSearchPage::accept()
{
    showSelected();
}

void CoordinateSearchPage::showResult()
{
    gfx::Point point;
    os::String text;
    m_entry->position(point, text);
    search::PlaceData data;
    data.position = point;
    data.scale = resultScale;
    data.kind = resultKind;
    data.type = 0;
    search::showPlaceAndRemember(m_page, text, os::String(), data);
    // This discards what was typed. The entered point is not written to the settings here, so the
    // entry returns to whatever they hold by now.
    loadStoredPoint();
}

bool CoordinateSearchPage::saveAsWaypoint()
{
    // position() fills both values, but the waypoint takes only the point, not the text.
    gfx::Point point;
    os::String text;
    m_entry->position(point, text);
    return createWaypointAt(m_page, point, placeServices().currentTime(), 0.0f, false);
}

void showCoordinateSearch(const screens::PageContext& context, bool* closedByUnwind)
{
    CoordinateSearchPage page(context);
    // The result is read only after the modal run has returned; any value other than 0 counts as
    // closed by the unwind.
    context.modal.runModal(page);
    if (closedByUnwind)
        *closedByUnwind = page.result() != 0;
}

}  // namespace places
