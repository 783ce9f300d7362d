#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// The types that the Map interface passes to and from its callers. Most belong to the
// subsystems that build them and are only named here; the few that Map's default bodies
// construct have their least form here.

class AddressItem;
class AddressLevelTable;
class CharPattern;
class FoundObject;
class IndexEntryList;
class IndexNameCollector;
class LabelContext;
class LocatedElements;
class LocatedPoint;
class MapObjectRef;
class MapQuery;
class MapPainterView;
class NameMatcher;
class NameSearchContext;
class NearestObjectCursor;
class ObjectHitList;
class ObjectTypeSet;
class OnlineDataLayer;
class OnlineDataStore;
class Progress;
class QueryCollector;
class QueryRecord;
class RoadCandidateList;
struct RoadElement;
class RoadElementVisitor;
class RoadExtraReader;
class RoadMatch;
class RouteNodeFilter;
class RouteSearchNode;
class SearchResultList;
class TrafficOptions;
struct LabelResult;
struct RoadLink;
struct RoadNodeHeader;
struct RoadTransition;

// The route objects maps make and read back are legs of the route interface.
namespace route {
class RouteLeg;
class RouteSearch;
struct RoadPosition;
struct SettledCosts;
}
namespace os {
class Progress;
}
using RouteObject = route::RouteLeg;

// A text in one language, as the map descriptions list them.
struct LanguageText {
    uint16_t language = 0;
    os::String text;
};
template <>
struct os::IsRelocatable<LanguageText> : std::true_type {};
using LanguageTextList = os::Vector<LanguageText>;

// One map product of a map (map/MapProduct.h).
struct MapProduct;

// The outline polygons and background polygons the maps hand out, one point buffer each.
using PointBuffer = os::Vector<gfx::Point>;
class PointBufferList : public os::Vector<PointBuffer> {};

class MapPainter;
struct CoverageRaster;

// A cursor over search-index entries (the shared form of every map kind's index cursor).
class IndexCursor {
public:
    virtual ~IndexCursor();
    virtual bool descend() = 0;
    virtual bool ascend() = 0;
    virtual bool next() = 0;
    virtual MapQuery* createQuery() = 0;
    virtual gfx::Rect cellRect() const = 0;
    virtual bool first() = 0;
    virtual void reset() = 0;
    virtual bool seek(const uint32_t* path, uint32_t depth) = 0;
    // Whether the cursor stands on an entry.
    virtual bool hasCurrent() const = 0;
};

// The cursor of a map that has no index: it never has an entry.
class EmptyIndexCursor : public IndexCursor {
public:
    bool descend() override { return false; }
    bool ascend() override { return false; }
    bool next() override { return false; }
    MapQuery* createQuery() override { return nullptr; }
    gfx::Rect cellRect() const override { return {}; }
    bool first() override { return false; }
    void reset() override {}
    bool seek(const uint32_t*, uint32_t) override { return false; }
    bool hasCurrent() const override { return false; }
};

// Orders two names for sorting search results.
class NameComparator {
public:
    virtual ~NameComparator();
    // Negative, 0 or positive.
    virtual int compare(const os::String& a, const os::String& b) const;
    // The shared comparator of plain code-unit order.
    static const NameComparator& plain();
};

// What a search reports besides its results: the next characters the keypad may offer,
// the characters seen in matching names, the matched words and a text.
struct SearchResultInfo {
    os::Vector<char16_t> nextCharacters;
    os::Vector<char16_t> seenCharacters;
    os::Vector<os::String> fragments;
    os::String text;

    // Sorts the character lists and the words, drops duplicates and joins the words, blank
    // separated, into the text.
    void normalise();
};

// An iterator over search results; the caller deletes it. An iterator that hands out no
// address items (a list of map objects) answers null to both.
class SearchResultIterator {
public:
    virtual ~SearchResultIterator();
    // The current result; null at the end.
    virtual AddressItem* current() = 0;
    // Moves on and answers the new current result; null when exhausted.
    virtual AddressItem* next() = 0;
};

// Holds one reference to a route search and releases it when destroyed; empty when there
// is no search.
class RefHandle {
public:
    RefHandle() = default;
    // Takes a reference to the search.
    explicit RefHandle(route::RouteSearch* search);
    RefHandle(const RefHandle& other);
    RefHandle(RefHandle&& other) noexcept;
    RefHandle& operator=(RefHandle other) noexcept;
    ~RefHandle();

    bool empty() const { return m_search == nullptr; }
    route::RouteSearch* get() const { return m_search; }
    route::RouteSearch* operator->() const { return m_search; }

private:
    route::RouteSearch* m_search = nullptr;
};

class Map;

// What MapInfoSource::fillInfo fills, group by group (see the mask values).
struct MapInfoRecord {
    enum Mask : uint32_t {
        maskDate = 1,
        maskStamp = 2,
        maskRoutable = 4,
        maskShortTables = 8,
        maskRect = 16,
        maskScale = 32,
        maskLocation = 64,
    };
    os::String path;
    uint32_t offset = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint32_t dataStamp = 0;
    uint8_t routable = 0;
    uint8_t filled = 0;
    uint8_t shortTableList = 0;
    gfx::Rect rect;
    uint16_t scaleLimit = 0;
    uint16_t mapNumber = 0;
};

// Tells what a map is and how far a point lies from it, when maps are chosen.
class MapInfoSource {
public:
    virtual ~MapInfoSource();
    // Kind 0 fills the groups of the mask and answers true; other kinds false.
    virtual bool fillInfo(uint32_t kind, MapInfoRecord& record, uint32_t mask) = 0;
    // Kind 0: metres from the point to the map's rectangle when not above the limit; else -1.
    virtual float distanceTo(uint32_t kind, const gfx::Point& point, float limit) = 0;
};
