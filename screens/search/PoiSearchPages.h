#pragma once

#include "map/FoundObject.h"
#include "map/MapTypes.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "os/core/OwnedPtr.h"
#include "screens/PageContext.h"
#include "screens/search/PoiCategories.h"
#include "screens/search/PoiResultsModel.h"
#include "screens/search/SearchResultsPage.h"
#include "search/PoiTypeMatcher.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

class HistoryItem;
class Map;
class PoiTypeCatalogue;
class Window;

namespace ui {
class Button;
class TreeListView;
}

namespace search {

class PoiGroupModel;

// What the point-of-interest pages need from the program besides their page context: the map
// and catalogue, the shared search centre, the search along the active route and opening a
// result. The application passes its own; tests record.
class PoiSearchServices {
public:
    virtual ~PoiSearchServices();
    virtual Map* map();
    virtual const PoiTypeCatalogue* catalogue() = 0;
    virtual PoiSearchCentre& centre() = 0;
    // The objects of the record along the route, nearest first along the way; start is set
    // to where the route begins (the current position when no start was set). None without
    // a route.
    virtual os::OwnedPtr<PoiResultCursor> searchAlongRoute(const QueryRecord& record, gfx::Point& start) = 0;
    // The area menu's questions. Each answers what the program knows now.
    virtual bool estimatePosition(gfx::Point& out) = 0;
    // The map cursor, else the point under the map view's centre.
    virtual gfx::Point cursorPoint() = 0;
    virtual bool hasActiveRoute() = 0;
    // The first route item ahead; false when the route or its iterators are gone.
    virtual bool routeAheadPoint(gfx::Point& out) = 0;
    // The last route point; false without route legs.
    virtual bool routeEndPoint(gfx::Point& out) = 0;
    // The address search in picking mode titled "Central point", run through the context;
    // false when left without one.
    virtual bool pickAddress(const screens::PageContext& context, FoundObject& out);
    // The history page in selection mode, run through the context; false when left without
    // a choice.
    virtual bool pickHistoryItem(const screens::PageContext& context, HistoryItem& out);
    // Opens the chosen object through the context and remembers it in the history.
    virtual void showResult(const screens::PageContext& context, const FoundObject& object, const CharPattern& pattern,
                            os::OwnedPtr<PoiTypeMatcher> matcher);

    // Whether the map has postal addresses; an index to search objects by type.
    bool hasPostalAddresses();
    bool hasPoiIndex();
};

// The categories of the search: the map's categories under "All types" and the History
// group of recent ones. A category opens its results; the History row folds.
class PoiCategoryPage : public ui::SoftKeyDialog {
public:
    // The results pages of the categories run through the context.
    PoiCategoryPage(const screens::PageContext& context, PoiSearchServices& services, const os::String& title,
                    bool alongRoute);
    ~PoiCategoryPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    bool alongRoute() const { return m_alongRoute; }
    const os::String& titleText() const { return m_title; }
    PoiGroupModel& model() const { return *m_model; }
    ui::TreeListView* list() const { return m_list; }
    PoiSearchServices& services() const { return m_services; }
    const screens::PageContext& context() const { return m_context; }

private:
    screens::PageContext m_context;
    PoiSearchServices& m_services;
    PoiGroupModel* m_model = nullptr;
    ui::TreeListView* m_list = nullptr;
    os::String m_title;
    bool m_alongRoute;
};

class PoiResultsPage;

// The keyboard and the result list of the results page. Applying the typed text hands it to
// the page, which searches again from a timer; the keys stay open while a search has not
// told which letters continue a name.
class PoiSearchPanel : public ui::SearchPanel {
public:
    // A typed pattern keeps fewer positions than this.
    static constexpr uint32_t maximumPositions = 64;

    PoiSearchPanel(ui::Control* parent, ImageCache& cache, PoiResultsModel* model, PoiResultsPage& page);

    const SearchResultInfo* computeResults() override;
    void showKeyboard(bool automatic) override;
    // Replaces the typed text, as typing it would, and applies it.
    void setTypedText(const os::String& text);
    // Shows what the last search found without searching again.
    void refresh();
    bool hintsOpen() const;
    SearchResultInfo& resultInfo() { return m_info; }
    void setIncomplete(bool incomplete) { m_incomplete = incomplete; }
    PoiResultsModel& results() const { return *m_results; }

private:
    PoiResultsPage& m_page;
    PoiResultsModel* m_results;
    SearchResultInfo m_info;
    bool m_incomplete = true;
};

// The nearest objects of one category, searched at once and again for every typed name
// filter. The search runs from a timer after the emptied list has been drawn; Back while it
// runs cancels it.
class PoiResultsPage : public SearchResultsPage {
public:
    static constexpr uint8_t pageId = 1;

    // The names are shown in the map language of the context's settings; a chosen category
    // enters their find history.
    PoiResultsPage(const screens::PageContext& context, PoiSearchServices& services, int32_t catalogueRow, bool typeRow,
                   bool alongRoute);
    ~PoiResultsPage() override;

    ui::ListView* activeList() override;
    void showSelected() override;
    void onItemChosen() override {}
    void onBack() override;
    bool hasResult() override { return true; }
    void accept() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void onTimer(int32_t timerId) override;
    void onClose() override;

    // The panel applied its typed text.
    void onPatternApplied();
    void scheduleSearch();
    void runSearch();
    // The matcher handed over with a result: none for "All types" or without point types.
    os::OwnedPtr<PoiTypeMatcher> typeMatcher() const;

    int32_t searchTimer() const { return m_timer; }
    const PoiSearchFlags& flags() const { return m_flags; }
    PoiSearchFlags& flags() { return m_flags; }
    const ObjectTypeSet& types() const { return m_types; }
    PoiSearchPanel& panel() const { return *m_panel; }
    PoiResultsModel& model() const { return *m_model; }
    ui::Button* resultButton() const { return m_resultButton; }
    ui::Button* backButton() const { return m_backButton; }
    int32_t chosenRow() const { return m_chosen; }

private:
    void finishSearch();
    uint16_t mapLanguage() const;

    screens::PageContext m_context;
    Settings& m_settings;
    PoiSearchServices& m_services;
    int32_t m_chosen = -1;
    int32_t m_timer = -1;
    PoiSearchPanel* m_panel = nullptr;
    PoiResultsModel* m_model = nullptr;
    int32_t m_row;
    ui::Button* m_resultButton = nullptr;
    ui::Button* m_backButton = nullptr;
    ObjectTypeSet m_types;
    PoiSearchFlags m_flags;
    bool m_alongRoute;
    QueryRecord m_record;
    QueryCollector m_collector;
};

// Runs the categories modally; the centre must have been set by the caller.
void showPoiCategories(const screens::PageContext& context, PoiSearchServices& services, const os::String& title,
                       bool alongRoute);
// Runs the results of a category chosen on the page.
void showPoiResults(const screens::PageContext& context, PoiCategoryPage& page, int32_t catalogueRow);

}  // namespace search
