#include "screens/DataFieldFamilies.h"

// The families whose providers are not built yet register no field.

void registerCpuUsageField() {}
void registerSettingsWritesField() {}
void registerInitTimeField() {}
void registerFilterTimeField() {}
void registerLockOnRoadTimeField() {}
void registerMapStatisticsFields() {}
void registerMemoryField() {}
void registerBatteryField() {}
void registerProtocolErrorsField() {}
void registerRedrawTimeField() {}
void registerRoutingTimeField() {}
void registerWeatherFields() {}
void registerPoiTimeField() {}
