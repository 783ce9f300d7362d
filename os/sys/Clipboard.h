#pragma once

#include "os/core/String.h"

namespace os {

// The system clipboard; its text lives in the host.
class Clipboard {
public:
    static Clipboard& instance();

    void setText(const String& text);
    // Empty when the host has no clipboard.
    String text() const;

private:
    Clipboard() = default;
};

}
