/*
 * Lets the user choose a category and lists its nearest objects, narrowed by a typed name. A
 * chosen category row opens a results page, whose constructor collects the category's types and
 * schedules the first search. scheduleSearch marks the page as searching, empties the list and
 * starts a timer; runSearch then gets a cursor from the route or the map, and finishSearch clears
 * the mark and refreshes the panel. Newly typed text returns through onPatternApplied and takes
 * the same path. The page and its model share one set of flags, and the query polls the cancel
 * flag in it.
 */
#include "screens/search/PoiSearchPages.h"

#include "map/Map.h"
#include "map/RenderStatistics.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/TickCount.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "screens/search/AddressSearchPage.h"
#include "screens/search/HistoryPage.h"
#include "search/HistoryStore.h"
#include "screens/search/PoiGroupModel.h"
#include "screens/search/RememberedPlaces.h"
#include "search/PoiTypeCatalogue.h"
#include "ui/Application.h"
#include "ui/controls/ValueNotification.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/TreeListView.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include <utility>

namespace search {

namespace {

os::String poiPageText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// A row outside the catalogue, or one without a name, gives an empty string, which leaves the page
// title without a category.
os::String categoryName(int32_t row)
{
    const PoiCatalogueRow* r = PoiTypeCatalogue::row(row);
    if (!r || !r->name)
        return os::String();
    return os::Translator::instance().translate(r->name);
}

}  // namespace

// Services.

PoiSearchServices::~PoiSearchServices() = default;

Map* PoiSearchServices::map()
{
    return render::overlaySources().globalMap();
}

bool PoiSearchServices::hasPostalAddresses()
{
    Map* current = map();
    return current && current->hasAddressIndex();
}

// Either the type index or search table A is enough; without a map the answer is false.
bool PoiSearchServices::hasPoiIndex()
{
    Map* current = map();
    return current && (current->hasTypeIndex() || current->hasSearchTableA());
}

// The result is copied out because it is reached through the page, which ends with this call. A
// nonzero page result or a missing pick returns false and leaves out untouched.
bool PoiSearchServices::pickAddress(const screens::PageContext& context, FoundObject& out)
{
    AddressSearchPage page(context, true);
    page.setTitleText(poiPageText(u"Central point"));
    context.modal.runModal(page);
    if (page.result() != 0 || !page.pickedResult())
        return false;
    out = *page.pickedResult();
    return true;
}

// Only five fields are copied: the scale and geometry of out stay as the caller left them. Nothing
// is written when the page is left without a choice.
bool PoiSearchServices::pickHistoryItem(const screens::PageContext& context, HistoryItem& out)
{
    HistoryPage page(context, HistoryStore::installed(), false, true);
    context.modal.runModal(page);
    const HistoryItem* chosen = page.chosenItem();
    if (page.result() != 0 || !chosen)
        return false;
    out.name = chosen->name;
    out.description = chosen->description;
    out.kind = chosen->kind;
    out.type = chosen->type;
    out.position = chosen->position;
    return true;
}

// No address lines are passed, so the street and house that enter the history come from the object
// itself.
void PoiSearchServices::showResult(const screens::PageContext& context, const FoundObject& object,
                                   const CharPattern& pattern, os::OwnedPtr<PoiTypeMatcher> matcher)
{
    showFoundObjectAndRemember(context, object, nullptr, 0, &pattern, std::move(matcher));
}

// The category page.

PoiCategoryPage::PoiCategoryPage(const screens::PageContext& context, PoiSearchServices& services,
                                 const os::String& title, bool alongRoute)
    : ui::SoftKeyDialog(title, true, false, true)
    , m_context(context)
    , m_services(services)
    , m_title(title)
    , m_alongRoute(alongRoute)
{
    // Without a catalogue the model and the list stay null; onNotify tests the list before it
    // touches either.
    const PoiTypeCatalogue* catalogue = services.catalogue();
    if (!catalogue)
        return;
    m_model = new PoiGroupModel(cache(), m_context.settings, PoiGroupModel::searchMode, *catalogue, services.map());
    m_list = new ui::TreeListView(client(), ui::ScrollViewContext{cache()}, m_model, false, false);
    m_list->setAlignment(ui::Align::FillBoth);
}

PoiCategoryPage::~PoiCategoryPage() = default;

void PoiCategoryPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::SoftKeyDialog::onNotify(sender, notification);
    if (!m_list || sender != m_list || notification.code != ui::ListView::itemChosen)
        return;
    const int32_t row = static_cast<const ui::ValueNotification&>(notification).value;
    if (row == m_model->historyRowIndex()) {
        // toggleCurrent takes no row, so the History row must be made the current one first.
        m_model->setSelectedIndex(row);
        m_model->toggleCurrent();
        os::requestRedraw(false);
        return;
    }
    // A negative number means that the row has no catalogue entry to search, and choosing it opens
    // nothing.
    const int32_t catalogueRow = m_model->catalogueRowAt(row);
    if (catalogueRow >= 0)
        showPoiResults(m_context, *this, catalogueRow);
}

