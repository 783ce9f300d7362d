#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

// Collects the plain text of HTML markup the way a browser lays it out: a run of white
// space becomes one blank, and white space at the start or end vanishes. The last
// character is held back until the next one shows whether a blank may follow it.
class HtmlTextBuilder {
public:
    void add(Char c);
    // Ends the line with CR LF.
    void lineBreak();
    // The characters so far, a held-back blank not counted.
    uint32_t length() const;
    // The text; a held-back blank is dropped.
    String finish();

private:
    void flushPending();

    Vector<Char> m_text;
    // 0: nothing held back.
    Char m_pending = 0;
};

}
