#pragma once

#include "TreeMapFile.h"
#include "../ObjectMapFixture.h"

#include <cstdint>

namespace maptest {

// A spatial-tree map scene over a square of the plane, with names in two languages and no
// objects yet.
inline mapwriter::TreeMapScene namedTreeScene(uint32_t finest)
{
    mapwriter::TreeMapScene s;
    s.base.header.minX2 = -16000000;
    s.base.header.minY2 = -16000000;
    s.base.header.maxX2 = 16000000;
    s.base.header.maxY2 = 16000000;
    s.base.withNames = true;
    s.base.names = twoLanguageNames();
    s.base.nameTexts = twoLanguageTexts();
    s.finestLevel = finest;
    return s;
}

}  // namespace maptest
