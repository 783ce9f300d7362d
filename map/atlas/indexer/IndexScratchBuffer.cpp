/*
 * Allocates the shared words; the empty parentheses after the array zero them.
 */
#include "map/atlas/indexer/IndexScratchBuffer.h"

IndexScratchBuffer::IndexScratchBuffer()
    : m_words(new uint32_t[wordCount]())
{
}
