#pragma once

#include "nav/VoiceMessage.h"
#include "os/core/OwnedPtr.h"

#include <cstdint>
#include <string>
#include <vector>

// The objects a voice-rules script is parsed into: conditions over a VoiceMessage, outputs
// (sample names and references to named blocks), rules, rule blocks and threshold tables.
// Once parsed and linked they are only read, so one script may be evaluated on several
// threads at once. Names are kept as plain characters for the same reason.

using SampleNames = std::vector<std::u16string>;

// How deep block references may nest before a branch goes silent: a script whose blocks
// refer to each other in a cycle would otherwise never end.
constexpr uint32_t maxVoiceBlockDepth = 32;

class NamedBlock;

class VoiceCondition {
public:
    virtual ~VoiceCondition() = default;
    virtual bool test(const VoiceMessage& message) const = 0;
};

// A msg, type, wtype or then condition: the field shares a bit with the mask.
class MaskCondition final : public VoiceCondition {
public:
    enum Field : uint32_t { msgField, typeField, wtypeField, thenField };
    MaskCondition(Field field, uint32_t mask)
        : m_field(field)
        , m_mask(mask)
    {
    }
    bool test(const VoiceMessage& message) const override;
    uint32_t mask() const { return m_mask; }

private:
    Field m_field;
    uint32_t m_mask;
};

class ExitNumCondition final : public VoiceCondition {
public:
    explicit ExitNumCondition(int32_t number)
        : m_number(number)
    {
    }
    bool test(const VoiceMessage& message) const override { return message.exitNum == m_number; }

private:
    int32_t m_number;
};

class ToRampCondition final : public VoiceCondition {
public:
    explicit ToRampCondition(bool toRamp)
        : m_toRamp(toRamp)
    {
    }
    bool test(const VoiceMessage& message) const override { return (message.toRamp != 0) == m_toRamp; }

private:
    bool m_toRamp;
};

class ConditionAll final : public VoiceCondition {
public:
    void add(os::OwnedPtr<VoiceCondition> condition) { m_conditions.push_back(std::move(condition)); }
    bool test(const VoiceMessage& message) const override;

private:
    std::vector<os::OwnedPtr<VoiceCondition>> m_conditions;
};

class ConditionAlways final : public VoiceCondition {
public:
    bool test(const VoiceMessage&) const override { return true; }
};

// What one output of a rule says; depth counts the block references above it.
class VoiceOutput {
public:
    virtual ~VoiceOutput() = default;
    virtual void produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const = 0;
};

class SampleName final : public VoiceOutput {
public:
    explicit SampleName(std::u16string name)
        : m_name(std::move(name))
    {
    }
    void produce(const VoiceMessage&, uint32_t, SampleNames& out) const override { out.push_back(m_name); }
    const std::u16string& name() const { return m_name; }

private:
    std::u16string m_name;
};

// A reference to a block by its name as written; bound once the whole script is read.
class BlockReference final : public VoiceOutput {
public:
    explicit BlockReference(std::u16string name)
        : m_name(std::move(name))
    {
    }
    void produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const override;
    const std::u16string& name() const { return m_name; }
    void bind(const NamedBlock* block) { m_block = block; }

private:
    std::u16string m_name;
    const NamedBlock* m_block = nullptr;
};

// Outputs in order; a rule or a table entry.
class OutputSequence {
public:
    virtual ~OutputSequence() = default;
    void addOutput(os::OwnedPtr<VoiceOutput> output) { m_outputs.push_back(std::move(output)); }
    // Appends the names of every output in order.
    void produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const;
    virtual bool matches(const VoiceMessage& message) const = 0;
    const std::vector<os::OwnedPtr<VoiceOutput>>& outputs() const { return m_outputs; }

private:
    std::vector<os::OwnedPtr<VoiceOutput>> m_outputs;
};

class VoiceRule final : public OutputSequence {
public:
    explicit VoiceRule(os::OwnedPtr<VoiceCondition> condition)
        : m_condition(std::move(condition))
    {
    }
    bool matches(const VoiceMessage& message) const override { return m_condition->test(message); }

private:
    os::OwnedPtr<VoiceCondition> m_condition;
};

enum class ThresholdKind : uint32_t { distance, speed };

class ThresholdEntry final : public OutputSequence {
public:
    ThresholdEntry(ThresholdKind kind, int32_t threshold)
        : m_kind(kind)
        , m_threshold(threshold)
    {
    }
    bool matches(const VoiceMessage& message) const override;
    int32_t threshold() const { return m_threshold; }

private:
    ThresholdKind m_kind;
    int32_t m_threshold;
};

class NamedBlock {
public:
    explicit NamedBlock(std::u16string name)
        : m_name(std::move(name))
    {
    }
    virtual ~NamedBlock() = default;
    virtual void produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const = 0;
    const std::u16string& name() const { return m_name; }

private:
    std::u16string m_name;
};

// Its first rule that matches speaks.
class RuleBlock final : public NamedBlock {
public:
    using NamedBlock::NamedBlock;
    void addRule(os::OwnedPtr<VoiceRule> rule) { m_rules.push_back(std::move(rule)); }
    void produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const override;
    const std::vector<os::OwnedPtr<VoiceRule>>& rules() const { return m_rules; }

private:
    std::vector<os::OwnedPtr<VoiceRule>> m_rules;
};

// The entry with the greatest threshold not above the message's distance or speed (the
// first entry below every threshold), by binary search over the entries as written.
class ThresholdTable final : public NamedBlock {
public:
    ThresholdTable(std::u16string name, ThresholdKind kind)
        : NamedBlock(std::move(name))
        , m_kind(kind)
    {
    }
    void addEntry(os::OwnedPtr<ThresholdEntry> entry) { m_entries.push_back(std::move(entry)); }
    void produce(const VoiceMessage& message, uint32_t depth, SampleNames& out) const override;
    ThresholdKind kind() const { return m_kind; }
    const std::vector<os::OwnedPtr<ThresholdEntry>>& entries() const { return m_entries; }

private:
    ThresholdKind m_kind;
    std::vector<os::OwnedPtr<ThresholdEntry>> m_entries;
};
