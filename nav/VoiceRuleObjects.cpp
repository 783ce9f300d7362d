/*
 * Evaluates a parsed voice script against one message: conditions decide whether a rule applies,
 * and the outputs of the chosen rule or table entry append sample names to one list passed through
 * the whole call. A reference output hands over to another block, which picks its own rule or
 * entry and may refer further. The depth count is passed on unchanged except at a reference, which
 * adds one.
 */
#include "nav/VoiceRuleObjects.h"

#include <cstdint>

bool MaskCondition::test(const VoiceMessage& message) const
{
    switch (m_field) {
    case msgField: return (message.msg & m_mask) != 0;
    case typeField: return (message.type & m_mask) != 0;
    case wtypeField: return (message.wtype & m_mask) != 0;
    case thenField: return (message.then & m_mask) != 0;
    }
    return false;
}

bool ConditionAll::test(const VoiceMessage& message) const
{
    for (const os::OwnedPtr<VoiceCondition>& condition : m_conditions)
        if (!condition->test(message))
            return false;
    return true;
}

void BlockReference::produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const
{
    // An unbound reference adds nothing. Depth starts at 0 in VoiceScript::names, so references at
    // depths 0 to 31 are followed and one at 32 stays silent.
    if (!m_block || depth >= maxVoiceBlockDepth)
        return;
    m_block->produce(message, depth + 1, out);
}

void OutputSequence::produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const
{
    for (const os::OwnedPtr<VoiceOutput>& output : m_outputs)
        output->produce(message, depth, out);
}

bool ThresholdEntry::matches(const VoiceMessage& message) const
{
    return m_threshold <= (m_kind == ThresholdKind::distance ? message.dist : message.speed);
}

void RuleBlock::produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const
{
    for (const os::OwnedPtr<VoiceRule>& rule : m_rules) {
        if (rule->matches(message)) {
            rule->produce(message, depth, out);
            return;
        }
    }
}

void ThresholdTable::produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const
{
    if (m_entries.empty())
        return;
    const int32_t v = m_kind == ThresholdKind::distance ? message.dist : message.speed;
    size_t chosen;
    if (v <= m_entries.front()->threshold()) {
        chosen = 0;
    } else if (v >= m_entries.back()->threshold()) {
        chosen = m_entries.size() - 1;
    } else {
        // The search needs thresholds in ascending order and keeps v between those at lo and hi.
        // With 0, 100, 300, 500 and v = 250, lo and hi go from 0, 3 to 1, 3 to 1, 2, and entry 1
        // (threshold 100) is chosen.
        size_t lo = 0;
        size_t hi = m_entries.size() - 1;
        chosen = SIZE_MAX;
        while (hi - lo >= 2) {
            const size_t mid = lo + (hi - lo) / 2;
            const int32_t t = m_entries[mid]->threshold();
            if (v == t) {
                chosen = mid;
                break;
            }
            if (v > t)
                lo = mid;
            else
                hi = mid;
        }
        if (chosen == SIZE_MAX)
            chosen = lo;
    }
    m_entries[chosen]->produce(message, depth, out);
}
