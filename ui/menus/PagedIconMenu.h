#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"
#include "ui/menus/MenuCommand.h"

#include <cstdint>

class ImageCache;

namespace ui {

class Button;
class ControlEvent;

// One item of an icon menu: the command it reports, its pictures and its caption (already
// translated by the caller).
struct IconMenuItem {
    uint16_t command = 0;
    uint8_t disabled = 0;
    ImageKey image;
    ImageKey pressedImage;
    ImageKey disabledImage;
    os::String caption;
};

// The items of an icon menu shown one page at a time as buttons, with "Previous" and
// "Next" buttons where they do not fit. A pressed item button attaches an item-chosen
// notification (code 18, a ValueNotification with the command) for the owning window; the
// page buttons attach "changed" (code 24), which the window answers by laying the menu out
// again. How many buttons fit and where they stand is the subclass's.
//
// A page of k places shows: the first page k - 1 items and Next; a middle page k - 2 items,
// Previous and Next; the last page the rest and Previous; a menu of at most k items all of
// them. Fewer than 3 places still show at least one item per page. Previous returns to
// the first item of the page shown before when the menu knows it (it went there by Next),
// else it steps back by the middle pages' k - 2 items. The page store (two words: the first
// shown item and a scroll offset) keeps the page across openings. UI thread only.
class PagedIconMenu : public Control {
public:
    static constexpr uint16_t nextCommand = 11001;
    static constexpr uint16_t previousCommand = 11002;
    // The back command while a page after the first is shown.
    static constexpr uint16_t previousPageCommand = MenuCommand::PreviousPage;
    static constexpr uint32_t itemChosen = 18;
    static constexpr uint32_t changed = 24;
    // Virtual-key codes of the arrow keys, which never leave the menu.
    static constexpr uint16_t firstArrowKey = 37;
    static constexpr uint16_t lastArrowKey = 40;

    ~PagedIconMenu() override;

    virtual void addItem(const os::String& caption, const ImageKey& image, const ImageKey& pressedImage,
                         const ImageKey& disabledImage, uint16_t command, uint8_t disabled);
    virtual bool focusCurrent();
    virtual void setTitle(const os::String& title);
    virtual uint16_t backCommand() const;
    virtual uint16_t cancelCommand() const;
    // Two words the menu reads its first page from and writes it back to when destroyed.
    virtual void setPageStore(int32_t* store);
    virtual void onSkinChanged();
    virtual void previousPage(bool refresh);
    virtual void nextPage(bool refresh);
    virtual void onButtonCommand(Control* button, ControlEvent& event);
    virtual void placeButtons() = 0;
    virtual void prepareLayout();
    virtual int32_t itemsPerPage() = 0;
    virtual void buildPage();
    virtual bool hasPreviousPage(int32_t places);
    virtual bool hasMorePages(int32_t places, bool withPrevious);
    virtual Button* createButton(const IconMenuItem& item);
    virtual ControlSize measureItem(const IconMenuItem& item, bool compact);
    virtual const ImageKey& buttonImage() const = 0;
    virtual const ImageKey& buttonPressedImage() const = 0;
    virtual const ImageKey& buttonDisabledImage() const = 0;

    // Control.
    void layout() override;
    bool acceptsFocus(const Control* control) const override;
    void handleEvent(ControlEvent& event) override;

    void setBackCommand(uint16_t command) { m_backCommandId = command; }
    void setCancelCommand(uint16_t command) { m_cancelCommandId = command; }
    // Disables or enables the item buttons of the page and the items with the command.
    void setItemDisabled(uint16_t command, uint8_t disabled);
    // The page's buttons that are items (not Previous or Next).
    uint32_t itemButtonCount() const;
    int32_t maxItemWidth(bool compact);

    uint32_t itemCount() const { return m_items.size(); }
    const IconMenuItem& item(uint32_t index) const { return *m_items[index]; }
    uint32_t buttonCount() const { return m_buttons.size(); }
    Button* button(uint32_t index) const { return index < m_buttons.size() ? m_buttons[index] : nullptr; }
    uint16_t buttonCommand(uint32_t index) const { return index < m_commands.size() ? m_commands[index] : 0; }
    int32_t firstShown() const { return m_firstShown; }
    int32_t focusIndex() const { return m_focusIndex; }
    int32_t itemHeight() const { return m_itemHeight; }
    const os::String& title() const { return m_title; }
    uint32_t titleFont() const { return m_titleFont; }
    uint32_t itemFont() const { return m_itemFont; }
    uint8_t opacity() const { return m_opacity; }
    uint32_t colour() const { return m_colour; }
    uint32_t secondColour() const { return m_secondColour; }
    int32_t* pageStore() const { return m_pageStore; }
    const IconMenuItem* nextItem() const { return m_nextItem.get(); }
    const IconMenuItem* previousItem() const { return m_previousItem.get(); }

protected:
    PagedIconMenu(ImageCache& cache, const os::String& title, uint8_t opacity, uint32_t colour, uint32_t secondColour,
                  uint32_t titleFont, uint32_t itemFont);

    // The navigation items, made by the subclass's constructor.
    void setNavigationItems(IconMenuItem* next, IconMenuItem* previous);
    ImageCache& cache() const { return m_cache; }
    // The index in the page's buttons of the control, -1 for none.
    int32_t indexOfButton(const Control* control) const;
    // Puts the page's buttons in the focus chain of the tree they stand in now.
    void registerPageButtons();
    // The buttons of the page in order; the subclass's layout owns them.
    const os::Vector<Button*>& buttons() const { return m_buttons; }

private:
    void addButton(const IconMenuItem& item);

    ImageCache& m_cache;
    int32_t m_itemHeight = 0;
    os::Vector<os::OwnedPtr<IconMenuItem>> m_items;
    os::Vector<Button*> m_buttons;
    os::Vector<uint16_t> m_commands;
    int32_t m_firstShown = 0;
    int32_t m_focusIndex = 0;
    uint32_t m_titleFont;
    uint32_t m_itemFont;
    os::String m_title;
    uint8_t m_opacity;
    uint32_t m_colour;
    uint32_t m_secondColour;
    os::OwnedPtr<IconMenuItem> m_nextItem;
    os::OwnedPtr<IconMenuItem> m_previousItem;
    int32_t* m_pageStore = nullptr;
    uint16_t m_backCommandId = 0;
    uint16_t m_cancelCommandId = 0;
    // First items of the pages Next left, latest last: where Previous returns.
    os::Vector<int32_t> m_pagesBefore;
};

}  // namespace ui
