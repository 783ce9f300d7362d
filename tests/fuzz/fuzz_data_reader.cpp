#include "os/io/DataReader.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"
#include "os/core/String.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the encoding; the input then doubles as the data and, read from
// its end backwards, as the list of operations to apply to it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    os::MemoryInputStream input(data + 1, uint32_t(size - 1));
    os::DataReader reader(input);
    reader.setEncoding(data[0] % 5);
    os::String text;
    uint8_t buffer[64];
    for (size_t step = 0; step < size && !input.isEOF(); ++step) {
        uint8_t op = data[size - 1 - step];
        try {
            switch (op % 16) {
            case 0: reader.readByte(); break;
            case 1: reader.readInt16(); break;
            case 2: reader.readUInt16(); break;
            case 3: reader.readInt32(); break;
            case 4: reader.readUInt32(); break;
            case 5: reader.readInt64(); break;
            case 6: reader.readVarUInt(); break;
            case 7: reader.read(buffer, op % sizeof buffer); break;
            case 8: reader.readString(text, false); break;
            case 9: reader.readString(text, true); break;
            case 10: reader.skipToAlignment(op >> 4); break;
            case 11: reader.readChar(); break;
            case 12: reader.readChars(text, op >> 2); break;
            case 13: reader.readLine(text); break;
            case 14: reader.readUtf8Chars(text, op >> 3); break;
            default: reader.readUtf16Chars(text, op >> 3); break;
            }
        } catch (const os::IOException&) {
        }
        if (text.length() && text.c_str()[text.length()] != 0)
            __builtin_trap();
    }
    return 0;
}
