/*
 * Lets the user walk through folders and end with a path for saving, opening or picking a folder.
 * The constructor builds the controls around a FolderListModel, and onNotify turns clicks, typing
 * and row choices into confirm, createFolder or a move through navigateTo. A move changes the
 * model's folder first, then the selection, the list, the path box and the buttons, because goUp
 * and updateButtons read the path box to tell how deep the folder lies. m_scrollStack keeps the
 * list offset of folders entered by row, and a step up takes the last one back.
 */
#include "ui/files/FileBrowser.h"

#include "os/io/FileSystem.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/TextInputDialog.h"
#include "ui/controls/ControlEvent.h"
#include "ui/files/FileDialogs.h"
#include "ui/files/FolderListModel.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FramePanel.h"
#include "ui/forms/TextInputField.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/screen/CommandButton.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"

namespace files {

namespace {

constexpr uint32_t frameTitleFont = 65;
constexpr uint32_t nameFieldFont = 10;
constexpr uint32_t maximumNameBytes = 255;
constexpr uint32_t textChanged = 2;

os::String browserText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

os::String titleFor(FileBrowserMode mode)
{
    switch (mode) {
    case FileBrowserMode::SaveFile:
        return browserText(u"Save File");
    case FileBrowserMode::OpenFile:
        return browserText(u"Open File");
    case FileBrowserMode::OpenFolder:
    case FileBrowserMode::OpenWritableFolder:
        return browserText(u"Open folder");
    case FileBrowserMode::AtlasFolder:
        break;
    }
    return os::String();
}

ui::Control* framedInBrowser(ImageCache& cache, const os::Char* title, ui::Control* content)
{
    return new ui::FramePanel(nullptr, cache, browserText(title), content,
                              namedImage(NamedImage::np_group_box_combo_body),
                              &namedImage(NamedImage::np_group_box_combo_header), frameTitleFont);
}

// The names come in pairs, normal then pressed, in the order single, first, last, middle. The
// pressed last row of three has index 2 and so takes names[5]. A lone row is tested first, since
// it is row 0 too.
const ImageKey& positionalImage(int32_t row, int32_t count, bool pressed, const NamedImage (&names)[8])
{
    uint32_t index = 3;
    if (row == 0 && count == 1)
        index = 0;
    else if (row == 0)
        index = 1;
    else if (row == count - 1)
        index = 2;
    return namedImage(names[index * 2 + (pressed ? 1 : 0)]);
}

// Counts the UTF-8 size of UTF-16 text without converting it. A high surrogate and the unit after
// it count four bytes together; one at the very end counts three.
uint32_t utf8Length(const os::String& text)
{
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = *text.charAt(i);
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.length()) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

}  // namespace

// Returns an untranslated text, which confirm passes through browserText; createFolder only tests
// for null. Length is checked in bytes: 85 three-byte characters make 255 and pass, 86 make 258
// and are refused.
const os::Char* invalidNameReason(const os::String& name)
{
    static const os::Char* const invalid = u"Invalid name. Please select other name.";
    if (name.isEmpty() || name == u"." || name == u"..")
        return invalid;
    if (utf8Length(name) > maximumNameBytes)
        return invalid;
    const os::String forbidden = forbiddenFileNameCharacters();
    for (uint32_t i = 0; i < name.length(); ++i) {
        const os::Char c = *name.charAt(i);
        if (c < 0x20 || c == 0x7F)
            return invalid;
        // A dot inside a file name is its extension; only folder names refuse it.
        if (c != u'.' && forbidden.find(c) != os::npos)
            return invalid;
    }
    return nullptr;
}

FolderRowPainter::FolderRowPainter(ImageCache& cache, FileBrowser& browser)
    : ui::ActionImageRowPainter(cache, false)
    , m_browser(browser)
{
}

const ImageKey& FolderRowPainter::actionImage(int32_t row, int32_t itemCount, bool pressed)
{
    static const NamedImage names[8] = {
        NamedImage::np_list_single_item_select_folder, NamedImage::np_list_single_item_select_folder_p,
        NamedImage::np_list_first_item_select_folder,  NamedImage::np_list_first_item_select_folder_p,
        NamedImage::np_list_last_item_select_folder,   NamedImage::np_list_last_item_select_folder_p,
        NamedImage::np_list_item_select_folder,        NamedImage::np_list_item_select_folder_p,
    };
    return positionalImage(row, itemCount, pressed, names);
}

void FolderRowPainter::onButton(int32_t row)
{
    if (row < 0 || row >= m_browser.model().itemCount())
        return;
    // confirm reads the model's current row, so the tapped row must be made current first.
    m_browser.model().setSelectedIndex(row);
    m_browser.confirm();
}

const ImageKey& AtlasRowPainter::actionImage(int32_t row, int32_t itemCount, bool pressed)
{
    static const NamedImage names[8] = {
        NamedImage::np_list_single_item_create_atlas, NamedImage::np_list_single_item_create_atlas_p,
        NamedImage::np_list_first_item_create_atlas,  NamedImage::np_list_first_item_create_atlas_p,
        NamedImage::np_list_last_item_create_atlas,   NamedImage::np_list_last_item_create_atlas_p,
        NamedImage::np_list_item_create_atlas,        NamedImage::np_list_item_create_atlas_p,
    };
    return positionalImage(row, itemCount, pressed, names);
}

FileBrowser::FileBrowser(FileBrowserMode mode, const os::String& purpose, const os::Vector<FileFilter>& filters,
                         const os::String& path, int32_t initialFilterIndex)
    : ui::PlainDialog(titleFor(mode))
    , m_filters(filters)
    , m_purpose(purpose)
    , m_mode(mode)
{
    auto* body = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new FolderListModel(cache(), purpose, path,
                                  mode == FileBrowserMode::OpenFolder || mode == FileBrowserMode::OpenWritableFolder,
                                  fileMode());
    auto* panel = new ui::ImagePanel(nullptr, cache(), namedImage(NamedImage::np_combobox_panel), false);
    panel->setAlignment(ui::Align::FillWidth | ui::Align::Top);
    ui::GridLayout::addChild(body, panel, 0, 0);
    m_list = new ui::ListView(body, ui::ScrollViewContext{cache(), this, nullptr, true}, m_model, true, true);
    ui::GridLayout::addChild(body, m_list, 0, 1);
    auto* grid = new ui::GridLayout(panel, 4, 4, ui::Align::FillWidth);
    m_folderBox = new ui::ComboBox(nullptr, cache(), browserText(u"Select folder"), true, nullptr, nullptr, nullptr,
                                   nullptr);
    ui::GridLayout::addChild(grid, framedInBrowser(cache(), u"Folder", m_folderBox), 0, 0);
    if (fileMode()) {
        m_typeBox = new ui::ComboBox(nullptr, cache(), browserText(u"File type"), true, nullptr, nullptr, nullptr,
                                     nullptr);
        ui::GridLayout::addChild(grid, framedInBrowser(cache(), u"File type", m_typeBox), 1, 0);
        buildTopPanel(initialFilterIndex);
    }
    if (mode == FileBrowserMode::SaveFile) {
        // A full path proposes its file name; its folder is where the listing starts.
        const os::String proposed = path.find(os::Path::separator()) == os::npos ? path : os::Path(path).fileName();
        m_nameField = new ui::TextInputField(nullptr, cache(), proposed, ui::TextEdit::SingleLine, 0, 0,
                                             browserText(u"File name"), nameFieldFont,
                                             &namedImage(NamedImage::np_combobox));
        m_nameField->setHint(browserText(u"File name"));
        m_nameField->setDisabledChars(forbiddenFileNameCharacters());
        ui::GridLayout::addChild(grid, framedInBrowser(cache(), u"File name", m_nameField), 0, 1, m_typeBox ? 2 : 1);
    }
    if (!fileMode())
        setRowPainter(new FolderRowPainter(cache(), *this));

    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_newFolderButton = addSoftButton(browserText(u"New folder"), namedImage(NamedImage::bm_folder_create),
                                      namedImage(NamedImage::bm_folder_create_p), nullptr, 0);
    m_upButton = addSoftButton(browserText(u"Up"), namedImage(NamedImage::bm_folder_up),
                               namedImage(NamedImage::bm_folder_up_p), nullptr, 0);
    m_okButton = addMapOrOkButton(false);
    // Focus positions run without gaps: SaveFile gives the name field 0, the folder box 1, the
    // type box 2, the list 3 and then the buttons, while a folder mode starts with the folder box
    // at 0. A button that was not made takes no number.
    int32_t position = 0;
    if (m_nameField)
        registerFocusable(m_nameField, position++);
    registerFocusable(m_folderBox, position++);
    if (m_typeBox)
        registerFocusable(m_typeBox, position++);
    registerFocusable(m_list, position++);
    for (ui::Control* button : {static_cast<ui::Control*>(m_okButton), static_cast<ui::Control*>(m_newFolderButton),
                                static_cast<ui::Control*>(m_upButton), static_cast<ui::Control*>(m_backButton)}) {
        if (button)
            registerFocusable(button, position++);
    }

    // The order matters: the filter is set before the first listing, the proposed name is looked
    // up among loaded rows, and the path box is filled before updateButtons counts its items.
    applySelectedFilter();
    m_model->reload();
    if (mode == FileBrowserMode::SaveFile)
        preselectProposedName();
    rebuildPathCombo();
    updateButtons(true);
}

// The body runs before the members are destroyed, so the model and the list lose their painter
// pointers while m_rowPainter still holds the painter.
FileBrowser::~FileBrowser()
{
    // The list may paint through the painter until it goes.
    if (m_model)
        m_model->setRowPainter(nullptr);
    if (m_list)
        m_list->setPainter(nullptr);
}

// Fills the type box so that an item's index is also its index in m_filters, which
// applySelectedFilter, preselectProposedName and confirm rely on. With no filters, a single "*"
// item keeps the box from being empty.
void FileBrowser::buildTopPanel(int32_t initialFilterIndex)
{
    for (uint32_t i = 0; i < m_filters.size(); ++i) {
        const FileFilter& filter = m_filters[i];
        if (filter.pattern.isEmpty())
            m_typeBox->addItem(browserText(filter.name.c_str()), int32_t(i));
        else
            m_typeBox->addItem(filter.pattern, browserText(filter.name.c_str()), int32_t(i));
    }
    if (m_filters.empty())
        m_typeBox->addItem(os::String(u"*"), 0);
    // Looked at without making an entry: only a confirm changes the settings.
    int32_t remembered = initialFilterIndex;
    Settings::instance().BrowserFilters.peek(m_purpose, remembered);
    // A remembered index may not fit this list, and showSaveFileDialog passes the number of types
    // when its default is not among them. An index outside the box therefore becomes 0: with three
    // types, 3 selects the first.
    m_typeBox->setSelectedIndex(remembered >= 0 && remembered < m_typeBox->itemCount() ? remembered : 0);
}

// Gives the model the filters the type box stands for. An entry without a pattern, such as "All
// formats", means the whole list, while an entry with a pattern is passed on alone.
void FileBrowser::applySelectedFilter()
{
    if (!m_typeBox) {
        m_model->setFilters(m_filters);
        return;
    }
    const int32_t index = m_typeBox->selectedIndex();
    if (index < 0 || uint32_t(index) >= m_filters.size() || m_filters[uint32_t(index)].pattern.isEmpty()) {
        if (!m_filters.empty())
            m_model->setFilters(m_filters);
        return;
    }
    os::Vector<FileFilter> chosen;
    chosen.push_back(m_filters[uint32_t(index)]);
    m_model->setFilters(chosen);
}

// Makes the listed file that the proposed name would replace the current row. A name without a dot
// is first completed, so "Track" with the extension "gpx" looks for "Track.gpx". Case is ignored
// and folders are passed over; without a match no row is current.
void FileBrowser::preselectProposedName()
{
    os::String name = m_nameField ? m_nameField->text() : os::String();
    const int32_t index = m_typeBox ? m_typeBox->selectedIndex() : -1;
    if (name.find(u'.') == os::npos && index >= 0 && uint32_t(index) < m_filters.size())
        name.append(u'.').append(m_filters[uint32_t(index)].extension);
    m_model->setSelectedIndex(-1);
    for (int32_t row = 0; row < m_model->itemCount(); ++row) {
        const FolderEntry* entry = m_model->entry(row);
        if (!entry->isFolder && os::compareNoCase(entry->name.c_str(), name.c_str()) == 0) {
            m_model->setSelectedIndex(row);
            break;
        }
    }
    m_list->layout();
}

// Takes ownership of the painter. The model and the list get the new pointer before reset lets go
// of the old painter, so neither is left with a dangling one.
void FileBrowser::setRowPainter(FolderRowPainter* painter)
{
    m_model->setRowPainter(painter);
    m_list->setPainter(painter);
    m_rowPainter.reset(painter);
}

void FileBrowser::onActivate()
{
    ui::PlainDialog::onActivate();
    m_list->scrollToCurrent();
}

void FileBrowser::updateButtons(bool moveFocus)
{
    if (m_upButton)
        m_upButton->setDisabled(m_folderBox->itemCount() < 2);
    if (m_newFolderButton) {
        const os::Path& folder = m_model->currentFolder();
        m_newFolderButton->setDisabled(!os::FileSystem::exists(folder) || !isWritableFolder(folder));
    }
    // When saving, Ok needs a non-empty name, whatever the row; the other modes need a row.
    // OpenFile accepts only a file, the atlas mode wants matching files or subfolders, and the two
    // folder modes take the row as it is.
    bool ok = false;
    if (m_mode == FileBrowserMode::SaveFile) {
        ok = m_nameField && !m_nameField->text().isEmpty();
    } else if (m_model->entry(m_model->selectedIndex())) {
        switch (m_mode) {
        case FileBrowserMode::OpenFile:
            ok = !m_model->currentIsFolder();
            break;
        case FileBrowserMode::AtlasFolder:
            ok = m_model->currentHasMatchingFiles() || m_model->currentHasSubfolders();
            break;
        default:
            ok = true;
            break;
        }
    }
    if (m_okButton)
        m_okButton->setDisabled(!ok);
    if (moveFocus && !setFocus(m_list) && m_upButton)
        setFocus(m_upButton);
}

void FileBrowser::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::PlainDialog::onNotify(sender, notification);
    if (!sender)
        return;
    switch (notification.code) {
    case ui::ControlNotification::clicked:
        if (sender == m_backButton)
            cancel();
        else if (sender == m_okButton)
            confirm();
        else if (sender == m_upButton)
            goUp();
        else if (sender == m_newFolderButton)
            createFolder();
        break;
    case textChanged:
        // Typing must not throw the focus from the name field to the list, so focus moves only
        // when the text changed while the field was not focused.
        if (sender == m_nameField)
            updateButtons(focusedControl() != m_nameField);
        break;
    case ui::ListView::selectionChanged:
        if (sender != m_list)
            break;
        // Selecting a file while saving offers its name for reuse; a folder row leaves the typed
        // name alone.
        if (m_mode == FileBrowserMode::SaveFile && !m_model->currentIsFolder()) {
            const os::String base = m_model->currentBaseName();
            if (!base.isEmpty())
                m_nameField->setText(base);
        }
        updateButtons(true);
        break;
    case ui::ComboBox::selectionChangedNotification:
        if (sender == m_typeBox) {
            applySelectedFilter();
            m_model->refresh();
            m_list->layout();
            m_list->scrollToCurrent();
            updateButtons(false);
        } else if (sender == m_folderBox) {
            onPathChosen();
        }
        break;
    case ui::ListView::itemChosen:
        if (sender != m_list)
            break;
        if (m_model->currentIsFolder()) {
            enterCurrentFolder();
        } else {
            if (m_mode == FileBrowserMode::SaveFile) {
                const os::String base = m_model->currentBaseName();
                if (!base.isEmpty())
                    m_nameField->setText(base);
            }
            confirm();
        }
        // confirm may have closed the dialog, or refused and left it open; only an open one gets
        // its buttons and focus updated.
        if (!isClosed())
            updateButtons(true);
        break;
    default:
        break;
    }
}

