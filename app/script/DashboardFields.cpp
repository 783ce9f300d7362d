/*
 * Carries out the script commands on dashboard fields by looking up each id in the data field
 * table at the time of the call. An unknown id gives false from the queries and is silently
 * ignored by reset and appendLine.
 */
#include "app/script/DashboardFields.h"

#include "screens/DataFields.h"

namespace script {

bool DashboardFields::exists(const os::String& id) const
{
    return findDataField(id.c_str()) != nullptr;
}

bool DashboardFields::isResettable(const os::String& id) const
{
    const DataField* field = findDataField(id.c_str());
    return field && field->resettable();
}

void DashboardFields::reset(const os::String& id)
{
    // A field may have no provider; there is then nothing to reset.
    const DataField* field = findDataField(id.c_str());
    if (field && field->provider())
        field->provider()->reset();
}

void DashboardFields::resetAll()
{
    resetAllDataFieldsNow();
}

void DashboardFields::appendLine(const os::String& id, const os::Path& file, const UnitOptions& units)
{
    if (const DataField* field = findDataField(id.c_str()))
        writeDataFieldLine(*field, file, units);
}

void DashboardFields::appendAll(const os::Path& file, const UnitOptions& units)
{
    dumpDataFields(file, units);
}

}
