#include "nav/RoadWarningAlerts.h"

bool AlertList::find(const RoadWarning& warning, int32_t& index) const
{
    for (size_t i = 0; i < m_warnings.size(); ++i) {
        if (RoadWarning::equals(m_warnings[i], warning)) {
            index = int32_t(i);
            return true;
        }
    }
    return false;
}

void AlertList::addUnique(const RoadWarning& warning)
{
    int32_t index;
    if (find(warning, index))
        return;
    m_warnings.push_back(warning);
    if (m_refresh)
        m_refresh();
}

bool AlertList::remove(const RoadWarning& warning)
{
    int32_t index;
    if (!find(warning, index))
        return false;
    m_warnings.erase(m_warnings.begin() + index);
    return true;
}

void AlertList::removeKeepingCurrent(const RoadWarning& warning)
{
    if (remove(warning) && m_current >= int32_t(m_warnings.size()))
        m_current = int32_t(m_warnings.size()) - 1;
}

void AlertList::clear()
{
    const bool shown = m_current >= 0;
    m_warnings.clear();
    m_current = -1;
    if (shown && m_refresh)
        m_refresh();
}

int32_t WarningThresholds::visualFor(const RoadWarning& warning) const
{
    return warning.kind == 11 ? limitsVisual : warnsVisual;
}

int32_t WarningThresholds::soundFor(const RoadWarning& warning) const
{
    return warning.kind == 11 ? limitsSound : warnsSound;
}

bool warningQualifies(const RoadWarning& warning, int32_t threshold, float speed)
{
    if (threshold == WarningThresholds::off)
        return false;
    return threshold == WarningThresholds::always || speed >= float(warning.speed + threshold);
}

int32_t warningVoiceCode(int32_t kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3: return 1;
    case 4:
    case 11: return 2;
    case 5: return 4;
    case 6: return 8;
    case 7: return 16;
    case 8: return 32;
    case 9: return 64;
    case 10: return 256;
    default: return 0;
    }
}

bool warningVoiceHasDistance(int32_t kind)
{
    return kind >= 0 && kind <= 10;
}

bool warningVoiceHasSpeed(int32_t kind)
{
    return (kind >= 0 && kind <= 4) || kind == 11;
}
