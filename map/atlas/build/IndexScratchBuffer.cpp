/*
 * Fills the work buffer with wordCount zero words on construction.
 */
#include "map/atlas/build/IndexScratchBuffer.h"

IndexScratchBuffer::IndexScratchBuffer()
    : m_words(wordCount, 0)
{
}
