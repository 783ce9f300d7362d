#include "FuzzSupport.h"

#include "os/formats/Calculator.h"

#include <cstddef>
#include <cstdint>

// Each line of the input is one expression; the whole set is evaluated for a few n.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String source = fuzz::text(data, size);
    os::Calculator calculator;
    uint32_t from = 0;
    while (from <= source.length()) {
        uint32_t end = source.find(os::Char('\n'), from);
        if (end == os::npos)
            end = source.length();
        calculator.addExpression(source.substr(from, end - from));
        from = end + 1;
    }
    for (int32_t n : {0, 1, 2, 5, 11, 22, 101, -1, 2147483647, int32_t(-2147483647 - 1)}) {
        calculator.setVariable(u"n", n);
        try {
            calculator.evaluate();
        } catch (const os::CalculatorException&) {
        }
    }
    return 0;
}
