/*
 * Parses a voice script by recursive descent, with one current symbol held in the lexer. The
 * header comes first and hands back a symbol that is not its own; the top-level loop then picks a
 * rule, table or block by the first symbol of each item. Each item is built completely before it
 * is given to the VoiceScript, so an error loses only the item being read. References are stored
 * by name alone and need VoiceScript::link afterwards.
 */
#include "nav/VoiceRulesParser.h"

#include "nav/VoiceMsgsParserException.h"
#include "nav/VoiceRuleObjects.h"
#include "nav/VoiceRulesLexer.h"
#include "nav/VoiceScript.h"
#include "os/io/BufferedInputStream.h"
#include "os/io/CachedFileInputStream.h"

namespace {

using Lexer = VoiceRulesLexer;

std::u16string plainText(const os::String& text) { return std::u16string(text.c_str(), text.length()); }

// "dist" and "speed" count as names because a table may be headed by the bare keyword. The text is
// kept as written and blocks are looked up with exact case, so "DIST" does not refer to a table
// headed "dist".
bool isBlockName(Lexer::Symbol symbol)
{
    return symbol == Lexer::identifier || symbol == Lexer::distKeyword || symbol == Lexer::speedKeyword
        || symbol == Lexer::distName || symbol == Lexer::speedName;
}

// These are the symbols condition() accepts as a start; the two sets have to stay in step, or a
// rule would be taken for a block.
bool startsTopLevelRule(Lexer::Symbol symbol)
{
    return symbol == Lexer::msgKeyword || symbol == Lexer::typeKeyword || symbol == Lexer::wtypeKeyword
        || symbol == Lexer::thenKeyword || symbol == Lexer::exitNumKeyword || symbol == Lexer::toRampKeyword;
}

}  // namespace

void VoiceRulesParser::parse(VoiceScript& rules, os::InputStream& stream)
{
    Lexer lexer(stream);
    VoiceRulesParser parser(lexer);
    Header dropped;
    parser.header(dropped);
    parser.topLevel(rules);
}

// Reading stops at the header's closing brace, so syntax errors further down the file do not show
// here.
bool VoiceRulesParser::readHeader(const os::String& path, Header& header)
{
    os::BufferedInputStream stream(new os::CachedFileInputStream(path), 4096);
    Lexer lexer(stream);
    VoiceRulesParser parser(lexer);
    return parser.header(header);
}

// Checks the current symbol without advancing; the text becomes the exception's message.
void VoiceRulesParser::expect(uint32_t symbol, const char16_t* text)
{
    if (m_lexer.symbol() != symbol)
        throw VoiceMsgsParserException(text);
}

void VoiceRulesParser::assignedValue(uint32_t symbol)
{
    m_lexer.advance();
    expect(Lexer::assignSymbol, VoiceMsgsParserException::unexpectedSymbol);
    m_lexer.advance();
    expect(symbol, VoiceMsgsParserException::unexpectedSymbol);
}

bool VoiceRulesParser::header(Header& out)
{
    m_lexer.advance();
    if (m_lexer.symbol() != Lexer::headerKeyword) {
        // The symbol already belongs to the first rule or block; without the push back topLevel's
        // first advance would skip it.
        m_lexer.pushBack();
        return false;
    }
    m_lexer.advance();
    expect(Lexer::openSymbol, VoiceMsgsParserException::unexpectedSymbol);
    for (;;) {
        m_lexer.advance();
        if (m_lexer.symbol() == Lexer::closeSymbol)
            return true;
        // A key must be a plain identifier: a word from the lexer's table, such as "type" or
        // "normal", throws here.
        expect(Lexer::identifier, VoiceMsgsParserException::missingSemicolon);
        const os::String key = m_lexer.text();
        m_lexer.advance();
        expect(Lexer::assignSymbol, VoiceMsgsParserException::unexpectedSymbol);
        m_lexer.advance();
        expect(Lexer::stringSymbol, VoiceMsgsParserException::stringExpected);
        const os::String value = m_lexer.text();
        m_lexer.advance();
        expect(Lexer::semicolonSymbol, VoiceMsgsParserException::unexpectedSymbol);
        // Stored only once its semicolon is read; on a later error the pairs before it remain in
        // out.
        out.insert(key, value);
    }
}

