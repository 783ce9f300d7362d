#pragma once

#include <cstdint>

// The base of object references and map queries: one word that belongs to whoever created
// the object (the queries keep a distance in metres there, as a float).
class TaggedObject {
public:
    virtual ~TaggedObject();
    void setTag(uint32_t tag) { m_tag = tag; }
    uint32_t getTag() const { return m_tag; }

private:
    uint32_t m_tag = 0;
};
