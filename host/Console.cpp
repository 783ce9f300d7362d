/*
 * Writes a line, its newline and the flush under one lock that both streams share.
 */
#include "host/Console.h"

#include <cstdio>
#include <mutex>

namespace host {

namespace {

// Created on first use, so printing also works during static initialisation.
std::mutex& consoleLock()
{
    static std::mutex lock;
    return lock;
}

void writeLine(FILE* stream, std::string_view line)
{
    std::lock_guard guard(consoleLock());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}

void Console::out(std::string_view line)
{
    writeLine(stdout, line);
}

void Console::error(std::string_view line)
{
    writeLine(stderr, line);
}

}
