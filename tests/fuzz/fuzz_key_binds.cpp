// The stored key bindings: any value either gives the defaults (empty or not whole records)
// or a table of 68 bindings whose keys are named keys, and that table survives a save and
// a load unchanged.

#include "FuzzCheck.h"

#include "os/core/ByteBuffer.h"
#include "screens/map/KeyBindings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    KeyBindings bindings(nullptr);
    bindings.initKeyNames();
    const os::ByteBuffer value(uint32_t(size), data);
    std::vector<KeyBinding> table;
    const bool loaded = bindings.decode(value, table);
    if (loaded != (size != 0 && size % KeyBindings::recordSize == 0))
        fuzz::fail("a value loads exactly when it holds whole records");
    if (!loaded)
        return 0;
    if (table.size() != size_t(KeyBindings::actionCount))
        fuzz::fail("a loaded table has one binding per action");
    const int32_t keys = int32_t(bindings.namedKeys().size());
    for (const KeyBinding& binding : table) {
        if (binding.key < -1 || binding.key >= keys)
            fuzz::fail("a binding names a key that exists");
        if (binding.changeable != 0 && binding.changeable != 1 && binding.changeable != 0xFF)
            fuzz::fail("changeable is 0, 1 or never set");
    }
    bindings.keyBindings() = table;
    std::vector<KeyBinding> again;
    if (!bindings.decode(bindings.encode(), again))
        fuzz::fail("a saved table loads");
    for (int32_t action = 0; action < KeyBindings::actionCount; ++action) {
        const KeyBinding& was = table[action];
        const KeyBinding& now = again[action];
        if (was.key != now.key)
            fuzz::fail("saving keeps every key");
        if (was.key >= 0 && (was.changeable != 0) != (now.changeable != 0))
            fuzz::fail("saving keeps whether a bound action is changeable");
    }
    return 0;
}
