#pragma once

#include "os/core/String.h"
#include "screens/map/MapButtonHost.h"

// The map buttons' services with nothing behind them: not muted, no data layer, no update,
// no talk, friends off, no weather, no road-event report; the actions do nothing. Tests
// derive their services from it and answer only what they look at.
class NullMapButtonServices : public MapButtonServices {
public:
    bool isMuted() override { return false; }
    void toggleTrackRecording() override {}
    bool dataLayerStatus(uint32_t, int32_t&, int32_t&) override { return false; }
    bool dataLayerTexts(uint32_t, os::String&, os::String&) override { return false; }
    bool updateWaitingToInstall() override { return false; }
    bool currentUpdateTask(int32_t&, int32_t&) override { return false; }
    int64_t productsWithUpdates() override { return 0; }
    bool usesContentAtlas() override { return true; }
    int64_t unreadTalks() override { return 0; }
    void openTalkList() override {}
    int32_t friendsState() override { return 2; }
    int64_t pendingFriendNews() override { return 0; }
    bool currentWeatherIcon(os::String&) override { return false; }
    void openWeatherPage() override {}
    bool canReportRoadEvent() override { return false; }
    void openRoadEventAtReference() override {}
};