// The search panel.

PoiSearchPanel::PoiSearchPanel(ui::Control* parent, ImageCache& cache, PoiResultsModel* model, PoiResultsPage& page)
    : ui::SearchPanel(parent, cache, model, 0, false, false, false)
    , m_page(page)
    , m_results(model)
{
    m_list->setShowFocusMark(false);
}

// With nothing typed, a search under way or an incomplete result, the fragments can't tell which
// letters may follow. Callers then pass null in place of the result info.
bool PoiSearchPanel::hintsOpen() const
{
    return m_pattern.isEmpty() || m_results->isSearching() || m_incomplete;
}

// Trims the pattern to 63 positions before the page copies it into the model. onPatternApplied
// schedules a new search and so sets the searching flag, which means that hintsOpen is true at the
// end and the keyboard gets null until the search has run.
const SearchResultInfo* PoiSearchPanel::computeResults()
{
    while (m_pattern.length() >= maximumPositions)
        m_pattern.removeLast();
    m_page.onPatternApplied();
    m_results->setSelectedIndex(0);
    m_list->scrollToCurrent();
    return hintsOpen() ? nullptr : &m_info;
}

void PoiSearchPanel::setTypedText(const os::String& text)
{
    m_pattern.assign(text);
    onPatternChanged(nullptr);
}

void PoiSearchPanel::showKeyboard(bool automatic)
{
    applyAllowedCharacters(hintsOpen() ? nullptr : &m_info, false);
    SearchPanel::showKeyboard(automatic);
}

void PoiSearchPanel::refresh()
{
    // The typed letters themselves become a fragment when there is little else to go by: with 2
    // positions typed even if rows were found, with 3 only if there are none.
    if (m_pattern.length() < 3 || m_results->itemCount() == 0)
        m_info.fragments.push_back(m_pattern.firstLetters());
    m_info.normalise();
    applyAllowedCharacters(hintsOpen() ? nullptr : &m_info, false);
    showResultText(m_pattern, &m_info);
    m_list->appendNewItems();
    layout();
}

// The results page.

PoiResultsPage::PoiResultsPage(const screens::PageContext& context, PoiSearchServices& services, int32_t catalogueRow,
                               bool typeRow, bool alongRoute)
    : SearchResultsPage(os::String(), pageId)
    , m_context(context)
    , m_settings(context.settings)
    , m_services(services)
    , m_row(catalogueRow)
    , m_alongRoute(alongRoute)
{
    m_record.reset();
    // The types must be complete before the first search, because the query and the matcher both
    // read this set.
    addPoiTypesOfRow(catalogueRow, m_types, typeRow);
    setTitle(os::String::format(poiPageText(u"Nearest %ls").c_str(), categoryName(catalogueRow)), nullptr);

    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    // The model keeps a reference to the page's flags, and the panel is built on the model, so the
    // order is flags, model, panel.
    m_model = new PoiResultsModel(cache(), m_settings, m_flags, services.centre().point, services.map(), mapLanguage());
    m_panel = new PoiSearchPanel(grid, cache(), m_model, *this);
    ui::GridLayout::addChild(grid, m_panel, 0, 0);
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_resultButton = addMapOrOkButton(true);
    m_resultButton->setCaption(poiPageText(u"Result"));
    registerFocusable(m_panel, 0);
    registerFocusable(m_backButton, 1);
    registerFocusable(m_resultButton, 2);
    // Comes last, since scheduling already uses the panel and the model.
    scheduleSearch();
}

