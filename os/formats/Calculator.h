#pragma once

#include "os/core/Exception.h"
#include "os/core/HashMap.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

// A division or remainder by zero while evaluating.
class CalculatorException : public Exception {
public:
    String message() const override;
};

// A node of a compiled expression: a constant, a variable or an operator over other nodes.
class CalcNode : public RefCounted {
public:
    virtual ~CalcNode();
    virtual int32_t evaluate() = 0;
    // Stores a value; only variables take it.
    virtual void assign(int32_t value);
    // The longest path from this node to a leaf, counted in nodes.
    uint32_t depth() const { return m_depth; }

protected:
    explicit CalcNode(uint32_t depth)
        : m_depth(depth)
    {
    }

private:
    uint32_t m_depth;
};

// Evaluates small C-like integer expressions over named variables, such as the plural
// rule of a message catalogue. Expressions are compiled once and evaluated as often as
// wanted; variables keep their values between evaluations. Not locked.
class Calculator {
public:
    Calculator();
    ~Calculator();
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    // Compiles one expression and appends it; false, leaving the calculator as it was,
    // when the text does not parse.
    bool addExpression(const String& text);
    // Evaluates every expression in order; the value of the last one, 0 when there is none.
    // Throws CalculatorException on a division by zero.
    int32_t evaluate();
    void setVariable(const String& name, int32_t value);
    // The variable of that name, created with the value 0 when it is new.
    RefPtr<CalcNode> variable(const String& name);
    // Drops every expression and every variable.
    void reset();

    uint32_t expressionCount() const { return m_expressions.size(); }

private:
    friend class CalcParser;

    // The compiled tree of text, or null when it does not parse.
    RefPtr<CalcNode> compile(const String& text);

    Vector<RefPtr<CalcNode>> m_expressions;
    HashMap<String, RefPtr<CalcNode>> m_variables;
};

}
