#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "screens/PageContext.h"
#include "ui/lists/ListModel.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

class DataField;
class DataFieldGroup;

namespace ui {
class Button;
class ListView;
class PageSwitcher;
}

// The dialog in which the user picks the field a gauge shows: the categories first, then
// the fields of the chosen one with their descriptions.
namespace gauges {

// The translated titles of the 14 categories; the row of the current field's group is
// selected at the start.
class DataFieldGroupListModel : public ui::ListModel {
public:
    static constexpr uint32_t titleFont = 46;

    DataFieldGroupListModel(ImageCache& cache, const DataField* current);

    int32_t itemCount() const override { return int32_t(m_titles.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    const os::String& titleAt(uint32_t index) const { return m_titles[index]; }

private:
    os::Vector<os::String> m_titles;
};

// The fields of one category: title and, under it, the description.
class DataFieldListModel : public ui::ListModel {
public:
    static constexpr uint32_t titleFont = 46;
    static constexpr uint32_t descriptionFont = 47;

    explicit DataFieldListModel(ImageCache& cache);

    // Refills the rows from the group; the row of current (when it is there) is selected.
    void fill(DataFieldGroup* group, const DataField* current);
    int32_t itemCount() const override { return int32_t(m_titles.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    // The field of the selected row; null without a group or past the rows.
    DataField* currentField() const;
    const os::String& titleAt(uint32_t index) const { return m_titles[index]; }

private:
    DataFieldGroup* m_group = nullptr;
    os::Vector<os::String> m_titles;
    os::Vector<os::String> m_descriptions;
};

// Ends with a field in the slot (answer 1), with nothing (Back on the categories, answer
// 0, close code 0) or with the map asked for (close code -1).
class DataFieldCategoriesPage : public ui::PlainDialog {
public:
    static constexpr int32_t mapCloseCode = -1;

    explicit DataFieldCategoriesPage(DataField** slot);
    ~DataFieldCategoriesPage() override;

    void onShown() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;
    void back() override;

    // The categories; opening one shows its fields (an index past the last is ignored).
    void showGroups();
    void openGroup(int32_t index);

    ui::PageSwitcher* pages() const { return m_pages; }
    DataFieldGroupListModel* groupsModel() const { return m_groupsModel; }
    DataFieldListModel* fieldsModel() const { return m_fieldsModel; }
    ui::ListView* groupsList() const { return m_groupsList; }
    ui::ListView* fieldsList() const { return m_fieldsList; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* mapButton() const { return m_mapButton; }

private:
    DataField** m_slot;
    ui::PageSwitcher* m_pages = nullptr;
    DataFieldGroupListModel* m_groupsModel = nullptr;
    DataFieldListModel* m_fieldsModel = nullptr;
    ui::ListView* m_groupsList = nullptr;
    ui::ListView* m_fieldsList = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_mapButton = nullptr;
    ui::ListView* m_focusList = nullptr;
};

// Runs the dialog for the slot; true when a field was chosen (the slot then holds it).
// goToMap tells whether the user left with the Map button.
bool chooseDataField(const screens::PageContext& context, DataField** slot, bool& goToMap);
// Asks "Do you really want to reset all dashboard fields?" and on Yes resets every field.
bool resetAllDataFields();

}  // namespace gauges
