/*
 * Compiles integer expressions into trees of reference-counted nodes and evaluates them. Text
 * passes through a tokenizer into CalcLexer, which gives one-character symbols; CalcParser shifts
 * these onto a stack and reduces them by a table of productions, building nodes from the leaves
 * up. Variable nodes come from the calculator's map, so trees naming the same variable share one
 * node and see each other's assignments. A failed parse ends as a null tree; a division by zero
 * shows during evaluation and reaches the caller.
 */
#include "os/formats/Calculator.h"

#include "os/core/Heap.h"
#include "os/io/MemoryInputStream.h"
#include "os/text/TextConversion.h"
#include "os/formats/Tokenizer.h"

#include <climits>
#include <cstring>

namespace os {

namespace {

// Bounds that keep parsing, evaluating and destroying a tree far from the end of the
// stack; real plural rules stay well below them.
constexpr uint32_t maxTreeDepth = 128;
// Nested parentheses add no tree depth, because "V:(U)" passes its node through, so this bound
// stops them: each open parenthesis holds a stack slot until its partner arrives.
constexpr uint32_t maxStackSymbols = 256;

// Symbols of the grammar's terminals besides the operator characters.
constexpr char symbolNumber = 'c';
constexpr char symbolName = 'm';
constexpr char symbolEquals = 'q';
constexpr char symbolEnd = '#';
// A token that no production accepts.
constexpr char symbolStray = '\x01';

enum Operator : int {
    opAdd = 0,
    opSubtract = 1,
    opMultiply = 2,
    opDivide = 3,
    opRemainder = 4,
    opEqual = 5,
    opNotEqual = 6,
    opGreater = 7,
    opLess = 8,
    opGreaterEqual = 9,
    opLessEqual = 10,
    opAnd = 11,
    opOr = 12,
    opNot = 13,
    opAssign = 14,
    opConditional = 15,
};

// Thrown inside the parser when a tree grows too deep; never leaves the compile.
class TooDeepException : public Exception {};

class ConstantNode : public CalcNode {
public:
    explicit ConstantNode(int32_t value)
        : CalcNode(1)
        , m_value(value)
    {
    }
    int32_t evaluate() override { return m_value; }

private:
    int32_t m_value;
};

class VariableNode : public CalcNode {
public:
    explicit VariableNode(const String& name)
        : CalcNode(1)
        , m_name(name)
    {
    }
    int32_t evaluate() override { return m_value; }
    void assign(int32_t value) override { m_value = value; }

private:
    String m_name;
    int32_t m_value = 0;
};

uint32_t depthOf(const RefPtr<CalcNode>& node)
{
    return node ? node->depth() : 0;
}

class OperatorNode : public CalcNode {
public:
    // The base is initialised before the members, so the depths are read while the parameters
    // still hold the operands; the moves come after. Leaves have depth 1, so 1+2*3 has depth 3.
    OperatorNode(int code, RefPtr<CalcNode> first, RefPtr<CalcNode> second, RefPtr<CalcNode> third)
        : CalcNode(1 + maxOf(depthOf(first), depthOf(second), depthOf(third)))
        , m_code(code)
        , m_first(static_cast<RefPtr<CalcNode>&&>(first))
        , m_second(static_cast<RefPtr<CalcNode>&&>(second))
        , m_third(static_cast<RefPtr<CalcNode>&&>(third))
    {
    }
    int32_t evaluate() override;

private:
    static uint32_t maxOf(uint32_t a, uint32_t b, uint32_t c)
    {
        uint32_t m = a > b ? a : b;
        return m > c ? m : c;
    }
    // The arithmetic is unsigned because signed overflow is undefined; converting back gives
    // 2147483647 + 1 = -2147483648.
    static int32_t wrap(uint32_t value) { return static_cast<int32_t>(value); }

