/*
 * Keeps the table that ties key strokes to numbered actions and converts it to and from its stored
 * bytes. Named keys are built first, because both the defaults and the decoded records refer to
 * them by index. Storage holds strokes instead of indexes, so decode looks each stroke up again
 * and encode writes the first stroke of each bound key. Call initKeyNames before matching keys:
 * until then every action is unbound.
 */
#include "screens/map/KeyBindings.h"

#include "os/io/ByteCursor.h"
#include "os/text/Translator.h"
#include "ui/settings/ScalarSettings.h"

namespace {

// Text 10 ends with a blank, and 16 and 35 are the same text.
const os::Char* const actionNames[KeyBindings::actionCount] = {
    u"Up",
    u"Down",
    u"To the left",
    u"To the right",
    u"Close menu or dialog",
    u"Left software button",
    u"Right software button",
    u"Increase",
    u"Decrease",
    u"First keypad element",
    u"Second keypad element ",
    u"Third keypad element",
    u"Fourth keypad element",
    u"Begin route",
    u"Insert to route",
    u"Add to route",
    u"Go!",
    u"Object properties",
    u"Way point action",
    u"Go to search results",
    u"Main menu",
    u"Menu Find",
    u"Menu Compass",
    u"Menu Route",
    u"Information on buttons",
    u"Search by address",
    u"Waypoints",
    u"Search history",
    u"Search for nearest",
    u"Go to the map",
    u"Go to the page \"Route\"",
    u"Go to the page \"Gauges\"",
    u"Go to the page \"Satellites\"",
    u"Go to the next page",
    u"Go to the previous page",
    u"Go!",
    u"Go to work",
    u"Go home",
    u"Edit",
    u"Create waypoint",
    u"Turn on/off track record",
    u"Turn on/off GPS",
    u"Toggle GPS on/off manually",
    u"Turn off autorouting",
    u"Turn on/off voice",
    u"Make sound louder",
    u"Make sound quieter",
    u"Change map view",
    u"Tap",
    u"Turn on/off traffic jams",
    u"Start moving the map",
    u"Finish moving the map",
    u"Define basic zoom",
    u"Move map upwards",
    u"Move map upwards and to the right",
    u"Move map to the right",
    u"Move map downwards and to the right",
    u"Move map downwards",
    u"Move map downwards and to the left",
    u"Move map to the left",
    u"Move map upwards and to the left",
    u"Next waypoint",
    u"Avoid",
    u"Exit",
    u"Redraw the map",
    u"Route properties",
    u"Open atlas",
    u"Turn on/off map buttons focus",
};

// Writes the lowest byte first whatever the machine's own byte order: 155 becomes 9B 00 00 00 in
// hexadecimal.
void putWord(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

}  // namespace

os::String keyActionName(int32_t index)
{
    if (index < 0 || index >= KeyBindings::actionCount)
        return os::String();
    return os::Translator::instance().translate(actionNames[index]);
}

// Starts the key with one stroke; encode calls strokes.front() and so relies on the list not being
// empty.
NamedKey::NamedKey(const os::String& keyName, uint32_t code, uint8_t pressed, uint32_t flags)
    : name(keyName)
    , strokes{KeyStroke{code, pressed, flags}}
{
}

// Both tables have their full length from the start, so lookups by action number work before any
// key is named. A null setting is allowed: loading then reports false and saving does nothing.
KeyBindings::KeyBindings(BinarySetting* setting)
    : m_setting(setting)
    , m_defaults(actionCount)
    , m_bindings(actionCount)
{
}

// The action indexes m_defaults without a check, so it must lie within 0-67. The key is added
// before its index is taken from the new size.
void KeyBindings::addNamedKey(const os::Char* name, uint32_t code, uint8_t pressed, int32_t action,
                              uint8_t changeable)
{
    m_namedKeys.emplace_back(os::String(name), code, pressed, 0);
    m_defaults[action] = KeyBinding{int32_t(m_namedKeys.size() - 1), changeable};
}

void KeyBindings::initKeyNames()
{
    m_namedKeys.clear();
    m_defaults.assign(actionCount, KeyBinding{});
    addNamedKey(u"Esc", 3, 0, CloseMenu, 0);
    addNamedKey(u"Soft\nRight", 155, 0, RightSoftButton, 0);
    addNamedKey(u"Soft\nLeft", 154, 0, LeftSoftButton, 0);
    // Down and Up are bound to the key going down (1), the other keys in this list to its release
    // (0).
    addNamedKey(u"Down", 40, 1, Down, 0);
    addNamedKey(u"Right", 39, 0, ToTheRight, 0);
    addNamedKey(u"Up", 38, 1, Up, 0);
    addNamedKey(u"Left", 37, 0, ToTheLeft, 0);
    addNamedKey(u"Tab", 9, 0, NextPage, 1);
    // The fallback covers the whole table, not single actions: an action absent from a usable
    // stored value stays unbound even if it has a default.
    if (!loadKeyBindings())
        m_bindings = m_defaults;
}

// All three fields count. With the built-in keys, code 9 released with flags 0 gives 7 (Tab),
// while the same code pressed gives -1.
int32_t KeyBindings::findNamedKey(uint32_t code, uint8_t pressed, uint32_t flags) const
{
    const KeyStroke wanted{code, pressed, flags};
    for (size_t i = 0; i < m_namedKeys.size(); ++i) {
        for (const KeyStroke& stroke : m_namedKeys[i].strokes)
            if (stroke == wanted)
                return int32_t(i);
    }
    return -1;
}

int32_t KeyBindings::actionForKey(int32_t key) const
{
    // Unbound actions hold -1, so without this check a search for -1 would return the first of
    // them.
    if (key < 0)
        return -1;
    for (int32_t action = 0; action < actionCount; ++action)
        if (m_bindings[action].key == key)
            return action;
    return -1;
}

bool KeyBindings::matches(int32_t action, const KeyStroke& stroke) const
{
    if (action < 0 || action >= actionCount)
        return false;
    const int32_t key = m_bindings[action].key;
    // The table can be changed from outside through keyBindings(), so the index is checked against
    // the named keys before use.
    if (key < 0 || size_t(key) >= m_namedKeys.size())
        return false;
    for (const KeyStroke& own : m_namedKeys[key].strokes)
        if (own == stroke)
            return true;
    return false;
}

bool KeyBindings::decode(const os::ByteBuffer& value, std::vector<KeyBinding>& bindings) const
{
    // 40 bytes are two records; 50 bytes are refused as a whole, before the output is touched.
    if (value.isEmpty() || value.size() % recordSize != 0)
        return false;
    bindings.assign(actionCount, KeyBinding{});
    os::ByteCursor cursor(value.data(), value.size());
    while (!cursor.atEnd()) {
        uint32_t action = 0, changeable = 0, code = 0, pressed = 0, flags = 0;
        // The length is a whole number of records, so every read succeeds.
        cursor.tryU32(action);
        cursor.tryU32(changeable);
        cursor.tryU32(code);
        cursor.tryU32(pressed);
        cursor.tryU32(flags);
        if (action >= uint32_t(actionCount))
            continue;
        // A later record for the same action replaces an earlier one. Nonzero words become 1, so a
        // changeable value of 0xFF that was saved as 255 comes back as 1.
        bindings[action] = KeyBinding{findNamedKey(code, pressed != 0 ? 1 : 0, flags), uint8_t(changeable != 0 ? 1 : 0)};
    }
    return true;
}

bool KeyBindings::loadKeyBindings()
{
    if (!m_setting)
        return false;
    // Decoding goes into a separate table, and m_bindings is replaced only once that has
    // succeeded.
    std::vector<KeyBinding> loaded;
    if (!decode(m_setting->get(), loaded))
        return false;
    m_bindings = std::move(loaded);
    return true;
}

// The default Tab binding becomes the words 33, 1, 9, 0, 0. If nothing is bound, the single record
// names action 0 with the unbound code; decode finds no key for it and leaves that action at -1
// too.
os::ByteBuffer KeyBindings::encode() const
{
    os::ByteBuffer out;
    uint8_t record[recordSize];
    auto append = [&](uint32_t action, uint32_t changeable, const KeyStroke& stroke) {
        putWord(record, action);
        putWord(record + 4, changeable);
        putWord(record + 8, stroke.code);
        putWord(record + 12, stroke.pressed);
        putWord(record + 16, stroke.flags);
        out.append(os::ByteBuffer(recordSize, record));
    };
    for (int32_t action = 0; action < actionCount; ++action) {
        const KeyBinding& binding = m_bindings[action];
        // Unbound actions and indexes beyond the named keys have no stroke to write, so they get
        // no record.
        if (binding.key < 0 || size_t(binding.key) >= m_namedKeys.size())
            continue;
        append(uint32_t(action), binding.changeable, m_namedKeys[binding.key].strokes.front());
    }
    // An empty value would bring the defaults back: "nothing bound" is stored as the one
    // stroke that no named key has.
    if (out.isEmpty())
        append(0, m_bindings[0].changeable, KeyStroke{unboundCode, 0, 0});
    return out;
}

void KeyBindings::saveKeyBindings()
{
    if (m_setting)
        m_setting->set(encode());
}
