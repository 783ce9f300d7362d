#pragma once

#include "os/core/HashMap.h"
#include "os/core/String.h"

#include <cstdint>

namespace script {

class ScriptCommand;
class ScriptContext;

// The command words of the scripts and their commands, which the table owns.
class ScriptCommandTable {
public:
    // The words in the order they are registered.
    static constexpr uint32_t wordCount = 36;
    static const os::Char* const words[wordCount];

    ScriptCommandTable() = default;
    virtual ~ScriptCommandTable();
    ScriptCommandTable(const ScriptCommandTable&) = delete;
    ScriptCommandTable& operator=(const ScriptCommandTable&) = delete;

    // Makes the command of every word; a word already present keeps its first command.
    void registerAll(ScriptContext& context);
    // Takes the command; false (and the command deleted) when the word has one already.
    bool add(const os::String& word, ScriptCommand* command);
    // Exact and case-sensitive; null for an unknown word.
    ScriptCommand* find(const os::String& word) const;
    uint32_t count() const { return m_commands.count(); }

private:
    os::HashMap<os::String, ScriptCommand*> m_commands{16};
};

}
