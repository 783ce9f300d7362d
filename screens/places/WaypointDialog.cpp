/*
 * Runs the form that edits one waypoint, and holds the functions that create, save and delete
 * waypoints around it. The controls are filled from the waypoint, and edits stay in them and in
 * m_symbol until storeFields writes them back on Ok or before the route page opens. One dialog
 * switches between two pages, the form and the symbol list, so Ok and Cancel act by the page that
 * is showing. editWaypoint runs the dialog modally, and createWaypointAt hands a new waypoint to
 * the store only after Ok.
 */
#include "screens/places/WaypointDialog.h"

#include "exchange/WaypointStore.h"
#include "os/core/Exception.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/Clipboard.h"
#include "os/text/DateTime.h"
#include "os/text/Translator.h"
#include "render/view/MapUnits.h"
#include "screens/map/MapScreen.h"
#include "screens/places/PlaceServices.h"
#include "screens/search/RememberedPlaces.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/CoordinateEntry.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ScrollView.h"
#include "ui/lists/TreeListView.h"
#include "ui/lists/WaypointSymbolList.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace places {

namespace {

constexpr uint32_t typeCaptionFont = 6;
constexpr uint32_t notifyFieldFont = 43;
constexpr uint32_t symbolButtonFont = 21;
// Input kinds of the text fields: the name's one line, the description's two, the
// notify distance's number pad.
constexpr int32_t nameInputKind = 0;
constexpr int32_t descriptionInputKind = 1;
constexpr uint32_t notifyInputKind = 2;
constexpr int32_t descriptionLines = 2;

os::String waypointText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// Stops at end when the text holds nothing but blanks, so the caller may find p == end and must
// check before reading.
const char16_t* skipBlanks(const char16_t* p, const char16_t* end)
{
    while (p < end && (*p == u' ' || *p == u'\t'))
        ++p;
    return p;
}

// The latitude of a field, folded into range: a pasted "91" must not leave the map's
// latitudes behind.
int32_t latitudeUnitsOf(const os::String& text)
{
    return degreesToMapUnits(ui::CoordinateEntry::foldLatitude(ui::CoordinateEntry::readAngle(text)));
}

int32_t longitudeUnitsOf(const os::String& text)
{
    return degreesToMapUnits(ui::CoordinateEntry::foldLongitude(ui::CoordinateEntry::readAngle(text)));
}

// The notify distance of no alert that the dialog stores.
constexpr float noAlertDistance = -1.0f;

// A distance of no alert: -1, 0 or anything not above 0.
bool noAlert(float metres)
{
    // Written as a negation so that NaN also counts as no alert; metres <= 0 would let it through.
    return !(metres > 0.0f);
}

}  // namespace

// The notify field.

NotifyDistanceField::NotifyDistanceField(ui::Control* parent, ImageCache& cache, const os::String& title, bool metric)
    : ui::TextInputField(parent, cache, os::String(), ui::TextEdit::SingleLine, 0, notifyInputKind, title,
                         notifyFieldFont, &namedImage(NamedImage::np_labeled_editbox))
    , m_unit(waypointText(metric ? u"m" : u"ft"))
{
}

// The unit is added for display only, so "50" is shown as "50 m" while the text that
// distanceOfText reads stays bare. An empty field shows no lone unit.
os::String NotifyDistanceField::displayText() const
{
    const os::String shown = ui::TextInputField::displayText();
    if (shown.isEmpty())
        return shown;
    return os::String::format(u"%ls %ls", shown, m_unit);
}

// The field's text for a stored distance in metres, cut to whole units: 12.9 m gives "12". No
// alert gives an empty text, which distanceOfText turns back into no alert.
os::String NotifyDistanceField::textOfDistance(float metres, bool metric)
{
    if (noAlert(metres))
        return os::String();
    const double shown = metric ? double(metres) : double(metres) * double(feetPerMetre);
    // Converting a double beyond the int32_t range is undefined, so such a distance is shown as
    // empty instead.
    if (!(shown < double(std::numeric_limits<int32_t>::max())))
        return os::String();
    return os::String::format(u"%d", int32_t(shown));
}

