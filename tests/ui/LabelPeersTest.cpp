// Labels against HarfBuzz (hb-shape's advances of the same DejaVu face) and FriBidi (the
// visual order), under a catalogue made by msgfmt.
#include "gfx/Canvas.h"
#include "os/formats/MOFile.h"
#include "os/io/Path.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "skin/TextPeers.h"
#include "skin/text/BidiText.h"
#include "skin/text/Font.h"
#include "tests/ui/SkinFixture.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace labelpeers {

using ui::Control;

// 17 Latin, 17 Cyrillic and 16 Arabic texts made from words.
std::vector<std::string> fiftyTexts()
{
    const std::vector<std::vector<std::string>> scripts = {
        {"Main", "Street", "Hauptstraße", "Avenue", "de", "la", "République", "Station", "North", "Bridge"},
        {"Улица", "Ленина", "проспект", "Мира", "площадь", "Победы", "шоссе", "Северное", "мост", "вокзал"},
        {"شارع", "الملك", "فهد", "طريق", "المطار", "ميدان", "التحرير", "جسر", "الشمال", "محطة"},
    };
    std::vector<std::string> texts;
    for (size_t s = 0; s < scripts.size(); ++s) {
        const auto& words = scripts[s];
        // 17 + 17 + 16 gives the fifty texts.
        for (int i = 0; i < (s == 2 ? 16 : 17); ++i) {
            std::string text;
            for (int w = 0; w < 1 + i % 4; ++w) {
                if (w)
                    text += ' ';
                // Steps of 3 and 7 through ten words mix them without random numbers, so each run
                // has the same texts. Text 1 has two words, at 3 and at 10 % 10 = 0, which gives
                // "Avenue Main".
                text += words[(i * 3 + w * 7) % words.size()];
            }
            texts.push_back(text);
        }
    }
    return texts;
}

class LabelPeersTest : public BuiltInSkinFixture {};

