#include "FuzzSupport.h"

#include "map/MapFormatException.h"
#include "map/MapPainter.h"
#include "map/own/LevelTree.h"
#include "map/own/ObjectRecords.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Every record is 1 to 16 bytes long, by its first byte.
class LengthVisitor : public RecordVisitor {
public:
    LengthVisitor(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint32_t visit(uint32_t position, int32_t, int32_t, uint32_t, uint32_t) override
    {
        if (position >= m_size)
            fuzz::fail("a record beyond the file");
        ++visits;
        return position + 1 + (m_data[position] & 15);
    }
    uint64_t visits = 0;

private:
    const uint8_t* m_data;
    size_t m_size;
};

}

// The input is a tree file: the first 4 bytes give the root offset, the next 8 a record
// position to locate and an area filter choice. The tree is walked with and without the
// filter and the record located. Damage may end in MapFormatException, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    uint32_t root = 0;
    uint32_t target = 0;
    uint32_t choice = 0;
    std::memcpy(&root, data, 4);
    std::memcpy(&target, data + 4, 4);
    std::memcpy(&choice, data + 8, 4);
    root %= uint32_t(size);
    os::MemoryInputStream in(data, uint32_t(size));
    const gfx::Rect area{int32_t(choice & 0xFFFF) - 0x8000, int32_t(choice >> 16) - 0x8000,
        int32_t(choice & 0xFFFF), int32_t(choice >> 16)};
    for (int pass = 0; pass < 2; ++pass) {
        try {
            LengthVisitor visitor(data, size);
            walkLevelRoot(in, root, 31 - (choice % 8), nullptr, pass ? &area : nullptr, visitor);
        } catch (const MapFormatException&) {
        }
    }
    try {
        gfx::Rect leaf;
        uint64_t end = 0;
        if (locateInTree(in, root, target % uint32_t(size), leaf, end) && end > size)
            fuzz::fail("a leaf ending beyond the file");
    } catch (const MapFormatException&) {
    }
    return 0;
}
