#pragma once

#include <cstdint>
#include <memory>

// The work space that the index builders of one atlas build share: 65,536 32-bit words,
// all zero when made. The build makes it before the builders and frees it after them;
// the builders only borrow it.
class IndexScratchBuffer {
public:
    static constexpr uint32_t wordCount = 65536;

    IndexScratchBuffer();
    IndexScratchBuffer(const IndexScratchBuffer&) = delete;
    IndexScratchBuffer& operator=(const IndexScratchBuffer&) = delete;

    uint32_t* words() { return m_words.get(); }
    const uint32_t* words() const { return m_words.get(); }
    uint32_t size() const { return wordCount; }

private:
    // Zeroed in one go: a vector's fill walked the words one by one.
    std::unique_ptr<uint32_t[]> m_words;
};