void VoiceRulesParser::topLevel(VoiceScript& rules)
{
    while (m_lexer.advance()) {
        const Lexer::Symbol symbol = m_lexer.symbol();
        if (startsTopLevelRule(symbol))
            rules.addRule(rule(false));
        else if (symbol == Lexer::distKeyword || symbol == Lexer::distName)
            thresholdTable(rules, true);
        else if (symbol == Lexer::speedKeyword || symbol == Lexer::speedName)
            thresholdTable(rules, false);
        else
            ruleBlock(rules);
    }
}

// Expects the field keyword as the current symbol and leaves the symbol after the condition
// current, so rule() can look for a comma or an arrow. For "msg = left | keep_left ->" the mask
// becomes 1 | 4 = 5 and the arrow is current.
os::OwnedPtr<VoiceCondition> VoiceRulesParser::condition()
{
    const Lexer::Symbol keyword = m_lexer.symbol();
    MaskCondition::Field field;
    Lexer::Symbol valueKind;
    switch (keyword) {
    case Lexer::msgKeyword: field = MaskCondition::msgField, valueKind = Lexer::msgValue; break;
    case Lexer::typeKeyword: field = MaskCondition::typeField, valueKind = Lexer::typeValue; break;
    case Lexer::wtypeKeyword: field = MaskCondition::wtypeField, valueKind = Lexer::wtypeValue; break;
    case Lexer::thenKeyword: field = MaskCondition::thenField, valueKind = Lexer::thenValue; break;
    case Lexer::exitNumKeyword: {
        assignedValue(Lexer::numberSymbol);
        const int32_t number = m_lexer.number();
        m_lexer.advance();
        return os::OwnedPtr<VoiceCondition>(new ExitNumCondition(number));
    }
    case Lexer::toRampKeyword: {
        assignedValue(Lexer::booleanSymbol);
        const bool value = m_lexer.boolean();
        m_lexer.advance();
        return os::OwnedPtr<VoiceCondition>(new ToRampCondition(value));
    }
    default: throw VoiceMsgsParserException(VoiceMsgsParserException::conditionExpected);
    }
    m_lexer.advance();
    expect(Lexer::assignSymbol, VoiceMsgsParserException::unexpectedSymbol);
    m_lexer.advance();
    // The bars between the values are optional.
    uint32_t mask = 0;
    // Ends at the first symbol that is not a value of this field: in "type = short left" the mask
    // is 1 and "left" makes rule() throw. With no value at all the mask stays 0, which matches no
    // message.
    while (m_lexer.symbol() == valueKind) {
        mask |= m_lexer.valueBit();
        m_lexer.advance();
        if (m_lexer.symbol() == Lexer::barSymbol)
            m_lexer.advance();
    }
    return os::OwnedPtr<VoiceCondition>(new MaskCondition(field, mask));
}

