/*
 * Lists the saved settings profiles and lets the user load, save, rename, delete or reset them.
 * ProfilesPage carries out the commands, ProfileListModel mirrors the store's names in sorted
 * order, and ProfileRowPainter passes a row's edit and delete back to the page. After a successful
 * save, rename or delete the model's reload reads the names anew and selects the current profile's
 * row. Page and model share one setting for the current name, which must equal a listed name for
 * its row to be marked. An unset yes/no callback counts as No.
 */
#include "screens/settings/ProfilesPage.h"

#include "os/formats/SettingsFile.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/lists/ListView.h"
#include "ui/lists/ScrollView.h"
#include "ui/screen/CommandButton.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace settings {

namespace {

constexpr uint32_t profileTitleFont = 46;

os::String profileText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

os::String profileMessage(const char16_t* key, const os::String& name)
{
    const os::String format = profileText(key);
    return os::String::format(format.c_str(), name.c_str());
}

Font* profileRowFont(uint32_t number)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && number < style->fontCount() ? style->font(number) : nullptr;
}

}  // namespace

os::String defaultProfileName()
{
    return profileText(u"By car");
}

ProfileListModel::ProfileListModel(ImageCache& cache, os::SettingsFile& store, StringSetting& current)
    : ui::ListModel(cache, false)
    , m_store(store)
    , m_current(current)
    , m_layout(new TextLayout)
{
    reload();
}

ProfileListModel::~ProfileListModel() = default;

void ProfileListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly || !canvas) {
        // Summed in 64 bits and capped at INT32_MAX, since minY plus the height could overflow an
        // int32_t. With minY 100 and a height of 40, maxY becomes 140.
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return;
    ItemTexts texts;
    texts.title = m_names[size_t(row)].c_str();
    texts.titleFont = profileRowFont(profileTitleFont);
    texts.titlePainter = m_layout.get();
    drawRowText(*canvas, rect, texts, false, 0);
}

int32_t ProfileListModel::contentHeight() const
{
    Font* font = profileRowFont(profileTitleFont);
    return std::max(ui::ListModel::contentHeight(), font ? font->lineHeight() : 0);
}

uint32_t ProfileListModel::rowState() const
{
    const uint32_t state = ui::ListModel::rowState();
    // The test for 0 or more keeps a negative row from matching the -1 that currentProfileRow
    // returns when the current name is not listed.
    if (currentRow() >= 0 && currentRow() == currentProfileRow())
        return state | 1;
    return state;
}

void ProfileListModel::reload()
{
    m_names.clear();
    os::Vector<os::String> listed;
    m_store.listProfiles(listed);
    for (uint32_t i = 0; i < listed.size(); ++i)
        m_names.push_back(listed[i]);
    // The default also replaces a current name that is set when the store lists nothing. It
    // becomes current and is saved if it is not in the list.
    if (m_names.empty() || m_current.get().isEmpty())
        ensureDefaultProfile();
    // Must follow ensureDefaultProfile, which appends at the end, and precede currentProfileRow,
    // whose binary search needs sorted names.
    std::sort(m_names.begin(), m_names.end());
    const int32_t row = currentProfileRow();
    // If the current profile is not listed, the old selection stays but is cut back to the last
    // row: index 4 in a list of 3 becomes 2.
    if (row >= 0)
        setSelectedIndex(row);
    else
        setSelectedIndex(std::min(selectedIndex(), itemCount() - 1));
}

void ProfileListModel::ensureDefaultProfile()
{
    const os::String name = defaultProfileName();
    m_current.set(name);
    if (contains(name))
        return;
    m_store.saveProfile(name);
    m_names.push_back(name);
}

