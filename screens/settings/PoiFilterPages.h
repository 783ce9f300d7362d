#pragma once

#include "screens/PageContext.h"
#include "os/core/String.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;
class Map;
class PoiTypeCatalogue;
struct PoiFilterRecord;

namespace search {
class PoiGroupModel;
}

namespace ui {
class Button;
class CheckBox;
class FramePanel;
class TrackBar;
class TrackBox;
class TreeListView;
}

namespace settings {

// What the POI filter pages use of the program.
struct PoiFilterContext {
    // The catalogue whose FilterPOI_* lists the pages edit; required, built.
    PoiTypeCatalogue* catalogue = nullptr;
    // The map whose types the group list marks; may be null.
    Map* map = nullptr;
    // The distance unit the scale names are written in (0 metric).
    int32_t distanceUnit = 0;
    // A question answered Yes (true) or No; null answers No.
    std::function<bool(const os::String& question)> askYesNo;
    // Asked once when the filter page closes after a change.
    std::function<void()> requestRedraw;
};

// The page of one catalogue row (a group or a type): on or off, the scales its points are
// seen on, and whether and up to which scale their names are. A type row keeps its edits
// until Ok; a group row writes its toggle and its restored defaults at once and the rest at
// Ok, after a question.
class PoiTypeFilterPage : public ui::SoftKeyDialog {
public:
    // apply's mask bits.
    static constexpr uint32_t visibleBit = 1;
    static constexpr uint32_t scalesBit = 2;
    static constexpr uint32_t namesBit = 4;

    PoiTypeFilterPage(ImageCache& cache, const PoiFilterContext& context, int32_t row);
    ~PoiTypeFilterPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    int32_t registerButtons(int32_t position) override;
    void accept() override;

    // Reads the row's filter into the controls.
    void load();
    // Writes the masked parts of the controls to the row.
    void apply(uint32_t mask);
    void restoreDefaults();
    void toggleGroup();
    // After a thumb moved: the names' thumb back inside the range, then the titles.
    void sliderMoved();
    void updateTitles();
    void updateStates();

    bool isGroup() const { return m_isGroup; }
    bool isVisible() const { return m_visible; }
    int32_t row() const { return m_row; }
    ui::Button* toggleButton() const { return m_toggle; }
    ui::CheckBox* onOffCheck() const { return m_onOff; }
    ui::CheckBox* namesCheck() const { return m_names; }
    ui::TrackBar* rangeSlider() const;
    ui::TrackBar* labelSlider() const;
    ui::FramePanel* rangeFrame() const { return m_rangeFrame; }
    ui::FramePanel* labelFrame() const { return m_labelFrame; }
    ui::Button* restoreButton() const { return m_restore; }
    const os::String& rowName() const { return m_name; }

private:
    bool ask(const os::String& question) const;
    os::String scaleName(int32_t level) const;
    void putIntoControls(const PoiFilterRecord& filter);

    PoiFilterContext m_context;
    int32_t m_row;
    bool m_isGroup;
    bool m_visible = true;
    os::String m_name;
    std::vector<os::String> m_scaleNames;
    ui::Button* m_toggle = nullptr;
    ui::CheckBox* m_onOff = nullptr;
    ui::FramePanel* m_rangeFrame = nullptr;
    ui::TrackBox* m_rangeBox = nullptr;
    ui::FramePanel* m_labelFrame = nullptr;
    ui::CheckBox* m_names = nullptr;
    ui::TrackBox* m_labelBox = nullptr;
    ui::Button* m_restore = nullptr;
};

// "POI filter": the POI groups and types with their shown state. A tap on a row switches
// the whole row on (when not all of it is shown) or off; its detail zone opens the row's
// own page.
class PoiFilterPage : public ui::SoftKeyDialog {
public:
    PoiFilterPage(const screens::PageContext& page, PoiFilterContext context);
    ~PoiFilterPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    int32_t registerButtons(int32_t position) override;

    // The main zone of a shown row: switched on or off.
    void toggleRow(int32_t shownRow);
    // The detail zone: the row's page.
    void openRow(int32_t shownRow);

    bool changed() const { return m_changed; }
    search::PoiGroupModel& model() const { return *m_model; }
    ui::TreeListView* list() const { return m_list; }

private:
    PoiFilterContext m_context;
    screens::ModalRunner& m_modal;
    bool m_changed = false;
    search::PoiGroupModel* m_model = nullptr;
    ui::TreeListView* m_list = nullptr;
};

// Runs the filter page; tells whether it closed by its Map button. A change asks for one
// redraw of the map after the page closed.
bool runPoiFilterPage(const screens::PageContext& page, PoiFilterContext context);

}
