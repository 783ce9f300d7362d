/*
 * Checks a parser and evaluator of integer expressions over 32-bit values. The tests add texts to
 * a calculator, set variables by name where needed, then evaluate. A text that does not parse is
 * reported by the return value of the add, while a division by zero surfaces only during
 * evaluation. Expressions accumulate in one calculator and share its variables, and the last one
 * supplies the result.
 */
#include "os/formats/Calculator.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Precedence and grouping are pinned by values that a wrong tree would change: 1 < 2 == 1 gives 1
// as (1 < 2) == 1 but would give 0 as 1 < (2 == 1), and 8/2/2 gives 2 where grouping to the right
// would give 8.
TEST(CalculatorTest, EvaluatesExpressions)
{
    struct Case {
        const char* text;
        int32_t n;
        int32_t expected;
    };
    // The later rows fix the 32-bit edges. Results wrap, so INT32_MAX + 1 becomes INT32_MIN and
    // 4294967295 reads as -1; division truncates toward zero, so -7/2 is -3 and -7%3 is -1.
    const Case cases[] = {
        {"n != 1", 1, 0},
        {"n != 1", 0, 1},
        {"n != 1", 5, 1},
        {"1+2*3", 0, 7},
        {"(1+2)*3", 0, 9},
        {"7%3", 0, 1},
        {"2-1-1", 0, 0},
        {"8/2/2", 0, 2},
        {"0x10", 0, 16},
        {"0xff + 1", 0, 256},
        {"n <= 1", 1, 1},
        {"n <= 1", 2, 0},
        {"n >= 2", 2, 1},
        {"n >= 2", 1, 0},
        {"n < 2", 1, 1},
        {"n > 2", 3, 1},
        {"n == 4", 4, 1},
        {"n == 4", 5, 0},
        {"!n", 0, 1},
        {"!n", 7, 0},
        {"!!n", 7, 1},
        {"n > 2 && n < 5", 3, 1},
        {"n > 2 && n < 5", 5, 0},
        {"n < 2 || n > 5", 6, 1},
        {"n < 2 || n > 5", 3, 0},
        {"n ? 10 : 20", 1, 10},
        {"n ? 10 : 20", 0, 20},
        // The conditional nests to the right.
        {"n==0 ? 0 : n==1 ? 1 : 2", 0, 0},
        {"n==0 ? 0 : n==1 ? 1 : 2", 1, 1},
        {"n==0 ? 0 : n==1 ? 1 : 2", 9, 2},
        {"1 + 2 < 4", 0, 1},
        {"1 < 2 == 1", 0, 1},
        {"n % 10 == 1 && n % 100 != 11", 21, 1},
        {"n-1", -7, -8},
        {"n/2", -7, -3},
        {"n%3", -7, -1},
        {"n+1", INT32_MAX, INT32_MIN},
        {"n*2", INT32_MIN, 0},
        {"n/m", INT32_MIN, INT32_MIN},
        {"n%m", INT32_MIN, 0},
        {"4294967295", 0, -1},
        {"\tn +\t1", 1, 2},
    };
    for (const Case& c : cases) {
        os::Calculator calculator;
        ASSERT_TRUE(calculator.addExpression(wide(c.text))) << c.text;
        calculator.setVariable(u"n", c.n);
        // The grammar has no unary minus, so -1 has to come in through a variable. The n/m and n%m
        // rows use it for INT32_MIN / -1, whose true quotient does not fit in 32 bits.
        calculator.setVariable(u"m", -1);
        EXPECT_EQ(calculator.evaluate(), c.expected) << c.text << " with n = " << c.n;
    }
}

TEST(CalculatorTest, RejectsTextsThatDoNotParse)
{
    const std::string deepParentheses = std::string(300, '(') + "1" + std::string(300, ')');
    const std::string longNegation = std::string(1000, '!') + "1";
    std::string longSum = "1";
    // This sum has no nesting at all, yet 1000 additions are refused just like the deep
    // parentheses, so chain length is bounded too.
    for (int i = 0; i < 1000; ++i)
        longSum += "+1";
    const std::string cases[] = {
        "", " ", "-1", "n * -1", "1.5", "n +", "(n", "n)", "()", "n # 1", "#", "n\r", "n\n1",
        "1 2", "n ==", "n = ", "a ? b", "a ? b :", "\xC3\xA9", "n $ 1", "n<>1", "'n'",
        "((((", deepParentheses, longNegation, longSum,
    };
    for (const std::string& text : cases) {
        os::Calculator calculator;
        // Gives the calculator something to lose: with n = 2 it yields 42, so a refused text that
        // left a trace would alter the count or the value.
        ASSERT_TRUE(calculator.addExpression(u"n + 40"));
        calculator.setVariable(u"n", 2);
        EXPECT_FALSE(calculator.addExpression(wide(text))) << text.substr(0, 40);
        // What was there before stays.
        EXPECT_EQ(calculator.expressionCount(), 1u);
        EXPECT_EQ(calculator.evaluate(), 42) << text.substr(0, 40);
    }
}

