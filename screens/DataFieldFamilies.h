/*
 * Declares one free function per field family, so registerDataFields can build the whole dashboard
 * without seeing a single provider class. The parameters show what a family depends on: the
 * settings, the shared trip records, or a source object that stays a mere forward declaration
 * here. Source pointers come straight from DataFieldSources, whose members default to null, so a
 * family has to cope with a null one.
 */
#pragma once

// The registration functions of the field families, in the order registerDataFields calls
// them. Each makes its fields with registerDataField; a family not built yet registers none.

class Settings;

namespace gauges {
class RecentSpeedSource;
class RouteProgress;
struct TripComputers;
}

void registerAreaField(Settings& settings);
// The same trips object also goes to registerOdometerFields and registerTripTimeFields, so the
// three families work on the same two trip records.
void registerAverageSpeedFields(const gauges::TripComputers& trips, gauges::RecentSpeedSource* recentSpeed);
void registerAzimuthField();
void registerBearingField(gauges::RouteProgress* route);
// Called only where os::CpuMeter::isAvailable() is true.
void registerCpuUsageField();
void registerDepthField();
void registerWaypointNameFields(gauges::RouteProgress* route);
void registerDgpsFields();
void registerRouteDistanceFields(gauges::RouteProgress* route);
void registerElevationFields();
void registerArrivalFields(gauges::RouteProgress* route);
void registerGpsFixField();
void registerSettingsWritesField();
void registerGeoidField();
void registerInclineFields();
void registerHdopField();
void registerLatitudeField();
void registerLongitudeField();
void registerManeuverField(gauges::RouteProgress* route);
void registerMapStatisticsFields();
void registerElevationExtremesFields(Settings& settings);
void registerMaxSpeedField(Settings& settings);
void registerVerticalSpeedExtremesFields(Settings& settings);
void registerMemoryField();
void registerOdometerFields(Settings& settings, const gauges::TripComputers& trips);
void registerPointerField(gauges::RouteProgress* route);
void registerPositionPrecisionField();
void registerProtocolErrorsField();
void registerSatellitesField();
void registerSpeedField();
void registerTemperatureField();
void registerClockFields();
void registerTimeZoneField();
void registerTripTimeFields(Settings& settings, const gauges::TripComputers& trips);
void registerMagneticVariationField();
void registerVdopField();
void registerVmgField(gauges::RouteProgress* route);
void registerVerticalSpeedField();
void registerSunFields();
void registerPoiTimeField();
