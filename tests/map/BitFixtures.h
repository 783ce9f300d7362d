#pragma once

#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"
#include "BitSink.h"

#include <cstdint>
#include <utility>
#include <vector>

// A reader over the bytes, kept alive with its stream.
struct Bits {
    explicit Bits(std::vector<uint8_t> data)
        : bytes(std::move(data))
        , stream(bytes.data(), uint32_t(bytes.size()))
        , reader(stream, 0, 0)
    {
    }
    uint64_t position() const { return uint64_t(reader.wordPosition()) * 8 + reader.bitIndex(); }

    std::vector<uint8_t> bytes;
    os::MemoryInputStream stream;
    os::BitReader reader;
};

// The bytes of a sink followed by some spare words, as tables lie inside larger data.
inline std::vector<uint8_t> padded(const mapwriter::BitSink& sink)
{
    std::vector<uint8_t> out = sink.bytes();
    out.resize(out.size() + 16, 0);
    return out;
}
