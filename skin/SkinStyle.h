#pragma once

#include "os/core/String.h"

#include <cstdint>

class SkinPackage;

// The map and screen style read from the skin's style text. One style is current at a
// time; it is shared by reference count.
class SkinStyle {
public:
    // Reads the style text of the current variant from the package and makes it current;
    // false (the current style kept) when the package has none or it is not usable.
    static bool load(const SkinPackage& package);
    // The current style, or null.
    static SkinStyle* current();
    // Drops one reference of the current style and clears the current pointer.
    static void releaseCurrent();
    // The variant the next load reads: true day, false night.
    static void setVariant(bool day);
    // 1 for day, 0 for night.
    static uint8_t currentVariant();

    void addReference() { ++m_references; }
    void release();
    const os::String& text() const { return m_text; }

private:
    explicit SkinStyle(const os::String& text);
    ~SkinStyle() = default;

    uint32_t m_references = 1;
    os::String m_text;
};
