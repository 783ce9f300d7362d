/*
 * Edits the point-of-interest filter in two modal pages: a tree of groups and types, and a page
 * for one row with its visibility, scale range and name labels. A tap in the tree flips a row in
 * the catalogue directly, while the detail zone runs PoiTypeFilterPage on the same catalogue and
 * then refreshes the tree's marks. In the row page, load fills the controls, notifications keep
 * sliders, titles and disabled states in step, and apply writes back the parts its mask names.
 */
#include "screens/settings/PoiFilterPages.h"

#include "os/text/Translator.h"
#include "render/view/ScaleLadder.h"
#include "screens/search/PoiGroupModel.h"
#include "search/PoiTypeCatalogue.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/FramePanel.h"
#include "ui/forms/TrackBar.h"
#include "ui/forms/TrackBox.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/lists/ScrollView.h"
#include "ui/lists/TreeListView.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace settings {

namespace {

constexpr uint32_t poiFrameTitleFont = 44;
constexpr uint32_t poiCheckFont = 42;
constexpr uint32_t poiButtonFont = 42;

os::String poiText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

os::String poiFormat(const char16_t* key, const os::String& a, const os::String& b)
{
    const os::String format = poiText(key);
    return os::String::format(format.c_str(), a.c_str(), b.c_str());
}

// The page's buttons on the dialog-button plate. The icons are left out: over a plate
// without an icon column they would cover the caption.
ui::Button* poiButton(ImageCache& cache, const os::String& caption)
{
    return new ui::Button(nullptr, cache, caption, namedImage(NamedImage::sm_dialog_button),
                          &namedImage(NamedImage::sm_dialog_button_p), poiButtonFont);
}

}  // namespace

PoiTypeFilterPage::PoiTypeFilterPage(ImageCache& cache, const PoiFilterContext& context, int32_t row)
    : ui::SoftKeyDialog(os::String(), true, true, true)
    , m_context(context)
    , m_row(row)
{
    (void)cache;
    const PoiCatalogueRow* entry = PoiTypeCatalogue::row(row);
    m_isGroup = entry && entry->isGroup();
    m_name = entry && entry->name ? poiText(entry->name) : os::String();
    setTitle(m_name, nullptr);
    // Level names run from 0 to last inclusive, so a slider value is also an index into
    // m_scaleNames: with a last level of 12 there are 13 names and the sliders end at 12.
    const uint32_t last = m_context.catalogue ? m_context.catalogue->maxLevel() : maxScaleLevel();
    for (uint32_t level = 0; level <= last; ++level) {
        os::Char buffer[scaleBarTextSize] = {};
        scaleBarText(int32_t(level), m_context.distanceUnit, buffer, false);
        m_scaleNames.emplace_back(buffer);
    }
    const int32_t top = int32_t(last);
    auto* stack = new ui::FlowPanel(client(), 0, ui::Align::FillWidth);
    // Just one of m_toggle and m_onOff is created and the other stays null; registerButtons,
    // putIntoControls and updateStates rely on that to tell a group from a type.
    if (m_isGroup) {
        m_toggle = poiButton(this->cache(), os::String());
        ui::LayoutPanel::add(stack, m_toggle);
    } else {
        m_onOff = new ui::CheckBox(nullptr, this->cache(), poiText(u"Turn On/Off"), 0, poiCheckFont);
        ui::LayoutPanel::add(stack, new ui::FramePanel(nullptr, this->cache(), os::String(), m_onOff, false, true,
                                                       poiFrameTitleFont));
    }
    m_rangeBox = new ui::TrackBox(nullptr, this->cache(), 0, top, scaleName(0), scaleName(top), true);
    m_rangeFrame = new ui::FramePanel(nullptr, this->cache(), os::String(), m_rangeBox, true, false, poiFrameTitleFont);
    ui::LayoutPanel::add(stack, m_rangeFrame);
    auto* names = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    m_names = new ui::CheckBox(nullptr, this->cache(), poiText(u"Show POI names"), 0, poiCheckFont);
    m_labelBox = new ui::TrackBox(nullptr, this->cache(), 0, top, scaleName(0), scaleName(top), false);
    ui::GridLayout::addChild(names, m_names, 0, 0);
    ui::GridLayout::addChild(names, m_labelBox, 0, 1);
    m_labelFrame = new ui::FramePanel(nullptr, this->cache(), os::String(), names, true, false, poiFrameTitleFont);
    ui::LayoutPanel::add(stack, m_labelFrame);
    // Both sliders, the names check and the two frames must exist by now, because load sets
    // values, titles and disabled states through them without null checks.
    load();
    m_restore = poiButton(this->cache(), poiText(u"Restore defaults"));
    ui::LayoutPanel::add(stack, m_restore);
    // A group's toggle and restored defaults are already in the catalogue when this button is
    // pressed, so leaving by it does not take them back.
    if (m_isGroup && leftButton())
        leftButton()->setCaption(poiText(u"Back"));
}

