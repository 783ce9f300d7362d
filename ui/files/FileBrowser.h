#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/io/Path.h"
#include "ui/files/FileFilter.h"
#include "ui/lists/EditableRowPainter.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

namespace ui {
class Button;
class ComboBox;
class ListView;
class TextInputField;
}

namespace files {

class FileBrowser;
class FolderListModel;

enum class FileBrowserMode : int32_t {
    SaveFile = 0,
    OpenFile = 1,
    OpenFolder = 2,
    OpenWritableFolder = 3,
    AtlasFolder = 4,
};

// The rows of the folder modes end in a select button whose picture follows the row's place
// in the list; a tap on it confirms that row's folder at once.
class FolderRowPainter : public ui::ActionImageRowPainter {
public:
    FolderRowPainter(ImageCache& cache, FileBrowser& browser);

    const ImageKey& actionImage(int32_t row, int32_t itemCount, bool pressed) override;
    void onButton(int32_t row) override;

protected:
    FileBrowser& m_browser;
};

// The same for the atlas dialog, with the create-atlas pictures.
class AtlasRowPainter : public FolderRowPainter {
public:
    using FolderRowPainter::FolderRowPainter;

    const ImageKey& actionImage(int32_t row, int32_t itemCount, bool pressed) override;
};

// The one dialog through which a file is opened or saved and a folder is chosen. It shows
// one folder of the device at a time, with the path from "My device" down in a combo box
// above the list, a file-type box and a name field where the mode needs them, and Up and
// New folder below. Only a confirm leaves a lasting trace: the folder shown and the chosen
// type are remembered for the purpose in one settings write. Built on the stack by the
// entry points and run modally.
class FileBrowser : public ui::PlainDialog {
public:
    // path: the proposed name in SaveFile mode and, in every mode, where the listing
    // starts. initialFilterIndex: the type chosen when the purpose remembers none.
    FileBrowser(FileBrowserMode mode, const os::String& purpose, const os::Vector<FileFilter>& filters,
                const os::String& path, int32_t initialFilterIndex);
    ~FileBrowser() override;

    void onActivate() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;

    // The Ok action; the dialog stays open when the choice is refused.
    void confirm();
    void goUp();
    void enterCurrentFolder();
    void createFolder();
    void rebuildPathCombo();
    void updateButtons(bool moveFocus);
    // Re-reads the folder keeping the current row where it can.
    void reloadList();

    bool accepted() const { return m_accepted; }
    const os::Path& resultPath() const { return m_resultPath; }
    int32_t resultFilterIndex() const { return m_resultFilterIndex; }
    FileBrowserMode mode() const { return m_mode; }
    const os::String& purpose() const { return m_purpose; }
    const os::Vector<FileFilter>& filters() const { return m_filters; }

    FolderListModel& model() const { return *m_model; }
    ui::ListView* list() const { return m_list; }
    ui::ComboBox* folderBox() const { return m_folderBox; }
    ui::ComboBox* typeBox() const { return m_typeBox; }
    ui::TextInputField* nameField() const { return m_nameField; }
    ui::Button* okButton() const { return m_okButton; }
    ui::Button* upButton() const { return m_upButton; }
    ui::Button* newFolderButton() const { return m_newFolderButton; }
    uint32_t scrollDepth() const { return m_scrollStack.size(); }

protected:
    void setRowPainter(FolderRowPainter* painter);
    void navigateTo(const os::String& nameOrPath, bool asStepUp);
    // Asks for a folder name; empty when the question was cancelled. Tests answer it.
    virtual os::String askFolderName(const os::String& proposed);

private:
    void buildTopPanel(int32_t initialFilterIndex);
    void applySelectedFilter();
    void onPathChosen();
    void preselectProposedName();
    bool fileMode() const { return m_mode == FileBrowserMode::SaveFile || m_mode == FileBrowserMode::OpenFile; }

    ui::ListView* m_list = nullptr;
    FolderListModel* m_model = nullptr;
    ui::ComboBox* m_typeBox = nullptr;
    ui::ComboBox* m_folderBox = nullptr;
    os::Vector<FileFilter> m_filters;
    ui::TextInputField* m_nameField = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_okButton = nullptr;
    os::Vector<int32_t> m_scrollStack;
    int32_t m_resultFilterIndex = 0;
    os::String m_purpose;
    os::Path m_resultPath;
    FileBrowserMode m_mode;
    ui::Button* m_upButton = nullptr;
    ui::Button* m_newFolderButton = nullptr;
    bool m_accepted = false;
    os::OwnedPtr<FolderRowPainter> m_rowPainter;
};

// The browser's variant for the folder an atlas is built from: it always opens at
// "My device", lists the atlas types' files and marks folders holding map files.
class CreateAtlasDialog : public FileBrowser {
public:
    CreateAtlasDialog(const os::Vector<FileFilter>& mapTypes, const os::Vector<FileFilter>& atlasTypes,
                      const os::String& path);
    ~CreateAtlasDialog() override;
};

// Why a typed file or folder name cannot be used, or null when it can: separators, "." and
// "..", control characters, the forbidden characters and names over 255 UTF-8 bytes.
const os::Char* invalidNameReason(const os::String& name);

}  // namespace files