// Reads the typed number in the shown unit and returns metres, so 328 in feet comes back as just
// under 100 m. Leading blanks are skipped and whatever follows the digits is ignored. A text
// without a leading number, or one above maximumMetres, gives no alert.
float NotifyDistanceField::distanceOfText(const os::String& text, bool metric)
{
    const char16_t* p = text.c_str();
    const char16_t* end = p + text.length();
    p = skipBlanks(p, end);
    // Only digits make a number: a sign is refused rather than wrapped into a huge value.
    double value = 0;
    const char16_t* digits = p;
    // Builds the number digit by digit: "25" goes 0, 2, 25. The bound ends the loop once the value
    // is far beyond the limit, however long the text is.
    while (p < end && *p >= u'0' && *p <= u'9' && value <= double(maximumMetres) * 10.0) {
        value = value * 10.0 + double(*p - u'0');
        ++p;
    }
    // No digit was read: the text is empty, blank, or starts with something else, such as "-5".
    if (p == digits)
        return noAlertDistance;
    // Digits are left only when the loop above gave up on size. Infinity stays infinite through
    // the division by feet, so the limit check below refuses it.
    while (p < end && *p >= u'0' && *p <= u'9') {
        value = std::numeric_limits<double>::infinity();
        ++p;
    }
    const double metres = metric ? value : value / double(feetPerMetre);
    if (!(metres <= double(maximumMetres)))
        return noAlertDistance;
    // A typed "0" arrives here as 0 rather than -1; noAlert treats the two alike.
    return float(metres);
}

// The dialog.

WaypointDialog::WaypointDialog(const screens::PageContext& page, Waypoint& waypoint, bool existing,
                               ui::RecentSymbols* recent)
    : ui::Dialog(waypointText(u"Waypoint"), true, true, true)
    , m_page(page)
    , m_waypoint(waypoint)
    , m_existing(existing)
    , m_metric(page.settings.OptionDistanceUnit.get() == metricUnits)
{
    // Without a shared list of recent symbols, as when StandAlonePlaces answers null, the dialog
    // keeps its own over the same settings. It has to exist before the symbol model, which takes
    // it by reference.
    if (!recent) {
        m_ownRecent.reset(new ui::RecentSymbols(page.settings.SelectWayPointDialog));
        recent = m_ownRecent.get();
    }
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_pages = new ui::PageSwitcher(grid);
    m_pages->setAlignment(ui::Align::FillBoth);
    ui::GridLayout::addChild(grid, m_pages, 0, 0);

    auto* form = new ui::ScrollView(m_pages, ui::ScrollViewContext{cache(), this}, false, false);
    form->setAlignment(ui::Align::FillBoth);
    buildForm(form);

    m_symbols = new ui::WaypointSymbolListModel(cache(), *recent);
    m_symbolList = new ui::TreeListView(m_pages, ui::ScrollViewContext{cache(), this}, m_symbols, false, false);
    m_symbolList->setAlignment(ui::Align::FillBoth);

    createClientArea(false, false);
    addBackOrCancelButton(true);
    addMapOrOkButton(false);
    // The focus order is latitude 0, longitude 1, name 2, description 3, notify 4, symbol button
    // 5, then the left and right buttons as 6 and 7. The two buttons must have been added above
    // before they are listed here.
    int32_t position = 0;
    for (ui::Control* control :
         {static_cast<ui::Control*>(m_latitude), static_cast<ui::Control*>(m_longitude),
          static_cast<ui::Control*>(m_name), static_cast<ui::Control*>(m_description),
          static_cast<ui::Control*>(m_notify), static_cast<ui::Control*>(m_symbolButton),
          static_cast<ui::Control*>(leftButton()), static_cast<ui::Control*>(rightButton())})
        registerFocusable(control, position++);
    m_pages->showChild(formPage);
}

WaypointDialog::~WaypointDialog()
{
    // The symbol list saves the recent symbols as it goes, which may be the dialog's own:
    // it goes before they do, not with the rest of the controls after them.
    delete m_symbolList;
    m_symbolList = nullptr;
    m_symbols = nullptr;
}