PoiTypeFilterPage::~PoiTypeFilterPage() = default;

ui::TrackBar* PoiTypeFilterPage::rangeSlider() const
{
    return m_rangeBox->trackBar();
}

ui::TrackBar* PoiTypeFilterPage::labelSlider() const
{
    return m_labelBox->trackBar();
}

os::String PoiTypeFilterPage::scaleName(int32_t level) const
{
    return level >= 0 && size_t(level) < m_scaleNames.size() ? m_scaleNames[size_t(level)] : os::String();
}

int32_t PoiTypeFilterPage::registerButtons(int32_t position)
{
    int32_t next = ui::SoftKeyDialog::registerButtons(position);
    // A null entry is the control this kind of row lacks. It takes no position, so the numbering
    // has no gaps, and the return value is the next free position.
    for (ui::Control* control : {static_cast<ui::Control*>(m_toggle), static_cast<ui::Control*>(m_onOff),
                                 static_cast<ui::Control*>(rangeSlider()), static_cast<ui::Control*>(m_names),
                                 static_cast<ui::Control*>(labelSlider()), static_cast<ui::Control*>(m_restore)})
        if (control)
            registerFocusable(control, next++);
    return next;
}

// No callback counts as No, so for a group the toggle, the restore and Ok then change nothing.
bool PoiTypeFilterPage::ask(const os::String& question) const
{
    return m_context.askYesNo && m_context.askYesNo(question);
}

void PoiTypeFilterPage::putIntoControls(const PoiFilterRecord& filter)
{
    m_visible = filter.enabled != 0;
    // The high thumb first, so that the low one is not pushed by the old high value.
    rangeSlider()->setValueInt(int32_t(filter.zoomMax), nullptr, ui::TrackBar::HighThumb);
    rangeSlider()->setValueInt(int32_t(filter.zoomMin), nullptr, ui::TrackBar::LowThumb);
    // Set again in case the first call was limited by the old low value: going from 6-9 to 2-4,
    // the 4 may not be reachable while the low thumb still stands at 6.
    rangeSlider()->setValueInt(int32_t(filter.zoomMax), nullptr, ui::TrackBar::HighThumb);
    labelSlider()->setValueInt(int32_t(filter.labelsZoomMax), nullptr, ui::TrackBar::LowThumb);
    m_names->setChecked(filter.showLabels != 0);
    if (m_onOff)
        m_onOff->setChecked(m_visible);
    updateTitles();
    updateStates();
}

void PoiTypeFilterPage::load()
{
    PoiFilterRecord filter;
    if (m_context.catalogue && m_context.catalogue->getFilter(m_row, filter))
        putIntoControls(filter);
}

