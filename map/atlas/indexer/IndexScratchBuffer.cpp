#include "map/atlas/indexer/IndexScratchBuffer.h"

IndexScratchBuffer::IndexScratchBuffer()
    : m_words(wordCount, 0)
{
}
