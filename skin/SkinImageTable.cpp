/*
 * Builds the table that binding starts from; lists not sized here begin empty.
 */
#include "skin/SkinImageTable.h"

#include "skin/images/ImageNameRegistry.h"

SkinImageTable* SkinImageTable::makeEmpty()
{
    auto* table = new SkinImageTable;
    table->namedImages.resize(namedImageCount);
    table->warningImages.resize(warningSlots);
    return table;
}
