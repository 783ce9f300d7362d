/*
 * Shows one place at a time out of a list, steps through the list by arrows or swipes, and turns
 * button clicks into calls, web pages, copied coordinates, talk drafts and route commands.
 * showObjectProperties runs the page modally; the constructor builds the fixed frame, and
 * showObject rebuilds the scrolled content for the place chosen. m_shown holds indexes into
 * m_places and m_current is a position in m_shown, so a place is reached through both. Online
 * answers arrive later in onInfoReceived and find their place through m_requested, which holds
 * positions in m_shown.
 */
#include "screens/places/ObjectPropertiesPage.h"

#include "exchange/PlaceText.h"
#include "exchange/WaypointStore.h"
#include "os/sys/ApplicationLink.h"
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "os/sys/Browser.h"
#include "os/sys/Clipboard.h"
#include "os/sys/Phone.h"
#include "screens/places/ObjectInfoLines.h"
#include "os/text/Translator.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"
#include "screens/places/ObjectPageMarkers.h"
#include "screens/places/PlaceServices.h"
#include "screens/search/ResultTexts.h"
#include "screens/talks/TalkDialog.h"
#include "screens/talks/TalkListDialog.h"
#include "services/talks/TalkManager.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/ListDialog.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/lists/ScrollView.h"
#include "ui/richtext/RichTextView.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/lists/WaypointSymbolList.h"
#include "skin/text/ItemTexts.h"
#include "gfx/Canvas.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <functional>

