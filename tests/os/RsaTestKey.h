#pragma once

// A 1024-bit RSA key made by openssl genrsa for the tests, with Python's big-number
// arithmetic on it as the reference.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rsatest {

using Bytes = std::vector<uint8_t>;

inline std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline Bytes unhex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Python's big-number arithmetic, one request a line on standard input, one answer a line:
// "key PEM" gives the modulus and the private exponent of a key file on one line; "pow N M
// E" gives M^E mod N; "sign N D DATA TOTAL" gives the data in signed blocks (TOTAL -1: the
// data's length). Numbers are hex ("-" for none), results 128-byte hex.
inline const char* const keyTool = R"PY(
import re, subprocess, sys
hex128 = lambda value: value.to_bytes(128, "big").hex()
number = lambda text: 0 if text == "-" else int(text, 16)
for line in sys.stdin:
    args = line.split()
    if args[0] == "key":
        text = subprocess.run(["openssl", "rsa", "-in", args[1], "-text", "-noout"],
                              capture_output=True, text=True, check=True).stdout
        fields = []
        for name in ("modulus", "privateExponent"):
            block = re.search(name + r":\s*\n((?:\s+[0-9a-f:]+\n)+)", text).group(1)
            fields.append(hex128(int(re.sub(r"[\s:]", "", block), 16)))
        print(" ".join(fields))
    elif args[0] == "pow":
        print(hex128(pow(number(args[2]), number(args[3]), number(args[1]))))
    elif args[0] == "sign":
        n, d = number(args[1]), number(args[2])
        data = b"" if args[3] == "-" else bytes.fromhex(args[3])
        total = len(data) if int(args[4]) < 0 else int(args[4])
        blocks = [b"\0" + total.to_bytes(4, "little") + data[:123]]
        rest = data[123:]
        while rest:
            blocks.append(b"\0" + rest[:127])
            rest = rest[127:]
        print("".join(hex128(pow(int.from_bytes(b.ljust(128, b"\0"), "big"), d, n)) for b in blocks))
    sys.stdout.flush()
)PY";

// The key of one test program, made on first use.
class TestKey {
public:
    static const TestKey& instance()
    {
        static TestKey key;
        return key;
    }
    bool made() const { return m_modulus.size() == 128; }
    const Bytes& modulus() const { return m_modulus; }

    // base ^ exponent mod n, the exponent "e" (65537), "d" (private) or hex digits.
    Bytes pow(const Bytes& base, const std::string& exponent) const
    {
        const std::string value = exponent == "e" ? "10001" : exponent == "d" ? hex(m_private) : exponent;
        return unhex(ask("pow " + hex(m_modulus) + " " + orDash(hex(base)) + " " + value));
    }
    // The data in signed blocks; announcedTotal replaces the length written in the first.
    Bytes signedBlocks(const Bytes& data, int announcedTotal = -1) const
    {
        return unhex(ask("sign " + hex(m_modulus) + " " + hex(m_private) + " " + orDash(hex(data)) + " " +
                         std::to_string(announcedTotal)));
    }

private:
    TestKey()
    {
        char pattern[] = "/tmp/kestrun-rsa-XXXXXX";
        m_folder = ::mkdtemp(pattern) ? pattern : "";
        if (m_folder.empty())
            return;
        std::ofstream(m_folder + "/key.py") << keyTool;
        const std::string command = "openssl genrsa -out " + m_folder + "/key.pem 1024 2>/dev/null";
        if (std::system(command.c_str()) != 0 || !startPython())
            return;
        const std::string key = ask("key " + m_folder + "/key.pem");
        const size_t split = key.find(' ');
        if (split == std::string::npos)
            return;
        m_modulus = unhex(key.substr(0, split));
        m_private = unhex(key.substr(split + 1));
    }
    ~TestKey()
    {
        if (m_requests)
            std::fclose(m_requests);
        if (m_answers)
            std::fclose(m_answers);
        if (m_python > 0)
            ::waitpid(m_python, nullptr, 0);
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    bool startPython()
    {
        int toPython[2];
        int fromPython[2];
        if (::pipe2(toPython, O_CLOEXEC) != 0 || ::pipe2(fromPython, O_CLOEXEC) != 0)
            return false;
        // Nothing is allocated between fork and exec: another thread may hold the heap.
        const std::string script = m_folder + "/key.py";
        m_python = ::fork();
        if (m_python == 0) {
            ::dup2(toPython[0], 0);
            ::dup2(fromPython[1], 1);
            ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toPython[0]);
        ::close(fromPython[1]);
        m_requests = ::fdopen(toPython[1], "w");
        m_answers = ::fdopen(fromPython[0], "r");
        return m_python > 0 && m_requests && m_answers;
    }
    std::string ask(const std::string& request) const
    {
        if (!m_requests || !m_answers)
            return std::string();
        std::fputs((request + "\n").c_str(), m_requests);
        std::fflush(m_requests);
        char* line = nullptr;
        size_t capacity = 0;
        const ssize_t length = ::getline(&line, &capacity, m_answers);
        std::string answer = length > 0 ? std::string(line, size_t(length)) : std::string();
        std::free(line);
        while (!answer.empty() && answer.back() == '\n')
            answer.pop_back();
        return answer;
    }
    static std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

    std::string m_folder;
    Bytes m_modulus;
    Bytes m_private;
    pid_t m_python = -1;
    FILE* m_requests = nullptr;
    FILE* m_answers = nullptr;
};

}