// The mask goes to the catalogue as it is, so the bits here must mean the same to setFilter.
// Fields whose bit is absent keep the record's initial values, and the mask is what marks them as
// not meant to be written.
void PoiTypeFilterPage::apply(uint32_t mask)
{
    if (!m_context.catalogue)
        return;
    PoiFilterRecord filter;
    filter.enabled = m_visible ? 1 : 0;
    if (mask & namesBit) {
        filter.showLabels = m_names->checked() ? 1 : 0;
        filter.labelsZoomMax = uint32_t(std::max(0, labelSlider()->lowValue()));
    }
    if (mask & scalesBit) {
        filter.zoomMin = uint32_t(std::max(0, rangeSlider()->lowValue()));
        filter.zoomMax = uint32_t(std::max(0, rangeSlider()->highValue()));
        // This replaces the value the names branch set: with a range starting at 5 and the label
        // slider at 3, 5 is stored, so the label limit is not below the first visible scale.
        filter.labelsZoomMax = std::max(uint32_t(std::max(0, labelSlider()->lowValue())), filter.zoomMin);
    }
    m_context.catalogue->setFilter(m_row, filter, mask);
}

// The labels' scales start at the range's low end and stop at the label slider: a range of 3-9
// with labels at 6 gives the names of levels 3 and 6.
void PoiTypeFilterPage::updateTitles()
{
    m_rangeFrame->setTitle(poiFormat(u"Seen on scales: %ls-%ls", scaleName(rangeSlider()->lowValue()),
                                     scaleName(rangeSlider()->highValue())));
    if (m_names->checked())
        m_labelFrame->setTitle(poiFormat(u"Labels seen on scales: %ls-%ls", scaleName(rangeSlider()->lowValue()),
                                         scaleName(labelSlider()->lowValue())));
    else
        m_labelFrame->setTitle(poiText(u"Labels will be invisible"));
}

void PoiTypeFilterPage::updateStates()
{
    // The caption names what a press would do, not the present state: a visible group reads "Turn
    // off all". toggleGroup reuses the caption as its question, so it must be kept current.
    if (m_toggle) {
        const os::String action = poiText(m_visible ? u"Turn off all" : u"Turn on all");
        m_toggle->setCaption(os::String::format(u"%ls '%ls'", action.c_str(), m_name.c_str()));
    }
    m_rangeBox->setDisabled(!m_visible);
    m_names->setDisabled(!m_visible);
    m_labelBox->setDisabled(!m_visible || !m_names->checked());
}

// With a range of 4-8, a label value of 10 comes back to 8 and one of 2 goes up to 4. The titles
// are updated last because they read the corrected value.
void PoiTypeFilterPage::sliderMoved()
{
    const int32_t low = rangeSlider()->lowValue();
    const int32_t high = rangeSlider()->highValue();
    const int32_t label = labelSlider()->lowValue();
    if (label > high)
        labelSlider()->setValueInt(high, nullptr, ui::TrackBar::LowThumb);
    else if (label < low)
        labelSlider()->setValueInt(low, nullptr, ui::TrackBar::LowThumb);
    updateTitles();
}

void PoiTypeFilterPage::restoreDefaults()
{
    // For a type the defaults only reach the controls, and accept stores them. For a group they go
    // to the catalogue at once, after a question, and load then shows the result.
    if (!m_isGroup) {
        PoiFilterRecord filter;
        if (PoiTypeCatalogue::defaultFilter(m_row, filter))
            putIntoControls(filter);
        return;
    }
    const os::String question = os::String::format(u"%ls %ls '%ls'?", m_restore->caption().c_str(),
                                                   poiText(u"for").c_str(), m_name.c_str());
    if (!ask(question))
        return;
    if (m_context.catalogue)
        m_context.catalogue->resetToDefaults(m_row);
    load();
}

void PoiTypeFilterPage::toggleGroup()
{
    if (!m_toggle || !ask(os::String::format(u"%ls?", m_toggle->caption().c_str())))
        return;
    // Only the visible bit is written, so slider moves not yet confirmed by Ok stay out of the
    // catalogue.
    m_visible = !m_visible;
    updateStates();
    apply(visibleBit);
}

