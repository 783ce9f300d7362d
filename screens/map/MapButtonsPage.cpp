/*
 * Lets the user choose which map buttons, and which of their states, are shown. The list model
 * builds a two-level tree of kinds and their states and loads one MapControlSelection for each
 * kind it lists. Tapping a row changes only that selection in memory, and the row pictures are
 * read back from it. The settings are written when the page receives a clicked notification, which
 * makes the model save its selections.
 */
#include "screens/map/MapButtonsPage.h"

#include "gfx/Canvas.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/ListView.h"
#include "ui/lists/ScrollView.h"
#include "ui/lists/TreeListView.h"

#include <algorithm>

namespace mapbuttonspage {

constexpr uint32_t textFont = 49;
// The kind whose row is left out when the page is opened without a talks transport.
constexpr uint32_t talksKind = 4;

// Turns a negative or unknown id into a shared default record, so callers can read the result
// without a null check.
const MapControlKind& kindRecord(int32_t id)
{
    static const MapControlKind none{};
    const MapControlKind* kind = id >= 0 ? MapControlKind::find(uint32_t(id)) : nullptr;
    return kind ? *kind : none;
}

} // namespace mapbuttonspage

// One kind's choices.

uint32_t MapControlSelection::combinedMode() const
{
    if (perState.empty())
        return mode;
    bool anyOn = false, anyOff = false;
    for (uint8_t byte : perState) {
        anyOn = anyOn || byte != 0;
        anyOff = anyOff || byte == 0;
    }
    if (anyOn && anyOff)
        return perStateMode;
    return anyOn ? allShown : allHidden;
}

void MapControlSelection::load(Settings& settings, int32_t id)
{
    kindId = id;
    // An empty perState marks a kind without separate states, and the other methods branch on
    // that, so bytes from an earlier load must go first.
    perState.resize(0);
    const MapControlKind& kind = mapbuttonspage::kindRecord(id);
    if (kind.stateCount <= 1) {
        mode = MapControlKind::isStateEnabled(settings, kind, 0) ? allShown : allHidden;
        return;
    }
    // The bytes are indexed by state id, not by position in the table, so the size comes from the
    // highest id: ids 0, 1 and 3 need four bytes.
    uint32_t highest = 0;
    for (uint32_t i = 0; i < kind.stateCount && i < MapControlKind::maxStates; ++i)
        highest = std::max(highest, kind.states[i].id);
    perState.resize(highest + 1);
    std::fill(perState.begin(), perState.end(), uint8_t(0));
    for (uint32_t i = 0; i < kind.stateCount && i < MapControlKind::maxStates; ++i) {
        const uint32_t state = kind.states[i].id;
        perState[state] = MapControlKind::isStateEnabled(settings, kind, int32_t(state)) ? 1 : 0;
    }
    mode = combinedMode();
}

// A negative stateId means the kind's own row. That row changes only mode and leaves the bytes
// alone, so a mixed choice can come back: with {1, 0} repeated taps go from perStateMode to
// allHidden, allShown and perStateMode again. With equal bytes it just alternates between shown
// and hidden.
void MapControlSelection::toggle(int32_t stateId)
{
    if (perState.empty()) {
        mode = mode == allShown ? allHidden : allShown;
        return;
    }
    if (stateId >= 0) {
        if (uint32_t(stateId) >= perState.size())
            return;
        // After a tap on the kind's row the bytes may no longer match the mode, so they are first
        // set to what the rows show. With {1, 0, 1} under allShown, a tap on state 1 fills {1, 1,
        // 1} and then gives {1, 0, 1}, not the old bytes flipped to all on.
        if (mode != perStateMode)
            std::fill(perState.begin(), perState.end(), uint8_t(mode == allShown ? 1 : 0));
        perState[uint32_t(stateId)] = perState[uint32_t(stateId)] ? 0 : 1;
        mode = combinedMode();
        return;
    }
    switch (mode) {
    case allShown:
        mode = combinedMode() == perStateMode ? perStateMode : allHidden;
        break;
    case allHidden:
        mode = allShown;
        break;
    default:
        mode = allHidden;
        break;
    }
}

// A state's own byte counts only in perStateMode. In the other modes each state row shows the mode
// of the whole kind, since the bytes may be out of date.
uint32_t MapControlSelection::checkState(int32_t stateId) const
{
    if (stateId >= 0 && mode == perStateMode && !perState.empty()) {
        if (uint32_t(stateId) >= perState.size())
            return allHidden;
        return perState[uint32_t(stateId)] ? allShown : allHidden;
    }
    return mode;
}