bool ProfileListModel::contains(const os::String& name) const
{
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

os::String ProfileListModel::nameAt(int32_t row) const
{
    return row >= 0 && row < itemCount() ? m_names[size_t(row)] : os::String();
}

// The search gives the first name not less than the current one, hence the equality check: in
// "Bike", "By car", "Walk", the name "By car" gives 1, while "Train" lands on "Walk" and gives -1.
int32_t ProfileListModel::currentProfileRow() const
{
    const os::String current = m_current.get();
    const auto found = std::lower_bound(m_names.begin(), m_names.end(), current);
    return found != m_names.end() && *found == current ? int32_t(found - m_names.begin()) : -1;
}

ProfileRowPainter::ProfileRowPainter(ImageCache& cache, ProfilesPage& page)
    : ui::EditableRowPainter(cache, true)
    , m_page(page)
{
}

bool ProfileRowPainter::isCurrentRow(ui::ListModel& model) const
{
    auto* profiles = dynamic_cast<ProfileListModel*>(&model);
    return profiles && model.currentRow() >= 0 && model.currentRow() == profiles->currentProfileRow();
}

void ProfileRowPainter::paintBeforeBackground(ui::ListModel& model, os::Canvas* canvas, gfx::Rect& rect,
                                              bool measureOnly)
{
    if (!isCurrentRow(model)) {
        ui::EditableRowPainter::paintBeforeBackground(model, canvas, rect, measureOnly);
        return;
    }
    // Nothing to tap: the row can be neither armed nor edited.
    if (RowRecord* rec = record(model.currentRow())) {
        rec->stateRect = gfx::Rect{};
        rec->buttonRect = gfx::Rect{};
    }
}

void ProfileRowPainter::paintAfterBackground(ui::ListModel& model, os::Canvas* canvas, gfx::Rect& rect,
                                             bool measureOnly)
{
    if (!isCurrentRow(model))
        ui::EditableRowPainter::paintAfterBackground(model, canvas, rect, measureOnly);
}

void ProfileRowPainter::onEdit(int32_t row)
{
    m_page.renameProfile(row);
}

bool ProfileRowPainter::onDelete(int32_t row)
{
    return m_page.deleteProfile(row);
}

ProfileNameDialog::ProfileNameDialog(const os::String& title, const os::String& name)
    : ui::KeyboardTextInputDialog(title, name, os::SettingsFile::maxProfileNameLength,
                                  os::Locale::instance()->languageId(), true)
{
    setForbiddenCharacters(os::String(forbiddenCharacters));
    setRequireText(true);
}

void ProfileNameDialog::onCreate()
{
    ui::KeyboardTextInputDialog::onCreate();
    applyForbiddenCharacters();
    updateOkButton();
}

ProfilesPage::ProfilesPage(const screens::PageContext& page, ProfilesContext context)
    : ui::SoftKeyDialog(profileText(u"Profiles"), true, false, true)
    , m_context(std::move(context))
    , m_modal(page.modal)
    , m_current(page.settings.CurrentProfile)
{
    // The list takes the room above the row of Add and Reset.
    auto* stack = new ui::FlowPanel(client(), 0, ui::Align::FillBoth);
    // The model's constructor calls reload, so the store must be set, and opening the page may
    // already write the default profile.
    m_model = new ProfileListModel(this->cache(), *m_context.store, m_current);
    m_painter.reset(new ProfileRowPainter(this->cache(), *this));
    m_model->setRowPainter(m_painter.get());
    m_list = new ui::ListView(nullptr, ui::ScrollViewContext{this->cache()}, m_model, true, true);
    m_list->setAlignment(ui::Align::FillBoth);
    m_list->setPainter(m_painter.get());
    m_list->setShowFocusMark(false);
    ui::LayoutPanel::add(stack, m_list);
    auto* buttons = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    const os::String add = os::Translator::instance().translate(u"Add", u"Add new profile");
    m_addButton = new ui::CommandButton(nullptr, this->cache(), add, namedImage(NamedImage::bm_prof_save),
                                        &namedImage(NamedImage::bm_prof_save_p), nullptr, 0);
    m_resetButton = new ui::CommandButton(nullptr, this->cache(), profileText(u"Reset"),
                                          namedImage(NamedImage::bm_settings_reset),
                                          &namedImage(NamedImage::bm_settings_reset_p), nullptr, 0);
    // Null children hold columns 0, 2 and 4 empty, so the buttons in columns 1 and 3 stand apart.
    ui::GridLayout::addChild(buttons, nullptr, 0, 0);
    ui::GridLayout::addChild(buttons, m_addButton, 1, 0);
    ui::GridLayout::addChild(buttons, nullptr, 2, 0);
    ui::GridLayout::addChild(buttons, m_resetButton, 3, 0);
    ui::GridLayout::addChild(buttons, nullptr, 4, 0);
    ui::LayoutPanel::add(stack, buttons);
    m_backButton = leftButton();
    if (m_backButton)
        m_backButton->setCaption(profileText(u"Back"));
    m_editButton = rightButton();
    if (m_editButton)
        m_editButton->setCaption(profileText(u"Edit"));
    updateEditButton();
}

// Members are destroyed before the base class part, so the painter goes while the base dialog
// still exists. Both links to it are cut first, so neither the model nor the list is left with a
// dangling pointer.
ProfilesPage::~ProfilesPage()
{
    // The list's model draws through the painter: the list goes first.
    if (m_model)
        m_model->setRowPainter(nullptr);
    if (m_list)
        m_list->setPainter(nullptr);
}

int32_t ProfilesPage::registerButtons(int32_t position)
{
    // The base version is not called: the list takes the first position, then Back, Add, Reset and
    // Edit follow in this order, and an absent button takes none.
    registerFocusable(m_list, position);
    int32_t next = position + 1;
    for (ui::Control* button : {static_cast<ui::Control*>(m_backButton), static_cast<ui::Control*>(m_addButton),
                                static_cast<ui::Control*>(m_resetButton), static_cast<ui::Control*>(m_editButton)})
        if (button)
            registerFocusable(button, next++);
    return next;
}

void ProfilesPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    if (notification.code == ui::ListView::itemChosen && sender == m_list) {
        // In edit mode a chosen row is swallowed, so a user who is renaming or deleting does not
        // start a load.
        if (!m_editMode)
            loadProfile();
        return;
    }
    if (notification.code != ui::ControlNotification::clicked || !sender) {
        ui::SoftKeyDialog::onNotify(sender, notification);
        return;
    }
    if (sender == m_editButton) {
        setEditMode(!m_editMode);
    } else if (sender == m_backButton) {
        // Back closes with 0; a confirmed reset and a successful load close with 1.
        setDialogResult(0);
        close(0);
    } else if (sender == m_addButton) {
        saveProfileAs();
    } else if (sender == m_resetButton) {
        if (m_context.confirmReset && m_context.confirmReset()) {
            setDialogResult(1);
            close(0);
        }
    } else {
        ui::SoftKeyDialog::onNotify(sender, notification);
    }
    updateEditButton();
}

