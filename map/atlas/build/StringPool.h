#pragma once

#include "map/ValueDictionary.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class OutputStream;
}

// The texts of the atlas index: a binary tree of distinct texts in an array of nodes, and
// the dictionary of their characters. Written, each text becomes its characters as
// dictionary indexes and a closing character 0, and its value the running character count
// at its start.
class StringPool {
public:
    // Adds the text unless it is held; answers its node, or 0xFFFFFFFF when memory ran out.
    uint32_t add(const os::String& text);
    // The value of the text (its offset once written), or 0xFFFFFFFF.
    uint32_t offsetOf(const os::String& text) const;
    // Writes the dictionary of the texts' characters and 0 (without a value width);
    // answers the stream's position before writing.
    uint64_t writeDictionary(os::OutputStream& stream);
    // Writes every text in node order; answers the position before writing.
    uint64_t write(os::OutputStream& stream);

    uint32_t count() const { return m_nodes.size(); }
    const ValueDictionary& dictionary() const { return m_dictionary; }

private:
public:
    struct Node {
        os::String text;
        uint32_t value = 0;
        uint32_t left = 0xFFFFFFFF;
        uint32_t right = 0xFFFFFFFF;
    };

private:
    uint32_t find(const os::String& text, uint32_t*& link);
    void buildDictionary();

    os::Vector<Node> m_nodes;
    uint32_t m_root = 0xFFFFFFFF;
    ValueDictionary m_dictionary;
};

template <>
struct os::IsRelocatable<StringPool::Node> : std::true_type {};