namespace places {

namespace {

// Marks a place without a type: its title falls back to the place name, no type icon is drawn for
// it, and a route command sets the cursor without the place.
constexpr uint16_t noType = 0xFFFF;
// The kind is tested before creatorRecord is read as a Waypoint; on a record of another kind that
// cast would have no ground.
constexpr uint32_t waypointKind = 4;
// The address levels of a building and of a crossing.
constexpr uint32_t buildingKind = 2;
constexpr uint32_t crossingKind = 3;
// The online view: its font and its text at the top left.
constexpr uint32_t onlineFont = 57;
constexpr uint32_t onlineAlignment = 0x10;

// Places of this kind are never asked about online.
constexpr uint32_t offlineOnlyKind = 5;

os::String pageText(const char16_t* english)
{
    return os::Translator::instance().translate(english);
}

// The page's texts in the style's text colour, so that they read on the night skin too.
uint32_t styleTextColour()
{
    return SkinStyle::hasCurrent() ? uint32_t(SkinStyle::currentColour()) : 0xFF000000u;
}

const ImageKey& image(NamedImage name)
{
    return namedImage(name);
}

// The point of a place on the route: a waypoint's own position, else the place's.
gfx::Point routePointOf(const PlaceRecord& place)
{
    if (place.kind == waypointKind && place.creatorRecord)
        return static_cast<const Waypoint*>(place.creatorRecord)->position;
    return place.position;
}

// The page's title of a place: its name, else its type name in brackets (or its place name
// when it has no type).
os::String pageTitle(const PlaceRecord& place)
{
    if (!place.name.isEmpty())
        return place.name;
    return place.typeCode == noType
               ? exchange::placeName(place)
               : os::String::format(u"(%ls)", search::objectTypeName(place.objectKind, place.typeCode));
}

// A waypoint's description: the waypoint's own when the record carries it, else the
// record's.
const os::String& waypointDescription(const PlaceRecord& place)
{
    // The cast rests on the caller: pass only records of the waypoint kind, as addInfoLines and
    // sendToTalk do. The result is a reference into the waypoint or the record, so it must not
    // outlive them.
    if (place.creatorRecord)
        return static_cast<const Waypoint*>(place.creatorRecord)->description;
    return place.description;
}

// The arrows take the focus, so that the page can keep it on the arrow to press next.
class ArrowButton : public ui::ImageButtonBase {
public:
    using ImageButtonBase::ImageButtonBase;
    bool acceptsFocus(const Control*) const override { return !isHidden() && !isDisabled(); }
};

// Builds a button without a parent; arrangeRouteButtons puts it into a row or a grid later. A null
// disabled picture picks the constructor that takes none.
ui::Button* routeButton(ImageCache& cache, const char16_t* caption, NamedImage normal, NamedImage pressed,
                        const NamedImage* disabled)
{
    auto* button = disabled ? new ui::Button(nullptr, cache, pageText(caption), image(normal), &image(pressed),
                                             &image(*disabled), 46)
                            : new ui::Button(nullptr, cache, pageText(caption), image(normal), &image(pressed), 46);
    button->setAlignment(ui::Align::FillWidth);
    return button;
}

}  // namespace

ObjectPropertiesPage::ObjectPropertiesPage(const screens::PageContext& page, const std::vector<PlaceRecord>& places,
                                           const gfx::Point& referencePoint, uint32_t initialIndex)
    : Dialog(pageText(u"Properties"), true, true, true)
    , m_page(page)
    , m_places(places)
    , m_reference(referencePoint)
{
    createClientArea(false, false);
    recreateTitleBar();
    // This fills m_shown and m_current, which the dot count, the online items and showObject below
    // all read, so it has to come before them.
    selectObjects(initialIndex);

    auto* column = new ui::FlowPanel(client(), 0, ui::Align::FillBoth);
    // The place's texts and buttons take the room the markers and the arrows leave.
    m_view = new ui::ScrollView(nullptr, ui::ScrollViewContext{cache()}, false, false);
    m_view->setAlignment(ui::Align::FillBoth);
    ui::LayoutPanel::add(column, m_view);

    addBackOrCancelButton(true);
    addMapOrOkButton(true);

    m_markers = new ObjectPageMarkers(nullptr, cache());
    ui::LayoutPanel::add(column, m_markers);
    auto* bottom = new ui::ImagePanel(nullptr, cache(), image(NamedImage::np_bottom_bg), false);
    bottom->setAlignment(ui::Align::FillWidth);
    ui::LayoutPanel::add(column, bottom);
    auto* arrows = new ui::RowPanel(bottom, 0, ui::Align::FillWidth | ui::Align::Bottom);
    m_previous = new ArrowButton(nullptr, cache(), image(NamedImage::bm_prev), &image(NamedImage::bm_prev_p));
    m_next = new ArrowButton(nullptr, cache(), image(NamedImage::bm_next), &image(NamedImage::bm_next_p));
    ui::LayoutPanel::add(arrows, m_previous);
    ui::LayoutPanel::add(arrows, nullptr);
    ui::LayoutPanel::add(arrows, m_next);
    m_markers->setCount(uint32_t(m_shown.size()));

    // The question and the list of items come before showObject, because addOnlineView reads both
    // the setting that the answer may switch on and m_requested.
    askAboutOnlineInfo();
    const std::vector<clients::PoiInfoItem> items = collectInfoItems();
    showObject(uint32_t(m_current), false);

    registerFocusable(rightButton(), 0);
    registerFocusable(leftButton(), 1);
    registerFocusable(m_previous, 2);
    registerFocusable(m_next, 3);
    // showObject may have put the focus on an arrow; on opening, the right button takes it back.
    setFocus(rightButton());
    // The request comes last: if it cannot begin, it writes straight into the online view that
    // showObject has built.
    startOnlineRequest(items);
}

ObjectPropertiesPage::~ObjectPropertiesPage()
{
    // The request outlives the page: message 34 deletes it, reaching the page no more.
    if (m_request)
        m_request->detach();
}

void ObjectPropertiesPage::askAboutOnlineInfo()
{
    Settings& settings = m_page.settings;
    if (!settings.FirstPropertiesOpening.get())
        return;
    if (!settings.ShowOnlinePOI.get() &&
        placeServices().askYesNo(pageText(u"Enable downloading up to date object information via the Internet?")))
        settings.ShowOnlinePOI.set(true);
    // Cleared whatever the answer was, and also when the setting was already on and nothing was
    // asked, so the question comes up at the first opening only.
    settings.FirstPropertiesOpening.set(false);
}

std::vector<clients::PoiInfoItem> ObjectPropertiesPage::collectInfoItems()
{
    std::vector<clients::PoiInfoItem> items;
    m_requested.clear();
    for (uint32_t i = 0; i < m_shown.size(); ++i) {
        const PlaceRecord& place = m_places[m_shown[i]];
        // Online information is asked for map objects of object kind 0 alone, without waypoints
        // and offline-only places.
        if (place.objectKind != 0 || place.kind == waypointKind || place.kind == offlineOnlyKind)
            continue;
        items.push_back(clients::PoiInfoItem{place.position, place.typeCode, place.name});
        // Items and m_requested grow together, so answer k belongs to the shown position
        // m_requested[k]. With three places shown and a waypoint in the middle, m_requested is {0,
        // 2}, and answer 1 belongs to position 2.
        m_requested.push_back(i);
    }
    return items;
}

void ObjectPropertiesPage::startOnlineRequest(const std::vector<clients::PoiInfoItem>& items)
{
    clients::PoiInfoHost* host = placeServices().poiInfoHost();
    if (items.empty() || !host || !m_page.settings.ShowOnlinePOI.get())
        return;
    auto* request = new clients::PropertiesInfoRequest(items, *host, *this);
    if (!request->begin()) {
        // No thread, so no message 34 will delete it: the page stays loaded without answers.
        delete request;
        m_onlineLoaded = true;
        showOnlineInfo();
        return;
    }
    // Kept only once the request has begun, so the destructor does not detach one that was deleted
    // above.
    m_request = request;
}

void ObjectPropertiesPage::addOnlineView(ui::Control* column)
{
    // Cleared first, so that showOnlineInfo does nothing while the current place has no online
    // view.
    m_onlineView = nullptr;
    if (!m_page.settings.ShowOnlinePOI.get())
        return;
    // A place that was not asked about gets no view, as no answer will come for it.
    if (std::find(m_requested.begin(), m_requested.end(), uint32_t(m_current)) == m_requested.end())
        return;
    auto* panel = new ui::ImagePanel(nullptr, cache(), image(NamedImage::np_text), false);
    panel->setAlignment(ui::Align::FillWidth);
    const uint32_t colour = styleTextColour();
    m_onlineView = new richtext::RichTextView(panel, ui::Align::FillWidth, onlineFont, colour, onlineAlignment);
    ui::Control::addChild(column, panel);
    // Fills the new view at once: with the loading text, or with the answer when it came while
    // another place was shown.
    showOnlineInfo();
}

void ObjectPropertiesPage::showOnlineInfo()
{
    if (!m_onlineView)
        return;
    if (!m_onlineLoaded) {
        m_onlineView->setDocument(nullptr);
        m_onlineView->setPlainText(pageText(u"Info is loading..."));
        return;
    }
    // The position in m_requested is also the answer's index: with m_requested {0, 2} and position
    // 2 on show, k is 1. A position that is not found gives k the size of m_requested.
    const auto at = std::find(m_requested.begin(), m_requested.end(), uint32_t(m_current));
    const size_t k = size_t(at - m_requested.begin());
    // Without answers (a failed request) the view stays, empty.
    if (k >= m_onlineAnswers.size()) {
        m_onlineView->setPlainText(os::String());
        m_onlineView->setDocument(nullptr);
        return;
    }
    if (m_onlineDocuments.size() < k + 1)
        m_onlineDocuments.resize(k + 1);
    // A document is parsed again only when its answer text changed.
    m_onlineDocuments[k].parse(m_onlineAnswers[k]);
    m_onlineView->setPlainText(os::String());
    // The address is taken after the resize above, since growing the list can move its documents.
    m_onlineView->setDocument(&m_onlineDocuments[k]);
}

void ObjectPropertiesPage::onInfoReceived(clients::PropertiesInfoRequest& request)
{
    // Message 34 deletes the request, so the page must let go of it here; otherwise the destructor
    // would detach a deleted object.
    m_request = nullptr;
    // Set after a failure too, so that the loading text gives way to an empty view.
    m_onlineLoaded = true;
    if (request.status() == clients::PoiInfoRequest::succeeded)
        m_onlineAnswers.insert(m_onlineAnswers.end(), request.answers().begin(), request.answers().end());
    showOnlineInfo();
    // The new text can change the height of the content, so the layout runs again before the
    // redraw.
    if (root())
        root()->updateLayout();
    os::requestRedraw(false);
}

// Picks the places the page steps through, in list order and at most maxShown of them. The first
// place is taken even without a name and so are waypoints; other places need a name.
void ObjectPropertiesPage::selectObjects(uint32_t initialIndex)
{
    m_shown.clear();
    m_shown.reserve(maxShown);
    m_current = -1;
    for (uint32_t i = 0; i < m_places.size() && m_shown.size() < maxShown; ++i) {
        const PlaceRecord& place = m_places[i];
        if (i != 0 && place.kind != waypointKind && place.name.isEmpty())
            continue;
        // The start is translated from a list index to a shown position. With a nameless map
        // object at index 1 and initialIndex 2, m_shown is {0, 2} and m_current is 1.
        if (i == initialIndex)
            m_current = int32_t(m_shown.size());
        m_shown.push_back(i);
    }
    if (m_shown.empty())
        m_shown.push_back(0);
    // The wanted place was left out, lies past the limit or is not in the list: start with the
    // first one.
    if (m_current < 0)
        m_current = 0;
}

uint32_t ObjectPropertiesPage::currentPlaceIndex() const
{
    // No bounds are checked here: m_current has to be a valid position in m_shown, which
    // selectObjects and showObject see to, and m_places must not be empty, which
    // showObjectProperties sees to.
    return m_shown[uint32_t(m_current)];
}

const PlaceRecord& ObjectPropertiesPage::currentPlace() const
{
    return m_places[currentPlaceIndex()];
}

// Makes a shown position the current one and rebuilds the content for it. A position past the end
// becomes the last one. The constructor passes false for relayout, while the arrows and swipes
// pass true because the page is already laid out.
void ObjectPropertiesPage::showObject(uint32_t index, bool relayout)
{
    m_markers->setCurrent(index);
    m_current = index < m_shown.size() ? int32_t(index) : int32_t(m_shown.size()) - 1;
    buildContent(relayout);
    // At either end the focus goes to the arrow that leads back through the list; in between it
    // stays where it is, so the same arrow can be pressed again. A single place leaves the focus
    // alone.
    if (m_shown.size() >= 2) {
        if (m_current == 0)
            setFocus(m_next);
        else if (uint32_t(m_current) + 1 == m_shown.size())
            setFocus(m_previous);
    }
}

void ObjectPropertiesPage::nextObject()
{
    // Past the last place the page starts over: with three places, position 2 goes to 0. A single
    // place is just built again.
    const uint32_t next = uint32_t(m_current) + 1 >= m_shown.size() ? 0 : uint32_t(m_current) + 1;
    showObject(next, true);
}

void ObjectPropertiesPage::previousObject()
{
    // The zero is tested first, because subtracting from it would wrap; with three places,
    // position 0 goes to 2.
    const uint32_t previous = m_current == 0 ? uint32_t(m_shown.size()) - 1 : uint32_t(m_current) - 1;
    showObject(previous, true);
}

void ObjectPropertiesPage::buildContent(bool relayout)
{
    // layout, commandOf and onNotify look at these pointers, so those of the old content are
    // dropped before new controls exist. m_via and m_finish are set again only with an active
    // route, and a leftover m_via would make arrangeRouteButtons expect four buttons.
    m_routeBox = nullptr;
    m_go = m_start = m_via = m_finish = nullptr;
    auto* column = new ui::ScrollColumn(m_view, true);
    const PlaceRecord& place = currentPlace();
    const os::String title = pageTitle(place);
    // Wrapped texts as high as their lines at the column's width.
    auto addText = [&](const os::String& text, uint32_t colour) {
        auto* label = new ui::Label(nullptr, cache(), text, 0, ui::Align::FillWidth, 57, colour, false, nullptr, true);
        label->setAutoHeight(true);
        ui::Control::addChild(column, label);
    };
    addHeader(column, title);
    m_distanceText = os::String();
    if (place.kind != waypointKind) {
        const os::String address = exchange::placeAddress(place);
        // An unnamed place can have its address as title already; it is not repeated then, and the
        // distance, which belongs under the address, is left out too.
        if (!address.isEmpty() && address != title) {
            addText(address, styleTextColour());
            gfx::Point now;
            const bool located = placeServices().currentPosition(now);
            UnitOptions units;
            units.refresh();
            // Without a current position null is passed, and the distance at which the place was
            // gathered is used.
            m_distanceText = placeDistanceText(placeDistanceMetres(place, located ? &now : nullptr), units);
            addText(m_distanceText, styleTextColour());
        }
    }
    addRouteButtons(column);
    addInfoLines(column, addText);
    addOnlineView(column);
    if (relayout && root())
        root()->updateLayout();
}

void ObjectPropertiesPage::addHeader(ui::Control* column, const os::String& title)
{
    const PlaceRecord& place = currentPlace();
    // Stays null when no picture fits or can be drawn, and the title then goes into the column
    // alone.
    m_picture = nullptr;
    // The picture: a waypoint's symbol, the crossroad's or the building's, else the skin's
    // icon of a point object's type; lines and areas of the map show none.
    if (place.kind == waypointKind) {
        // The waypoint's own type goes before the code in the record, which serves when no
        // waypoint is attached.
        const uint16_t code = place.creatorRecord
                                  ? uint16_t(static_cast<const Waypoint*>(place.creatorRecord)->type())
                                  : place.typeCode;
        ui::waypointSymbolPicture(code, m_pictureKey);
        m_picture = new ui::ImageControl(nullptr, cache(), m_pictureKey);
    } else if (place.kind == crossingKind) {
        m_picture = new ui::ImageControl(nullptr, cache(), image(NamedImage::fba_crossroad));
    } else if (place.kind == buildingKind) {
        m_picture = new ui::ImageControl(nullptr, cache(), image(NamedImage::fba_building));
    } else if (place.objectKind == 0 && place.typeCode != noType) {
        ListIconSource& icons = listIconSource();
        const Size size = icons.primaryIconSize();
        if (size.width > 0 && size.height > 0) {
            os::Canvas icon(os::format32, size.width, size.height);
            // The canvas starts from zero, so pixels the icon does not cover stay clear. If
            // drawing fails, the place has no picture.
            icon.fill(0);
            if (icon.isValid() && icons.drawTypeIcon(icon, 0, 0, place.typeCode))
                m_picture = new ui::BitmapControl(nullptr, icon.bitmap());
        }
    }
    auto* label = new ui::Label(nullptr, cache(), title, 0, ui::Align::FillWidth, 57, styleTextColour(), false, nullptr,
                                true);
    label->setAutoHeight(true);
    if (!m_picture) {
        ui::Control::addChild(column, label);
        return;
    }
    auto* header = new ui::GridLayout(nullptr, 4, 0, ui::Align::FillWidth);
    ui::GridLayout::addChild(header, m_picture, 0, 0);
    ui::GridLayout::addChild(header, label, 1, 0);
    ui::Control::addChild(column, header);
}

void ObjectPropertiesPage::addInfoLines(ui::Control* column, const std::function<void(const os::String&, uint32_t)>& addText)
{
    // Apart from the copy button, these are made only under a condition, so buttons of the place
    // shown before must not linger here.
    m_phone = m_web = m_copy = m_message = nullptr;
    m_infoTexts.clear();
    const PlaceRecord& place = currentPlace();
    const bool waypoint = place.kind == waypointKind;
    // A block of labelled lines and, when given, its button below it.
    ui::GridLayout* lastBlock = nullptr;
    // Joins the lines into a single label with line breaks between them, none after the last. A
    // null button gives a block of text alone; otherwise the new button is also stored through the
    // pointer, which is how onNotify recognises it.
    auto addBlock = [&](const std::vector<LabeledValue>& lines, const os::String& separator, ui::Button** button,
                        NamedImage normal, NamedImage pressed) {
        if (lines.empty())
            return;
        const LabeledValueTexts texts = labeledValueTexts(lines, os::String(u": "), separator);
        os::String text;
        for (size_t i = 0; i < lines.size(); ++i)
            text = os::String::concat(os::String::concat(text, os::String::concat(texts.labels[i], texts.values[i])),
                                      os::String(i + 1 < lines.size() ? u"\n" : u""));
        m_infoTexts.push_back(text);
        // The lines on the left, their button beside them on the right.
        auto* grid = new ui::GridLayout(column, 0, 0, ui::Align::FillWidth);
        auto* label = new ui::Label(nullptr, cache(), text, 0, ui::Align::FillWidth, 57, styleTextColour(), false,
                                    nullptr, true);
        label->setAutoHeight(true);
        ui::GridLayout::addChild(grid, label, 0, 0);
        // The coordinates block is added last, so this ends up pointing at it when the message
        // button looks for its place.
        lastBlock = grid;
        if (!button)
            return;
        *button = new ui::Button(nullptr, cache(), os::String(), image(normal), &image(pressed), 46);
        ui::GridLayout::addChild(grid, *button, 1, 0);
    };
    // A waypoint shows its description and its own position, none of a map object's lines.
    const os::String noLine;
    // The references bind to noLine or to the record itself without a copy, which is why noLine is
    // a named object that lives through the whole method. By position, addressLines holds phone,
    // free text, fax, web and email.
    const os::String& phone = waypoint ? noLine : place.addressLines[0];
    const os::String& fax = waypoint ? noLine : place.addressLines[2];
    std::vector<LabeledValue> phoneLines;
    if (!phone.isEmpty())
        phoneLines.push_back({pageText(u"Phone"), phone});
    if (!fax.isEmpty())
        phoneLines.push_back({pageText(u"Fax"), fax});
    // The phone line alone decides about the button: a place with just a fax number shows its line
    // without one.
    addBlock(phoneLines, os::String(u"; "), hasDialableNumber(phone) ? &m_phone : nullptr, NamedImage::ds_phone,
             NamedImage::ds_phone_p);
    const os::String& email = waypoint ? noLine : place.addressLines[4];
    const os::String& web = waypoint ? noLine : place.addressLines[3];
    std::vector<LabeledValue> contactLines;
    if (!email.isEmpty())
        contactLines.push_back({pageText(u"Email"), email});
    if (!web.isEmpty())
        contactLines.push_back({pageText(u"Web"), web});
    // A web text that does not pass as an address is still shown, but has no button to open it.
    addBlock(contactLines, os::String(u"; "), !webButtonAddress(web).isEmpty() ? &m_web : nullptr, NamedImage::ds_url,
             NamedImage::ds_url_p);
    const os::String& text = waypoint ? waypointDescription(place) : place.addressLines[1];
    if (!text.isEmpty())
        addText(text, styleTextColour());
    // The same point goes to the clipboard, the talk draft and most route commands, so a
    // waypoint's own position is used throughout.
    const gfx::Point point = routePointOf(place);
    const os::String coordinates =
        os::String::format(u"%ls\n%ls", formatPointLatitude(point), formatPointLongitude(point));
    addBlock({{pageText(u"Coordinates"), coordinates}}, os::String(), &m_copy, NamedImage::ds_poi_clipboard_copy,
             NamedImage::ds_poi_clipboard_copy_p);
    // The message button sits below the copy button, outside the focus chain, and only
    // when a talk can be sent by some transport.
    const talks::TalkManager* manager = talks::TalkManager::current();
    if (manager && manager->canSend()) {
        m_message = new ui::Button(nullptr, cache(), os::String(), image(NamedImage::ds_sms_send),
                                   &image(NamedImage::ds_sms_send_p), 46);
        if (lastBlock)
            ui::GridLayout::addChild(lastBlock, m_message, 1, 1);
        else
            ui::Control::addChild(column, m_message);
    }
}

// Asks which number to call and blocks until the dialog closes. The result is an index into
// choices, as the items are added in that order, or -1 when the dialog was not accepted.
int32_t ObjectPropertiesPage::choosePhoneNumber(const std::vector<os::String>& choices)
{
    ui::ComboBox numbers(nullptr, cache(), pageText(u"Please, select phone number"), true, nullptr, nullptr, nullptr,
                         nullptr);
    for (size_t i = 0; i < choices.size(); ++i)
        numbers.addItem(choices[i], int32_t(i));
    ui::ListDialog chooser(numbers);
    m_page.modal.runModal(chooser);
    if (chooser.dialogResult() != ui::Dialog::accepted)
        return -1;
    return numbers.selectedIndex();
}

void ObjectPropertiesPage::callPhone()
{
    const std::vector<os::String> choices = phoneChoices(currentPlace().addressLines[0]);
    if (choices.empty())
        return;
    int32_t chosen = 0;
    // A single number is called without asking. With "12, 34" the list has two rows, and picking
    // the second gives index 1 and dials 34.
    if (choices.size() > 1) {
        chosen = choosePhoneNumber(choices);
        // Catches both the -1 of a cancelled choice and an index outside the list.
        if (chosen < 0 || size_t(chosen) >= choices.size())
            return;
    }
    const os::String number = dialableNumber(choices[size_t(chosen)]);
    // The button appears when one piece has a digit, but another piece may have none; picking that
    // one calls nothing.
    if (!number.isEmpty())
        os::Phone::instance().call(number);
}

void ObjectPropertiesPage::openWeb()
{
    // The same function decides whether the button is shown, so what is opened is exactly what was
    // tested.
    const os::String address = webButtonAddress(currentPlace().addressLines[3]);
    if (!address.isEmpty())
        os::openUrl(address);
}

void ObjectPropertiesPage::copyCoordinates()
{
    os::Clipboard::instance().setText(
        formatCoordinates(routePointOf(currentPlace()), m_page.settings.OptionPositionFormat.get()));
}

void ObjectPropertiesPage::sendToTalk()
{
    talks::TalkManager* manager = talks::TalkManager::current();
    if (!manager)
        return;
    const PlaceRecord& place = currentPlace();
    os::String text;
    if (place.kind == waypointKind)
        text = os::String::concat(place.name, waypointDescription(place));
    else
        text = pageTitle(place);
    const gfx::Point point = routePointOf(place);
    talks::Talk* talk = talks::selectTalk(m_page, placeServices().talkListServices(*manager));
    // No talk was picked: nothing is sent and the page stays open.
    if (!talk)
        return;
    // The draft is complete before the message is posted, so the talk dialog finds the text and
    // the position in place.
    talk->setDraftText(text);
    talk->setDraftPosition(point);
    // The message carries the bare pointer, so the talk must still exist when it is handled.
    // Posting it lets this page close down to the map first, instead of opening the talk on top of
    // it.
    if (os::ApplicationLink* link = os::ApplicationLink::current())
        link->postMessage(talks::TalkDialog::showTalkMessage, reinterpret_cast<uintptr_t>(talk));
    setDialogResult(accepted);
    close(unwindToMap);
}

void ObjectPropertiesPage::addRouteButtons(ui::Control* column)
{
    PlaceServices& services = placeServices();
    // A panel, so that the box takes the height of the arrangement inside it.
    m_routeBox = new ui::FlowPanel(nullptr, 0, ui::Align::FillWidth);
    m_go = routeButton(cache(), u"Go!", NamedImage::cm_go_to, NamedImage::cm_go_to_p, nullptr);
    // A named constant, because routeButton takes the disabled picture by pointer; it is read
    // during the call only.
    const NamedImage startDisabled = NamedImage::cm_begin_route_d;
    m_start = routeButton(cache(), u"Set start", NamedImage::cm_begin_route, NamedImage::cm_begin_route_p,
                          &startDisabled);
    // Route through and Set finish need a route to work on. They are made together, so testing
    // m_via also tells whether m_finish exists.
    if (services.hasActiveRoute()) {
        const NamedImage viaDisabled = NamedImage::cm_insert_to_route_d;
        const NamedImage finishDisabled = NamedImage::cm_add_to_route_d;
        m_via = routeButton(cache(), u"Route through", NamedImage::cm_insert_to_route, NamedImage::cm_insert_to_route_p,
                            &viaDisabled);
        m_finish = routeButton(cache(), u"Set finish", NamedImage::cm_add_to_route, NamedImage::cm_add_to_route_p,
                               &finishDisabled);
    }
    const uint32_t state = services.routeState();
    // Set start is greyed out in route states 4 and 5. The state is read when the content is
    // built, so a later change shows only after the next rebuild.
    m_start->setDisabled(state == 4 || state == 5);
    arrangeRouteButtons();
    ui::Control::addChild(column, m_routeBox);
}

void ObjectPropertiesPage::arrangeRouteButtons()
{
    // layout may call this before or between contents, when there is nothing to arrange.
    if (!m_routeBox || !m_go || !m_start)
        return;
    if (m_via) {
        m_go->setImages(image(NamedImage::cm_go_to), &image(NamedImage::cm_go_to_p));
        m_start->setImages(image(NamedImage::cm_begin_route), &image(NamedImage::cm_begin_route_p),
                           &image(NamedImage::cm_begin_route_d));
    } else {
        m_go->setImages(image(NamedImage::cm_go_to_single), &image(NamedImage::cm_go_to_single_p));
        m_start->setImages(image(NamedImage::cm_begin_route_single), &image(NamedImage::cm_begin_route_single_p),
                           &image(NamedImage::cm_begin_route_single_d));
    }
    // Two buttons fit one row in either orientation; four do so only on a wide screen. At 800 by
    // 480 all four share a row, at 480 by 800 they form two rows of two.
    m_oneRow = m_height < m_width || !m_via;
    if (m_oneRow) {
        auto* row = new ui::RowPanel(nullptr, 0, ui::Align::FillWidth);
        for (ui::Button* button : {m_go, m_start, m_via, m_finish}) {
            // Without a route m_via and m_finish are null and are passed over.
            if (button)
                ui::LayoutPanel::add(row, button);
        }
        ui::LayoutPanel::add(m_routeBox, row);
    } else {
        auto* grid = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
        ui::LayoutPanel::add(m_routeBox, grid);
        ui::GridLayout::addChild(grid, m_go, 0, 0);
        ui::GridLayout::addChild(grid, m_start, 1, 0);
        ui::GridLayout::addChild(grid, m_via, 0, 1);
        ui::GridLayout::addChild(grid, m_finish, 1, 1);
    }
    // The new arrangement was added behind the former one, which is therefore child 0. It is
    // deleted only now that the buttons have been added to the new one; on the first call there is
    // a single child and nothing to delete.
    if (m_routeBox->childCount() > 1)
        delete m_routeBox->child(0);
}

void ObjectPropertiesPage::layout(int32_t width, int32_t height)
{
    // Compares the old orientation with the new one, so it has to be worked out before the stored
    // size changes: from 480 by 800 to 800 by 480 it is true.
    const bool turned = (m_height < m_width) != (height < width);
    m_width = width;
    m_height = height;
    // Runs after the size is stored, which decides between row and grid, and before the base
    // layout, so that the new panels are measured in the same pass.
    if (turned || m_routeBox)
        arrangeRouteButtons();
    Dialog::layout(width, height);
}

bool ObjectPropertiesPage::onSwipeBegin(int32_t, int32_t)
{
    return true;
}

void ObjectPropertiesPage::onSwipeEnd(int32_t direction, int32_t)
{
    // Direction 1 acts like the next arrow and 2 like the previous one; other directions do
    // nothing.
    if (direction == 1)
        nextObject();
    else if (direction == 2)
        previousObject();
}

bool ObjectPropertiesPage::onCommand(uint16_t command)
{
    // The high byte must match the soft key command and the low byte must not be zero; other
    // commands are reported as not handled.
    if ((command & 0xFF) == 0 || uint8_t(command >> 8) != softKeyCommand())
        return false;
    if (uint8_t(command >> 8) == backCode) {
        setDialogResult(cancelled);
        close(0);
        return true;
    }
    return Dialog::onCommand(command);
}

int32_t ObjectPropertiesPage::commandOf(const ui::Button* button) const
{
    // Needed before the comparisons: m_via and m_finish are null without a route, and a null
    // button would match them.
    if (!button)
        return 0;
    if (button == m_go)
        return goCommand;
    if (button == m_start)
        return setStartCommand;
    if (button == m_via)
        return routeThroughCommand;
    if (button == m_finish)
        return setFinishCommand;
    return 0;
}

void ObjectPropertiesPage::runRouteCommand(ui::Button* button)
{
    const int32_t command = commandOf(button);
    const PlaceRecord& place = currentPlace();
    // Setting the start from the first shown place uses the point the page was opened with, and so
    // does any command on object kinds 1 and 2. Set start on the second place, of object kind 0,
    // uses that place's own point.
    const bool useReference =
        (command == setStartCommand && m_current == 0) || place.objectKind == 1 || place.objectKind == 2;
    const gfx::Point point = useReference ? m_reference : routePointOf(place);
    const bool withPlace = place.objectKind != 1 && place.typeCode != noType;
    if (MapScreen* screen = m_page.mapScreen) {
        // The command itself carries no point, so the cursor has to be set first.
        screen->setCursorAt(point, 0.0f, withPlace ? &place : nullptr);
        // If the map turns the command down, the page stays open.
        if (screen->executeContextCommand(command)) {
            setDialogResult(toMap);
            close(0);
            MapScreen::bringToFront();
        }
    }
    // The main view moves to the point in every case, even when the command was refused or there
    // is no map screen.
    globalMapView().setCenter(MapViewListener::none(), point);
}

void ObjectPropertiesPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    Dialog::onNotify(sender, notification);
    // sender is not null from here on, so the members that are null for this place match nothing
    // below.
    if (notification.code != ui::ControlNotification::clicked || !sender)
        return;
    // The right button closes the pages down to the map, the left one only this page.
    if (sender == rightButton()) {
        setDialogResult(accepted);
        close(unwindToMap);
    } else if (sender == leftButton()) {
        setDialogResult(cancelled);
        close(0);
    } else if (sender == m_previous) {
        // The arrows sit outside the scrolled content, so the rebuild this starts does not touch
        // the button that sent the click.
        previousObject();
    } else if (sender == m_next) {
        nextObject();
    } else if (sender == m_phone) {
        callPhone();
    } else if (sender == m_web) {
        openWeb();
    } else if (sender == m_copy) {
        copyCoordinates();
    } else if (sender == m_message) {
        sendToTalk();
    } else if (sender == m_go || sender == m_start || sender == m_via || sender == m_finish) {
        runRouteCommand(static_cast<ui::Button*>(sender));
    }
}