// Starts with the rule's first symbol current and returns with its semicolon current, so callers
// simply advance to the next item. Inside a block a rule may begin with the arrow, which makes it
// match every message; rules after it in that block are never reached.
os::OwnedPtr<VoiceRule> VoiceRulesParser::rule(bool mayStartWithArrow)
{
    os::OwnedPtr<VoiceCondition> condition;
    if (mayStartWithArrow && m_lexer.symbol() == Lexer::arrowSymbol) {
        condition.reset(new ConditionAlways);
    } else {
        condition = this->condition();
        // A single condition is used directly; only a comma brings in the ConditionAll wrapper.
        if (m_lexer.symbol() == Lexer::commaSymbol) {
            os::OwnedPtr<ConditionAll> all(new ConditionAll);
            all->add(std::move(condition));
            while (m_lexer.symbol() == Lexer::commaSymbol) {
                m_lexer.advance();
                all->add(this->condition());
            }
            condition.reset(all.release());
        }
        expect(Lexer::arrowSymbol, VoiceMsgsParserException::unexpectedSymbol);
    }
    os::OwnedPtr<VoiceRule> result(new VoiceRule(std::move(condition)));
    m_lexer.advance();
    // The list may be empty: a rule written "-> ;" adds no names, but when it matches it still
    // keeps later rules from being tried.
    while (m_lexer.symbol() != Lexer::semicolonSymbol) {
        const Lexer::Symbol symbol = m_lexer.symbol();
        if (symbol == Lexer::stringSymbol) {
            result->addOutput(os::OwnedPtr<VoiceOutput>(new SampleName(plainText(m_lexer.text()))));
        } else if (isBlockName(symbol)) {
            // Only the name is kept, so a block may be defined after the rule that uses it.
            result->addOutput(os::OwnedPtr<VoiceOutput>(new BlockReference(plainText(m_lexer.text()))));
        } else {
            // The end of the input also lands here, which keeps an unfinished rule from looping
            // forever.
            throw VoiceMsgsParserException(VoiceMsgsParserException::missingSemicolon);
        }
        m_lexer.advance();
    }
    return result;
}

void VoiceRulesParser::ruleBlock(VoiceScript& rules)
{
    expect(Lexer::identifier, VoiceMsgsParserException::unexpectedSymbol);
    os::OwnedPtr<RuleBlock> block(new RuleBlock(plainText(m_lexer.text())));
    m_lexer.advance();
    expect(Lexer::openSymbol, VoiceMsgsParserException::unexpectedSymbol);
    for (;;) {
        m_lexer.advance();
        if (m_lexer.symbol() == Lexer::closeSymbol)
            break;
        // At the end of the input this throws from condition(), so a block without its closing
        // brace cannot loop.
        block->addRule(rule(true));
    }
    // Added only after the closing brace; an error inside drops the whole block, including the
    // rules already read.
    rules.addBlock(os::OwnedPtr<NamedBlock>(block.release()));
}

// Reads entries such as "dist >= 100 -> "a" "b";" and keeps them in written order, which is the
// order ThresholdTable::produce searches.
void VoiceRulesParser::thresholdTable(VoiceScript& rules, bool distance)
{
    const ThresholdKind kind = distance ? ThresholdKind::distance : ThresholdKind::speed;
    const Lexer::Symbol entryKeyword = distance ? Lexer::distKeyword : Lexer::speedKeyword;
    os::OwnedPtr<ThresholdTable> table(new ThresholdTable(plainText(m_lexer.text()), kind));
    m_lexer.advance();
    expect(Lexer::openSymbol, VoiceMsgsParserException::unexpectedSymbol);
    for (;;) {
        m_lexer.advance();
        if (m_lexer.symbol() == Lexer::closeSymbol)
            break;
        // Each entry must repeat the table's own kind: a "speed" entry in a distance table throws.
        expect(entryKeyword, VoiceMsgsParserException::unexpectedSymbol);
        m_lexer.advance();
        expect(Lexer::atLeastSymbol, VoiceMsgsParserException::unexpectedSymbol);
        m_lexer.advance();
        expect(Lexer::numberSymbol, VoiceMsgsParserException::unexpectedSymbol);
        os::OwnedPtr<ThresholdEntry> entry(new ThresholdEntry(kind, m_lexer.number()));
        m_lexer.advance();
        expect(Lexer::arrowSymbol, VoiceMsgsParserException::unexpectedSymbol);
        m_lexer.advance();
        while (m_lexer.symbol() != Lexer::semicolonSymbol) {
            // Only quoted names are accepted, never block references; VoiceScript::link relies on
            // this when it skips tables.
            expect(Lexer::stringSymbol, VoiceMsgsParserException::unexpectedSymbol);
            entry->addOutput(os::OwnedPtr<VoiceOutput>(new SampleName(plainText(m_lexer.text()))));
            m_lexer.advance();
        }
        table->addEntry(std::move(entry));
    }
    rules.addBlock(os::OwnedPtr<NamedBlock>(table.release()));
}