void ProfilesPage::setEditMode(bool on)
{
    const bool changed = on != m_editMode;
    m_editMode = on;
    m_painter->setEditMode(on);
    if (m_editButton)
        m_editButton->setCaption(profileText(on ? u"Done" : u"Edit"));
    if (changed && root())
        root()->layout();
}

void ProfilesPage::updateEditButton()
{
    if (m_editButton)
        m_editButton->setDisabled(m_model->itemCount() == 0);
}

void ProfilesPage::saveCurrentProfile()
{
    const os::String current = m_current.get();
    if (!current.isEmpty())
        m_context.store->saveProfile(current);
}

bool ProfilesPage::askName(const os::String& title, os::String& name)
{
    // name is both the starting text and the answer. The built-in dialog changes it only when
    // closed with result 1.
    if (m_context.askName)
        return m_context.askName(title, name);
    ProfileNameDialog dialog(title, name);
    m_modal.runModal(dialog);
    if (dialog.dialogResult() != 1)
        return false;
    name = dialog.text();
    return true;
}

bool ProfilesPage::ask(const os::String& question)
{
    return m_context.askYesNo && m_context.askYesNo(question);
}

void ProfilesPage::tell(const os::String& text)
{
    if (m_context.showMessage)
        m_context.showMessage(text);
}

