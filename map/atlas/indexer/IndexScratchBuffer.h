#pragma once

#include <cstdint>
#include <vector>

// The work space that the index builders of one atlas build share: 65,536 32-bit words,
// all zero when made. The build makes it before the builders and frees it after them;
// the builders only borrow it.
class IndexScratchBuffer {
public:
    static constexpr uint32_t wordCount = 65536;

    IndexScratchBuffer();
    IndexScratchBuffer(const IndexScratchBuffer&) = delete;
    IndexScratchBuffer& operator=(const IndexScratchBuffer&) = delete;

    uint32_t* words() { return m_words.data(); }
    const uint32_t* words() const { return m_words.data(); }
    uint32_t size() const { return uint32_t(m_words.size()); }

private:
    std::vector<uint32_t> m_words;
};