void PoiTypeFilterPage::accept()
{
    if (m_isGroup) {
        const os::String question =
            os::String::format(poiText(u"Change visibility settings for all '%ls'?").c_str(), m_name.c_str());
        // No returns before the base accept, so the page stays open with its edits.
        if (!ask(question))
            return;
    }
    apply(visibleBit | scalesBit | namesBit);
    ui::SoftKeyDialog::accept();
}

void PoiTypeFilterPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    if (notification.code == ui::TrackBar::valueChangedNotification) {
        sliderMoved();
        return;
    }
    if (notification.code == ui::CheckBox::toggledNotification && sender) {
        if (sender == m_onOff) {
            m_visible = m_onOff->checked();
            updateStates();
            return;
        }
        if (sender == m_names) {
            updateStates();
            updateTitles();
            return;
        }
    }
    if (notification.code == ui::ControlNotification::clicked && sender) {
        if (sender == m_restore) {
            restoreDefaults();
            return;
        }
        if (sender == m_toggle) {
            toggleGroup();
            return;
        }
    }
    ui::SoftKeyDialog::onNotify(sender, notification);
}

PoiFilterPage::PoiFilterPage(const screens::PageContext& page, PoiFilterContext context)
    : ui::SoftKeyDialog(poiText(u"POI filter"), true, false, true)
    , m_context(std::move(context))
    , m_modal(page.modal)
{
    // The model is built from m_context because the parameter has been moved from by now. The
    // catalogue is dereferenced unchecked, so it must be set.
    m_model = new search::PoiGroupModel(this->cache(), page.settings, search::PoiGroupModel::filterMode,
                                        *m_context.catalogue, m_context.map);
    m_list = new ui::TreeListView(client(), ui::ScrollViewContext{this->cache()}, m_model, false, false);
    m_list->setAlignment(ui::Align::FillBoth);
}

PoiFilterPage::~PoiFilterPage() = default;

int32_t PoiFilterPage::registerButtons(int32_t position)
{
    registerFocusable(m_list, position);
    return ui::SoftKeyDialog::registerButtons(position + 1);
}

void PoiFilterPage::toggleRow(int32_t shownRow)
{
    const int32_t row = m_model->catalogueRowAt(shownRow);
    PoiFilterRecord filter;
    if (row < 0 || row >= PoiTypeCatalogue::rowCount || !m_context.catalogue->getFilter(row, filter))
        return;
    // State 1 turns the row off and any other state turns it on, so a partly shown group is
    // switched on. The mask limits the write to the enabled flag, leaving scales and labels alone.
    filter.enabled = m_model->stateAt(shownRow) == 1 ? 0 : 1;
    m_context.catalogue->setFilter(row, filter, PoiTypeCatalogue::enabledBit);
    m_changed = true;
    m_model->updateStates();
}

void PoiFilterPage::openRow(int32_t shownRow)
{
    const int32_t row = m_model->catalogueRowAt(shownRow);
    if (row < 0 || row >= PoiTypeCatalogue::rowCount)
        return;
    PoiTypeFilterPage page(cache(), m_context, row);
    m_modal.runModal(page);
    if (page.dialogResult() == ui::Dialog::accepted)
        m_changed = true;
    // Refreshed even without Ok, because a group's page may have written its toggle or defaults
    // before it was left.
    m_model->updateStates();
}

void PoiFilterPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    if (sender == m_list && notification.code == ui::ListView::itemChosen) {
        toggleRow(m_model->selectedIndex());
        return;
    }
    if (sender == m_list && notification.code == ui::ListView::rightPartChosen) {
        openRow(m_model->selectedIndex());
        return;
    }
    ui::SoftKeyDialog::onNotify(sender, notification);
}

bool runPoiFilterPage(const screens::PageContext& context, PoiFilterContext own)
{
    // Copied before own is moved into the page on the next line, since the callback is needed
    // after the run.
    const std::function<void()> redraw = own.requestRedraw;
    PoiFilterPage page(context, std::move(own));
    context.modal.runModal(page);
    if (page.changed() && redraw)
        redraw();
    return page.dialogResult() == ui::Dialog::toMap;
}

}