// Runs the HarfBuzz script on a file of texts and answers its output, one line for each text in
// the file's order. If the pipe cannot be opened the list is empty, and the caller's check of the
// line count fails.
std::vector<std::string> hbWidths(uint32_t pixels, const std::string& path)
{
    std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR "/tests/ui/peers/hb_widths.py' '" +
                          textpeers::dejaVu + "' " + std::to_string(pixels) + " '" + path + "'";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[256];
    // fgets keeps the line break, which atof ignores later. A line of more than 255 characters
    // would arrive as two entries and upset the count.
    while (fgets(buffer, sizeof buffer, pipe))
        lines.push_back(buffer);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

TEST_F(LabelPeersTest, SingleLineWidthsEqualHarfBuzzAdvances)
{
    std::vector<std::string> texts = fiftyTexts();
    ASSERT_EQ(texts.size(), 50u);
    std::string list;
    for (const std::string& t : texts)
        list += t + "\n";
    // Files of the test's own device root, so that parallel runs do not share them.
    std::string path = root.native("label-texts.txt");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script opens it.
    std::ofstream(path, std::ios::binary) << list;

    // Three regular fonts of the style of different sizes.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    std::vector<uint32_t> indices;
    std::set<uint32_t> sizes;
    for (uint32_t i = 0; i < style->fontCount() && indices.size() < 3; ++i) {
        Font* f = style->font(i);
        // The insert comes last so that only a font that passes the other tests claims its size; a
        // size already taken makes it false and skips the font.
        if (f && !f->isBold() && f->smoothing() && f->pixelSize() >= 8 && sizes.insert(f->pixelSize()).second)
            indices.push_back(i);
    }
    ASSERT_EQ(indices.size(), 3u);
    for (uint32_t index : indices) {
        Font& font = *style->font(index);
        SCOPED_TRACE(font.pixelSize());
        auto lines = hbWidths(font.pixelSize(), path);
        ASSERT_EQ(lines.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            double total = std::atof(lines[i].c_str());
            Control root(nullptr, 5);
            auto* label = new ui::Label(&root, cache, os::String(textpeers::fromUtf8(texts[i]).c_str()), 40,
                                        ui::Align::Left | ui::Align::Top, index, 0xFF000000, true, nullptr, false);
            label->setAutoWidth(true);
            // The given width of 10 is only a start: with automatic width the label takes the
            // width of its text, and that is what gets compared. The tolerance of one pixel allows
            // for the label's whole number against HarfBuzz's fractional total.
            label->setBounds({0, 0}, {10, 40});
            EXPECT_NEAR(label->width(), total, 1.0) << texts[i];
        }
    }
}

TEST_F(LabelPeersTest, ArabicInterfaceRightAlignsAndOrdersLikeFriBidi)
{
    const std::string folder = root.native("lang");
    std::filesystem::create_directories(folder);
    struct Entry {
        const char* english;
        const char* arabic;
    };
    const Entry entries[] = {
        {"Route to home", "الطريق إلى المنزل"},
        {"Speed camera ahead", "كاميرا السرعة أمامك 500 م"},
        {"Main Street", "شارع Main Street"},
    };
    std::ofstream po(folder + "/ar_SA.po");
    // The entry with the empty msgid is the catalogue's header; its charset tells msgfmt to read
    // the Arabic as UTF-8.
    po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    for (const Entry& e : entries)
        po << "msgid \"" << e.english << "\"\nmsgstr \"" << e.arabic << "\"\n\n";
    po.close();
    // The stream has to be closed by now, or msgfmt could read a file that is still partly in the
    // buffer.
    ASSERT_EQ(std::system(("msgfmt -o '" + folder + "/ar_SA.mo' '" + folder + "/ar_SA.po'").c_str()), 0);

    os::Locale& locale = *os::Locale::instance();
    // The locale is shared by the whole process, so the language is noted here and set back after
    // the loop, together with the translator.
    const uint16_t saved = locale.languageId();
    // 1025 is Arabic (Saudi Arabia), which matches the catalogue's name ar_SA.
    locale.setLanguage(1025);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    std::string rows;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.english);
        os::String text = os::Translator::instance().translate(textpeers::fromUtf8(e.english).c_str());
        EXPECT_EQ(utf8(text), e.arabic);
        Control root(nullptr, 5);
        auto* label = new ui::Label(&root, cache, text, 40, ui::Align::Left | ui::Align::Top, 10, 0xFF000000, true,
                                    nullptr, false);
        label->setBounds({0, 0}, {400, 40});
        // The label was made with Left; under a right-to-left language it reports Right and keeps
        // Top.
        EXPECT_EQ(label->getAlignment(), ui::Align::Right | ui::Align::Top);
        os::Canvas canvas(os::format32, 400, 40);
        canvas.fill(0xFFFFFFFF);
        label->paint(canvas);
        // Looks for ink column by column: first becomes the leftmost column with a pixel that is
        // not white, last the rightmost. Both stay -1 on an empty canvas, which the next check
        // catches.
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < 400; ++x)
            for (int32_t y = 0; y < 40; ++y)
                if (canvas.row(y)[x] != 0xFFFFFFFF) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        ASSERT_GE(first, 0);
        EXPECT_GE(last, 400 - 4) << "drawn against the right edge";
        // Ink at the right edge alone would also fit a text across the whole label; this shows
        // that the left side stayed free.
        EXPECT_GT(first, 40);

        std::u16string logical(text.c_str(), text.length());
        // The reordered text has as many UTF-16 units as the logical one, so the buffer gets its
        // full size beforehand.
        std::u16string visual(logical.size(), u'#');
        BidiText::toVisualOrder(logical.data(), uint32_t(logical.size()), visual.data());
        // One row for the peer: a 0, the logical text and this program's visual order, separated
        // by tabs.
        rows += "0\t" + std::string(e.arabic) + "\t" + textpeers::toUtf8(visual) + "\n";
    }
    locale.setLanguage(saved);
    os::Translator::instance().setLanguage(locale, os::MOFileFolder(os::Path(os::String(u"\\lang"))));
    std::string rowsPath = root.native("label-bidi.txt");
    std::ofstream(rowsPath, std::ios::binary) << rows;
    auto lines = textpeers::runLines("bidi '" + rowsPath + "'");
    ASSERT_EQ(lines.size(), std::size(entries));
    for (const std::string& line : lines) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        // Each answered line has two texts around a tab, and they must be the same.
        EXPECT_EQ(line.substr(tab + 1), line.substr(0, tab));
    }
}

}  // namespace labelpeers
