#include "nav/VoiceScript.h"

#include "nav/VoiceRulesParser.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/Path.h"

#include <cstring>

namespace {

// The built-in rules alone, parsed once: a linked script is never changed, so every pack
// without a usable file of its own may share it.
std::shared_ptr<const VoiceScript> builtInScript()
{
    static const std::shared_ptr<const VoiceScript> script = [] {
        auto made = std::make_shared<VoiceScript>();
        made->addBuiltIn();
        made->link();
        return made;
    }();
    return script;
}

}

std::shared_ptr<const VoiceScript> VoiceScript::loadForFolder(const os::String& folder)
{
    auto script = std::make_shared<VoiceScript>();
    try {
        const os::Path file(os::Path(folder), os::String(u"vmconfig.cfg"));
        os::CachedFileInputStream stream(file.text());
        VoiceRulesParser::parse(*script, stream);
    } catch (const os::Exception&) {
        // What the file gave before it failed stays in front of the built-in rules.
        if (script->m_rules.empty() && script->m_blocks.empty())
            return builtInScript();
        script->addBuiltIn();
    }
    script->link();
    return script;
}

void VoiceScript::addBuiltIn()
{
    const char* text = builtInText();
    try {
        os::MemoryInputStream stream(text, uint32_t(std::strlen(text)));
        VoiceRulesParser::parse(*this, stream);
    } catch (const os::Exception&) {
        // The built-in script is ours; a failure here leaves what it gave.
    }
}

void VoiceScript::addBlock(os::OwnedPtr<NamedBlock> block)
{
    const std::u16string name = block->name();
    m_blocks[name] = std::move(block);
}

void VoiceScript::link()
{
    const auto bindAll = [this](const OutputSequence& sequence) {
        for (const os::OwnedPtr<VoiceOutput>& output : sequence.outputs())
            if (auto* reference = dynamic_cast<BlockReference*>(output.get()))
                reference->bind(block(reference->name()));
    };
    for (const os::OwnedPtr<VoiceRule>& rule : m_rules)
        bindAll(*rule);
    // Tables hold sample names only; rule blocks may refer on.
    for (const auto& [name, named] : m_blocks)
        if (const auto* rules = dynamic_cast<const RuleBlock*>(named.get()))
            for (const os::OwnedPtr<VoiceRule>& rule : rules->rules())
                bindAll(*rule);
}

const NamedBlock* VoiceScript::block(const std::u16string& name) const
{
    const auto found = m_blocks.find(name);
    return found == m_blocks.end() ? nullptr : found->second.get();
}

SampleNames VoiceScript::names(const VoiceMessage& message) const
{
    SampleNames out;
    for (const os::OwnedPtr<VoiceRule>& rule : m_rules) {
        if (rule->matches(message)) {
            rule->produce(message, 0, out);
            break;
        }
    }
    return out;
}
