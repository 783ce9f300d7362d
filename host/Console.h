#pragma once

#include <string_view>

namespace host {

// Whole lines to standard output or standard error, never interleaved between threads.
class Console {
public:
    static void out(std::string_view line);
    static void error(std::string_view line);
};

}
