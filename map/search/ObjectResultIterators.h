#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <vector>

class FoundObject;
class MapObjectRef;
namespace os {
class String;
}

// An iterator over map object results, the references the object searches hand out. The
// references belong to MapObjectRefPool; each iterator holds a user of the pool while it
// lives, so they stay valid.
class ObjectResultIterator {
public:
    ObjectResultIterator();
    ObjectResultIterator(const ObjectResultIterator&) = delete;
    ObjectResultIterator& operator=(const ObjectResultIterator&) = delete;
    virtual ~ObjectResultIterator();
    // The current result; null at the end.
    virtual MapObjectRef* current() = 0;
    // Moves on and answers the new current result; null when exhausted.
    virtual MapObjectRef* next() = 0;
};

// References appended by a search. With sorting, the first read orders them once by name
// and then by distance from the reference point, nearer first; without, they come out in
// append order. Appending rewinds the cursor.
class SortedObjectIterator : public ObjectResultIterator {
public:
    SortedObjectIterator(bool sort, const gfx::Point& reference);
    // False when memory runs out.
    bool append(MapObjectRef* ref);
    MapObjectRef* current() override;
    MapObjectRef* next() override;

private:
    os::Vector<MapObjectRef*> m_refs;
    uint32_t m_cursor = 0;
    gfx::Point m_reference;
    bool m_sort;
};

// The sources' results one source after another; each source is deleted when exhausted.
class ObjectConcatIterator : public ObjectResultIterator {
public:
    ObjectConcatIterator() = default;
    // Takes the source; a null one is ignored.
    void add(ObjectResultIterator* source);
    MapObjectRef* current() override;
    MapObjectRef* next() override;
    uint32_t sourceCount() const { return static_cast<uint32_t>(m_sources.size()); }

private:
    std::vector<os::OwnedPtr<ObjectResultIterator>> m_sources;
    MapObjectRef* m_current = nullptr;
};

// Orders two sort texts of object results: negative, 0 or positive.
class ObjectTextComparator {
public:
    virtual ~ObjectTextComparator();
    virtual int compare(const os::String& a, const os::String& b) const = 0;
};

// The results of sources that are each in the order of the comparator over their sort
// texts (the street field of the description), merged into that order, with each object
// found twice handed out once: of equal sort texts the larger display scale (the level
// shift) wins; at equal scales, in nearDuplicates mode, two objects whose boxes lie under
// 200 m apart are one (both take the united box), and otherwise the one nearer to the
// reference point comes first; in the other mode the display names decide, equal ones
// being the same object. The comparator stays the caller's.
class ObjectMergeIterator : public ObjectResultIterator {
public:
    enum Mode : uint8_t { exactDuplicates = 0, nearDuplicates = 1 };
    static constexpr float sameObjectMetres = 200.0f;

    ObjectMergeIterator(const ObjectTextComparator& comparator, uint8_t mode, const gfx::Point& reference);
    // Takes the source; a null one is ignored.
    void add(ObjectResultIterator* source);
    MapObjectRef* current() override;
    MapObjectRef* next() override;
    uint32_t sourceCount() const { return static_cast<uint32_t>(m_sources.size()); }

    // The box of a description: from its minimum corner (firstPoint) to as far beyond its
    // centre (labelPoint) as the corner lies before it.
    static gfx::Rect objectBox(const FoundObject& info);
    // 0 for rectangles that share a point, else the metres between their nearest points.
    static float rectDistanceMetres(const gfx::Rect& a, const gfx::Rect& b);
    // The reference stands at the box's centre, and so does its description's centre, with
    // the minimum corner at the box's.
    static void setBox(MapObjectRef& ref, const gfx::Rect& box);

private:
    // Moves the source on; an exhausted one is marked for removal after the visit.
    void advance(size_t index);

    const ObjectTextComparator& m_comparator;
    uint8_t m_mode;
    gfx::Point m_reference;
    std::vector<os::OwnedPtr<ObjectResultIterator>> m_sources;
    std::vector<bool> m_exhausted;
    MapObjectRef* m_current = nullptr;
    bool m_started = false;
};
