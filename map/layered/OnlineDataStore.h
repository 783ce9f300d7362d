#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Vector.h"

#include <cstdint>

// Receives the stored keys of an online data store.
class OnlineKeyVisitor {
public:
    virtual ~OnlineKeyVisitor();
    virtual void visitKey(uint32_t directedKey) = 0;
};

// A map's store of online data per directed element key (element x 2 + direction): a jam
// value (0 = no information) and a list of part numbers. The online services implement it.
class OnlineDataStore {
public:
    virtual ~OnlineDataStore();
    virtual bool setValue(uint32_t directedKey, uint32_t value) = 0;
    virtual void setParts(uint32_t directedKey, const os::Vector<uint16_t>& parts) = 0;
    virtual bool isEnabled() = 0;
    // Hands every stored key of the kinds in the mask inside the rectangle to the visitor.
    virtual void visitKeys(const gfx::Rect& rect, OnlineKeyVisitor& visitor, uint32_t kindMask) = 0;
};