    int m_code;
    RefPtr<CalcNode> m_first;
    RefPtr<CalcNode> m_second;
    RefPtr<CalcNode> m_third;
};

// The first switch holds the operators that decide which further operands run, so an assignment in
// a skipped branch has no effect. The rest need both values. The recursion goes no deeper than the
// tree, which reduce() limits.
int32_t OperatorNode::evaluate()
{
    int32_t a = m_first->evaluate();
    switch (m_code) {
    case opAnd:
        return a != 0 && m_second->evaluate() != 0;
    case opOr:
        return a != 0 || m_second->evaluate() != 0;
    // Has to return before m_second is evaluated below: '!' has one operand, so m_second is null.
    case opNot:
        return a == 0;
    case opConditional:
        return a != 0 ? m_second->evaluate() : m_third->evaluate();
    case opAssign:
        m_first->assign(m_second->evaluate());
        return m_first->evaluate();
    default:
        break;
    }
    int32_t b = m_second->evaluate();
    switch (m_code) {
    case opAdd:
        return wrap(uint32_t(a) + uint32_t(b));
    case opSubtract:
        return wrap(uint32_t(a) - uint32_t(b));
    case opMultiply:
        return wrap(uint32_t(a) * uint32_t(b));
    case opDivide:
        if (b == 0)
            throw CalculatorException();
        // The one quotient that does not fit wraps, as the other operations do.
        return a == INT32_MIN && b == -1 ? INT32_MIN : a / b;
    case opRemainder:
        if (b == 0)
            throw CalculatorException();
        // INT32_MIN % -1 is undefined because its quotient overflows; a remainder by -1 is 0 for
        // every a.
        return b == -1 ? 0 : a % b;
    case opEqual:
        return a == b;
    case opNotEqual:
        return a != b;
    case opGreater:
        return a > b;
    case opLess:
        return a < b;
    case opGreaterEqual:
        return a >= b;
    case opLessEqual:
        return a <= b;
    default:
        return 0;
    }
}

// A grammar production: head, body and how the head's value is built.
struct CalcProduction {
    enum Kind { pass, constant, variable, operation };

    char head;
    const char* body;
    uint32_t length;
    Kind kind;
    int code;
};

// The grammar in creation order, written "head:body".
struct ProductionText {
    const char* text;
    CalcProduction::Kind kind;
    int code;
};

// Precedence comes from each level building on the next tighter one. Levels that repeat their head
// on the left group to the left: 8-3-2 reduces 8-3 first and gives 3. An assignment is an operand
// of the tightest level but takes a whole U on its right, so 1+a=2+3 stores 5 in a and gives 6.
constexpr ProductionText grammar[] = {
    {"Z:K#", CalcProduction::pass, 0},
    {"K:U", CalcProduction::pass, 0},
    {"U:U?U:U", CalcProduction::operation, opConditional},
    {"U:T", CalcProduction::pass, 0},
    {"T:T||F", CalcProduction::operation, opOr},
    {"T:F", CalcProduction::pass, 0},
    {"F:F&&Q", CalcProduction::operation, opAnd},
    {"F:Q", CalcProduction::pass, 0},
    {"Q:Q!=L", CalcProduction::operation, opNotEqual},
    {"Q:QqL", CalcProduction::operation, opEqual},
    {"Q:L", CalcProduction::pass, 0},
    {"L:L<E", CalcProduction::operation, opLess},
    {"L:L>E", CalcProduction::operation, opGreater},
    {"L:L<=E", CalcProduction::operation, opLessEqual},
    {"L:L>=E", CalcProduction::operation, opGreaterEqual},
    {"L:E", CalcProduction::pass, 0},
    {"E:E+S", CalcProduction::operation, opAdd},
    {"E:E-S", CalcProduction::operation, opSubtract},
    {"E:S", CalcProduction::pass, 0},
    {"S:S*V", CalcProduction::operation, opMultiply},
    {"S:S/V", CalcProduction::operation, opDivide},
    {"S:S%V", CalcProduction::operation, opRemainder},
    {"S:V", CalcProduction::pass, 0},
    {"V:!V", CalcProduction::operation, opNot},
    {"V:(U)", CalcProduction::pass, 0},
    {"V:M", CalcProduction::pass, 0},
    {"V:c", CalcProduction::constant, 0},
    {"M:M=U", CalcProduction::operation, opAssign},
    {"M:m", CalcProduction::variable, 0},
};

constexpr uint32_t productionCount = sizeof(grammar) / sizeof(grammar[0]);

// The productions in search order: longest body first, equal lengths in creation order.
struct ProductionList {
    CalcProduction items[productionCount];