// Keeps the limits from becoming too strict: 100 parentheses and 99 additions must pass, where 300
// parentheses or 1000 additions fail. With n = 1 the sum is 1 + 99 = 100.
TEST(CalculatorTest, AcceptsModerateNesting)
{
    os::Calculator calculator;
    std::string sum = "n";
    for (int i = 0; i < 99; ++i)
        sum += "+1";
    ASSERT_TRUE(calculator.addExpression(wide(std::string(100, '(') + sum + std::string(100, ')'))));
    calculator.setVariable(u"n", 1);
    EXPECT_EQ(calculator.evaluate(), 100);
}

TEST(CalculatorTest, TheLastExpressionGivesTheValue)
{
    os::Calculator calculator;
    // A calculator without expressions evaluates to 0 and does not throw.
    EXPECT_EQ(calculator.evaluate(), 0);
    ASSERT_TRUE(calculator.addExpression(u"n != 1"));
    ASSERT_TRUE(calculator.addExpression(u"nplurals=3"));
    ASSERT_TRUE(calculator.addExpression(
        u"plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)"));
    struct Case {
        int32_t n;
        int32_t form;
    };
    // For 22, n%10 is 2 and n%100 is at least 20, giving form 1; for 111, n%100 is 11, which rules
    // out form 0 and gives 2. The closing n = 0 leaves plural at 2 for the check after the loop.
    for (Case c : {Case{1, 0}, Case{3, 1}, Case{11, 2}, Case{21, 0}, Case{22, 1}, Case{25, 2},
                   Case{111, 2}, Case{0, 2}}) {
        calculator.setVariable(u"n", c.n);
        EXPECT_EQ(calculator.evaluate(), c.form) << "n = " << c.n;
    }
    // The assignments ran and their variables are shared with the calculator.
    EXPECT_EQ(calculator.variable(u"nplurals")->evaluate(), 3);
    EXPECT_EQ(calculator.variable(u"plural")->evaluate(), 2);
}

TEST(CalculatorTest, AssignmentsChangeSharedVariables)
{
    os::Calculator calculator;
    // Assignment groups to the right: with k = 2, b becomes 3 and a takes that value, so the next
    // expression gives 3 * 3 = 9.
    ASSERT_TRUE(calculator.addExpression(u"a = b = k + 1"));
    ASSERT_TRUE(calculator.addExpression(u"a * b"));
    calculator.setVariable(u"k", 2);
    EXPECT_EQ(calculator.evaluate(), 9);
    EXPECT_EQ(calculator.variable(u"a")->evaluate(), 3);
    EXPECT_EQ(calculator.variable(u"b")->evaluate(), 3);
    // An assignment is one operand: it binds tighter than the operator after it.
    ASSERT_TRUE(calculator.addExpression(u"(c = 4) + 1"));
    EXPECT_EQ(calculator.evaluate(), 5);
    EXPECT_EQ(calculator.variable(u"c")->evaluate(), 4);

    calculator.reset();
    EXPECT_EQ(calculator.expressionCount(), 0u);
    EXPECT_EQ(calculator.evaluate(), 0);
    // Looking up a variable after a reset still yields an object to evaluate, and its old value 3
    // is gone.
    EXPECT_EQ(calculator.variable(u"a")->evaluate(), 0);
}

TEST(CalculatorTest, DivisionByZeroThrowsWhenEvaluated)
{
    // In the third text the divisor becomes 0 only through n = 5, so no check at parse time could
    // catch it.
    for (const char16_t* text : {u"n / 0", u"n % 0", u"1 / (n - 5)"}) {
        os::Calculator calculator;
        ASSERT_TRUE(calculator.addExpression(text));
        calculator.setVariable(u"n", 5);
        try {
            calculator.evaluate();
            ADD_FAILURE() << "no exception";
        } catch (const os::CalculatorException& e) {
            EXPECT_EQ(e.message(), os::String(u"Calculator format exception"));
        }
    }
}

TEST(CalculatorTest, UnchosenBranchesAreNotEvaluated)
{
    for (const char16_t* text : {u"0 && 1/0", u"1 || 1/0", u"1 ? 2 : 1/0", u"0 ? 1/0 : 2"}) {
        os::Calculator calculator;
        ASSERT_TRUE(calculator.addExpression(text));
        EXPECT_NO_THROW(calculator.evaluate());
    }
    os::Calculator calculator;
    // An assignment makes skipping visible without an exception: x would read 5 if the right side
    // had run.
    ASSERT_TRUE(calculator.addExpression(u"0 && (x = 5)"));
    calculator.evaluate();
    EXPECT_EQ(calculator.variable(u"x")->evaluate(), 0);
}

}
