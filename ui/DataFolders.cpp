/*
 * Writes a byte count as bare decimal digits: 1536 becomes "1536".
 */
#include "ui/DataFolders.h"

os::String plainByteSizeText(uint64_t bytes)
{
    return os::String::format(u"%llu", static_cast<unsigned long long>(bytes));
}
