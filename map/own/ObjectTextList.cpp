/*
 * Decodes the texts attached to a found map object into a list of five fixed slots. The reader
 * takes the block length, then follows name references through the map's name tables until the
 * bits or the slots run out, and hands the list to the caller, who then owns it.
 */
#include "map/own/ObjectTextList.h"

#include "map/FoundObject.h"
#include "map/own/NameTable.h"
#include "map/own/Qm2Map.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <memory>

namespace {

// The decoding table of text-block lengths.
constexpr uint32_t textLengthTable = 16;
// Texts are cut to this many UTF-16 units.
constexpr uint32_t maxTextLength = 32768;

// 64 bits wide, since a byte position of 0x20000000 or more times 8 passes 32 bits.
uint64_t bitPosition(const os::BitReader& reader)
{
    return uint64_t(reader.wordPosition()) * 8 + reader.bitIndex();
}

}

ObjectTextList::~ObjectTextList() = default;

bool ObjectTextList::text(int32_t index, os::String& out) const
{
    if (index < 0 || uint32_t(index) >= maxTexts || m_texts[index].isEmpty())
        return false;
    out = m_texts[index];
    return true;
}

void ObjectTextList::set(uint32_t index, const os::String& text)
{
    if (index < maxTexts)
        m_texts[index] = text;
}

ObjectTextList* readObjectTexts(Qm2Map& map, const FoundObject& object)
{
    if (object.textBytePosition == 0)
        return nullptr;
    os::InputStream* stream = map.stream();
    if (!stream || !map.header().hasFlag(OwnMapHeader::flagTextLengthTable) || !map.isTableLoaded(textLengthTable))
        return nullptr;
    if (object.textBytePosition >= stream->size())
        return nullptr;
    os::BitReader reader(*stream, object.textBytePosition, object.textBitOffset);
    // Taken before the length is decoded, so the length counts its own bits too: a length of 40
    // whose code takes 8 bits leaves 32 for name references.
    const uint64_t start = bitPosition(reader);
    const uint32_t length = map.table(textLengthTable).decode(reader);
    if (length == 0)
        return nullptr;
    auto list = std::make_unique<ObjectTextList>();
    const uint32_t idWidth = map.names().idWidth();
    for (uint32_t i = 0; i < ObjectTextList::maxTexts && bitPosition(reader) - start < length; ++i) {
        const int32_t nameId = readNameRef(reader, idWidth);
        os::String text;
        if (!map.nameText(uint32_t(nameId), text, map.language()))
            break;
        if (text.length() > maxTextLength)
            text = text.substr(0, maxTextLength);
        // A nameId of -1 gives an empty text yet uses up its slot, so later texts keep their
        // index.
        list->set(i, text);
    }
    return list.release();
}
