#include "services/friends/FriendsRecords.h"

namespace friends {

namespace {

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
    return true;
}

}
