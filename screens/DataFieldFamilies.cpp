#include "screens/DataFieldFamilies.h"

// The families whose providers are not built yet register no field.

void registerCpuUsageField() {}
