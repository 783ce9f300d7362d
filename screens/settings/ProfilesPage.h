#pragma once

#include "screens/PageContext.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "ui/TextInputDialog.h"
#include "ui/lists/EditableRowPainter.h"
#include "ui/lists/ListModel.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;
class StringSetting;
class TextLayout;

namespace os {
class SettingsFile;
}

namespace ui {
class Button;
class ListView;
}

namespace settings {

// What the profiles page uses of the program.
struct ProfilesContext {
    // The store of the working settings file and its profiles; required.
    os::SettingsFile* store = nullptr;
    // Asks for a profile name under the title, proposing name; false when cancelled. Null:
    // the page's ProfileNameDialog, run modally.
    std::function<bool(const os::String& title, os::String& name)> askName;
    // A question answered Yes (true) or No.
    std::function<bool(const os::String& question)> askYesNo;
    std::function<void(const os::String& text)> showMessage;
    // The reset confirmation; true when every setting went back to its default.
    std::function<bool()> confirmReset;
    // Ends the program without the exit question, after a profile was loaded.
    std::function<void()> quit;
};

// The translated "By car": the profile made when there is none.
os::String defaultProfileName();

// The names of the profiles in ascending order; the current one ("CurrentProfile") is the
// list's current row.
class ProfileListModel : public ui::ListModel {
public:
    // current: the setting naming the current profile.
    ProfileListModel(ImageCache& cache, os::SettingsFile& store, StringSetting& current);
    ~ProfileListModel() override;

    int32_t itemCount() const override { return int32_t(m_names.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;
    // The current profile's row is always drawn marked.
    uint32_t rowState() const override;

    // Lists the store's profiles again; without any, or without a current one, the
    // default profile is made current (and saved when missing).
    void reload();
    void ensureDefaultProfile();
    bool contains(const os::String& name) const;
    // The row's name; empty outside the rows.
    os::String nameAt(int32_t row) const;
    // The row of the current profile, -1 when it is not listed.
    int32_t currentProfileRow() const;
    const std::vector<os::String>& names() const { return m_names; }

private:
    os::SettingsFile& m_store;
    StringSetting& m_current;
    std::vector<os::String> m_names;
    os::OwnedPtr<TextLayout> m_layout;
};

class ProfilesPage;

// The list's edit mode: rename and delete for every row but the current profile's, which
// has neither (it can be neither renamed nor deleted from the list).
class ProfileRowPainter : public ui::EditableRowPainter {
public:
    ProfileRowPainter(ImageCache& cache, ProfilesPage& page);

    void paintBeforeBackground(ui::ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    void paintAfterBackground(ui::ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    void onEdit(int32_t row) override;
    bool onDelete(int32_t row) override;

private:
    bool isCurrentRow(ui::ListModel& model) const;

    ProfilesPage& m_page;
};

// The name of a profile: one file-name component, so the keys of the characters a file
// name cannot hold are disabled and Ok waits for a text that is not only blanks.
class ProfileNameDialog : public ui::KeyboardTextInputDialog {
public:
    static constexpr const char16_t* forbiddenCharacters = u"\\/?:*\"><|.";

    ProfileNameDialog(const os::String& title, const os::String& name);
    void onCreate() override;
};

// "Profiles": the named copies of the whole settings. Tapping a row loads that profile
// (after a question; the program then ends); Add saves the present settings under a new
// name; in edit mode rows are renamed and deleted; Reset returns every setting to its
// default.
class ProfilesPage : public ui::SoftKeyDialog {
public:
    ProfilesPage(const screens::PageContext& page, ProfilesContext context);
    ~ProfilesPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    int32_t registerButtons(int32_t position) override;

    void setEditMode(bool on);
    bool editMode() const { return m_editMode; }
    void updateEditButton();
    void saveCurrentProfile();
    void saveProfileAs();
    void renameProfile(int32_t row);
    bool deleteProfile(int32_t row);
    void loadProfile();

    ProfileListModel& model() const { return *m_model; }
    ui::ListView* list() const { return m_list; }
    ui::Button* editButton() const { return m_editButton; }
    ui::Button* addButton() const { return m_addButton; }
    ui::Button* resetButton() const { return m_resetButton; }

private:
    // The name dialog: false when cancelled.
    bool askName(const os::String& title, os::String& name);
    // Makes room for name: true when it is free or its profile was deleted after the
    // question; retry when the question was answered No.
    bool makeRoomFor(const os::String& name, bool& retry);
    bool ask(const os::String& question);
    void tell(const os::String& text);

    ProfilesContext m_context;
    screens::ModalRunner& m_modal;
    StringSetting& m_current;
    os::OwnedPtr<ProfileListModel> m_modelOwner;
    ProfileListModel* m_model = nullptr;
    os::OwnedPtr<ProfileRowPainter> m_painter;
    ui::ListView* m_list = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_editButton = nullptr;
    ui::Button* m_addButton = nullptr;
    ui::Button* m_resetButton = nullptr;
    bool m_editMode = false;
};

void runProfilesPage(const screens::PageContext& page, ProfilesContext context);

}