void MapControlSelection::save(Settings& settings) const
{
    if (kindId < 0)
        return;
    const MapControlKind* kind = MapControlKind::find(uint32_t(kindId));
    if (!kind)
        return;
    // The uniform modes are written from mode and not from the bytes, which may still hold an
    // earlier mix.
    if (mode == allShown) {
        MapControlKind::setAllStates(settings, *kind, true);
    } else if (mode == allHidden) {
        MapControlKind::setAllStates(settings, *kind, false);
    } else {
        // States beyond the end of perState stay false.
        bool values[MapControlKind::maxStates] = {};
        for (uint32_t i = 0; i < MapControlKind::maxStates && i < perState.size(); ++i)
            values[i] = perState[i] != 0;
        MapControlKind::setStates(settings, *kind, values);
    }
}

// The rows.

MapButtonsListModel::MapButtonsListModel(ImageCache& cache, Settings& settings, bool talksTransport)
    : TreeListModel(cache)
    , m_settings(settings)
{
    setShowRoot(false);
    root().expanded = 1;
    const MapControlKind* kinds = mapControlKinds();
    for (uint32_t k = 0; k < MapControlKind::kindCount; ++k) {
        const MapControlKind& kind = kinds[k];
        if (kind.id == mapbuttonspage::talksKind && !talksTransport)
            continue;
        // The id is used as an index into m_selections below, so one out of range gets no row.
        if (kind.id >= MapControlKind::kindCount)
            continue;
        m_items.push_back(os::OwnedPtr<ui::TreeItem>(new ui::TreeItem(int32_t(kind.id))));
        // Each item is allocated on its own and owned by m_items, so this pointer and those in the
        // children lists stay valid while m_items grows.
        ui::TreeItem* kindRow = m_items.back().get();
        root().children.push_back(kindRow);
        ++m_kindRows;
        m_selections[kind.id].load(m_settings, int32_t(kind.id));
        if (kind.stateCount <= 1)
            continue;
        for (uint32_t i = 0; i < kind.stateCount && i < MapControlKind::maxStates; ++i) {
            // The low half holds the kind and the high half the state plus one, so that state 0
            // differs from the kind's own row. Kind 3 with state 2 gives 3 | (3 << 16) = 196611,
            // while the kind row is plain 3.
            const int32_t id = int32_t(kind.id) | int32_t((kind.states[i].id + 1) << 16);
            m_items.push_back(os::OwnedPtr<ui::TreeItem>(new ui::TreeItem(id)));
            kindRow->children.push_back(m_items.back().get());
        }
    }
    // Comes last, when all rows already hang under the root.
    rebuild();
}

MapButtonsListModel::~MapButtonsListModel() = default;

const ImageKey* MapButtonsListModel::indentImage(int32_t row)
{
    const ui::TreeItem* item = itemAt(row);
    if (!item || stateOf(item->id) < 0)
        return nullptr;
    return &namedImage(NamedImage::poi_group_space1);
}

// Only a kind row with children gets an expander. Kinds with a single state have no child rows and
// so return null.
const ImageKey* MapButtonsListModel::expanderImage(int32_t row, bool pressed)
{
    const ui::TreeItem* item = itemAt(row);
    if (!item || stateOf(item->id) >= 0 || item->children.empty())
        return nullptr;
    if (item->expanded)
        return &namedImage(pressed ? NamedImage::poi_group_tree_unfold_p : NamedImage::poi_group_tree_unfold);
    return &namedImage(pressed ? NamedImage::poi_group_tree_fold_p : NamedImage::poi_group_tree_fold);
}

const ImageKey& MapButtonsListModel::backgroundImage(int32_t, bool pressed)
{
    return namedImage(pressed ? NamedImage::poi_filter_bg_cut_p : NamedImage::poi_filter_bg_cut);
}

const ImageKey* MapButtonsListModel::iconImage(int32_t row, ImageKey&, bool)
{
    const ui::TreeItem* item = itemAt(row);
    if (!item)
        return nullptr;
    const MapControlKind& kind = mapbuttonspage::kindRecord(kindOf(item->id));
    const int32_t state = stateOf(item->id);
    const NamedImage image =
        state < 0 ? kind.image : MapControlKind::stateById(kind, uint32_t(state)).image;
    return &namedImage(image);
}

uint32_t MapButtonsListModel::rowCheckState(int32_t row) const
{
    const ui::TreeItem* item = itemAt(row);
    if (!item)
        return 0;
    const int32_t kind = kindOf(item->id);
    if (kind < 0 || uint32_t(kind) >= MapControlKind::kindCount)
        return 0;
    return m_selections[kind].checkState(stateOf(item->id));
}

