/*
 * Declares the store operations as overload sets over bool, int32_t, String, ByteBuffer and
 * uint64_t, plus a comparison for each type. A template can call them with its own value type and
 * the compiler picks the store call, with no specialisation needed. A new value type needs an
 * overload in each of the five sets before such a template can use all of them.
 */
#pragma once

#include "os/core/ByteBuffer.h"
#include "os/formats/SettingsFile.h"
#include "os/core/String.h"

#include <cstdint>

// The store operations of each setting value type, so that the typed settings share one
// body per shape (scalar, list, map). Booleans go through an integer.
namespace SettingsValueOps {

// False means that no value was read. out is a non-const reference, so the variable must have one
// of these types itself: a uint32_t does not compile. The qualifier tells apart lines under one
// key, as the entries of a map need.
bool get(os::SettingsStore& store, const os::String& key, bool& out, const os::String* qualifier);
bool get(os::SettingsStore& store, const os::String& key, int32_t& out, const os::String* qualifier);
bool get(os::SettingsStore& store, const os::String& key, os::String& out, const os::String* qualifier);
bool get(os::SettingsStore& store, const os::String& key, os::ByteBuffer& out, const os::String* qualifier);
bool get(os::SettingsStore& store, const os::String& key, uint64_t& out, const os::String* qualifier);

// Reads from the text passed in, where get asks the store for the key. The qualifier can be
// changed by the call, so it must not point to a string the caller still needs as it was.
bool parse(os::SettingsStore& store, const os::String& key, bool& out, const os::String& text, os::String* qualifier);
bool parse(os::SettingsStore& store, const os::String& key, int32_t& out, const os::String& text, os::String* qualifier);
bool parse(os::SettingsStore& store, const os::String& key, os::String& out, const os::String& text,
           os::String* qualifier);
bool parse(os::SettingsStore& store, const os::String& key, os::ByteBuffer& out, const os::String& text,
           os::String* qualifier);
bool parse(os::SettingsStore& store, const os::String& key, uint64_t& out, const os::String& text, os::String* qualifier);

// Values are converted here if their type does not match. A string literal would pick the bool
// version, since pointer to bool is a built-in conversion and beats a String constructor; pass an
// os::String. A uint32_t is ambiguous and has to be cast.
void set(os::SettingsStore& store, const os::String& key, bool value, const os::String* qualifier);
void set(os::SettingsStore& store, const os::String& key, int32_t value, const os::String* qualifier);
void set(os::SettingsStore& store, const os::String& key, const os::String& value, const os::String* qualifier);
void set(os::SettingsStore& store, const os::String& key, const os::ByteBuffer& value, const os::String* qualifier);
void set(os::SettingsStore& store, const os::String& key, uint64_t value, const os::String* qualifier);

// The counterpart of parse: the result goes to the string out. The same conversion rules as for
// set apply to the value.
void format(os::SettingsStore& store, const os::String& key, bool value, os::String& out, const os::String* qualifier);
void format(os::SettingsStore& store, const os::String& key, int32_t value, os::String& out, const os::String* qualifier);
void format(os::SettingsStore& store, const os::String& key, const os::String& value, os::String& out,
            const os::String* qualifier);
void format(os::SettingsStore& store, const os::String& key, const os::ByteBuffer& value, os::String& out,
            const os::String* qualifier);
void format(os::SettingsStore& store, const os::String& key, uint64_t value, os::String& out,
            const os::String* qualifier);

// One name for all five types, so a template need not know that ByteBuffer is compared through
// equals() and the others with ==.
inline bool equal(bool a, bool b) { return a == b; }
inline bool equal(int32_t a, int32_t b) { return a == b; }
inline bool equal(uint64_t a, uint64_t b) { return a == b; }
inline bool equal(const os::String& a, const os::String& b) { return a == b; }
inline bool equal(const os::ByteBuffer& a, const os::ByteBuffer& b) { return a.equals(b); }

}