// A folder row is entered in OpenFile and the two folder modes, so picking that folder in the
// folder modes goes through Ok or the row's own button. Saving and the atlas mode confirm even on
// a folder row. A confirm from here needs an enabled Ok button.
void FileBrowser::accept()
{
    const bool okEnabled = m_okButton && !m_okButton->isDisabled();
    if (m_mode == FileBrowserMode::SaveFile || !m_model->currentIsFolder()) {
        if (okEnabled)
            confirm();
        return;
    }
    if (m_mode == FileBrowserMode::AtlasFolder) {
        if (okEnabled)
            confirm();
        return;
    }
    enterCurrentFolder();
}

// Turns the typed name or the current row into m_resultPath and closes the dialog. Each refusal
// returns before the settings are touched and with m_accepted false, so nothing is remembered for
// it.
void FileBrowser::confirm()
{
    m_resultFilterIndex = 0;
    m_accepted = false;
    const os::Path folder = m_model->currentFolder();
    os::Path path;
    if (m_mode == FileBrowserMode::SaveFile) {
        os::String name = m_nameField ? m_nameField->text().trim() : os::String();
        if (const os::Char* reason = invalidNameReason(name)) {
            showMessageText(browserText(reason));
            return;
        }
        const int32_t index = m_typeBox ? m_typeBox->selectedIndex() : -1;
        // The extension is added before the test for an existing file, so the question names the
        // path that will be returned: "Track" with the extension "gpx" asks about "Track.gpx". A
        // name that already has an extension keeps it, whatever the chosen type.
        if (os::Path(name).extension().isEmpty() && index >= 0 && uint32_t(index) < m_filters.size() &&
            !m_filters[uint32_t(index)].extension.isEmpty())
            name.append(u'.').append(m_filters[uint32_t(index)].extension);
        path = os::Path::join(folder, name);
        if (os::FileSystem::exists(path) &&
            !askYesNo(u"'%ls' already exists.\nDo you want to replace it?", path.text()))
            return;
    } else {
        const os::String& name = m_model->currentName();
        if (m_mode == FileBrowserMode::OpenFile && m_model->currentIsFolder())
            return;
        if (name.isEmpty())
            return;
        path = folder.isValid() ? os::Path::join(folder, name) : os::Path(name);
        if (m_mode == FileBrowserMode::OpenWritableFolder && !isWritableFolder(path)) {
            showMessageText(browserText(u"Can't write to selected folder. Please choose another one."));
            return;
        }
    }
    m_resultPath = path;
    SettingsRegistry* registry = SettingsRegistry::instance();
    registry->beginBatch();
    // What is remembered is the folder shown, not the chosen path, so picking the row "Maps" in a
    // folder mode stores the folder that contains it.
    Settings::instance().BrowserPaths.set(m_purpose, folder.text());
    if (m_typeBox) {
        m_resultFilterIndex = m_typeBox->selectedIndex();
        Settings::instance().BrowserFilters.set(m_purpose, m_resultFilterIndex);
    }
    registry->endBatch();
    // Set before closing, because runBrowser asks accepted() once the modal run returns.
    m_accepted = true;
    setDialogResult(ui::Dialog::accepted);
    close(0);
}

