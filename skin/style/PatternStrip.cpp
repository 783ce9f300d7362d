/*
 * Holds a strip of pattern tiles and decodes it when a size, a tile count or a drawing first asks
 * for it. Loading hands the stream over to a canvas, so it can happen once only; after a failure
 * the sizes stay 0 and drawing reports -1.
 */
#include "skin/style/PatternStrip.h"

#include "gfx/Canvas.h"
#include "gfx/geometry/Rect.h"
#include "os/io/InputStream.h"

PatternStrip::PatternStrip(os::InputStream* stream, int32_t tileWidth, bool defer)
    : m_stream(stream)
    , m_requestedTileWidth(tileWidth)
{
    if (!defer)
        load();
}

PatternStrip::~PatternStrip()
{
    release();
}

void PatternStrip::release()
{
    m_canvas.reset();
    m_stream.reset();
}

void PatternStrip::load()
{
    if (m_loaded)
        return;
    // Set before the attempt, so a stream that fails is not tried again on every call.
    m_loaded = true;
    if (!m_stream || m_stream->size() == 0)
        return;
    if (!m_stream->seek(0, os::seekStart))
        return;
    os::OwnedPtr<os::Canvas> canvas(new os::Canvas(m_stream.release(), false, os::Canvas::format32));
    if (!canvas->isValid() || canvas->width() <= 0 || canvas->height() <= 0)
        return;
    m_canvas = std::move(canvas);
    m_height = m_canvas->height();
    // An image 256 x 32 with a requested width of 0 gives tiles 32 wide, 8 in all.
    m_tileWidth = m_requestedTileWidth < 1 ? m_height : m_requestedTileWidth;
}

bool PatternStrip::isUsable()
{
    if (!m_loaded)
        return true;
    return m_canvas && m_canvas->isValid();
}

int32_t PatternStrip::height()
{
    load();
    return m_height;
}

int32_t PatternStrip::tileWidth()
{
    load();
    return m_tileWidth;
}

int32_t PatternStrip::tileCount()
{
    load();
    if (!m_canvas || m_tileWidth < 1)
        return 0;
    return m_canvas->width() / m_tileWidth;
}

int32_t PatternStrip::drawTile(os::Canvas& destination, int32_t x, int32_t y, int32_t tile, uint8_t alpha)
{
    // tileCount() also triggers the load, so the tile sizes used below are valid from here on.
    if (tile < 0 || tile >= tileCount())
        return -1;
    int64_t right = int64_t(x) + m_tileWidth;
    int64_t bottom = int64_t(y) + m_height;
    if (right > INT32_MAX || bottom > INT32_MAX)
        return 0;
    os::Rect rect{x, y, int32_t(right), int32_t(bottom)};
    m_canvas->bitmap().drawRectTo(destination, rect, {tile * m_tileWidth, 0}, alpha, true);
    return 0;
}
