#include "skin/SkinStyle.h"

#include "os/io/InputStream.h"
#include <cstring>
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "skin/SkinPackage.h"

namespace {

SkinStyle* g_current = nullptr;
uint8_t g_variant = 1;

// A style text beyond this is refused rather than read.
constexpr uint64_t largestStyleText = 4u << 20;

}

SkinStyle::SkinStyle(const os::String& text)
    : m_text(text)
{
}

void SkinStyle::release()
{
    if (--m_references == 0)
        delete this;
}

bool SkinStyle::load(const SkinPackage& package)
{
    os::OwnedPtr<os::InputStream> stream(package.openStyle(g_variant != 0));
    if (!stream)
        return false;
    uint64_t size = stream->size();
    if (size == 0 || size > largestStyleText)
        return false;
    os::Vector<uint8_t> bytes;
    if (!bytes.resize(uint32_t(size)) || stream->read(bytes.data(), uint32_t(size)) != size)
        return false;
    // A usable text begins with one of the known headers; the body's parser comes with
    // the map renderer.
    static const char header[] = "Kestrun Skin Version 1.";
    constexpr uint32_t headerLength = sizeof header - 1;
    if (size <= 24 || std::memcmp(bytes.data(), header, headerLength) != 0 || bytes[headerLength] < '4' ||
        bytes[headerLength] > '8')
        return false;
    os::String text;
    text.reserve(uint32_t(size));
    for (uint8_t byte : bytes)
        text.append(os::Char(byte));
    releaseCurrent();
    g_current = new SkinStyle(text);
    return true;
}

SkinStyle* SkinStyle::current()
{
    return g_current;
}

void SkinStyle::releaseCurrent()
{
    SkinStyle* style = g_current;
    g_current = nullptr;
    if (style)
        style->release();
}

void SkinStyle::setVariant(bool day)
{
    g_variant = day ? 1 : 0;
}

uint8_t SkinStyle::currentVariant()
{
    return g_variant;
}