void FileBrowser::goUp()
{
    if (m_folderBox->selectedIndex() > 0)
        navigateTo(os::String(u".."), true);
}

void FileBrowser::enterCurrentFolder()
{
    if (!m_model->currentIsFolder())
        return;
    m_scrollStack.push_back(m_list->scrollOffset());
    navigateTo(m_model->currentName(), false);
}

// Rebuilds a path from the path box's items up to the chosen one. With a valid data folder, the
// items "My device", "Maps", "Europe" and index 1 give the data folder joined with "Maps". Without
// one, item 1 starts the path and joining begins at item 2.
void FileBrowser::onPathChosen()
{
    const int32_t chosen = m_folderBox->selectedIndex();
    const os::Path dataFolder = os::FileSystem::dataFolder();
    os::Path path;
    int32_t first = 1;
    if (dataFolder.isValid()) {
        path = dataFolder;
    } else if (m_folderBox->itemCount() > 1) {
        path = os::Path(m_folderBox->item(1)->text);
        first = 2;
    }
    for (int32_t i = first; i <= chosen && i < m_folderBox->itemCount(); ++i)
        path = os::Path::join(path, m_folderBox->item(i)->text);
    // Choosing the direct parent counts as a step up, so the folder just left is selected again
    // and the saved scroll offset restored, unless the current folder is a storage root.
    if (path == m_model->currentFolder().parentPath() && !os::FileSystem::isStorageRoot(m_model->currentFolder())) {
        navigateTo(os::String(u".."), true);
        return;
    }
    // The offsets match levels entered one by one; a jump breaks that match, so they are dropped.
    m_scrollStack.resize(0);
    navigateTo(path.text(), false);
}