const ImageKey* MapButtonsListModel::rightPartImage(int32_t row, bool)
{
    const ui::TreeItem* item = itemAt(row);
    if (!item)
        return nullptr;
    // Rows that have an expander take the "cut" pictures, the others the round ones.
    const bool cut = stateOf(item->id) < 0 && !item->children.empty();
    switch (rowCheckState(row)) {
    case MapControlSelection::allShown:
        return &namedImage(cut ? NamedImage::interface_select_cut_on : NamedImage::interface_select_round_on);
    case MapControlSelection::perStateMode:
        return &namedImage(cut ? NamedImage::interface_select_cut_part : NamedImage::interface_select_round_part);
    default:
        return &namedImage(cut ? NamedImage::interface_select_cut_off : NamedImage::interface_select_round_off);
    }
}

// Serves both measuring and drawing. Measuring needs no canvas and only ever enlarges the
// rectangle: with minY 10, maxY 25 and a text height of 20, maxY becomes 30, while a maxY of 40
// would stay.
void MapButtonsListModel::paintText(int32_t row, const SkinBox& box, os::Canvas* canvas, gfx::Rect& rect,
                                    bool measureOnly)
{
    const ui::TreeItem* item = itemAt(row);
    // The reference is held for the whole method, as the font used below is obtained from this
    // style.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!item || !style || mapbuttonspage::textFont >= style->fontCount())
        return;
    Font* font = style->font(mapbuttonspage::textFont);
    if (!font)
        return;
    const MapControlKind& kind = mapbuttonspage::kindRecord(kindOf(item->id));
    const int32_t state = stateOf(item->id);
    os::String text;
    StaticText::translate(state < 0 ? kind.title : MapControlKind::stateById(kind, uint32_t(state)).label, text);
    if (measureOnly) {
        const int32_t height = font->measureText(text.c_str(), text.length(), true).height;
        rect.maxY = std::max(rect.maxY, rect.minY + height);
        return;
    }
    if (!canvas)
        return;
    const bool rtl = os::Locale::instance()->isRightToLeft();
    // Centred vertically, at the start edge of the reading direction.
    const uint32_t flags = (rtl ? 2u : 0u) | 4u;
    font->drawTextInRect(*canvas, text.c_str(), text.length(), rect, flags, box.colours[0].corner, 0, 0);
}

// Changes the selection in memory only. The settings stay as they are until saveAll runs.
void MapButtonsListModel::toggleRow(int32_t row)
{
    const ui::TreeItem* item = itemAt(row);
    if (!item)
        return;
    const int32_t kind = kindOf(item->id);
    if (kind < 0 || uint32_t(kind) >= MapControlKind::kindCount)
        return;
    m_selections[kind].toggle(stateOf(item->id));
}

void MapButtonsListModel::saveAll() const
{
    for (const MapControlSelection& selection : m_selections)
        selection.save(m_settings);
}

// The page.

MapButtonsPage::MapButtonsPage(Settings& settings, bool talksTransport)
    : SoftKeyDialog(os::Translator::instance().translate(u"Map buttons"), true, false, true)
{
    m_model = new MapButtonsListModel(cache(), settings, talksTransport);
    m_list = new ui::TreeListView(client(), ui::ScrollViewContext{cache()}, m_model, false, false);
    m_list->setAlignment(ui::Align::FillBoth);
}

MapButtonsPage::~MapButtonsPage() = default;

void MapButtonsPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // Saves on a click from any sender and does not return, so the dialog's own handling of the
    // click still follows, with the settings already written.
    if (notification.code == ui::ControlNotification::clicked)
        m_model->saveAll();
    if (notification.code == ui::ListView::itemChosen && sender == m_list) {
        // The cast relies on the code checked above: an itemChosen notification from the list
        // carries the row number as its value.
        const auto& chosen = static_cast<const ui::ValueNotification&>(notification);
        m_model->toggleRow(chosen.value);
        // One tap can change the check pictures of several rows, as a kind and its states depend
        // on each other.
        os::requestRedraw(false);
        return;
    }
    SoftKeyDialog::onNotify(sender, notification);
}

// The page lives on the stack, so runModal must be done with it by the time it returns.
void showMapButtonsPage(const screens::PageContext& context, bool talksTransport)
{
    MapButtonsPage page(context.settings, talksTransport);
    context.modal.runModal(page);
}
