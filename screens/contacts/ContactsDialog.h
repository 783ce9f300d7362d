#pragma once

#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/core/OwnedPtr.h"
#include "screens/contacts/ContactsStore.h"
#include "screens/search/SearchResultsPage.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/lists/ListModel.h"

#include <cstdint>
#include <vector>

namespace ui {
class Button;
}

namespace contacts {

// The text after a number for its kind: "(work)" ... "(radio 2)"; empty for others.
os::String phoneKindText(int32_t kind);

// The contacts a search found, fetched from its cursor as the list reaches them.
class ContactsListModel : public ui::ListModel {
public:
    static constexpr int32_t firstRows = 5;

    ContactsListModel(ImageCache& cache, ContactsStore* store);
    ~ContactsListModel() override;

    int32_t itemCount() const override { return m_cursor ? int32_t(m_rows.size()) : 0; }
    bool hasMoreItems() const override { return m_cursor && m_cursor->current(); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

    // Takes the cursor (null: no results) and fetches the rows that cover the screen.
    void setSource(os::OwnedPtr<ContactCursor> cursor);
    void setPattern(const CharPattern& pattern) { m_pattern = pattern; }
    // Fetches up to the row first; null past the results.
    ContactRef* itemAt(int32_t index);
    // The two lines of a row: the composed name, and the phone with its kind.
    static os::String secondLine(const ContactInfo& contact);

private:
    bool fetchUpTo(int32_t index);

    ContactsStore* m_store;
    os::OwnedPtr<ContactCursor> m_cursor;
    std::vector<ContactRef*> m_rows;
    CharPattern m_pattern;
};

// The keyboard over the contacts: every change of the typed pattern searches the store.
class ContactsSearchPanel : public ui::SearchPanel {
public:
    ContactsSearchPanel(ui::Control* parent, ImageCache& cache, ContactsListModel* model, ContactsStore* store);

    const SearchResultInfo* computeResults() override;
    // Replaces the typed text as typing it would, and searches.
    void setTypedText(const os::String& text);
    ContactsListModel& contacts() const { return *m_contacts; }

private:
    ContactsListModel* m_contacts;
    ContactsStore* m_store;
    SearchResultInfo m_info;
};

// "Contacts": picks an address-book contact, or the typed number, for a text-message talk.
// The chosen entry lives in the store's pool while the page does; copy it before the page
// goes.
class ContactsDialog : public search::SearchResultsPage {
public:
    // A null store searches nothing (the typed number can still be chosen).
    ContactsDialog(ContactsStore* store, const os::String& initialText);
    ~ContactsDialog() override;

    ui::ListView* activeList() override;
    void showSelected() override { confirm(); }
    void onItemChosen() override {}
    void onBack() override;
    bool hasResult() override { return true; }
    void accept() override { confirm(); }
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    // The chosen entry; null when the page was cancelled.
    ContactRef* chosen() const { return m_chosen; }
    // The contact of the chosen entry; the empty contact when none was chosen.
    const ContactInfo& chosenContact();
    // Ok: the current row, else a contact holding only the typed number.
    void confirm();
    void choose(int32_t row);

    ContactsSearchPanel& panel() const { return *m_panel; }
    ContactsListModel& model() const { return *m_model; }
    ui::Button* cancelButton() const { return m_cancelButton; }
    ui::Button* okButton() const { return m_okButton; }

private:
    void finish(int32_t result);

    ContactsStore* m_store;
    ContactRefPool m_ownPool;
    PoolUse m_use;
    ContactsListModel* m_model = nullptr;
    ContactsSearchPanel* m_panel = nullptr;
    ui::Button* m_cancelButton = nullptr;
    ui::Button* m_okButton = nullptr;
    ContactRef* m_chosen = nullptr;
    ContactInfo m_empty;
};

}
