/*
 * Lets the user pick a data field in two steps inside one modal dialog: a list of category titles,
 * then a list of the fields in the opened category. Both lists sit on a page switcher and read
 * their rows from their own models; the category model is filled once at construction, the field
 * model anew for each opened category. A chosen row arrives in onNotify, which opens the category
 * or accepts the field. Only accept writes through the caller's slot, and chooseDataField reads
 * the outcome once the modal run has ended.
 */
#include "screens/gauges/DataFieldCategoriesPage.h"

#include "os/text/Translator.h"
#include "screens/DataFields.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace gauges {

namespace {

os::String translatedText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

Font* listFont(uint32_t number)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Without a current style, or with a number past its fonts, the result is null, which
    // fontLineHeight turns into a height of 0.
    return style && number < style->fontCount() ? style->font(number) : nullptr;
}

int32_t fontLineHeight(uint32_t number)
{
    Font* font = listFont(number);
    return font ? font->lineHeight() : 0;
}

void setMeasuredHeight(gfx::Rect& rect, int64_t height)
{
    // The sum is formed in 64 bits and capped, so a row far down cannot wrap: minY 2147483000 with
    // height 1000 ends at 2147483647.
    rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + height, INT32_MAX));
}

// A page of the switcher: a plain container whose list fills it.
ui::ListView* addListPage(ui::PageSwitcher* pages, ImageCache& cache, ui::AnimationCounter* counter,
                          ui::ListModel* model)
{
    auto* page = new ui::GridLayout(pages, 0, 0, ui::Align::FillBoth);
    auto* list = new ui::ListView(page, ui::ScrollViewContext{cache, counter, nullptr, true}, model, true, true);
    ui::GridLayout::addChild(page, list, 0, 0);
    return list;
}

}  // namespace

DataFieldGroupListModel::DataFieldGroupListModel(ImageCache& cache, const DataField* current)
    : ui::ListModel(cache, false)
{
    for (uint32_t i = 0; i < DataFieldGroup::count; ++i) {
        os::String title;
        if (DataFieldGroup* group = dataFieldGroup(i))
            StaticText::translate(group->title(), title);
        // A title is pushed even for a null group, which keeps row i equal to group i; openGroup
        // passes the row straight to dataFieldGroup.
        m_titles.push_back(title);
    }
    if (current && current->group() < DataFieldGroup::count)
        setSelectedIndex(int32_t(current->group()));
}

void DataFieldGroupListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    // A measuring call only sets rect.maxY and leaves before the row is looked up or anything is
    // painted.
    if (measureOnly || !canvas) {
        setMeasuredHeight(rect, contentHeight());
        return;
    }
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return;
    ItemTexts texts;
    texts.title = m_titles[uint32_t(row)].c_str();
    texts.titleFont = listFont(titleFont);
    drawRowText(*canvas, rect, texts, false, 0);
}

DataFieldListModel::DataFieldListModel(ImageCache& cache)
    : ui::ListModel(cache, false)
{
}

void DataFieldListModel::fill(DataFieldGroup* group, const DataField* current)
{
    // The two text vectors grow together, one entry of each per field, so one row number serves
    // both and fieldAt in currentField as well.
    m_group = group;
    m_titles = os::Vector<os::String>();
    m_descriptions = os::Vector<os::String>();
    // The row left from the previous category must not survive; when current is not in this group,
    // the list starts on row 0.
    setSelectedIndex(0);
    if (!group)
        return;
    int32_t row = 0;
    for (DataField* field : group->fields()) {
        os::String title;
        os::String description;
        field->title(title);
        field->description(description);
        m_titles.push_back(title);
        m_descriptions.push_back(description);
        // Fields are matched by address, so a null current leaves row 0 selected.
        if (field == current)
            setSelectedIndex(row);
        ++row;
    }
}

void DataFieldListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly || !canvas) {
        // Room is kept for one title line and two description lines: line heights 20 and 16 need
        // 20 + 32 = 52, which wins over a content height of 40.
        setMeasuredHeight(rect, std::max<int64_t>(contentHeight(), int64_t(fontLineHeight(titleFont)) +
                                                                        2 * fontLineHeight(descriptionFont)));
        return;
    }
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return;
    ItemTexts texts;
    texts.title = m_titles[uint32_t(row)].c_str();
    texts.titleFont = listFont(titleFont);
    texts.detail = m_descriptions[uint32_t(row)].c_str();
    texts.detailFont = listFont(descriptionFont);
    drawRowText(*canvas, rect, texts, false, 0);
}

