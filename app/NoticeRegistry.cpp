/*
 * Keeps the open notices in order of creation and reads or changes them by id through a linear
 * search.
 */
#include "app/NoticeRegistry.h"

int32_t NoticeRegistry::create()
{
    NoticeRecord record;
    // Counting up before use makes the first id 1; after 1 and 2, removing 2 and creating again
    // gives 3.
    record.id = ++m_lastId;
    m_records.push_back(record);
    return record.id;
}

NoticeRecord* NoticeRegistry::find(int32_t id)
{
    for (NoticeRecord& record : m_records) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

bool NoticeRegistry::get(int32_t id, int32_t* percent, os::String* title, os::String* text, uint8_t** cancel)
{
    const NoticeRecord* record = find(id);
    if (!record)
        return false;
    if (percent)
        *percent = record->percent;
    if (title)
        *title = record->title;
    if (text)
        *text = record->text;
    // Hands out the address of the flag, not its value.
    if (cancel)
        *cancel = record->cancel;
    return true;
}

bool NoticeRegistry::set(int32_t id, const int32_t* percent, const os::String* title, const os::String* text,
                         uint8_t* const* cancel)
{
    NoticeRecord* record = find(id);
    if (!record)
        return false;
    if (percent)
        record->percent = *percent;
    if (title)
        record->title = *title;
    if (text)
        record->text = *text;
    // A pointer to a null pointer clears the stored flag address, while a null argument leaves it
    // alone.
    if (cancel)
        record->cancel = *cancel;
    return true;
}

int32_t NoticeRegistry::newestId() const
{
    return m_records.empty() ? -1 : m_records.back().id;
}

void NoticeRegistry::remove(int32_t id)
{
    for (auto position = m_records.begin(); position != m_records.end(); ++position) {
        if (position->id == id) {
            // Erasing ends the loop at once, as the iterator may no longer be advanced.
            m_records.erase(position);
            return;
        }
    }
}
