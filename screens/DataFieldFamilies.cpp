#include "screens/DataFieldFamilies.h"

// The families whose providers are not built yet register no field.

void registerCpuUsageField() {}
void registerInitTimeField() {}
void registerFilterTimeField() {}
void registerLockOnRoadTimeField() {}
void registerBatteryField() {}
void registerRedrawTimeField() {}
void registerRoutingTimeField() {}
void registerWeatherFields() {}
