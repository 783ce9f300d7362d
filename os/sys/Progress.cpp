/*
 * Turns an operation's values into percentages of the application's progress display and thins out
 * the reports. The constructor opens a display entry, children and copies report into the same
 * entry under its id, and the destructor of the opening object closes it. A child or copy also
 * shares the cancel flag by pointer, so it must not outlive the flag's owner.
 */
#include "os/sys/Progress.h"

#include "os/sys/ApplicationLink.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/sys/TickCount.h"

#include <algorithm>

namespace os {

namespace {

// Serialises every progress object and its calls into the display.
Mutex& progressLock()
{
    // Never deleted, so progress objects destroyed during exit can still lock it.
    static Mutex* lock = new Mutex;
    return *lock;
}

// Needs begin < end, which the callers check first; equal bounds would divide by zero. The 64-bit
// parameters keep the differences of 32-bit values from overflowing.
float clampedRatio(int64_t value, int64_t begin, int64_t end)
{
    float ratio = float(value - begin) / float(end - begin);
    return std::clamp(ratio, 0.0f, 1.0f);
}

int32_t percentAt(int32_t from, int32_t to, float ratio)
{
    return int32_t(float(from) + float(to - from) * ratio);
}

}

// Without a title or a current application the id stays -1.
Progress::Progress(const String& title, const String& text, int32_t begin, int32_t end, uint8_t* cancel)
    : m_begin(begin)
    , m_end(end)
    , m_title(title)
    , m_text(text)
    , m_cancel(cancel ? cancel : &m_ownCancel)
    , m_hidden(title.isEmpty() ? 1 : 0)
    , m_owning(1)
{
    ScopedLock lock(progressLock());
    if (m_hidden)
        return;
    if (ApplicationLink* application = ApplicationLink::current())
        m_id = application->beginProgress(m_title, m_text, m_cancel);
}

Progress::Progress(const Progress& other)
{
    ScopedLock lock(progressLock());
    m_percentFrom = other.m_percentFrom;
    m_percentTo = other.m_percentTo;
    m_begin = other.m_begin;
    m_end = other.m_end;
    m_id = other.m_id;
    m_title = other.m_title;
    m_text = other.m_text;
    m_cancel = other.m_cancel;
    m_ownCancel = other.m_ownCancel;
    m_hidden = other.m_hidden;
    m_owning = 0;
    m_lastPercent = other.m_lastPercent;
    m_lastTick = other.m_lastTick;
}

Progress::~Progress()
{
    ScopedLock lock(progressLock());
    if (m_hidden || !m_owning)
        return;
    if (ApplicationLink* application = ApplicationLink::current())
        application->endProgress(m_id);
}

// A parent with an empty slice or range yields a plain copy. Otherwise, for a parent showing 0-100
// % over values 0-200, from 50 and to 100 give the ratios 0.25 and 0.5, so the child gets 25-50 %.
// With a child range of 0-10, value 5 then shows as 37, the fraction being cut off.
Progress Progress::child(const Progress& parent, int32_t from, int32_t to, int32_t childBegin, int32_t childEnd)
{
    Progress result(parent);
    ScopedLock lock(progressLock());
    if (parent.m_percentFrom < parent.m_percentTo && parent.m_begin < parent.m_end) {
        int32_t last = std::max(to, from);
        float first = clampedRatio(from, parent.m_begin, parent.m_end);
        float second = clampedRatio(last, parent.m_begin, parent.m_end);
        result.m_percentFrom = percentAt(parent.m_percentFrom, parent.m_percentTo, first);
        result.m_percentTo = percentAt(parent.m_percentFrom, parent.m_percentTo, second);
        result.m_begin = childBegin;
        result.m_end = childEnd;
        // Growth is measured from the start of the child's own slice, not from the parent's last
        // report.
        result.m_lastPercent = result.m_percentFrom;
    }
    return result;
}

void Progress::setText(const String& text)
{
    ScopedLock lock(progressLock());
    if (m_hidden)
        return;
    m_text = text;
    if (m_id == -1)
        return;
    if (ApplicationLink* application = ApplicationLink::current())
        application->setProgressText(m_id, text);
}

void Progress::setValue(int32_t value, bool force)
{
    ScopedLock lock(progressLock());
    if (m_hidden || m_begin >= m_end)
        return;
    int32_t percent = percentAt(m_percentFrom, m_percentTo, clampedRatio(value, m_begin, m_end));
    uint32_t now = tickCount();
    if (!force) {
        // A value that falls back is held up here as well. After 97, even 100 is only 3 points
        // more, so a final report needs force.
        if (int64_t(percent) < int64_t(m_lastPercent) + minimumStep)
            return;
        // The unsigned difference stays right when the tick count wraps around.
        if (now - m_lastTick < minimumInterval)
            return;
    }
    if (ApplicationLink* application = ApplicationLink::current())
        application->setProgress(m_id, percent, m_cancel);
    m_lastPercent = percent;
    m_lastTick = now;
}

void Progress::setFraction(int32_t from, int32_t to, int32_t percent, bool force)
{
    if (m_hidden)
        return;
    // In 64 bits, so that a large range cannot wrap around.
    int64_t value = int64_t(from) + (int64_t(to) - int64_t(from)) * int64_t(percent) / 100;
    // A percent outside 0-100 ends at the nearer bound: from 10 to 20, 150 % gives 25 and is cut
    // to 20. The bounds are sorted because from may be the larger.
    value = std::clamp<int64_t>(value, std::min(from, to), std::max(from, to));
    setValue(int32_t(value), force);
}

void Progress::setPercent(int32_t percent, bool force)
{
    if (m_hidden)
        return;
    setFraction(m_begin, m_end, percent, force);
}

void Progress::setRange(int32_t begin, int32_t end)
{
    ScopedLock lock(progressLock());
    m_begin = begin;
    m_end = end;
}

}
