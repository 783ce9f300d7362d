#pragma once

#include "os/core/List.h"
#include "os/core/String.h"

#include <cstdint>

// One open notice: a long operation's title, text, percentage and cancel flag.
struct NoticeRecord {
    int32_t id = 0;
    int32_t percent = 0;
    os::String title;
    os::String text;
    // Set by the notice panel when the user cancels; null when the operation cannot be
    // cancelled. Not owned.
    uint8_t* cancel = nullptr;
};

// Every notice that is open, oldest first, so that the newest can be shown again on
// whichever window comes on top. Not locked: the application serialises its use.
class NoticeRegistry {
public:
    // Appends an empty record and returns its id: 1 for the first, never reused.
    int32_t create();
    // The first record with the id; null when there is none.
    NoticeRecord* find(int32_t id);
    // Copies the requested fields (null outputs are skipped); false for an unknown id.
    bool get(int32_t id, int32_t* percent, os::String* title, os::String* text, uint8_t** cancel);
    // Overwrites exactly the fields whose pointer is given; false for an unknown id.
    bool set(int32_t id, const int32_t* percent, const os::String* title, const os::String* text,
             uint8_t* const* cancel);
    // The id of the newest record; -1 when there is none.
    int32_t newestId() const;
    void remove(int32_t id);
    bool empty() const { return m_records.empty(); }

private:
    os::List<NoticeRecord> m_records;
    int32_t m_lastId = 0;
};
