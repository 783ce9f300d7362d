#pragma once

#include "screens/PageContext.h"
#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "skin/images/ImageKey.h"
#include "os/core/Vector.h"
#include "services/clients/PropertiesInfoRequest.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/richtext/RichTextDocument.h"
#include "ui/screen/Dialog.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace ui {
class Button;
class ImageButtonBase;
class Label;
class ScrollView;
}

namespace richtext {
class RichTextView;
}

namespace places {

class ObjectPageMarkers;

// The properties page of a found place: it steps through the places around it (arrows,
// swipes, the dots below) and turns the place on screen into the route's start, a via
// point, its finish or the target of "Go!" through the map screen's marked point. Result
// words: 0 back, 1 "Map" (every window down to the map closes), 2 a route command was
// carried out and the map is in front. With online information on, the point objects
// among the shown places are asked about in one request; each one's answer shows at the
// end of its body.
class ObjectPropertiesPage : public ui::Dialog, public clients::PoiInfoReceiver {
public:
    static constexpr uint32_t maxShown = 10;
    // The map screen's commands on its marked point.
    static constexpr int32_t setStartCommand = 15;
    static constexpr int32_t routeThroughCommand = 16;
    static constexpr int32_t setFinishCommand = 17;
    static constexpr int32_t goCommand = 18;
    static constexpr int32_t unwindToMap = -2;

    // The places are not owned and must hold at least one place.
    ObjectPropertiesPage(const screens::PageContext& page, const std::vector<PlaceRecord>& places,
                         const gfx::Point& referencePoint, uint32_t initialIndex);
    ~ObjectPropertiesPage() override;

    // Window and Screen.
    void layout(int32_t width, int32_t height) override;
    bool onSwipeBegin(int32_t x, int32_t y) override;
    void onSwipeEnd(int32_t direction, int32_t dx) override;
    bool onCommand(uint16_t command) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    void showObject(uint32_t index, bool relayout);
    void nextObject();
    void previousObject();
    // Rebuilds the body for the current place: its title and the route buttons.
    void buildContent(bool relayout);
    void addRouteButtons(ui::Control* column);
    void arrangeRouteButtons();

    // State, for the caller and tests.
    const std::vector<uint32_t>& shown() const { return m_shown; }
    int32_t current() const { return m_current; }
    // The index in the caller's list of the place on screen.
    uint32_t currentPlaceIndex() const;
    const PlaceRecord& currentPlace() const;
    ObjectPageMarkers* markers() const { return m_markers; }
    ui::ScrollView* contentView() const { return m_view; }
    ui::ImageButtonBase* previousButton() const { return m_previous; }
    ui::ImageButtonBase* nextButton() const { return m_next; }
    ui::Button* goButton() const { return m_go; }
    ui::Button* startButton() const { return m_start; }
    ui::Button* viaButton() const { return m_via; }
    ui::Button* finishButton() const { return m_finish; }
    ui::Control* routeButtonBox() const { return m_routeBox; }
    // The online information of the place on screen: null when it was not asked about.
    richtext::RichTextView* onlineView() const { return m_onlineView; }
    // Positions in shown() of the places asked about, in request order.
    const std::vector<uint32_t>& requestedPositions() const { return m_requested; }
    bool onlineLoaded() const { return m_onlineLoaded; }

    // The first opening asks whether online information may be used (once, whatever the
    // answer).
    void askAboutOnlineInfo();
    // The point objects among the shown places (no waypoints, no kind 5).
    std::vector<clients::PoiInfoItem> collectInfoItems();
    void showOnlineInfo();
    // Application thread, once, when the request has ended.
    void onInfoReceived(clients::PropertiesInfoRequest& request) override;
    // The line buttons of the current place; null when its lines offer none.
    ui::Button* phoneButton() const { return m_phone; }
    ui::Button* webButton() const { return m_web; }
    ui::Button* copyButton() const { return m_copy; }
    // The picture beside the title; null when the place shows none.
    ui::Control* headerPicture() const { return m_picture; }
    // The button that puts the place into a talk; null when no talk can be sent.
    ui::Button* messageButton() const { return m_message; }
    // The distance shown under the address; empty when no address is shown.
    const os::String& distanceText() const { return m_distanceText; }
    // The texts of the information lines, as shown (phone block, contact block, coordinates).
    const std::vector<os::String>& infoTexts() const { return m_infoTexts; }

    // Calls the place's phone number; with several, the one the user picks.
    void callPhone();
    // Opens the place's web address when it is one the browser may have.
    void openWeb();
    // Puts the place's coordinates on the clipboard in the configured format.
    void copyCoordinates();
    // Puts the place's title (a waypoint's name and description) and point into the draft
    // of the talk the user picks, asks the application to open that talk and unwinds to the
    // map; nothing happens without a choice.
    void sendToTalk();

    // Whether the route buttons stand in one row (else two by two).
    bool routeButtonsInOneRow() const { return m_oneRow; }

protected:
    // The number to call among several: its index, or -1 when the user picks none.
    virtual int32_t choosePhoneNumber(const std::vector<os::String>& choices);

private:
    void selectObjects(uint32_t initialIndex);
    void runRouteCommand(ui::Button* button);
    void addHeader(ui::Control* column, const os::String& title);
    void addInfoLines(ui::Control* column, const std::function<void(const os::String&, uint32_t)>& addText);
    int32_t commandOf(const ui::Button* button) const;

    void startOnlineRequest(const std::vector<clients::PoiInfoItem>& items);
    void addOnlineView(ui::Control* column);

    screens::PageContext m_page;
    const std::vector<PlaceRecord>& m_places;
    std::vector<uint32_t> m_shown;
    int32_t m_current = -1;
    gfx::Point m_reference;
    ui::ScrollView* m_view = nullptr;
    ui::ImageButtonBase* m_previous = nullptr;
    ui::ImageButtonBase* m_next = nullptr;
    ObjectPageMarkers* m_markers = nullptr;
    ui::LayoutPanel* m_routeBox = nullptr;
    ui::Button* m_go = nullptr;
    ui::Button* m_start = nullptr;
    ui::Button* m_via = nullptr;
    ui::Button* m_finish = nullptr;
    richtext::RichTextView* m_onlineView = nullptr;
    std::vector<os::String> m_onlineAnswers;
    // The parsed answers by request order; a deque, so the view's document stays put while
    // it grows.
    std::deque<richtext::RichTextDocument> m_onlineDocuments;
    std::vector<uint32_t> m_requested;
    bool m_onlineLoaded = false;
    // Not owned: message 34 deletes it; the page lets go of it when it closes first.
    clients::PropertiesInfoRequest* m_request = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_oneRow = true;
    ui::Button* m_phone = nullptr;
    ui::Button* m_web = nullptr;
    ui::Button* m_copy = nullptr;
    ui::Button* m_message = nullptr;
    // The header's picture, null when the place has none, and the key a symbol picture is
    // drawn from.
    ui::Control* m_picture = nullptr;
    ImageKey m_pictureKey;
    os::String m_distanceText;
    std::vector<os::String> m_infoTexts;
};

// Shows the places on the properties page, opened on the initial index (place 0 when that
// index cannot be shown). Without GPS the route's start first becomes the main map's
// centre (not explicitly). shownIndex, when given, receives the index of the place on
// screen when the page closed. Answers the page's result word; 0 without a page for an
// empty list.
int32_t showObjectProperties(const screens::PageContext& page, const std::vector<PlaceRecord>& places,
                             const gfx::Point& referencePoint, uint32_t initialIndex, uint32_t* shownIndex);

}  // namespace places
