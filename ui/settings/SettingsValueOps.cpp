/*
 * Maps each setting value type to the matching calls of the settings store, so that code written
 * for any of the five types can use the same four names. get and set work on the store's value for
 * a key, parse reads a value from a given text, and format puts one into a string. The overload is
 * chosen by the value's type alone; key and qualifier are passed on as they come. Only booleans
 * are converted, to and from an integer.
 */
#include "ui/settings/SettingsValueOps.h"

namespace SettingsValueOps {

bool get(os::SettingsStore& store, const os::String& key, bool& out, const os::String* qualifier)
{
    // The integer is read into a local first, so out keeps its old value when the store has none;
    // a caller can fill out with a default before the call.
    int32_t value = 0;
    if (!store.getInt(key, value, qualifier))
        return false;
    // Any nonzero number counts as true: a stored 2 reads as true and is written back as 1 by set.
    out = value != 0;
    return true;
}

bool get(os::SettingsStore& store, const os::String& key, int32_t& out, const os::String* qualifier)
{
    // Read through a local as for booleans, so a failed read leaves out as it was. The string,
    // binary and 64-bit versions hand out straight to the store, which then decides what a failure
    // leaves in it.
    int32_t value = 0;
    if (!store.getInt(key, value, qualifier))
        return false;
    out = value;
    return true;
}

bool get(os::SettingsStore& store, const os::String& key, os::String& out, const os::String* qualifier)
{
    return store.getString(key, out, qualifier);
}

bool get(os::SettingsStore& store, const os::String& key, os::ByteBuffer& out, const os::String* qualifier)
{
    return store.getBinary(key, out, qualifier);
}

bool get(os::SettingsStore& store, const os::String& key, uint64_t& out, const os::String* qualifier)
{
    return store.getU64(key, out, qualifier);
}

// The qualifier is a non-const pointer here, unlike in the other operations, so the store can
// write to it while it takes the text apart.
bool parse(os::SettingsStore& store, const os::String& key, bool& out, const os::String& text, os::String* qualifier)
{
    int32_t value = 0;
    if (!store.parseInt(key, value, text, qualifier))
        return false;
    // Same rule as in get, so a boolean means the same whether it comes from the store or from a
    // text.
    out = value != 0;
    return true;
}

// Unlike get for this type, out goes directly to the store without a local between.
bool parse(os::SettingsStore& store, const os::String& key, int32_t& out, const os::String& text, os::String* qualifier)
{
    return store.parseInt(key, out, text, qualifier);
}

bool parse(os::SettingsStore& store, const os::String& key, os::String& out, const os::String& text,
           os::String* qualifier)
{
    return store.parseString(key, out, text, qualifier);
}

bool parse(os::SettingsStore& store, const os::String& key, os::ByteBuffer& out, const os::String& text,
           os::String* qualifier)
{
    return store.parseBinary(key, out, text, qualifier);
}

bool parse(os::SettingsStore& store, const os::String& key, uint64_t& out, const os::String& text, os::String* qualifier)
{
    return store.parseU64(key, out, text, qualifier);
}

// Written as 1 or 0, the form that get and parse turn back into the same boolean.
void set(os::SettingsStore& store, const os::String& key, bool value, const os::String* qualifier)
{
    store.setInt(key, value ? 1 : 0, qualifier);
}

void set(os::SettingsStore& store, const os::String& key, int32_t value, const os::String* qualifier)
{
    store.setInt(key, value, qualifier);
}

void set(os::SettingsStore& store, const os::String& key, const os::String& value, const os::String* qualifier)
{
    store.setString(key, value, qualifier);
}

void set(os::SettingsStore& store, const os::String& key, const os::ByteBuffer& value, const os::String* qualifier)
{
    store.setBinary(key, value, qualifier);
}

void set(os::SettingsStore& store, const os::String& key, uint64_t value, const os::String* qualifier)
{
    store.setU64(key, value, qualifier);
}

// Uses the same 1 or 0 as set, so both ways of writing a boolean agree.
void format(os::SettingsStore& store, const os::String& key, bool value, os::String& out, const os::String* qualifier)
{
    store.formatInt(key, value ? 1 : 0, out, qualifier);
}

void format(os::SettingsStore& store, const os::String& key, int32_t value, os::String& out, const os::String* qualifier)
{
    store.formatInt(key, value, out, qualifier);
}

void format(os::SettingsStore& store, const os::String& key, const os::String& value, os::String& out,
            const os::String* qualifier)
{
    store.formatString(key, value, out, qualifier);
}

void format(os::SettingsStore& store, const os::String& key, const os::ByteBuffer& value, os::String& out,
            const os::String* qualifier)
{
    store.formatBinary(key, value, out, qualifier);
}

void format(os::SettingsStore& store, const os::String& key, uint64_t value, os::String& out,
            const os::String* qualifier)
{
    store.formatU64(key, value, out, qualifier);
}

}
