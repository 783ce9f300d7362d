/*
 * Keeps distinct texts in a binary tree whose nodes lie in one array and link by index, and writes
 * them through a dictionary of their characters. Offsets are set by write, so offsetOf answers 0
 * for a held text before that. Both writers rebuild the dictionary, so no text should be added
 * between them if their indexes are to agree.
 */
#include "map/atlas/build/StringPool.h"

#include "os/io/BitWriter.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <vector>

// Leaves link at the word that leads to the found node, or at the empty word where a new node must
// hang. It may point into m_nodes, so growth of the array invalidates it.
uint32_t StringPool::find(const os::String& text, uint32_t*& link)
{
    link = &m_root;
    while (*link != 0xFFFFFFFF) {
        Node& node = m_nodes[*link];
        if (node.text == text)
            return *link;
        link = text < node.text ? &node.left : &node.right;
    }
    return 0xFFFFFFFF;
}

uint32_t StringPool::add(const os::String& text)
{
    uint32_t* link = nullptr;
    const uint32_t found = find(text, link);
    if (found != 0xFFFFFFFF)
        return found;
    const uint32_t index = m_nodes.size();
    Node node;
    node.text = text;
    if (!m_nodes.push_back(node))
        return 0xFFFFFFFF;
    // The push may have moved the nodes: find the link again.
    find(text, link);
    *link = index;
    return index;
}

uint32_t StringPool::offsetOf(const os::String& text) const
{
    uint32_t at = m_root;
    while (at != 0xFFFFFFFF) {
        const Node& node = m_nodes[at];
        if (node.text == text)
            return node.value;
        at = text < node.text ? node.left : node.right;
    }
    return 0xFFFFFFFF;
}

void StringPool::buildDictionary()
{
    // Every character of the texts and the closing 0, in ascending order.
    std::vector<uint32_t> characters{0};
    for (const Node& node : m_nodes)
        for (uint32_t i = 0; i < node.text.length(); ++i)
            characters.push_back(*node.text.charAt(i));
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    m_dictionary.clear();
    for (uint32_t c : characters)
        m_dictionary.add(c);
}

uint64_t StringPool::writeDictionary(os::OutputStream& stream)
{
    buildDictionary();
    const uint64_t before = stream.position();
    os::BitWriter writer(stream);
    m_dictionary.write(writer, false);
    writer.flush();
    return before;
}

uint64_t StringPool::write(os::OutputStream& stream)
{
    buildDictionary();
    const uint64_t before = stream.position();
    os::BitWriter writer(stream);
    uint32_t running = 0;
    for (Node& node : m_nodes) {
        // Offsets count characters, not bits: after texts of 3 and 5 characters at 0 and 4, the
        // next starts at 10.
        node.value = running;
        for (uint32_t i = 0; i < node.text.length(); ++i)
            m_dictionary.writeIndex(writer, *node.text.charAt(i));
        m_dictionary.writeIndex(writer, 0);
        running += node.text.length() + 1;
    }
    writer.flush();
    return before;
}