// Fills the form from the waypoint. The page must be a ScrollView, because it is cast without a
// check. The rows are made without a parent and get their place when they are added to the grid at
// the end.
void WaypointDialog::buildForm(ui::Control* page)
{
    auto* scroll = static_cast<ui::ScrollView*>(page);
    auto* grid = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Top);
    ImageCache& images = cache();

    auto* latitudeRow = new ui::LabeledEdit(nullptr, images, waypointText(u"Latitude"), nullptr);
    auto* longitudeRow = new ui::LabeledEdit(nullptr, images, waypointText(u"Longitude"), nullptr);
    m_latitude = static_cast<ui::TextEdit*>(latitudeRow->field());
    m_longitude = static_cast<ui::TextEdit*>(longitudeRow->field());
    const ui::CoordinateFormat& format = ui::CoordinateFormat::current();
    // The shown texts are kept beside the fields so that storeFields can tell an edited coordinate
    // from one that was only displayed.
    m_shownLatitude = format.formatLatitude(float(mapUnitsToDegrees(m_waypoint.position.y)));
    m_shownLongitude = format.formatLongitude(float(mapUnitsToDegrees(m_waypoint.position.x)));
    m_latitude->setText(m_shownLatitude);
    m_longitude->setText(m_shownLongitude);

    auto* clipboard = new ui::GridLayout(nullptr, 0, 0, ui::Align::Right | ui::Align::FillHeight);
    m_copy = new ui::ImageButtonBase(nullptr, images, namedImage(NamedImage::ds_clipboard_copy),
                                     &namedImage(NamedImage::ds_clipboard_copy_p));
    m_paste = new ui::ImageButtonBase(nullptr, images, namedImage(NamedImage::ds_clipboard_paste),
                                      &namedImage(NamedImage::ds_clipboard_paste_p));
    ui::GridLayout::addChild(clipboard, m_copy, 0, 0);
    ui::GridLayout::addChild(clipboard, m_paste, 1, 0);

    auto* nameRow = ui::LabeledEdit::createInputField(nullptr, images, waypointText(u"Name"), 1, nameInputKind);
    auto* descriptionRow = ui::LabeledEdit::createInputField(nullptr, images, waypointText(u"Description"),
                                                             descriptionLines, descriptionInputKind);
    m_name = static_cast<ui::TextEdit*>(nameRow->field());
    m_description = static_cast<ui::TextEdit*>(descriptionRow->field());
    m_name->setText(m_waypoint.name);
    m_description->setText(m_waypoint.description);

    const os::String notifyCaption = waypointText(u"Notify prior");
    m_notify = new NotifyDistanceField(nullptr, images, notifyCaption, m_metric);
    // Kept for the same comparison as the coordinates: an untouched notify text leaves the stored
    // distance exact.
    m_shownNotifyText = NotifyDistanceField::textOfDistance(m_waypoint.proximity, m_metric);
    m_notify->setText(m_shownNotifyText);
    auto* notifyRow = new ui::LabeledEdit(nullptr, images, notifyCaption, m_notify);

    const uint32_t captionColour = SkinStyle::hasCurrent() ? uint32_t(SkinStyle::currentColour()) : 0xFF000000u;
    auto* typeCaption = new ui::Label(nullptr, images, waypointText(u"Type:"), 0, ui::Align::Left | ui::Align::Top,
                                      typeCaptionFont, captionColour, true, nullptr, false);
    // The button is given the address of m_symbolPicture, which setSymbol refills whenever the
    // symbol changes; sm_blank is only the frame around it.
    m_symbolButton = new ui::IconButton(nullptr, images, os::String(), namedImage(NamedImage::sm_blank),
                                        &namedImage(NamedImage::sm_blank_p), nullptr, &m_symbolPicture,
                                        &m_symbolPicture, nullptr, symbolButtonFont);
    m_symbolButton->setAlignment(ui::Align::Left | ui::Align::Top);
    // Needs m_symbolButton, so it must follow the button's creation.
    setSymbol(uint16_t(m_waypoint.type()));

    // The five captions start their fields at one x, and "Type:" is as wide as they are.
    ui::LabeledEdit* rows[] = {latitudeRow, longitudeRow, nameRow, descriptionRow, notifyRow};
    // Two passes are needed: the widest caption is known only after every row has been measured,
    // and only then can the rows be set to it.
    int32_t captionWidth = 0;
    for (ui::LabeledEdit* row : rows)
        captionWidth = std::max(captionWidth, row->label()->width());
    for (ui::LabeledEdit* row : rows)
        row->setLabelWidth(captionWidth);
    // The height read for setBounds is that of the laid-out text, so layout comes first.
    typeCaption->setAutoHeight(true);
    typeCaption->layout();
    typeCaption->setBounds({0, 0}, {captionWidth, typeCaption->height()});

    // The numbers are column, row, columns spanned and rows spanned. The clipboard buttons sit in
    // column 3 across rows 0 and 1, beside both coordinates, while name and description take all
    // four columns.
    ui::GridLayout::addChild(grid, latitudeRow, 0, 0, 3, 1);
    ui::GridLayout::addChild(grid, longitudeRow, 0, 1, 3, 1);
    ui::GridLayout::addChild(grid, clipboard, 3, 0, 1, 2);
    ui::GridLayout::addChild(grid, nameRow, 0, 2, 4, 1);
    ui::GridLayout::addChild(grid, descriptionRow, 0, 3, 4, 1);
    ui::GridLayout::addChild(grid, notifyRow, 0, 4, 3, 1);
    ui::GridLayout::addChild(grid, typeCaption, 0, 5, 1, 1);
    ui::GridLayout::addChild(grid, m_symbolButton, 1, 5, 1, 1);
    ui::GridLayout::addChild(grid, nullptr, 0, 6, 3, 1);
    scroll->setContent(grid);
}

