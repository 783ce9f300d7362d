#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <vector>

class MapObjectRef;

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