DataField* DataFieldListModel::currentField() const
{
    // fill selects row 0 even for an empty group, so the test against itemCount is what yields
    // null there.
    if (!m_group || selectedIndex() < 0 || selectedIndex() >= itemCount())
        return nullptr;
    return m_group->fieldAt(uint32_t(selectedIndex()));
}

DataFieldCategoriesPage::DataFieldCategoriesPage(DataField** slot)
    : ui::PlainDialog(translatedText(u"Categories"))
    , m_slot(slot)
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_pages = new ui::PageSwitcher(grid);
    ui::GridLayout::addChild(grid, m_pages, 0, 0);
    m_groupsModel = new DataFieldGroupListModel(cache(), slot ? *slot : nullptr);
    // The category page is added before the field page, matching showChild(0) in showGroups and
    // showChild(1) in openGroup.
    m_groupsList = addListPage(m_pages, cache(), this, m_groupsModel);
    m_fieldsModel = new DataFieldListModel(cache());
    m_fieldsList = addListPage(m_pages, cache(), this, m_fieldsModel);
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_mapButton = addMapOrOkButton(true);
    registerFocusable(m_backButton, 0);
    registerFocusable(m_mapButton, 1);
    m_focusList = m_groupsList;
}

DataFieldCategoriesPage::~DataFieldCategoriesPage() = default;

void DataFieldCategoriesPage::onShown()
{
    ui::PlainDialog::onShown();
    showGroups();
}

// Also the way back from the fields, so it resets the title, page, focus list and focus that
// openGroup changed.
void DataFieldCategoriesPage::showGroups()
{
    setTitle(translatedText(u"Categories"), nullptr);
    m_pages->showChild(0);
    m_groupsList->scrollToCurrent();
    m_focusList = m_groupsList;
    setFocus(m_focusList);
}

void DataFieldCategoriesPage::openGroup(int32_t index)
{
    if (index < 0 || uint32_t(index) >= DataFieldGroup::count)
        return;
    DataFieldGroup* group = dataFieldGroup(uint32_t(index));
    // The model is refilled before its page is shown, so scrollToCurrent works with the new
    // selection.
    m_fieldsModel->fill(group, m_slot ? *m_slot : nullptr);
    // The pattern is translated before the category title goes in, so the lookup text is the same
    // for each category.
    const os::String format = translatedText(u"Data fields. Category \"%ls\"");
    setTitle(os::String::format(format.c_str(), m_groupsModel->titleAt(uint32_t(index))), nullptr);
    m_pages->showChild(1);
    m_fieldsList->scrollToCurrent();
    m_focusList = m_fieldsList;
    setFocus(m_focusList);
}

void DataFieldCategoriesPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::PlainDialog::onNotify(sender, notification);
    // Both lists report the same code, so the sender decides between opening a category and
    // accepting a field.
    if (notification.code == ui::ListView::itemChosen && sender == m_groupsList) {
        openGroup(m_groupsModel->selectedIndex());
    } else if (notification.code == ui::ListView::itemChosen && sender == m_fieldsList) {
        accept();
    } else if (notification.code == ui::ControlNotification::clicked && sender && sender == m_backButton) {
        back();
    } else if (notification.code == ui::ControlNotification::clicked && sender && sender == m_mapButton) {
        // The page that opened the dialog closes as well and so brings the map back.
        close(mapCloseCode);
    }
}

void DataFieldCategoriesPage::accept()
{
    DataField* field = m_fieldsModel->currentField();
    if (!field) {
        cancel();
        return;
    }
    if (m_slot)
        *m_slot = field;
    // The answer is set before closing, so that it is in place when runModal returns; close code 0
    // keeps goToMap false.
    setDialogResult(accepted);
    close(0);
}

void DataFieldCategoriesPage::back()
{
    if (m_pages->currentIndex() == 1) {
        showGroups();
        return;
    }
    cancel();
}

bool chooseDataField(const screens::PageContext& context, DataField** slot, bool& goToMap)
{
    goToMap = false;
    DataFieldCategoriesPage page(slot);
    context.modal.runModal(page);
    // The Map button sets no dialog answer and is known by its close code alone, hence the two
    // separate outcomes.
    goToMap = page.result() == DataFieldCategoriesPage::mapCloseCode;
    return page.dialogResult() > 0;
}

bool resetAllDataFields()
{
    if (!askYesNo(u"Do you really want to reset all dashboard fields?"))
        return false;
    return resetAllDataFieldsNow();
}

}  // namespace gauges
