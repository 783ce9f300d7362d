#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

// Reports how far a long operation has come. The operation's own value range is mapped to
// a slice of the application's progress display (0-100 % for a top-level object); a child
// covers part of its parent's slice. A new percentage is shown only when it has grown by 5
// points and 500 ms have passed, unless forced. The display sets the cancel flag, which
// the operation polls. An empty title shows nothing and makes every report a no-op.
// All objects share one lock, so any thread may report.
class Progress {
public:
    // Opens the display entry unless the title is empty. Without a cancel flag the
    // object's own flag is used.
    Progress(const String& title, const String& text, int32_t begin, int32_t end, uint8_t* cancel = nullptr);
    // A copy that shares the entry and never closes it.
    Progress(const Progress& other);
    Progress& operator=(const Progress&) = delete;
    // The object that opened the entry closes it.
    ~Progress();

    // A progress object whose range [childBegin, childEnd] covers the parent's values
    // [from, to], that is the matching slice of the parent's percentage.
    static Progress child(const Progress& parent, int32_t from, int32_t to, int32_t childBegin, int32_t childEnd);

    void setText(const String& text);
    void setValue(int32_t value, bool force = false);
    // Reports the value that lies percent % of the way from `from` to `to`.
    void setFraction(int32_t from, int32_t to, int32_t percent, bool force = false);
    void setPercent(int32_t percent, bool force = false);
    // Replaces the value range without reporting.
    void setRange(int32_t begin, int32_t end);

    // The flag the display sets when the user cancels.
    bool isCancelled() const { return m_cancel && *m_cancel != 0; }
    uint8_t* cancelFlag() const { return m_cancel; }
    int32_t id() const { return m_id; }
    bool isHidden() const { return m_hidden != 0; }
    int32_t percentFrom() const { return m_percentFrom; }
    int32_t percentTo() const { return m_percentTo; }
    int32_t lastPercent() const { return m_lastPercent; }

    // Reports are throttled to one per this many milliseconds and this many points.
    static constexpr uint32_t minimumInterval = 500;
    static constexpr int32_t minimumStep = 5;

private:
    int32_t m_percentFrom = 0;
    int32_t m_percentTo = 100;
    int32_t m_begin = 0;
    int32_t m_end = 0;
    int32_t m_id = -1;
    String m_title;
    String m_text;
    uint8_t* m_cancel = nullptr;
    uint8_t m_ownCancel = 0;
    uint8_t m_hidden = 0;
    uint8_t m_owning = 0;
    int32_t m_lastPercent = 0;
    uint32_t m_lastTick = 0;
};

}
