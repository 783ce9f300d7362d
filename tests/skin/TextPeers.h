/*
 * Lets tests hand input files to a Python script and read back what it prints, one string for each
 * line. Failing to start it or a non-zero exit is recorded as a test failure without stopping the
 * test, so callers still get the lines read so far, or none.
 */
#pragma once

#include "support/TempPath.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs the reference script and the peers it calls; UTF-8 and UTF-16 conversions.
namespace textpeers {

inline const std::string script = KESTRUN_SOURCE_DIR "/tests/skin/peers/text_peers.py";
inline const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string dejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline std::vector<std::string> runLines(const std::string& arguments)
{
    // The shell splits the arguments as they stand; only the script path is quoted here.
    std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" + script + "' " + arguments;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << command;
        return lines;
    }
    std::string current;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        current.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    size_t start = 0;
    // A final newline adds no empty line, but blank lines between others are kept: "a\n\nb\n"
    // gives "a", "" and "b".
    while (start < current.size()) {
        size_t end = current.find('\n', start);
        if (end == std::string::npos)
            end = current.size();
        lines.push_back(current.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::string writeTemp(const std::string& name, const std::string& content)
{
    std::string path = processTempPath(name);
    // The unnamed stream is closed at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

inline std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra)
            code = c & (0x3F >> extra);
        // A sequence cut off by the end of the text uses the bytes there are.
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which becomes the pair D83D DE00.
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

inline std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) {
        uint32_t c = unit;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // The soft hyphen 0xAD becomes the bytes C2 AD.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}
