/*
 * Builds the about page: a scrolling column with the application's description on top and a title
 * and text label for each credit below it. The description comes as light markup and goes through
 * aboutPlainText before it reaches its label, while credit texts are shown as they are. All of it
 * is put together once, in the constructor.
 */
#include "screens/settings/AboutPage.h"

#include "screens/settings/AboutTexts.h"
#include "screens/settings/SettingItems.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "ui/lists/ScrollView.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <string>
#include <vector>

namespace settings {

namespace {

constexpr uint32_t aboutBodyFont = 4;

uint32_t aboutTextColour()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->colour(1)) : 0xFF000000;
}

bool aboutStartsWith(const std::u16string& text, size_t at, const char16_t* word)
{
    // A rest shorter than the word compares unequal, so a tag or entity cut off at the end does
    // not match. The position must not lie beyond the end of the text, or compare throws.
    return text.compare(at, std::char_traits<char16_t>::length(word), word) == 0;
}

ui::Label* aboutLabel(ui::Control* column, ImageCache& cache, const os::String& text, uint32_t font)
{
    auto* label = new ui::Label(column, cache, text, 0, ui::Align::FillWidth | ui::Align::Left | ui::Align::Top, font,
                                aboutTextColour(), false, nullptr, true);
    label->setAutoHeight(true);
    return label;
}

}  // namespace

// Walks the markup once, dropping tags, turning line breaks into newlines and replacing four
// entities. For example "a&lt;b<br/>c" becomes "a<b", a newline and "c".
os::String aboutPlainText(const os::String& markup)
{
    const std::u16string html(markup.c_str(), markup.length());
    std::u16string out;
    for (size_t i = 0; i < html.size();) {
        const char16_t c = html[i];
        if (c == u'<') {
            const size_t end = html.find(u'>', i);
            if (end == std::u16string::npos) {
                // An unclosed tag to the end is text.
                out += c;
                ++i;
                continue;
            }
            // Testing only the beginning covers <br>, <br/> and <br />. The test is
            // case-sensitive, so <BR> is dropped like other tags.
            if (aboutStartsWith(html, i, u"<br"))
                out += u'\n';
            i = end + 1;
            continue;
        }
        if (c == u'&') {
            static const struct {
                const char16_t* name;
                char16_t character;
            } entities[] = {{u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&amp;", u'&'}};
            bool replaced = false;
            for (const auto& entity : entities) {
                if (aboutStartsWith(html, i, entity.name)) {
                    out += entity.character;
                    // Skips the whole entity, so its result is not read again: "&amp;lt;" comes
                    // out as "&lt;" and not as "<".
                    i += std::char_traits<char16_t>::length(entity.name);
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        // Unknown entities end here too; their ampersand is copied and the rest follows as
        // ordinary text.
        out += c;
        ++i;
    }
    return os::String(out.c_str(), uint32_t(out.size()));
}

AboutPage::AboutPage(const os::String& version)
    : ui::SoftKeyDialog(applicationTitle(), true, false, true)
{
    // The view, the column and the labels are made in this order because each takes the one before
    // as its parent. Labels appear in the order they are created.
    auto* view = new ui::ScrollView(client(), ui::ScrollViewContext {cache()}, false, false);
    view->setAlignment(ui::Align::FillBoth);
    auto* column = new ui::ScrollColumn(view, true);
    m_description = aboutLabel(column, cache(), aboutPlainText(aboutText(version)), aboutBodyFont);
    std::vector<Credit> credits;
    appendCredits(credits);
    for (const Credit& credit : credits) {
        aboutLabel(column, cache(), credit.title, rowTitleFont);
        aboutLabel(column, cache(), credit.text, aboutBodyFont);
    }
    m_credits = uint32_t(credits.size());
    // Either button can be absent, so each is tested before use. The page offers only the way
    // back, hence the hidden right one.
    if (ui::Button* back = leftButton())
        back->setCaption(os::Translator::instance().translate(u"Back"));
    if (ui::Button* right = rightButton())
        right->setHidden(true);
}

}