void FileBrowser::navigateTo(const os::String& nameOrPath, bool asStepUp)
{
    // Copied before navigate changes the model's folder, since a step up needs the old name to
    // select that folder in its parent.
    const os::Path left = m_model->currentFolder();
    m_model->navigate(nameOrPath);
    if (asStepUp) {
        m_model->selectByName(left.fileName());
        if (!m_scrollStack.empty()) {
            const int32_t offset = m_scrollStack[m_scrollStack.size() - 1];
            m_scrollStack.popBack();
            m_list->layout();
            m_list->scrollTo(offset);
        }
    } else {
        m_model->setSelectedIndex(0);
    }
    m_list->layout();
    m_list->scrollToCurrent();
    rebuildPathCombo();
    updateButtons(true);
}

void FileBrowser::reloadList()
{
    int32_t index = m_model->selectedIndex();
    m_model->reload();
    // Rows may have gone: with row 7 current and five rows left, the last row, 4, becomes current.
    // An index of -1 stays -1.
    if (m_model->itemCount() > 0)
        index = std::min(index, m_model->itemCount() - 1);
    m_model->setSelectedIndex(index);
    m_list->layout();
    m_list->scrollToCurrent();
    rebuildPathCombo();
    updateButtons(true);
}

// Lists the folders from the data folder down to the current one, skipping empty parts. With '/'
// as separator, "Maps/Europe" gives "My device" with value 0, "Maps" with 1 and "Europe" with 2.
// The last item is selected as the current folder, which goUp depends on.
void FileBrowser::rebuildPathCombo()
{
    m_folderBox->clearItems();
    m_folderBox->addItem(browserText(u"My device"), 0);
    const os::Path dataFolder = os::FileSystem::dataFolder();
    const os::Path below = m_model->currentFolder().relativeTo(dataFolder);
    int32_t value = 1;
    const os::String& text = below.text();
    uint32_t start = 0;
    while (start < text.length()) {
        uint32_t end = text.find(os::Path::separator(), start);
        if (end == os::npos)
            end = text.length();
        if (end > start)
            m_folderBox->addItem(text.substr(start, end - start), value++);
        start = end + 1;
    }
    m_folderBox->setSelectedIndex(m_folderBox->itemCount() - 1);
}

