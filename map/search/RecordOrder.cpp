/*
 * Compares unsigned fields in order; the first difference decides.
 */
#include "map/search/RecordOrder.h"

int compareTriples16(const uint16_t* a, const uint16_t* b)
{
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}
