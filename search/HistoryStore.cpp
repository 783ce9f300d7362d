#include "search/HistoryStore.h"

void HistoryStore::convertFromVersion0()
{
    // The history file comes with the search screens; until then the old items stay in
    // the settings file untouched, so that nothing is lost before they can be taken over.
}