ui::WaypointSymbolListModel& WaypointDialog::symbolModel() const
{
    return *m_symbols;
}

int32_t WaypointDialog::currentPage() const
{
    return m_pages->currentIndex();
}

void WaypointDialog::onCreate()
{
    ui::Dialog::onCreate();
    showForm();
}

// Returns to the form from the symbol page as well as opening it. Ok is enabled again because a
// category row may have left it disabled on the symbol page.
void WaypointDialog::showForm()
{
    if (ui::Button* ok = rightButton())
        ok->setDisabled(false);
    m_pages->showChild(formPage);
    setFocus(m_name);
    setTitle(waypointText(u"Waypoint"), nullptr);
    if (root())
        root()->updateLayout();
}

void WaypointDialog::showSymbolPage()
{
    m_pages->showChild(symbolPage);
    updateOkForSymbolRow();
    setTitle(waypointText(u"Select Type"), nullptr);
    if (root())
        root()->updateLayout();
}

// Called when the name, description or notify field reports a tap, so that Ok follows whether
// there is a name.
void WaypointDialog::updateOkForName()
{
    if (ui::Button* ok = rightButton())
        ok->setDisabled(m_name->text().isEmpty());
}

// A category row is a heading, not a symbol, so Ok is disabled while one is selected.
void WaypointDialog::updateOkForSymbolRow()
{
    if (ui::Button* ok = rightButton())
        ok->setDisabled(m_symbols->symbolAt(m_symbols->selectedIndex()) == ui::WaypointSymbolListModel::categoryRow);
}

// Changes only the pending symbol and its picture on the button. The waypoint keeps its type until
// storeFields runs, so Cancel has no symbol to undo.
void WaypointDialog::setSymbol(uint16_t code)
{
    m_symbol = code;
    ui::waypointSymbolPicture(code, m_symbolPicture);
    m_symbolButton->setImages(m_symbolPicture, &m_symbolPicture);
}

// Takes the row's symbol, lets the model record the choice and goes back to the form. A category
// row changes nothing and leaves the symbol page open.
void WaypointDialog::chooseSymbol(int32_t row)
{
    // The code is read before the model is told of the choice, so the button does not depend on
    // what the model then does with its rows.
    const uint16_t code = m_symbols->symbolAt(row);
    if (code == ui::WaypointSymbolListModel::categoryRow)
        return;
    setSymbol(code);
    m_symbols->chooseSymbol(row);
    showForm();
}

void WaypointDialog::confirm()
{
    if (currentPage() == symbolPage)
        chooseSymbol(m_symbols->selectedIndex());
    else
        accept();
}

void WaypointDialog::accept()
{
    storeFields();
    setDialogResult(accepted);
    close(0);
}

// On the symbol page this is only a step back to the form, with the earlier symbol kept; the
// dialog closes only from the form.
void WaypointDialog::cancel()
{
    if (currentPage() == symbolPage) {
        showForm();
        return;
    }
    setDialogResult(cancelled);
    close(0);
}

// Answering No keeps the dialog open with its edits. After a deletion the result is cancelled, so
// editWaypoint returns false, and the unsaved field texts are dropped.
void WaypointDialog::deleteAndClose()
{
    if (!deleteWaypoint(m_page.waypoints, m_waypoint, true))
        return;
    MapScreen::requestRedraw(false);
    setDialogResult(cancelled);
    close(0);
}

// Copies the texts as they stand in the fields, edited or not, with one space between latitude and
// longitude.
void WaypointDialog::copyCoordinates()
{
    os::Clipboard::instance().setText(os::String::format(u"%ls %ls", m_latitude->text(), m_longitude->text()));
}