// There are three outcomes. True: the name is free, or its old profile was deleted on consent.
// False with retry: the user refused to overwrite and is to be asked for another name. False
// without retry: the deletion failed and was already reported, so the caller just stops.
bool ProfilesPage::makeRoomFor(const os::String& name, bool& retry)
{
    retry = false;
    if (!m_model->contains(name))
        return true;
    if (!ask(profileMessage(u"Profile \"%ls\" already exists. Do you really want to overwrite it?", name))) {
        retry = true;
        return false;
    }
    if (m_context.store->deleteProfile(name))
        return true;
    tell(profileMessage(u"Can not overwrite profile \"%ls\"", name));
    return false;
}

void ProfilesPage::saveProfileAs()
{
    os::String name = defaultProfileName();
    for (;;) {
        if (!askName(profileText(u"Save profile as"), name))
            return;
        bool retry = false;
        if (makeRoomFor(name, retry))
            break;
        if (!retry)
            return;
    }
    const os::String previous = m_current.get();
    // The old profile gets the present settings before the current name changes. When the user
    // overwrites the current profile the names are equal, and the save below covers it.
    if (previous != name)
        saveCurrentProfile();
    m_current.set(name);
    if (!m_context.store->saveProfile(name)) {
        tell(profileMessage(u"Can not save profile \"%ls\"", name));
        m_current.set(previous);
        // Needed after a failure too, because makeRoomFor may already have deleted a profile of
        // this name.
        m_model->reload();
        return;
    }
    m_model->reload();
}

void ProfilesPage::renameProfile(int32_t row)
{
    const os::String old = m_model->nameAt(row);
    if (old.isEmpty())
        return;
    os::String name = old;
    for (;;) {
        // An unchanged name must stop here: makeRoomFor would find it in the list and, on consent,
        // delete the very profile that is to be renamed.
        if (!askName(profileText(u"Rename profile as"), name) || name == old)
            return;
        bool retry = false;
        if (makeRoomFor(name, retry))
            break;
        if (!retry)
            return;
    }
    if (!m_context.store->renameProfile(old, name)) {
        const os::String format = profileText(u"Can not rename profile \"%ls\" to \"%ls\"");
        tell(os::String::format(format.c_str(), old.c_str(), name.c_str()));
        m_model->reload();
        return;
    }
    // The setting has to follow the new name, or reload would find no row for the current profile.
    if (old == m_current.get())
        m_current.set(name);
    m_model->reload();
}

bool ProfilesPage::deleteProfile(int32_t row)
{
    const os::String name = m_model->nameAt(row);
    // A row outside the list gives an empty name and is reported like a failed deletion; the list
    // and the edit mode then stay as they were.
    if (name.isEmpty() || !m_context.store->deleteProfile(name)) {
        tell(profileMessage(u"Can not delete profile \"%ls\"", name));
        return false;
    }
    m_model->reload();
    if (m_model->itemCount() == 0)
        setEditMode(false);
    updateEditButton();
    return true;
}

void ProfilesPage::loadProfile()
{
    const os::String name = m_model->nameAt(m_model->selectedIndex());
    if (name.isEmpty())
        return;
    if (!ask(profileMessage(u"Profile load will require application restart, do you really want to load profile "
                            u"\"%ls\"?",
                            name))) {
        // The tap has already moved the selection; reload puts it back on the current profile's
        // row when that is listed.
        m_model->reload();
        return;
    }
    // Saved before the load brings in the other profile's settings, so that changes made since the
    // last save are kept under the old name.
    saveCurrentProfile();
    if (!m_context.store->loadProfile(name)) {
        tell(profileMessage(u"Can not load profile \"%ls\"", name));
        return;
    }
    // Set only after a successful load, so a failure leaves the old name current. The page is
    // closed before quit is called.
    m_current.set(name);
    setDialogResult(1);
    close(0);
    if (m_context.quit)
        m_context.quit();
}

void runProfilesPage(const screens::PageContext& context, ProfilesContext own)
{
    ProfilesPage page(context, std::move(own));
    context.modal.runModal(page);
}

}
