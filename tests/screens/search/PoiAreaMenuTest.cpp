// The search area menu: which centre and title each area gives the category page, the
// fall-back to the cursor when the route has gone, and the place texts of picked places.

#include "map/FoundObject.h"
#include "screens/search/PoiAreaMenu.h"
#include "screens/search/PoiSearchPages.h"
#include "search/HistoryItem.h"
#include "search/PoiTypeCatalogue.h"
#include "support/NullPoiSearchServices.h"
#include "support/PageContextFixture.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace poiareamenutest {

using search::PoiAreaMenu;

// Address parts are joined by a comma without a space, and an empty part leaves no stray comma:
// "", "" and "7" give "7", and three empty parts give an empty text.
TEST(PoiAreaPlaceTextTest, AddressAndHistoryPlacesReadAsTheTitleNamesThem)
{
    struct AddressCase {
        const char* a;
        const char* b;
        const char* house;
        const char* expected;
    };
    const AddressCase addresses[] = {
        {"Berlin", "", "Hauptstrasse 5", "Berlin,Hauptstrasse 5"},
        {"Berlin", "Mitte", "", "Berlin,Mitte"},
        {"", "", "7", "7"},
        {"", "", "", ""},
    };
    for (const AddressCase& c : addresses) {
        FoundObject object;
        object.details[0] = wide(c.a);
        object.details[1] = wide(c.b);
        object.house = wide(c.house);
        EXPECT_EQ(utf8(search::poiAddressPlaceText(object)), c.expected);
    }
    struct HistoryCase {
        uint32_t kind;
        const char* name;
        const char* description;
        const char* expected;
    };
    // For a building the name is the house number, and the street is the description up to the
    // comma, so "Hauptstrasse, Berlin" with "5" reads "Hauptstrasse, 5". A description without a
    // comma is taken whole. The kind 1 item shows its name alone and drops the description.
    const HistoryCase history[] = {
        {HistoryItem::buildingKind, "5", "Hauptstrasse, Berlin", "Hauptstrasse, 5"},
        {HistoryItem::buildingKind, "5", "Hauptstrasse", "Hauptstrasse, 5"},
        {1, "Lake", "Hauptstrasse, Berlin", "Lake"},
    };
    for (const HistoryCase& c : history) {
        HistoryItem item(wide(c.name), wide(c.description), gfx::Point{1, 2}, 0, c.kind, 0);
        EXPECT_EQ(utf8(search::poiHistoryPlaceText(item)), c.expected);
    }
}

// Records the category pages the menu opens; position, route and pickers as set.
class AreaServices : public test_support::NullPoiSearchServices {
public:
    const PoiTypeCatalogue* catalogue() override { return theCatalogue; }
    search::PoiSearchCentre& centre() override { return searchCentre; }
    Map* map() override { return nullptr; }
    // Without a position out keeps the caller's value, and the false result tells the menu that
    // there is no fix.
    bool estimatePosition(gfx::Point& out) override
    {
        if (position)
            out = *position;
        return position.has_value();
    }
    gfx::Point cursorPoint() override { return cursor; }
    bool hasActiveRoute() override { return route; }
    // Success needs both the route flag and a point ahead. This lets a case have an active route
    // that still yields no point, as "route without items" does.
    bool routeAheadPoint(gfx::Point& out) override
    {
        if (ahead)
            out = *ahead;
        return route && ahead.has_value();
    }
    // Does not look at the route flag, so the "route end" case sets only the end point.
    bool routeEndPoint(gfx::Point& out) override
    {
        if (end)
            out = *end;
        return end.has_value();
    }
    // An empty optional plays the user who leaves the page without choosing.
    bool pickAddress(const screens::PageContext&, FoundObject& out) override
    {
        if (!address)
            return false;
        out = *address;
        return true;
    }
    bool pickHistoryItem(const screens::PageContext&, HistoryItem& out) override
    {
        if (!historyItem)
            return false;
        // Only these four fields are copied; anything else in out stays as the caller had it.
        out.name = historyItem->name;
        out.description = historyItem->description;
        out.kind = historyItem->kind;
        out.position = historyItem->position;
        return true;
    }
    // What the page context's modal run was given.
    void record(Window& window)
    {
        // A window of another type fails the test here. ASSERT_TRUE leaves the function before
        // anything is recorded, so the list of opened pages is then short as well.
        auto* page = dynamic_cast<search::PoiCategoryPage*>(&window);
        ASSERT_TRUE(page);
        // The centre is read at the moment the page is shown, so the menu must have set it before
        // it starts the modal run.
        opened.push_back({utf8(page->titleText()), page->alongRoute(), searchCentre.point});
    }

    struct Opened {
        std::string title;
        bool alongRoute;
        gfx::Point centre;
        // EXPECT_EQ on whole vectors of Opened needs this equality.
        bool operator==(const Opened&) const = default;
    };
    const PoiTypeCatalogue* theCatalogue = nullptr;
    search::PoiSearchCentre searchCentre;
    std::optional<gfx::Point> position, ahead, end;
    gfx::Point cursor{70, 80};
    bool route = false;
    std::optional<FoundObject> address;
    std::optional<HistoryItem> historyItem;
    std::vector<Opened> opened;
};

class PoiAreaMenuTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        catalogue = std::make_unique<PoiTypeCatalogue>(Settings::instance(), 28);
        catalogue->build();
        services.theCatalogue = catalogue.get();
        // Windows go to record() instead of running, so a command returns at once. The lambda
        // reaches services through this; a test may assign a new value to services without
        // renewing the hook.
        pageContext.modal.shows = [this](Window& window) { services.record(window); };
    }
    void TearDown() override
    {
        // The catalogue was constructed on Settings::instance(), so it goes before
        // Settings::destroy().
        catalogue.reset();
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // The command's close flag, starting from a set one.
    uint8_t choose(uint16_t command)
    {
        PoiAreaMenu menu(pageContext.context(), services);
        // Starting from 1 makes a result of 0 proof that the command cleared the flag.
        uint8_t close = 1;
        menu.onMenuCommand(command, close);
        return close;
    }
    std::unique_ptr<PoiTypeCatalogue> catalogue;
    AreaServices services;
    test_support::PageContextFixture pageContext {cache};
};

// Each case prepares the services, runs one command on a new menu and compares the pages opened
// with their title, route flag and centre.
TEST_F(PoiAreaMenuTest, EachAreaSetsTheCentreAndTitleAndAVanishedRouteFallsBackToTheCursor)
{
    using Opened = AreaServices::Opened;
    // Shared by the cursor command itself and by the three route commands that find no point. The
    // point equals the default cursor of AreaServices.
    const Opened nearCursor{"Near cursor", false, {70, 80}};
    struct Case {
        const char* what;
        std::function<void(AreaServices&)> prepare;
        uint16_t command;
        std::vector<Opened> expected;
    };
    // The address case captures this object by reference, so it must outlive the loop. Its two
    // texts form the title and firstPoint becomes the centre.
    FoundObject berlin;
    berlin.details[0] = wide("Berlin");
    berlin.house = wide("Hauptstrasse 5");
    berlin.firstPoint = {300, 400};
    // Only the route commands fall back to the cursor. A missing fix, a picker that was left and
    // an unknown command expect an empty list, meaning that no page opens.
    const Case cases[] = {
        {"no fix: nothing", [](AreaServices&) {}, PoiAreaMenu::nearPositionCommand, {}},
        {"a fix", [](AreaServices& s) { s.position = gfx::Point{5, 6}; }, PoiAreaMenu::nearPositionCommand,
         {{"Near current position", false, {5, 6}}}},
        {"cursor", [](AreaServices&) {}, PoiAreaMenu::nearCursorCommand, {nearCursor}},
        {"by route", [](AreaServices& s) { s.route = true, s.ahead = gfx::Point{9, 9}; },
         PoiAreaMenu::alongRouteCommand, {{"Find by route", true, {9, 9}}}},
        {"route gone", [](AreaServices&) {}, PoiAreaMenu::alongRouteCommand, {nearCursor}},
        {"route without items", [](AreaServices& s) { s.route = true; }, PoiAreaMenu::alongRouteCommand,
         {nearCursor}},
        {"route end", [](AreaServices& s) { s.end = gfx::Point{-4, 8}; }, PoiAreaMenu::nearRouteEndCommand,
         {{"Near route end", false, {-4, 8}}}},
        {"no route end", [](AreaServices&) {}, PoiAreaMenu::nearRouteEndCommand, {nearCursor}},
        {"address", [&](AreaServices& s) { s.address = berlin; }, PoiAreaMenu::nearAddressCommand,
         {{"Near to Berlin,Hauptstrasse 5", false, {300, 400}}}},
        {"address page left", [](AreaServices&) {}, PoiAreaMenu::nearAddressCommand, {}},
        {"history building",
         [](AreaServices& s) {
             s.historyItem.emplace(wide("5"), wide("Hauptstrasse, Berlin"), gfx::Point{11, 12}, 0,
                                   HistoryItem::buildingKind, 0);
         },
         PoiAreaMenu::nearHistoryCommand, {{"Near to Hauptstrasse, 5", false, {11, 12}}}},
        {"history left", [](AreaServices&) {}, PoiAreaMenu::nearHistoryCommand, {}},
        {"unknown command", [](AreaServices&) {}, 0x1040, {}},
    };
    for (const Case& c : cases) {
        // A new value drops the pages, points and picks of the case before. It also clears the
        // catalogue pointer, which has to be set again before the command runs.
        services = AreaServices();
        services.theCatalogue = catalogue.get();
        c.prepare(services);
        // The flag is cleared even when the command opens nothing.
        EXPECT_EQ(choose(c.command), 0) << c.what;
        EXPECT_EQ(services.opened, c.expected) << c.what;
    }
    // The map command is the one tested here that ends with the flag still set.
    EXPECT_EQ(choose(PoiAreaMenu::mapCommand), 1);
}

// AreaServices returns a null map, and showPoiSearch then has to return without showing any
// window.
TEST_F(PoiAreaMenuTest, WithoutAMapTheSearchDoesNotOpen)
{
    search::showPoiSearch(pageContext.context(), services);
    EXPECT_TRUE(services.opened.empty());
}

}  // namespace poiareamenutest
