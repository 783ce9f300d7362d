#include "map/own/Qm2Map.h"

#include "map/LocalizedText.h"
#include "map/MapPainter.h"
#include "map/own/OwnMapMemoryHandler.h"
#include "os/core/MemoryManager.h"
#include "os/io/BitReader.h"
#include "os/io/DataReader.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <new>

uint32_t Qm2Map::s_routingOptimization = 0;

Qm2Map::Qm2Map(const MapLocation& location)
    : Map(location)
    , m_handler(new OwnMapMemoryHandler(&Qm2Map::releaseFromHandler, this))
    , m_nameCache(m_handler)
    , m_geometryCache(m_handler)
{
    os::MemoryManager::instance().addHandler(m_handler);
}

Qm2Map::~Qm2Map()
{
    // Removing waits for a release running on another thread.
    os::MemoryManager::instance().removeHandler(m_handler);
}

void Qm2Map::releaseFromHandler(void* self)
{
    static_cast<Qm2Map*>(self)->releaseCaches();
}

void Qm2Map::releaseCaches()
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    m_geometryCache.release();
    m_nameCache.clearIfUsed();
    m_clipBuffer.freeBuffer();
}

// Names.

bool Qm2Map::nameText(uint32_t nameId, os::String& out, uint16_t language)
{
    return nameTextIn(nameId, out, language, language);
}

bool Qm2Map::nameTextIn(uint32_t nameId, os::String& out, uint16_t language, uint16_t asked)
{
    out = os::String();
    if (nameId == 0xFFFFFFFF)
        return true;
    const NameLanguage* current = m_names.current();
    const bool oneLanguage = m_names.languageCount() == 1;
    if ((oneLanguage || (current && asked == current->language)) && m_nameCache.find(nameId, out))
        return true;
    if (!isTableLoaded(1) && !isTableLoaded(3))
        return false;
    if (language == ownLanguage)
        language = this->language();
    if (language == ownLanguage)
        language = m_header.defaultLanguage();
    NameTable::Location where;
    if (!m_names.lookup(int32_t(nameId), language, where))
        return false;
    os::String text;
    if (!m_names.readText(where, text, 524288))
        return false;
    if (text.isEmpty()) {
        if (language != m_header.defaultLanguage())
            return nameTextIn(nameId, out, m_header.defaultLanguage(), m_header.defaultLanguage());
        return true;
    }
    if (oneLanguage || (current && language == current->language))
        m_nameCache.insert(nameId, text);
    out = text;
    return true;
}

bool Qm2Map::nameChars(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language)
{
    if (!buffer || length == 0)
        return false;
    buffer[0] = 0;
    if (!isTableLoaded(1) && !isTableLoaded(3)) {
        length = 0;
        return false;
    }
    if (nameId == 0xFFFFFFFF) {
        length = 0;
        return true;
    }
    os::String text;
    const bool found = nameText(nameId, text, language);
    const uint32_t n = found ? std::min<uint32_t>(text.length(), length - 1) : 0;
    std::copy_n(text.c_str(), n, buffer);
    buffer[n] = 0;
    length = n;
    return found;
}

bool Qm2Map::nameCharsAt(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language)
{
    return nameChars(nameId, buffer, length, language);
}

bool Qm2Map::allNames(uint32_t nameId, LocalizedText& out)
{
    os::String text;
    const uint16_t fallback = m_header.defaultLanguage();
    if (!nameText(nameId, text, fallback))
        return false;
    if (!text.isEmpty())
        out.set(fallback, text);
    if (m_header.namesSize == 0)
        return true;
    os::Vector<uint16_t> listed;
    languages(listed);
    for (uint32_t i = 1; i < listed.size(); ++i) {
        if (nameText(nameId, text, listed[i]))
            out.set(listed[i], text);
    }
    return true;
}

// Metadata.

