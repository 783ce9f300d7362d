#pragma once

#include "map/img/MapMessageSink.h"

// The application's sink for map readers' texts: each text is copied and posted to the
// application thread, which shows it in a message box. Installed while an Application
// exists.
class ApplicationMapMessages : public MapMessageSink {
public:
    void post(const os::String& text) override;

    static ApplicationMapMessages& instance();
};
