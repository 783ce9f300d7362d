#pragma once

#include "gps/NightMode.h"

class GpsChain;
class SkinPackage;

// The application's day and night style: the switch over the skin package, its pictures
// and the application's skin listeners, reading the position filter's road mark and the
// position processor's latest fix once the GPS chain exists.
class AppNightMode final : public NightModeSources {
public:
    AppNightMode(const GpsChain& gps, SkinPackage* skin, ImageCache* images, os::Application& application);
    ~AppNightMode() override;

    bool onRoadKind67() override;
    GpsFix latestFix() override;

    NightModeSwitch& nightSwitch() { return m_switch; }

private:
    const GpsChain& m_gps;
    NightModeSwitch m_switch;
};