// The timer holds a pointer to this page, so a pending one must not outlive it. onClose sets the
// id to -1, which keeps the same timer from being removed twice.
PoiResultsPage::~PoiResultsPage()
{
    if (m_timer >= 0)
        if (os::Application* application = os::Application::instance())
            application->removeTimer(m_timer);
}

ui::ListView* PoiResultsPage::activeList()
{
    return m_panel->list();
}

void PoiResultsPage::onClose()
{
    if (m_timer >= 0)
        if (os::Application* application = os::Application::instance())
            application->removeTimer(m_timer);
    m_timer = -1;
    SearchResultsPage::onClose();
}

void PoiResultsPage::onBack()
{
    setDialogResult(0);
    close(0);
}

// Starts a search without running it here, so that the emptied list can be drawn first. A call
// made while another search is still waiting replaces its timer: three quick changes of the text
// lead to one run.
void PoiResultsPage::scheduleSearch()
{
    os::Application* application = os::Application::instance();
    if (m_flags.searching && m_timer >= 0 && application)
        application->removeTimer(m_timer);
    m_timer = -1;
    // Set before the panel is refreshed, because hintsOpen reads the flag through the model.
    m_flags.searching = 1;
    m_panel->refresh();
    os::requestRedraw(false);
    m_model->setSource({});
    if (application)
        m_timer = application->addTimer(0, this);
}

void PoiResultsPage::onTimer(int32_t timerId)
{
    if (timerId >= 0 && timerId == m_timer) {
        runSearch();
        return;
    }
    SearchResultsPage::onTimer(timerId);
    // A cancelled run leaves the cancel flag set, and busy() would keep blocking accept. If the
    // page is still open at the next tick of another timer, a fresh run is scheduled, and that run
    // clears the flag.
    if (m_flags.cancel.load() && !m_flags.searching)
        scheduleSearch();
}

void PoiResultsPage::runSearch()
{
    if (m_timer >= 0)
        if (os::Application* application = os::Application::instance())
            application->removeTimer(m_timer);
    m_timer = -1;
    const uint32_t started = os::tickCount();
    m_flags.cancel.store(0);
    // The old cursor's query was given a pointer to the collector, so the cursor goes before the
    // collector is replaced below.
    m_model->setSource({});
    m_panel->resultInfo() = SearchResultInfo();
    m_panel->setIncomplete(true);
    m_collector = QueryCollector();
    const CharPattern& typed = m_panel->pattern();
    if (m_alongRoute) {
        // The record holds pointers to members of this page and to the panel's pattern, not
        // copies, so these have to live as long as the cursor that works from them.
        m_record.reset();
        m_record.types = &m_types;
        m_record.namedTypes = &m_types;
        m_record.namePattern = typed.isEmpty() ? nullptr : &typed;
        m_record.fragmentCollector = &m_collector;
        m_record.cancelFlag = &m_flags.cancel;
        m_record.anchor = m_services.centre().point;
        gfx::Point start = m_services.centre().point;
        os::OwnedPtr<PoiResultCursor> cursor = m_services.searchAlongRoute(m_record, start);
        // The search may move the start to where the route begins. The shared centre and the
        // model's reference point follow it, so that distances are measured from the same place.
        m_services.centre().point = start;
        m_model->setReferencePoint(start);
        m_model->setSource(std::move(cursor));
    } else if (Map* map = m_services.map()) {
        // A typed filter looks at the names in every language, none only at the map's.
        m_model->setMapLanguage(typed.isEmpty() ? mapLanguage() : uint16_t(0xFFFF));
        const gfx::Point centre = m_services.centre().point;
        // The same type set fills both type arguments, and an empty pattern is passed as null,
        // which means no name filter.
        MapQuery* query = map->query(0, true, centre.x, centre.y, m_types, m_types, typed.isEmpty() ? nullptr : &typed,
                                     &m_collector, &m_flags.cancel);
        m_model->setSource(PoiResultCursor::ofQuery(query));
    }
    RenderStatistics::nearestFirstTime.store(os::tickCount() - started);
    // Without a map no cursor was set, so that case also ends here with the empty text.
    if (m_model->itemCount() == 0) {
        m_model->setEmptyText(
            os::String::format(poiPageText(u"No items found: '%ls'").c_str(), typed.firstLetters()));
        m_model->setSource({});
    }
    for (const os::String& fragment : m_collector.fragments)
        m_panel->resultInfo().fragments.push_back(fragment);
    finishSearch();
}

