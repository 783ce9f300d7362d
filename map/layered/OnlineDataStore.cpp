/*
 * Defines the virtual destructors of both interfaces outside the header.
 */
#include "map/layered/OnlineDataStore.h"

OnlineKeyVisitor::~OnlineKeyVisitor() = default;
OnlineDataStore::~OnlineDataStore() = default;
