#pragma once

#include "os/core/String.h"

// Where map readers send the texts they must show the user. Maps are often opened on a
// worker thread, so a reader never shows a text itself: the application installs a sink
// that hands each text to the application thread, which shows it in a message box.
// post() may be called from any thread; without a sink the texts are dropped.
class MapMessageSink {
public:
    virtual ~MapMessageSink() = default;
    virtual void post(const os::String& text) = 0;

    // The installed sink, or null.
    static MapMessageSink* current();
    // Installs the sink (null withdraws it); the caller keeps it alive until then.
    static void install(MapMessageSink* sink);
};

// Posts the text to the installed sink, if any.
void postMapMessage(const os::String& text);