// The searching flag is cleared first: the refresh and the repaint would otherwise still treat the
// page as busy.
void PoiResultsPage::finishSearch()
{
    m_flags.searching = 0;
    m_model->resetCache(0);
    m_panel->refresh();
    if (ui::Control* root = rootControl())
        root->layout();
    os::requestRedraw(false);
}

// The model gets the new pattern before the search is scheduled.
void PoiResultsPage::onPatternApplied()
{
    m_model->setPattern(m_panel->pattern());
    scheduleSearch();
}

void PoiResultsPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SearchResultsPage::onNotify(sender, notification);
    if (notification.code == ui::ListView::itemChosen && sender == m_panel->list()) {
        if (m_flags.searching)
            return;
        if (m_panel->isKeyboardPageShown())
            m_panel->showList(false);
        // accept replaces this value with the model's selected row once its own checks pass.
        m_chosen = static_cast<const ui::ValueNotification&>(notification).value;
        accept();
        return;
    }
    if (notification.code != ui::ControlNotification::clicked && notification.code != ui::ListView::itemChosen)
        return;
    if (sender && sender == m_backButton) {
        // The flag is set before closing, so that a map query still at work sees it at its next
        // poll and stops.
        m_flags.cancel.store(1);
        setDialogResult(0);
        close(0);
    } else if (sender && sender == m_resultButton && !m_flags.searching) {
        accept();
    }
}

// Does nothing while a search runs or a cancel is pending, or when the selected row is outside the
// list. The category enters the find history before the object is opened.
void PoiResultsPage::accept()
{
    if (m_flags.busy())
        return;
    const int32_t current = m_model->selectedIndex();
    if (current < 0 || current >= m_model->itemCount())
        return;
    m_chosen = current;
    addPoiRowToFindHistory(m_settings, m_row);
    showSelected();
    if (ui::Control* root = rootControl())
        root->layout();
    os::requestRedraw(false);
}

void PoiResultsPage::showSelected()
{
    FoundObject object;
    if (m_chosen < 0 || m_chosen >= m_model->itemCount() || !m_model->item(uint32_t(m_chosen), object))
        return;
    m_services.showResult(m_context, object, m_panel->pattern(), typeMatcher());
}

// Narrows the matcher to the smallest form that fits: a category with one type gives a single
// matcher, one with three types a matcher of the whole set. Row 0 and an empty set give none.
os::OwnedPtr<PoiTypeMatcher> PoiResultsPage::typeMatcher() const
{
    if (m_row == 0 || !m_types.hasAny(0))
        return {};
    uint16_t type = 0;
    if (m_types.count(0) == 1 && m_types.firstType(0, type))
        return PoiTypeMatcher::single(type);
    return PoiTypeMatcher::ofSet(m_types);
}

uint16_t PoiResultsPage::mapLanguage() const { return uint16_t(m_settings.MapLanguage.get()); }

void showPoiCategories(const screens::PageContext& context, PoiSearchServices& services, const os::String& title,
                       bool alongRoute)
{
    PoiCategoryPage page(context, services, title, alongRoute);
    context.modal.runModal(page);
}

// The centre, the services and the route choice carry over from the category page, which must stay
// alive until the modal run returns.
void showPoiResults(const screens::PageContext& context, PoiCategoryPage& page, int32_t catalogueRow)
{
    PoiResultsPage results(context, page.services(), catalogueRow, isPoiTypeRow(catalogueRow), page.alongRoute());
    context.modal.runModal(results);
}

}  // namespace search
