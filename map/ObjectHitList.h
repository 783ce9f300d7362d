#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

class FoundObject;
class ObjectTextList;

// What Map::findObjectsNear answers for every map kind: the objects near a point, read one
// by one into found-object records. The caller deletes it.
class ObjectHitList {
public:
    virtual ~ObjectHitList();
    virtual uint32_t count() const = 0;
    // False when the index is out of range or the object cannot be read.
    virtual bool item(uint32_t index, FoundObject& out, uint32_t flags) = 0;
    // Items read afterwards measure against the point.
    virtual void setReferencePoint(const gfx::Point& point) = 0;
    // The object's detail texts; the caller deletes them.
    virtual ObjectTextList* itemTexts(const FoundObject& object) = 0;
    // Up to max of the object's points; answers how many were written.
    virtual uint32_t itemPoints(const FoundObject& object, gfx::Point* out, uint32_t max) = 0;
    // The characters that follow the name fragment in the hits' names, sorted, unique; null
    // when the list was not asked for a name fragment.
    virtual const os::Vector<char16_t>* nextCharacters() const = 0;
};

// The points attached to a resolved object, each optionally named.
class MapObjectPointList {
public:
    virtual ~MapObjectPointList();
    virtual uint32_t count() const { return 0; }
    // Copies up to max points; answers how many.
    virtual uint32_t copyPoints(gfx::Point* out, uint32_t max) const;
    // The point, (0, 0) outside the list.
    virtual gfx::Point point(uint32_t index) const;
    virtual os::String name(uint32_t index) const;
};

// A point list with or without names.
class StoredPointList : public MapObjectPointList {
public:
    uint32_t count() const override { return m_points.size(); }
    uint32_t copyPoints(gfx::Point* out, uint32_t max) const override;
    gfx::Point point(uint32_t index) const override;
    os::String name(uint32_t index) const override;

    bool add(const gfx::Point& point) { return m_points.push_back(point); }
    bool add(const gfx::Point& point, const os::String& name);

private:
    os::Vector<gfx::Point> m_points;
    os::Vector<os::String> m_names;
};