int32_t showObjectProperties(const screens::PageContext& context, const std::vector<PlaceRecord>& places,
                             const gfx::Point& referencePoint, uint32_t initialIndex, uint32_t* shownIndex)
{
    // Nothing is shown and shownIndex keeps its value; the page itself relies on having at least
    // one place.
    if (places.empty())
        return 0;
    PlaceServices& services = placeServices();
    // Without a running GPS, the centre of the main map becomes the default start, set before the
    // page can run a route command.
    if (!services.gpsRunning()) {
        const MapView& main = globalMapView();
        services.setDefaultStartPoint(gfx::Point{main.centerX, main.centerY}, os::String());
    }
    // Declared before the page, so it is destroyed after it, and changes to the caller's list
    // while the page is open do not reach the page.
    const std::vector<PlaceRecord> copy = places;
    ObjectPropertiesPage page(context, copy, referencePoint, initialIndex);
    context.modal.runModal(page);
    // Written after a cancel too. The copy keeps the order, so the index also fits the caller's
    // list.
    if (shownIndex)
        *shownIndex = page.currentPlaceIndex();
    const int32_t result = page.dialogResult();
    // The caller sees accepted or toMap; a cancel and other results come back as 0, like an empty
    // list.
    return result == ui::Dialog::accepted || result == ui::Dialog::toMap ? result : 0;
}

}  // namespace places
