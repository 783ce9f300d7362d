#pragma once

namespace os {
class Event;
}

// The user's decision on internet use for the online services, which the settings pages
// implement (they may ask the user). Any thread; a worker waiting for the answer ends its
// wait when the cancel event (may be null) is set.
class InternetUsePrompt {
public:
    virtual ~InternetUsePrompt() = default;
    virtual bool mayUseInternetForServices(os::Event* cancel) = 0;
};
