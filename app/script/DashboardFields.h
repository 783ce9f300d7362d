#pragma once

#include "app/script/ScriptTargets.h"

namespace script {

// The data fields of the dashboard's 14 groups, as the dump and reset commands reach them.
class DashboardFields : public ScriptDataFields {
public:
    bool exists(const os::String& id) const override;
    bool isResettable(const os::String& id) const override;
    void reset(const os::String& id) override;
    void resetAll() override;
    void appendLine(const os::String& id, const os::Path& file, const UnitOptions& units) override;
    void appendAll(const os::Path& file, const UnitOptions& units) override;
};

}
