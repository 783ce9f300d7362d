/*
 * Decodes a product record from a byte cursor straight into a CompoundRecord, field after field in
 * stored order, so the order of the calls is the format. The stream overload loads the rest of the
 * stream into memory and passes it to the cursor overload. Both turn an os::Exception from reading
 * into false.
 */
#include "map/atlas/indexer/ProductRecord.h"

#include "map/CompoundRecord.h"
#include "map/ProductText.h"
#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/InputStream.h"

#include <vector>

namespace productrecord {

void readLocalized(CompoundRecord& record, os::ByteCursor& cursor, LocalizedText& out)
{
    const uint16_t count = cursor.u16();
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t language = cursor.u16();
        out.set(language, unscrambleProductText(record, cursor));
    }
}

void readRequirements(CompoundRecord& record, os::ByteCursor& cursor, std::vector<ProductRequirement>& out)
{
    // Returns without moving the cursor, so the requirement lists read after this one find the
    // same few bytes and stay empty too.
    if (cursor.remaining() <= 4)
        return;
    const uint16_t count = cursor.u16();
    for (uint32_t i = 0; i < count; ++i) {
        ProductRequirement requirement;
        requirement.name = unscrambleProductText(record, cursor);
        requirement.relation = cursor.u8();
        requirement.major = cursor.u32();
        requirement.minor = cursor.u32();
        out.push_back(requirement);
    }
}

}

using namespace productrecord;

bool readProductRecord(CompoundRecord& record, os::ByteCursor& cursor)
{
    try {
        record.number = cursor.u32();
        record.versionMajor = cursor.u32();
        record.versionMinor = cursor.u32();
        setVersionWidths(record);
        record.name = unscrambleProductText(record, cursor);
        readLocalized(record, cursor, record.title);
        readLocalized(record, cursor, record.releaseText);
        readRequirements(record, cursor, record.conflictsWith);
        record.extraText = unscrambleProductText(record, cursor);
        readRequirements(record, cursor, record.requirements);
        readRequirements(record, cursor, record.replaces);
    } catch (const os::Exception&) {
        return false;
    }
    // Reached only after the last list was read; a failed read leaves the flag as it was.
    record.present = true;
    return true;
}

bool readProductRecord(CompoundRecord& record, os::InputStream& stream)
{
    try {
        const uint64_t size = stream.size();
        const uint64_t at = stream.position();
        // Checked first because the unsigned subtraction below would wrap.
        if (at > size)
            return false;
        const uint64_t left = size - at;
        // Bytes beyond the cap are ignored: with 20 MiB left, the first 16 MiB are parsed.
        std::vector<uint8_t> bytes(size_t(left < maxProductRecordBytes ? left : maxProductRecordBytes));
        if (!bytes.empty() && !os::readFully(stream, bytes.data(), uint32_t(bytes.size())))
            return false;
        os::ByteCursor cursor(bytes.data(), bytes.size());
        return readProductRecord(record, cursor);
    } catch (const os::Exception&) {
        return false;
    }
}
