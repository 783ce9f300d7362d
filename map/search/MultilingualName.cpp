/*
 * Defines the details record's destructor out of line, with default member-wise destruction.
 */
#include "map/search/MultilingualName.h"

MultilingualName::~MultilingualName() = default;
