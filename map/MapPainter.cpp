/*
 * Copies the painter's changeable state when a guard is constructed and writes it back through the
 * painter's setters, either on an explicit restore() or from the destructor. The guard keeps a
 * reference, so the painter must outlive it.
 */
#include "map/MapPainter.h"

MapPainter::~MapPainter() = default;

PainterStateGuard::PainterStateGuard(MapPainter& painter)
    : m_painter(painter)
    , m_width(painter.screenWidth())
    , m_height(painter.screenHeight())
    , m_word(painter.screenWord())
    , m_meridian(painter.meridianSplit())
    , m_pass(painter.pass())
    , m_counter(painter.passCounter())
    , m_backgroundMode(painter.backgroundMode())
    , m_reducedAreas(painter.reducedAreas())
    , m_clipPolygons(painter.clipPolygons())
{
}

void PainterStateGuard::restore()
{
    // Already restored, or given up by dismiss().
    if (m_restored)
        return;
    // Set before the setters run, so the destructor does not start over if one of them throws.
    m_restored = true;
    // Only what differs is set again; the split always, as the visible area follows it.
    if (m_painter.clipPolygons() != m_clipPolygons)
        m_painter.setClipPolygons(m_clipPolygons);
    if (m_painter.reducedAreas() != m_reducedAreas)
        m_painter.setReducedAreas(m_reducedAreas);
    if (m_painter.backgroundMode() != m_backgroundMode)
        m_painter.setBackgroundMode(m_backgroundMode);
    // Pass and counter share one setter, so a change in either sets both.
    if (m_painter.pass() != m_pass || m_painter.passCounter() != m_counter)
        m_painter.setPass(m_pass, m_counter);
    if (m_painter.screenWidth() != m_width || m_painter.screenHeight() != m_height ||
        m_painter.screenWord() != m_word)
        m_painter.setScreenArea(m_width, m_height, m_word);
    m_painter.setMeridianSplit(m_meridian);
}
