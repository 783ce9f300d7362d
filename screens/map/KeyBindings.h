#pragma once

#include "os/core/ByteBuffer.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

class BinarySetting;

// The pattern of one key event: the key code (the high byte of the key word), key down (1)
// or up (0), and the event's flags word.
struct KeyStroke {
    uint32_t code = 0;
    uint8_t pressed = 0;
    uint32_t flags = 0;

    bool operator==(const KeyStroke& other) const = default;
};

// A key that bindings can name; it matches an event when any of its strokes equals it.
struct NamedKey {
    NamedKey(const os::String& name, uint32_t code, uint8_t pressed, uint32_t flags);

    os::String name;
    std::vector<KeyStroke> strokes;
};

// One entry of a binding table, by action number: the index of the bound named key (-1 for
// none) and whether the user may change it (0 fixed; 1, or 0xFF in an entry never set,
// changeable).
struct KeyBinding {
    int32_t key = -1;
    uint8_t changeable = 0xFF;

    bool operator==(const KeyBinding& other) const = default;
};

// The 68 key actions of the main pages, the keys bindings can name, the built-in defaults
// and the current bindings, which the KeyBinds setting stores as 20-byte records {action,
// changeable, code, pressed, flags} (five little-endian words each, one record per bound
// action in ascending order). A key is stored by its first stroke, so the stored bindings
// survive a change in the order of the named keys. Application thread only.
class KeyBindings {
public:
    static constexpr int32_t actionCount = 68;
    static constexpr uint32_t recordSize = 20;
    // The stroke no named key has: the stored form of "nothing bound" (an empty value
    // brings the defaults back).
    static constexpr uint32_t unboundCode = 65;

    // The action numbers the key handler and the context commands name.
    enum Action : int32_t {
        Up = 0,
        Down = 1,
        ToTheLeft = 2,
        ToTheRight = 3,
        CloseMenu = 4,
        LeftSoftButton = 5,
        RightSoftButton = 6,
        NextPage = 33,
    };

    explicit KeyBindings(BinarySetting* setting = nullptr);

    // Rebuilds the named keys and the defaults, then loads the stored bindings, or takes
    // the defaults when nothing usable is stored.
    void initKeyNames();
    // Reads the setting; false (bindings untouched) when it is empty or not a whole number
    // of records. Records of actions outside 0-67 are skipped; a stroke no named key has
    // leaves its action unbound.
    bool loadKeyBindings();
    // Writes every bound action; with none bound, the one record of the unbound stroke.
    void saveKeyBindings();

    // The stored form of the current bindings, and the reading of a stored value into
    // bindings (false when it is empty or malformed).
    os::ByteBuffer encode() const;
    bool decode(const os::ByteBuffer& value, std::vector<KeyBinding>& bindings) const;

    // The lowest named key with a stroke equal in all three fields, or -1.
    int32_t findNamedKey(uint32_t code, uint8_t pressed, uint32_t flags) const;
    // The lowest action whose current binding has the key, or -1.
    int32_t actionForKey(int32_t key) const;
    // Whether the action's bound key has the stroke.
    bool matches(int32_t action, const KeyStroke& stroke) const;

    const std::vector<NamedKey>& namedKeys() const { return m_namedKeys; }
    const std::vector<KeyBinding>& defaultKeyBindings() const { return m_defaults; }
    std::vector<KeyBinding>& keyBindings() { return m_bindings; }
    const std::vector<KeyBinding>& keyBindings() const { return m_bindings; }

private:
    void addNamedKey(const os::Char* name, uint32_t code, uint8_t pressed, int32_t action, uint8_t changeable);

    BinarySetting* m_setting;
    std::vector<NamedKey> m_namedKeys;
    std::vector<KeyBinding> m_defaults;
    std::vector<KeyBinding> m_bindings;
};

// The translated display name of an action; empty outside 0-67.
os::String keyActionName(int32_t index);
