/*
 * Turns a Named key into a picture read from the skin package's stream for its id.
 */
#include "skin/images/NamedImageRenderer.h"

#include "os/io/InputStream.h"
#include "skin/SkinSource.h"

#include <new>

ImageRef NamedImageRenderer::render(const ImageKey& key) const
{
    os::InputStream* stream = m_source ? m_source->openImage(int32_t(key.namedId())) : nullptr;
    CachedImage* picture = stream ? new (std::nothrow) CachedImage(stream) : new (std::nothrow) CachedImage(1, 1);
    // A failed allocation never runs the constructor, so the stream is still this function's to
    // delete.
    if (!picture && stream)
        delete stream;
    return ImageRef::adopt(picture);
}
