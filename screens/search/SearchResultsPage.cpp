/*
 * Routes the input of a search screen to the operations its derived class supplies. Soft keys
 * arrive through onCommand as a command word, while accept and back come in directly; the back key
 * and back both end in onBack. The class also bounds the title's length and hides or shows the
 * soft button area.
 */
#include "screens/search/SearchResultsPage.h"

#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "ui/controls/Control.h"
#include "ui/layout/GridLayout.h"

namespace search {

namespace {

os::String pageTitle(const os::String& title)
{
    os::String shown = os::String::format(os::Translator::instance().translate(u"%ls").c_str(), title);
    // A text of 1024 characters or more is cut to 1023.
    if (shown.length() >= SearchResultsPage::titleLength)
        shown = shown.substr(0, SearchResultsPage::titleLength - 1);
    return shown;
}

}  // namespace

SearchResultsPage::SearchResultsPage(const os::String& title, uint8_t id)
    : Dialog(os::String(), true, true, true)
    , m_titleText(title)
    , m_id(id)
{
    setTitle(pageTitle(title), nullptr);
}

SearchResultsPage::~SearchResultsPage() = default;

bool SearchResultsPage::onCommand(uint16_t command)
{
    // The high byte is the key's code and the low byte must not be zero: 0x8001 has code 0x80 and
    // shows the selection, provided that softKeyCommand gives 0x80 too.
    const uint8_t code = uint8_t(command >> 8);
    if ((command & 0xFF) == 0 || code != softKeyCommand())
        return false;
    bool handled = true;
    if (code == showSelectedCode)
        showSelected();
    else if (code == backCommandCode)
        onBack();
    else
        handled = Dialog::onCommand(command);
    os::requestRedraw(false);
    return handled;
}

void SearchResultsPage::accept()
{
    onItemChosen();
}

void SearchResultsPage::back()
{
    onBack();
}

void SearchResultsPage::setClientHidden(bool hidden)
{
    // The soft buttons' frame, not the client that also holds the page's body.
    ui::Control* area = commandBar() ? commandBar()->parent() : nullptr;
    // An unchanged state returns early and so spares the layout of the whole screen.
    if (!area || area->isHidden() == hidden)
        return;
    area->setHidden(hidden);
    if (ui::Control* top = root())
        top->updateLayout();
}

}  // namespace search
