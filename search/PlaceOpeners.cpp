#include "search/PlaceOpeners.h"

#include "map/FoundObject.h"
#include "map/LocalizedText.h"
#include "map/PlaceRecord.h"
#include "render/view/ScaleLadder.h"

PlacePageHook::~PlacePageHook() = default;

namespace {

constexpr uint32_t noObject = 0xFFFFFFFF;
constexpr uint32_t pointPlaceKind = 4;

class NoPlacePages final : public PlacePageHook {
public:
    bool lookUpPlaceAddress(PlaceRecord&, uint32_t, uint16_t, const os::String&) override { return false; }
    void showPlacePage(const gfx::Point&, uint16_t, PlaceRecord&, uint32_t, uint32_t) override {}
};

// Returns a reference to the single stored pointer, so the setter and the getter share it. It is
// not owned: an installed hook must stay alive until it is replaced.
PlacePageHook*& installedPlacePageHook()
{
    static PlacePageHook* hook = nullptr;
    return hook;
}

}  // namespace

PlacePageHook& placePageHook()
{
    static NoPlacePages fallback;
    PlacePageHook* hook = installedPlacePageHook();
    return hook ? *hook : fallback;
}

// Null brings back the fallback that shows nothing.
void setPlacePageHook(PlacePageHook* hook)
{
    installedPlacePageHook() = hook;
}

uint32_t addressLevelOfKind(uint32_t resultKind)
{
    switch (resultKind) {
    case 4: return 4;
    case 6: return 1;
    case 7: return 2;
    case 8: return 3;
    case 9: return 5;
    default: return 0;
    }
}

uint32_t objectKindOfResultKind(uint32_t resultKind)
{
    switch (resultKind) {
    case 2: return 1;
    case 3:
    case 7: return 2;
    default: return 0;
    }
}

// Takes the output of objectKindOfResultKind, not a result kind: result kind 7 gives object kind 2
// and so place kind 3.
uint32_t placeKindOfObjectKind(uint32_t objectKind)
{
    switch (objectKind) {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case 3: return 3;
    default: return 0;
    }
}

void openPlacePage(PlacePageHook& hook, PlaceRecord& record, uint16_t level, uint32_t a, uint32_t b)
{
    hook.showPlacePage(record.position, level, record, a, b);
}

// The record's kind and object kind are derived separately from the result kind; 2, for instance,
// gives address level 0 but object kind 1.
void showResultPlace(PlacePageHook& hook, const os::String& name, const os::String& secondText,
                     const gfx::Point& position, uint16_t level, uint32_t resultKind, uint16_t type,
                     const LocalizedText* names, uint32_t a, uint32_t b)
{
    PlaceRecord record;
    record.kind = addressLevelOfKind(resultKind);
    record.objectKind = objectKindOfResultKind(resultKind);
    record.position = position;
    record.typeCode = type;
    record.name = name;
    record.objectId = noObject;
    record.creatorRecord = nullptr;
    if (names && !names->isEmpty())
        record.names = os::RefPtr<PlaceNames>(new PlaceNames(*names));
    // The second text is used only when the hook finds no address. The record must be filled
    // before this call, as the hook receives it to work on.
    if (!hook.lookUpPlaceAddress(record, placeKindOfObjectKind(record.objectKind), type, name))
        record.text = secondText;
    openPlacePage(hook, record, level, a, b);
}

// A bare point has no type, object id or name, so those fields take their empty markers and the
// page opens without a place level.
void showPointPlace(PlacePageHook& hook, const gfx::Point& point, const void* pointRecord)
{
    PlaceRecord record;
    record.kind = pointPlaceKind;
    record.objectKind = objectKindOfResultKind(0);
    record.position = point;
    record.typeCode = 0xFFFF;
    record.objectId = noObject;
    record.creatorRecord = pointRecord;
    openPlacePage(hook, record, noPlaceLevel, 0, 0);
}

void showFoundObjectPlace(PlacePageHook& hook, const FoundObject& object, const os::String* addressLines,
                          uint32_t lineCount, uint32_t a, uint32_t b)
{
    PlaceRecord record;
    record.fromFoundObject(object, 0, 0, false, false);
    record.setAddressLines(addressLines, lineCount);
    // The level is derived from the object's own scale here, whereas showFoundObjectAtLevel takes
    // it from the caller.
    const int32_t level = scaleLevelForScale(object.levelShift);
    openPlacePage(hook, record, uint16_t(level), a, b);
}

void showFoundObjectAtLevel(PlacePageHook& hook, const FoundObject& object, uint16_t level, uint32_t mode)
{
    PlaceRecord record;
    // Mode 1 changes two arguments together, 3 with true; any other mode gives 2 with false.
    record.fromFoundObject(object, mode == 1 ? 3 : 2, 0, mode == 1, false);
    openPlacePage(hook, record, level, 0, 0);
}
