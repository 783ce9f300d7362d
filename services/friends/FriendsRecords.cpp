/*
 * Keeps profile values in a fixed table indexed by field id and makes deep copies of records for
 * handing to another thread. The typed setters build a fresh value and pass it to set(), which
 * alone checks the range and marks the field set. The unsharedCopy functions build on each other:
 * the table's copy uses the field's, and each text in the result is detached from its source.
 */
#include "services/friends/FriendsRecords.h"

namespace friends {

namespace {

// Returned by reference for ids outside the table, so it needs static lifetime; its isSet is false
// and its number -1.
const ProfileField unsetProfileField;

}

ProfileFieldTable::Form ProfileFieldTable::formOf(uint32_t id)
{
    if (id == 5)
        return Form::flag;
    if (id == 8 || id == 18)
        return Form::number;
    return Form::text;
}

const ProfileField& ProfileFieldTable::field(uint32_t id) const
{
    return id < fieldCount ? m_fields[id] : unsetProfileField;
}

bool ProfileFieldTable::set(uint32_t id, const ProfileField& value)
{
    if (id >= fieldCount)
        return false;
    m_fields[id] = value;
    // Set whatever mark the value carried, so storing an unset ProfileField still counts as set;
    // use clear() to unset.
    m_fields[id].isSet = true;
    return true;
}

bool ProfileFieldTable::setText(uint32_t id, const os::String& text)
{
    ProfileField value;
    value.text = text;
    return set(id, value);
}

bool ProfileFieldTable::setFlag(uint32_t id, bool flag)
{
    ProfileField value;
    value.flag = flag;
    return set(id, value);
}

bool ProfileFieldTable::setNumber(uint32_t id, int32_t number)
{
    ProfileField value;
    value.number = number;
    return set(id, value);
}

void ProfileFieldTable::clear(uint32_t id)
{
    if (id < fieldCount)
        m_fields[id] = ProfileField();
}

bool ProfileFieldTable::equal(const ProfileField& a, const ProfileField& b, bool withSetMark)
{
    return (!withSetMark || a.isSet == b.isSet) && a.text == b.text && a.flag == b.flag && a.number == b.number;
}

ProfileField unsharedCopy(const ProfileField& field)
{
    ProfileField copy = field;
    // The plain copy above may still share its characters, and their count is not locked.
    copy.text = os::String::detachCopy(field.text);
    return copy;
}

ProfileFieldTable unsharedCopy(const ProfileFieldTable& table)
{
    ProfileFieldTable copy;
    for (uint32_t id = 0; id < ProfileFieldTable::fieldCount; ++id) {
        // Unset fields are skipped because set() would mark them set in the copy.
        if (table.isSet(id))
            copy.set(id, unsharedCopy(table.field(id)));
    }
    return copy;
}

UserUpdate unsharedCopy(const UserUpdate& update)
{
    UserUpdate copy = update;
    copy.name = os::String::detachCopy(update.name);
    for (ProfileFieldUpdate& change : copy.fields)
        change.value.text = os::String::detachCopy(change.value.text);
    for (DeviceUpdate& device : copy.devices) {
        device.name = os::String::detachCopy(device.name);
        device.customName = os::String::detachCopy(device.customName);
    }
    return copy;
}

}
