#pragma once

#include "nav/VoiceRuleObjects.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The parsed script of a voice pack: its top-level rules in file order and its named
// blocks (rule blocks and threshold tables), keyed by name with exact comparison. The
// first top-level rule that matches a message says it. After link() nothing changes, so
// the sound thread and the application thread may both evaluate it.
class VoiceScript {
public:
    // The rules a pack without a usable "vmconfig.cfg" speaks by.
    static const char* builtInText();

    // The pack folder's "vmconfig.cfg"; when it is missing, unreadable or malformed, the
    // built-in script on top of what the file gave before it failed.
    static std::shared_ptr<const VoiceScript> loadForFolder(const os::String& folder);

    void addRule(os::OwnedPtr<VoiceRule> rule) { m_rules.push_back(std::move(rule)); }
    // A block of a name already present replaces the earlier one.
    void addBlock(os::OwnedPtr<NamedBlock> block);
    // Binds every reference to the block of its name (none when there is no such block).
    void link();
    // Parses the built-in script into this one, after what is already there.
    void addBuiltIn();

    // The sample names of the message; empty when no rule matches.
    SampleNames names(const VoiceMessage& message) const;

    size_t ruleCount() const { return m_rules.size(); }
    const NamedBlock* block(const std::u16string& name) const;

private:
    std::vector<os::OwnedPtr<VoiceRule>> m_rules;
    std::map<std::u16string, os::OwnedPtr<NamedBlock>> m_blocks;
};