// Both fields change together or not at all: if the clipboard yields no coordinates, they keep
// their texts. The waypoint itself moves only in storeFields.
void WaypointDialog::pasteCoordinates()
{
    os::String latitude;
    os::String longitude;
    if (!ui::pasteCoordinates(latitude, longitude))
        return;
    m_latitude->setText(latitude);
    m_longitude->setText(longitude);
}

// The flag tells the dialog which of the two was tapped, but both texts are passed in and both are
// taken back, since the user may edit either one there.
void WaypointDialog::editCoordinates(bool longitude)
{
    ui::CoordinateDialog dialog(waypointText(u"Coordinates"), m_latitude->text(), m_longitude->text(), longitude);
    m_page.modal.runModal(dialog);
    if (dialog.dialogResult() != accepted)
        return;
    m_latitude->setText(dialog.latitudeText());
    m_longitude->setText(dialog.longitudeText());
}

// Writes the edited fields into the waypoint and, for one already in the store, saves the store if
// anything differs. With an empty name it writes nothing, the other fields included.
void WaypointDialog::storeFields()
{
    if (m_name->text().isEmpty())
        return;
    bool changed = false;
    // The fields show rounded degrees; a text left as it was shown keeps its coordinate
    // rather than moving the waypoint by the rounding at every Ok.
    gfx::Point position = m_waypoint.position;
    if (m_latitude->text() != m_shownLatitude)
        position.y = latitudeUnitsOf(m_latitude->text());
    if (m_longitude->text() != m_shownLongitude)
        position.x = longitudeUnitsOf(m_longitude->text());
    // Comparing positions rather than texts means that a retyped coordinate which reads back to
    // the same map units is no change.
    if (position != m_waypoint.position) {
        m_waypoint.position = position;
        changed = true;
    }
    if (m_name->text() != m_waypoint.name) {
        m_waypoint.name = m_name->text();
        changed = true;
    }
    if (m_description->text() != m_waypoint.description) {
        m_waypoint.description = m_description->text();
        changed = true;
    }
    if (m_symbol != m_waypoint.type()) {
        m_waypoint.setType(m_symbol);
        changed = true;
    }
    // The field shows whole units: read back untouched, 99.97 m would become 327 ft and
    // lose a little at every Ok. Nor does a stored 0 become -1: both mean no alert.
    const float proximity = m_notify->text() == m_shownNotifyText
                                ? m_waypoint.proximity
                                : NotifyDistanceField::distanceOfText(m_notify->text(), m_metric);
    // Clearing a stored 50 gives -1 and counts as a change. A stored 0 against a new -1 does not,
    // so it causes no save.
    if (proximity != m_waypoint.proximity && !(noAlert(proximity) && noAlert(m_waypoint.proximity))) {
        m_waypoint.proximity = proximity;
        changed = true;
    }
    // A new waypoint is not in the store yet; createWaypointAt adds and saves it after Ok. The
    // proximity candidates are rebuilt because position or distance may have changed.
    if (changed && m_existing) {
        saveWaypoints(m_page.waypoints);
        updateWaypointProximity(m_page.waypoints);
    }
}

// The code is in the high byte: 0x0501 splits into code 5 and low byte 1. A command with a zero
// low byte, or whose code is not softKeyCommand(), is left to others by returning false.
bool WaypointDialog::onCommand(uint16_t command)
{
    const uint8_t code = uint8_t(command >> 8);
    if ((command & 0xFF) == 0 || code != softKeyCommand())
        return false;
    const bool onForm = currentPage() == formPage;
    bool handled = true;
    switch (code) {
    case routePageCode:
        if (!onForm)
            return false;
        // The route page works from the waypoint itself, so the edits are written first. They stay
        // in it even if the dialog is cancelled afterwards.
        storeFields();
        search::showWaypointRoutePage(m_page, m_waypoint);
        break;
    case deleteCode:
        // On the symbol page the delete key only goes back to the form, so a waypoint can be
        // deleted only while its fields are showing.
        if (onForm)
            deleteAndClose();
        else
            showForm();
        break;
    case acceptCode:
        // Keeps the key in step with the button: what a disabled Ok refuses to a tap is refused
        // here too.
        if (rightButton() && rightButton()->isDisabled())
            return false;
        confirm();
        break;
    case cancelCode:
        cancel();
        break;
    default:
        handled = ui::Dialog::onCommand(command);
        break;
    }
    os::requestRedraw(false);
    return handled;
}

