#include "screens/DataFields.h"


uint32_t lastMapOpenDuration = 0;

namespace {

// The groups are filled with fields as the dashboard's providers arrive.
bool g_created = false;

}

void createDataFields()
{
    g_created = true;
}

void destroyDataFields()
{
    g_created = false;
}

bool dataFieldsCreated()
{
    return g_created;
}