os::String FileBrowser::askFolderName(const os::String& proposed)
{
    ui::KeyboardTextInputDialog dialog(browserText(u"Create folder"), proposed, 0, 0xFFFF, true);
    dialog.setRequireText(true);
    dialog.setForbiddenCharacters(forbiddenFileNameCharacters());
    os::Application* application = os::Application::instance();
    if (!application)
        return os::String();
    application->runModal(&dialog);
    if (dialog.dialogResult() != ui::Dialog::accepted)
        return os::String();
    return dialog.text().trim();
}

// Asks until a name is usable or the question is cancelled, offering the last typed name again
// each time. A name that trims to nothing ends the loop like a cancel.
void FileBrowser::createFolder()
{
    os::String name(u"New Folder");
    for (;;) {
        name = askFolderName(name);
        if (name.isEmpty())
            return;
        // Typed or pasted text can bypass the disabled keys.
        if (invalidNameReason(name) || name.find(u'.') != os::npos) {
            showMessageText(browserText(u"Invalid name. Please select other name."));
            continue;
        }
        const os::Path path(m_model->currentFolder(), name);
        if (!os::FileSystem::exists(path)) {
            os::FileSystem::createDirectory(path, false);
            // Navigating to the folder already shown refreshes the list. Row 0 becomes current,
            // and the saved scroll offsets stay because the depth is the same.
            navigateTo(m_model->currentFolder().text(), false);
            return;
        }
        showWarning(u"Folder '%ls' exists. Please select other name.", name);
    }
}

// Runs the base constructor in atlas mode, then replaces the empty title and the select-folder
// painter and adds the second types. The move comes last, so the list and the buttons are brought
// up to date with these in place.
CreateAtlasDialog::CreateAtlasDialog(const os::Vector<FileFilter>& mapTypes, const os::Vector<FileFilter>& atlasTypes,
                                     const os::String& path)
    : FileBrowser(FileBrowserMode::AtlasFolder, os::String(u"CreateAtlas"), mapTypes, path, 0)
{
    setTitle(os::Translator::instance().translate(u"Create atlas"), nullptr);
    model().setSecondTypes(atlasTypes);
    setRowPainter(new AtlasRowPainter(cache(), *this));
    navigateTo(os::String(), false);
}

CreateAtlasDialog::~CreateAtlasDialog() = default;

}  // namespace files