// The base class sees each notification first, even one without a sender. The rest is sorted by
// code and then by sender, so the same code from another control has no effect here beyond the
// redraw.
void WaypointDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::Dialog::onNotify(sender, notification);
    if (!sender)
        return;
    switch (notification.code) {
    case ui::TextEdit::tappedNotification:
        if (sender == m_latitude || sender == m_longitude)
            editCoordinates(sender == m_longitude);
        else if (sender == m_name || sender == m_description || sender == m_notify)
            updateOkForName();
        break;
    case ui::ControlNotification::clicked:
        if (sender == rightButton())
            confirm();
        else if (sender == leftButton())
            cancel();
        else if (sender == m_copy)
            copyCoordinates();
        else if (sender == m_paste)
            pasteCoordinates();
        else if (sender == m_symbolButton)
            showSymbolPage();
        break;
    case ui::ListView::selectionChanged:
        if (sender == m_symbolList)
            updateOkForSymbolRow();
        break;
    case ui::ListView::itemChosen:
        if (sender == m_symbolList) {
            // The cast relies on the list sending itemChosen as a ValueNotification whose value is
            // the row.
            const int32_t row = static_cast<const ui::ValueNotification&>(notification).value;
            if (m_symbols->symbolAt(row) == ui::WaypointSymbolListModel::categoryRow) {
                // The row is selected first because toggleCurrent takes no row and works on the
                // current one. Ok is then checked again, as the rows have changed.
                m_symbols->setSelectedIndex(row);
                m_symbols->toggleCurrent();
                updateOkForSymbolRow();
            } else {
                chooseSymbol(row);
            }
        }
        break;
    default:
        break;
    }
    os::requestRedraw(false);
}

// The entry points.

void saveWaypoints(WaypointStore& store)
{
    try {
        store.save();
    } catch (const os::IOException& error) {
        ::showMessageText(error.message());
    }
}

void updateWaypointProximity(WaypointStore& store)
{
    store.rebuildProximityCandidates();
}

// Edits the waypoint in place and returns true only when the dialog was accepted. Pass existing as
// false for a waypoint that is not in the store, or its edits would trigger a save of the store.
bool editWaypoint(const screens::PageContext& page, Waypoint& waypoint, bool* closedByUnwind, bool existing)
{
    WaypointDialog dialog(page, waypoint, existing, placeServices().recentSymbols());
    page.modal.runModal(dialog);
    // The dialog's own ways out call close(0), so a result other than 0 means that something else
    // ended it.
    if (closedByUnwind)
        *closedByUnwind = dialog.result() != 0;
    return dialog.dialogResult() == ui::Dialog::accepted;
}

bool createWaypointAt(const screens::PageContext& page, const gfx::Point& position, const os::DateTime& time,
                      float altitude, bool altitudeKnown)
{
    WaypointStore& store = page.waypoints;
    // Owned here until Ok, when release hands it to the store. On any other way out it is
    // destroyed as the function returns.
    os::OwnedPtr<Waypoint> waypoint(store.create(position, time, altitude, altitudeKnown, nullptr, nullptr, false));
    // Makes the notify field start out empty.
    waypoint->proximity = noAlertDistance;
    if (editWaypoint(page, *waypoint, nullptr, false)) {
        store.add(waypoint.release());
        saveWaypoints(store);
        return true;
    }
    // "Go!" on the waypoint's route page leaves it in the map's cursor.
    if (MapScreen* screen = page.mapScreen)
        screen->forgetWaypoint(waypoint.get());
    return false;
}

// Hides the waypoint rather than destroying it, so the reference stays valid for the caller.
// Returns false only when the question was asked and answered No; with ask false it goes ahead at
// once.
bool deleteWaypoint(WaypointStore& store, Waypoint& waypoint, bool ask)
{
    if (ask) {
        const os::String question =
            os::String::format(ui::translatedFormat(u"Are you sure you want to delete the waypoint '%ls'?").c_str(),
                               waypoint.name);
        if (!placeServices().askYesNo(question))
            return false;
    }
    waypoint.hide();
    saveWaypoints(store);
    // Rebuilt after the hiding, so that the candidates reflect the waypoint's new state.
    updateWaypointProximity(store);
    return true;
}

}  // namespace places
