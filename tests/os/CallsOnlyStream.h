/*
 * Forwards stream calls to another stream, so that a reader can be exercised through the calls
 * alone.
 */
#pragma once

#include "os/io/InputStream.h"

#include <cstdint>

namespace testkit {

// Another stream seen only through its calls: it offers no bytes in place.
class CallsOnly : public os::InputStream {
public:
    explicit CallsOnly(os::InputStream& inner) : m_inner(inner) {}

    void close() override { m_inner.close(); }
    uint64_t size() override { return m_inner.size(); }
    bool isEOF() override { return m_inner.isEOF(); }
    uint32_t read(void* buffer, uint32_t count) override { return m_inner.read(buffer, count); }
    int32_t readByte() override { return m_inner.readByte(); }
    uint32_t readUInt32() override { return m_inner.readUInt32(); }
    int32_t peekByte() override { return m_inner.peekByte(); }
    bool seek(int64_t offset, int origin) override { return m_inner.seek(offset, origin); }
    uint64_t position() override { return m_inner.position(); }

private:
    // Not owned, so the inner stream must outlive this object. Both share one position: a read or
    // seek through either moves the other, and close() closes the inner stream.
    os::InputStream& m_inner;
};

}