    // An insertion sort that steps past items at least as long, which keeps equal lengths in table
    // order. reducible() takes the first match, so with E+S on the stack it has to meet that body
    // before S alone, or the sum would never form.
    ProductionList()
    {
        uint32_t count = 0;
        for (const ProductionText& entry : grammar) {
            CalcProduction production{entry.text[0], entry.text + 2,
                                      uint32_t(std::strlen(entry.text + 2)), entry.kind, entry.code};
            uint32_t at = 0;
            while (at < count && items[at].length >= production.length)
                ++at;
            for (uint32_t i = count; i > at; --i)
                items[i] = items[i - 1];
            items[at] = production;
            ++count;
        }
    }
};

const ProductionList& productions()
{
    static const ProductionList list;
    return list;
}

// A value on the parse stack; operator and punctuation symbols carry none.
struct ParseValue {
    enum Kind { none = 0, number = 1, name = 2, expression = 3 };

    Kind kind = none;
    RefPtr<CalcNode> node;
    int32_t number_ = 0;
    String text;
};

}

template <>
struct IsRelocatable<ParseValue> : std::true_type {};

// Turns the tokens of an expression into grammar symbols.
class CalcLexer {
public:
    explicit CalcLexer(Tokenizer& tokenizer)
        : m_tokenizer(tokenizer)
    {
    }

    // The next symbol and its value; false once the end symbol has been given.
    bool next(char& symbol, ParseValue& value);

private:
    Tokenizer& m_tokenizer;
    bool m_ended = false;
};

bool CalcLexer::next(char& symbol, ParseValue& value)
{
    if (m_ended)
        return false;
    // Clears what the previous token left. Symbols returned without a value then have kind none,
    // by which reduce() tells operators from operands.
    value = ParseValue();
    int32_t type = m_tokenizer.nextToken();
    switch (type) {
    case Tokenizer::typeEOF:
        m_ended = true;
        symbol = symbolEnd;
        return true;
    case Tokenizer::typeWord:
        symbol = symbolName;
        value.kind = ParseValue::name;
        value.text = m_tokenizer.textString();
        return true;
    case Tokenizer::typeNumber:
        symbol = symbolNumber;
        value.kind = ParseValue::number;
        value.number_ = m_tokenizer.numberValue();
        return true;
    // Equality gets a symbol of its own: as two '=' symbols, the one after the variable in n==1
    // would be shifted as the start of an assignment. "!=", "<=" and ">=" stay two symbols.
    case '=':
        if (m_tokenizer.nextToken() == '=') {
            symbol = symbolEquals;
            return true;
        }
        m_tokenizer.pushBack();
        symbol = '=';
        return true;
    // The range test below also keeps out 0, which strchr would find as the terminator of its own
    // string.
    default:
        break;
    }
    // Only the grammar's own characters stand for themselves; a literal '#' must not
    // pass for the end of the text.
    if (type > 0 && type < 0x80 && type != symbolEnd && std::strchr("?:|&!<>+-*/%()", type))
        symbol = char(type);
    else
        symbol = symbolStray;
    return true;
}

// The shift-reduce parser of one expression.
class CalcParser {
public:
    CalcParser(Calculator& calculator, CalcLexer& lexer)
        : m_calculator(calculator)
        , m_lexer(lexer)
    {
    }

    // The tree of the whole text, or null when it does not parse.
    RefPtr<CalcNode> parse();

private:
    bool readToken();
    bool shift();
    bool shouldShift() const;
    const CalcProduction* reducible() const;
    void reduce(const CalcProduction& production);
    RefPtr<CalcNode> nodeOf(const ParseValue& value);
    bool stackEndsWith(const char* symbols, uint32_t count) const;

