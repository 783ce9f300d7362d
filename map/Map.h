#pragma once

#include <cstdint>

// An open map file or atlas. Formats derive from it.
class Map {
public:
    static constexpr uint16_t ownLanguage = 0xFFFF;

    virtual ~Map() = default;
    // The language of object names from now on (ownLanguage: the map's default).
    virtual void setLanguage(uint16_t language) { m_language = language; }
    uint16_t language() const { return m_language; }

private:
    uint16_t m_language = ownLanguage;
};

// The open map set; null while no maps are open. The application owns it.
extern Map* currentMap;
