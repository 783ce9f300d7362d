#pragma once

#include "os/core/OwnedPtr.h"

class CharPattern;
class MatchTextLayout;
class TextLayout;

namespace ui {

// The painter of a row's text in a list that the user filters by typing: the letters the
// typed pattern finds in the text (at a word start when one matches, else the first match
// anywhere) are drawn on the current style's highlight colour, and a text too wide for
// its box is cut to one line ending in "..". While nothing is typed, or without a current
// style, the row draws through its own plain layout, as it does without a filter.
class MatchedLetters {
public:
    explicit MatchedLetters(const CharPattern& pattern);
    ~MatchedLetters();
    MatchedLetters(const MatchedLetters&) = delete;
    MatchedLetters& operator=(const MatchedLetters&) = delete;

    // The layout to draw the row's texts with: the highlighting one, or plain.
    TextLayout& layout(TextLayout& plain);

private:
    os::OwnedPtr<MatchTextLayout> m_layout;
};

}  // namespace ui
