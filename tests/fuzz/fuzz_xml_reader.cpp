/*
 * Feeds arbitrary bytes to the XML reader, asks for the attributes a node has and one it may lack,
 * and traps if text that was escaped does not decode back to itself. Malformed input may end in
 * either format exception, which counts as a normal outcome.
 */
#include "os/io/MemoryInputStream.h"
#include "os/formats/Tokenizer.h"
#include "os/formats/XMLReader.h"

#include <cstddef>
#include <cstdint>

// Walks every node; the first byte chooses which element texts are read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t textMask = data[0];
    os::MemoryInputStream input(data + 1, uint32_t(size - 1));
    os::XMLReader reader(input);
    try {
        for (uint32_t node = 0; reader.next(); ++node) {
            os::String value;
            for (const os::XMLAttribute& attribute : reader.attributes())
                reader.attribute(attribute.name, value);
            reader.attribute(u"lat", value);
            // Bit node % 8 decides: a mask of 0x05 picks nodes 0, 2, 8 and 10 where they are start
            // tags.
            if (reader.nodeType() == os::XMLReader::nodeStartTag && (textMask >> (node % 8)) & 1) {
                reader.readText(value);
                os::String escaped = os::XMLReader::escape(value);
                if (os::XMLReader::decodeEntities(escaped) != value)
                    __builtin_trap();
            }
        }
    } catch (const os::XMLFormatException&) {
    } catch (const os::TokenizerFormatException&) {
    }
    return 0;
}