    Calculator& m_calculator;
    CalcLexer& m_lexer;
    // Slot i here and m_values[i] describe the same stack entry, so both must grow and shrink
    // together. The extra byte holds the terminator.
    char m_symbols[maxStackSymbols + 1] = {};
    uint32_t m_depth = 0;
    Vector<ParseValue> m_values;
    bool m_haveToken = false;
    char m_tokenSymbol = 0;
    ParseValue m_tokenValue;
};

bool CalcParser::readToken()
{
    m_haveToken = m_lexer.next(m_tokenSymbol, m_tokenValue);
    return m_haveToken;
}

// Moves the current token onto the stack and reads the next as lookahead. It fails once the end
// symbol has been shifted or the stack is full; parse() then gives up, which ends its loop for
// text that does not fit the grammar.
bool CalcParser::shift()
{
    if (!m_haveToken || m_depth >= maxStackSymbols)
        return false;
    m_symbols[m_depth++] = m_tokenSymbol;
    m_symbols[m_depth] = 0;
    m_values.push_back(m_tokenValue);
    readToken();
    return true;
}

bool CalcParser::stackEndsWith(const char* symbols, uint32_t count) const
{
    return m_depth >= count && std::memcmp(m_symbols + m_depth - count, symbols, count) == 0;
}

// The top symbol and the current token begin to match some production's body.
bool CalcParser::shouldShift() const
{
    if (!m_haveToken || m_depth == 0)
        return false;
    const char pair[3] = {m_symbols[m_depth - 1], m_tokenSymbol, 0};
    for (const CalcProduction& production : productions().items) {
        const char* found = std::strstr(production.body, pair);
        if (!found)
            continue;
        // The stack must match everything before the token, not just its top symbol. With U?U:U on
        // the stack, a '?' matches at offset 0 and is shifted, so a second conditional nests in
        // the last branch; a ':' matches at offset 2, needs U?U on top and does not find it, so
        // the stack is reduced instead.
        uint32_t at = uint32_t(found - production.body);
        if (stackEndsWith(production.body, at + 1))
            return true;
    }
    return false;
}

const CalcProduction* CalcParser::reducible() const
{
    for (const CalcProduction& production : productions().items) {
        if (stackEndsWith(production.body, production.length))
            return &production;
    }
    return nullptr;
}

RefPtr<CalcNode> CalcParser::nodeOf(const ParseValue& value)
{
    switch (value.kind) {
    case ParseValue::number:
        return RefPtr<CalcNode>(new ConstantNode(value.number_));
    case ParseValue::name:
        return m_calculator.variable(value.text);
    case ParseValue::expression:
        return value.node;
    default:
        return nullptr;
    }
}

// Replaces the entries of the body by one for the head. The result is finished before anything is
// popped, since its operands are read from those entries.
void CalcParser::reduce(const CalcProduction& production)
{
    uint32_t first = m_values.size() - production.length;
    ParseValue result;
    result.kind = ParseValue::expression;
    switch (production.kind) {
    case CalcProduction::pass:
        for (uint32_t i = m_values.size(); i > first; --i) {
            if (m_values[i - 1].kind == ParseValue::expression) {
                result.node = m_values[i - 1].node;
                break;
            }
        }
        break;
    case CalcProduction::constant:
        result.node = new ConstantNode(m_values[first].number_);
        break;
    case CalcProduction::variable:
        result.node = m_calculator.variable(m_values[first].text);
        break;
    case CalcProduction::operation: {
        RefPtr<CalcNode> operands[3];
        uint32_t count = 0;
        // Gathers the operands in text order and skips the operators: U?U:U gives its entries 0, 2
        // and 4, while !V fills operands[0] alone.
        for (uint32_t i = first; i < m_values.size() && count < 3; ++i) {
            if (m_values[i].kind != ParseValue::none)
                operands[count++] = nodeOf(m_values[i]);
        }
        RefPtr<CalcNode> node(new OperatorNode(production.code, operands[0], operands[1], operands[2]));
        // In a plain sum each '+' sits above the one before, so 128 terms pass and 129 fail.
        if (node->depth() > maxTreeDepth)
            throw TooDeepException();
        result.node = node;
        break;
    }
    }
    if (!result.node)
        throw TooDeepException();
    while (m_values.size() > first)
        m_values.popBack();
    m_depth -= production.length;
    m_symbols[m_depth++] = production.head;
    m_symbols[m_depth] = 0;
    m_values.push_back(result);
}

RefPtr<CalcNode> CalcParser::parse()
{
    if (!readToken() || !shift())
        return nullptr;
    // Shifting toward a longer body comes before reducing, which makes products bind tighter: in
    // 1+2*3 the stack reaches E+S with '*' next, "S*" starts a body, so '*' is shifted and S*V is
    // reduced before E+S. When neither step applies, as after an operator, the next token is
    // simply taken.
    while (!(m_depth == 1 && m_symbols[0] == 'Z')) {
        if (shouldShift()) {
            if (!shift())
                return nullptr;
            continue;
        }
        if (const CalcProduction* production = reducible()) {
            reduce(*production);
            continue;
        }
        if (!shift())
            return nullptr;
    }
    return m_values[0].node;
}

String CalculatorException::message() const
{
    return String(u"Calculator format exception");
}

CalcNode::~CalcNode() = default;

// An assignment whose left side is itself an operator node lands here and stores nothing.
void CalcNode::assign(int32_t) {}

Calculator::Calculator()
    : m_variables(16)
{
}

Calculator::~Calculator() = default;

RefPtr<CalcNode> Calculator::compile(const String& text)
{
    uint32_t size = text.length() + 1;
    char* bytes = static_cast<char*>(os::allocate(size));
    toAnsi(text, bytes, size);
    uint32_t length = uint32_t(boundedStrlen(bytes, size - 1));
    RefPtr<CalcNode> tree;
    // An Exception from reading or parsing becomes a null tree, so the buffer is freed on that
    // path too. The stream and tokenizer end with the block, before the buffer they were given
    // goes.
    try {
        MemoryInputStream stream(bytes, length);
        Tokenizer tokenizer(stream);
        tokenizer.wordChars('A', 'Z');
        tokenizer.wordChars('a', 'z');
        tokenizer.whitespaceChar(' ');
        tokenizer.whitespaceChar('\t');
        tokenizer.whitespaceChar('\n');
        tokenizer.eolIsSignificant(true);
        tokenizer.parseNumbers();
        // Comes after parseNumbers() so that '-' is a symbol of its own and 5-3 reads as a
        // subtraction. The grammar has no unary minus: -5 does not parse.
        tokenizer.ordinaryChar('-');
        CalcLexer lexer(tokenizer);
        CalcParser parser(*this, lexer);
        tree = parser.parse();
    } catch (const Exception&) {
        tree = nullptr;
    }
    os::free(bytes);
    return tree;
}

bool Calculator::addExpression(const String& text)
{
    // Variables first named by a text that fails are dropped again.
    uint32_t variablesBefore = m_variables.count();
    // Reducing creates variables as it goes: if n is known and "n+k)" fails, k exists by then and
    // has to go, while n keeps its value.
    Vector<String> before;
    if (variablesBefore > 0) {
        HashMap<String, RefPtr<CalcNode>>::Iterator it(m_variables);
        while (it.next())
            before.push_back(it.key());
    }
    RefPtr<CalcNode> tree = compile(text);
    if (tree) {
        m_expressions.push_back(tree);
        return true;
    }
    if (m_variables.count() != variablesBefore) {
        Vector<String> added;
        HashMap<String, RefPtr<CalcNode>>::Iterator it(m_variables);
        while (it.next()) {
            uint32_t index;
            if (!before.indexOf(it.key(), index))
                added.push_back(it.key());
        }
        // Erasing waits until the iteration is over, so the iterator never walks a map that is
        // changing.
        for (const String& name : added)
            m_variables.erase(name);
    }
    return false;
}

// A later expression sees what an earlier one assigned. An exception ends the loop midway and
// leaves the values assigned so far in place.
int32_t Calculator::evaluate()
{
    int32_t value = 0;
    for (RefPtr<CalcNode>& expression : m_expressions)
        value = expression->evaluate();
    return value;
}

void Calculator::setVariable(const String& name, int32_t value)
{
    variable(name)->assign(value);
}

RefPtr<CalcNode> Calculator::variable(const String& name)
{
    if (RefPtr<CalcNode>* found = m_variables.find(name))
        return *found;
    RefPtr<CalcNode> node(new VariableNode(name));
    m_variables.insert(name, node);
    return node;
}

// A node the caller still holds from variable() stays alive but is cut off: the same name gets a
// new node with value 0 afterwards.
void Calculator::reset()
{
    m_expressions = Vector<RefPtr<CalcNode>>();
    m_variables.clear();
}

}
