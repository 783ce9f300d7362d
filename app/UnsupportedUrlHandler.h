#pragma once

#include "app/UrlQueue.h"

// Tells the user about URLs that nothing else takes: malformed ones and those of a scheme
// the program does not serve.
class UnsupportedUrlHandler : public UrlHandler {
public:
    int32_t scheme() const override { return os::Url::schemeNone; }
    void handle(const os::Url& url) override;
};
