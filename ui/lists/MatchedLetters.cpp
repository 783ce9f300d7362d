/*
 * Picks the layout for a row's text once, at construction: a highlighting one if there is a
 * pattern and a current style, else the caller's own.
 */
#include "ui/lists/MatchedLetters.h"

#include "map/common/CharPattern.h"
#include "skin/SkinStyle.h"
#include "skin/text/TextLayoutVariants.h"

namespace ui {

namespace {

// The style colour (TextHighlightColor) the matched letters are drawn on.
constexpr uint32_t textHighlightColour = 3;

}  // namespace

MatchedLetters::MatchedLetters(const CharPattern& pattern)
{
    if (pattern.isEmpty())
        return;
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (style)
        m_layout.reset(new MatchTextLayout(pattern, style->colour(textHighlightColour), true));
}

MatchedLetters::~MatchedLetters() = default;

TextLayout& MatchedLetters::layout(TextLayout& plain)
{
    // This layout belongs to the object, so the reference must not outlive it.
    if (m_layout)
        return *m_layout;
    return plain;
}

}  // namespace ui
