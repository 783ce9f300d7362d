#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// A search pattern typed on a keypad: one set of accepted characters per position. Unless
// the pattern is case-sensitive, a letter added to a position brings its other case.
class CharPattern {
public:
    // A position of the text form holds at most this many codes.
    static constexpr uint32_t maxCodesPerPosition = 63;

    struct Entry {
        uint16_t key = 0;
        os::String text;
    };

    // The empty pattern, which every name matches.
    CharPattern() = default;
    // One position per character of the text.
    explicit CharPattern(const os::String& text, bool caseSensitive = false);
    CharPattern(const CharPattern& other) = default;
    CharPattern& operator=(const CharPattern& other);

    void assign(const os::String& text);
    void addCharacter(char16_t c);
    // One position accepting every character of the text.
    void addAlternatives(const os::String& text);
    // Drops the last position; nothing for an empty pattern.
    void removeLast()
    {
        if (!m_positions.empty())
            m_positions.popBack();
    }

    uint32_t length() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.empty(); }
    bool isCaseSensitive() const { return m_caseSensitive != 0; }
    const os::String& at(uint32_t i) const;
    // The first accepted character of every position, a blank for an empty one.
    os::String firstLetters() const;

    // n = -1: the text has exactly as many characters as positions and all match; else the
    // first n characters match the first n positions.
    bool matchesPrefix(const os::String& text, int32_t n) const;
    // The first offset where the pattern matches (with wordStart only at word starts).
    bool find(const os::String& text, uint32_t& offset, bool wordStart) const;
    bool findInList(const os::Vector<Entry>& list, uint16_t& key, uint32_t& offset, bool wordStart) const;
    bool isPrefixOf(const CharPattern& other) const;

    // The text form: case flag, position count, then for each position its count and codes,
    // each number followed by a blank.
    void toText(os::String& out) const;
    // False, leaving the pattern unchanged, when the text ends before the numbers it
    // announces or a position holds more than 63 codes.
    bool parse(const os::String& text);

private:
    bool accepts(uint32_t position, char16_t c) const;
    void addTo(os::String& position, char16_t c) const;

    os::Vector<os::String> m_positions;
    uint32_t m_caseSensitive = 0;
};

template <>
struct os::IsRelocatable<CharPattern::Entry> : std::true_type {};