void Qm2Map::languages(os::Vector<uint16_t>& out)
{
    out.resize(0);
    out.push_back(m_header.defaultLanguage());
    if (m_header.namesSize == 0 || !extraStream(0))
        return;
    os::InputStream& stream = *extraStream(0);
    const uint64_t at = uint64_t(m_header.namesOffset) + m_header.namesSize;
    if (at + 6 > stream.size())
        return;
    os::BitReader reader(stream, uint32_t(at), 0);
    reader.skip(32);
    const uint32_t n = reader.read(16);
    // Ten bytes an entry; no more than the file holds.
    const uint64_t room = (stream.size() - at - 6) / 10;
    for (uint32_t i = 0; i < n && i < room; ++i) {
        if (i > 0)
            reader.skip(64);
        out.push_back(uint16_t(reader.read(16)));
    }
}

void Qm2Map::describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds)
{
    titles.resize(0);
    seconds.resize(0);
    thirds.resize(0);
    os::InputStream* stream = extraStream(1);
    if (!stream)
        return;
    auto readText = [&](uint32_t offset, uint32_t limit, LanguageTextList& list) {
        os::String text;
        if (offset != 0 && uint64_t(offset) < stream->size()) {
            os::DataReader reader(*stream, offset);
            reader.setEncoding(os::encodingUtf16);
            reader.readUtf16Chars(text, limit);
        }
        list.push_back(LanguageText{m_header.defaultLanguage(), text});
    };
    readText(m_header.titleOffset, 64, titles);
    readText(m_header.descriptionOffset, 256, seconds);
}

void Qm2Map::dataDate(uint16_t& year, uint8_t& month, uint8_t& day)
{
    year = m_header.year;
    month = m_header.month;
    day = m_header.day;
}

uint32_t Qm2Map::dataStamp() { return m_header.dataStamp; }
uint32_t Qm2Map::auxiliaryWord() { return m_header.auxiliaryWord; }
bool Qm2Map::drawsAsOnePass() { return m_header.hasFlag(OwnMapHeader::flagOnePass); }
bool Qm2Map::skipsSecondDrawing() { return m_header.hasFlag(OwnMapHeader::flagSkipsSecondDrawing); }

bool Qm2Map::isVisibleIn(MapPainter& painter, gfx::Point& centre, uint32_t& level)
{
    if (!painter.view())
        return Map::isVisibleIn(painter, centre, level);
    const MapPainterView& view = *painter.view();
    bool changed = false;
    const uint32_t limit = m_header.scaleLimit & 0xFF;
    if (view.scaleValue() > limit) {
        level = view.levelForScale(limit);
        changed = true;
    }
    const gfx::Rect visible = view.visibleMapRect(0);
    const gfx::Rect& mine = rect();
    if (!(visible.minX <= mine.maxX && mine.minX <= visible.maxX && visible.minY <= mine.maxY &&
            mine.minY <= visible.maxY)) {
        centre.x = int32_t((int64_t(mine.minX) + mine.maxX) / 2);
        centre.y = int32_t((int64_t(mine.minY) + mine.maxY) / 2);
        changed = true;
    }
    return changed;
}

// Operations whose bodies come with drawing, search and routing.

RouteObject* Qm2Map::readRoute(os::InputStream&) { return nullptr; }
uint32_t Qm2Map::calculateRoute(const RoutePointList&, const TrafficOptions&, Progress*, RouteOutputs&) { return 0; }
uint32_t Qm2Map::appendLayerValue(uint32_t) { return 0; }

bool Qm2Map::findNearestNamedRoad(uint32_t& height, const gfx::Point&, const MapView&, uint32_t, RoadMatch&,
    os::String*)
{
    height = 0;
    return false;
}


uint32_t* Qm2Map::topLevelCode(uint32_t& out, uint32_t)
{
    out = 0x44F;
    return &out;
}

void Qm2Map::setTopLevelCode(uint32_t, uint32_t) {}
void Qm2Map::reserved86() {}
void Qm2Map::reserved87() {}
void Qm2Map::versionHook(SearchResultList&, uint32_t) {}

