// A settings-style form (a labelled text field, a labelled combo box, a group of check
// boxes, an option group and a track box) drawn with the built-in skin at 480 x 800, its
// captions from catalogues made by msgfmt, in English and in Arabic, against reviewed
// pictures; under Arabic the captions are right-aligned.
#include "gfx/Canvas.h"
#include "os/formats/MOFile.h"
#include "os/io/Path.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "tests/skin/TextPeers.h"
#include "tests/ui/GoldenPicture.h"
#include "tests/ui/SkinFixture.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/GroupBox.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/OptionGroup.h"
#include "ui/forms/TextEdit.h"
#include "ui/forms/TrackBox.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace settingsform {

// One row holds the msgid and its msgstr for both catalogues. The English text repeats the id, so
// only the Arabic column shows a lookup giving something other than the id.
struct Caption {
    const char* id;
    const char* english;
    const char* arabic;
};

// Every id that paintForm passes to tr has its row here, and a new caption in the form needs one
// too. The strings go between quotes in the .po text as they are, so a quote or backslash in them
// would have to be escaped.
const Caption captions[] = {
    {"Name", "Name", "الاسم"},
    {"Units", "Units", "الوحدات"},
    {"Kilometres", "Kilometres", "كيلومتر"},
    {"Avoid", "Avoid", "تجنب"},
    {"Toll roads", "Toll roads", "الطرق ذات الرسوم"},
    {"Ferries", "Ferries", "العبارات"},
    {"Fast", "Fast", "سريع"},
    {"Short", "Short", "قصير"},
    {"Easy", "Easy", "سهل"},
    {"Quiet", "Quiet", "هادئ"},
    {"Loud", "Loud", "مرتفع"},
};

class SettingsFormTest : public BuiltInSkinFixture {
protected:
    // Writes the captions as a .po text and has the msgfmt program compile it to the .mo beside
    // it, so msgfmt must be on the path. A failed assertion leaves only this helper, not the test
    // that called it.
    void writeCatalogue(const std::string& name, bool arabic)
    {
        const std::string folder = root.native("lang");
        std::filesystem::create_directories(folder);
        std::ofstream po(folder + "/" + name + ".po");
        // The header entry names the charset, by which msgfmt reads the Arabic bytes as UTF-8.
        po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        for (const Caption& c : captions)
            po << "msgid \"" << c.id << "\"\nmsgstr \"" << (arabic ? c.arabic : c.english) << "\"\n\n";
        // Closing flushes the stream; msgfmt is another process and could otherwise read a file
        // without its tail.
        po.close();
        ASSERT_EQ(std::system(("msgfmt -o '" + folder + "/" + name + ".mo' '" + folder + "/" + name + ".po'").c_str()),
                  0);
    }
    static os::String tr(const char* id)
    {
        // The answer depends on the catalogue loaded last, so a form has to be built after the
        // load for its language.
        return os::Translator::instance().translate(textpeers::fromUtf8(id).c_str());
    }
    // The form painted in the current language.
    std::string paintForm(const std::string& file)
    {
        ui::Control top(nullptr, 5);
        top.setBounds({0, 0}, {480, 800});
        auto* name = new ui::LabeledEdit(&top, cache, tr("Name"), nullptr);
        static_cast<ui::TextEdit*>(name->field())->setText(os::String(u"Anna"));
        auto* units = ui::LabeledEdit::createComboBox(&top, cache, tr("Units"), nullptr, nullptr);
        auto* combo = static_cast<ui::ComboBox*>(units->field());
        combo->addItem(tr("Kilometres"), 1);
        // Both rows get the wider caption's width, so their fields line up in either language:
        // natural widths of 60 and 85 make both 85. The widths are read before setLabelWidth
        // changes them.
        const int32_t width = std::max(name->label()->width(), units->label()->width());
        name->setLabelWidth(width);
        units->setLabelWidth(width);
        auto* avoid = new ui::GroupBox(&top, cache, tr("Avoid"), false, true);
        avoid->addRow(tr("Toll roads"), 1, 0);
        avoid->addRow(tr("Ferries"), 2, 1);
        avoid->setChecked(0, true);
        auto* options = new ui::OptionGroup(&top, cache);
        options->addOption(tr("Fast"));
        options->addOption(tr("Short"));
        options->addOption(tr("Easy"));
        options->choose(1, nullptr);
        auto* volume = new ui::TrackBox(&top, cache, 0, 10, tr("Quiet"), tr("Loud"), false);
        int32_t y = 20;
        for (ui::Control* c : std::initializer_list<ui::Control*>{name, units, avoid, options, volume}) {
            // The first bounds give the control its final width, the layout then works at that
            // width, and the second bounds take over the resulting height. A control 40 high at y
            // 20 puts the next one at 76.
            c->setBounds({10, y}, {460, std::max(c->height(), 1)});
            c->layout();
            c->setBounds({10, y}, {460, c->height()});
            y += c->height() + 16;
        }
        os::Canvas canvas(os::format32, 480, 800);
        // The top byte is forced to 0xFF for an opaque ground: 0x00F0F0F0 becomes 0xFFF0F0F0.
        canvas.fill(SkinStyle::current()->colour(0) | 0xFF000000);
        top.paint(canvas);
        return goldenpicture::writeFrame(canvas, root.native(file));
    }
    void compareWithGolden(const std::string& painted, const std::string& golden)
    {
        // Any value of the variable, even 0, makes the painted picture replace the golden one
        // first, so such a run compares the picture with its own copy.
        if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
            std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(std::filesystem::exists(golden));
        EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0);
    }
};

TEST_F(SettingsFormTest, EnglishAndArabicFormsEqualTheReviewedPictures)
{
    os::Locale& locale = *os::Locale::instance();
    const uint16_t saved = locale.languageId();
    writeCatalogue("en_US", false);
    writeCatalogue("ar_SA", true);

    // 1033 and 1025 are the Windows language identifiers of US English and Saudi Arabic, matching
    // the two catalogue names. The language is set before the load, which is given the locale.
    locale.setLanguage(1033);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    EXPECT_EQ(utf8(tr("Toll roads")), "Toll roads");
    const std::string english = paintForm("settings_form_en.png");

    locale.setLanguage(1025);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    EXPECT_EQ(utf8(tr("Toll roads")), "الطرق ذات الرسوم");
    const std::string arabic = paintForm("settings_form_ar.png");

    // Locale and translator are process-wide, so both are set back for later tests. The reload is
    // not checked, as the folder holds only two catalogues and the saved language may be another.
    locale.setLanguage(saved);
    os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang"))));
    compareWithGolden(english, KESTRUN_SOURCE_DIR "/tests/fixtures/ui/settings_form_en.png");
    compareWithGolden(arabic, KESTRUN_SOURCE_DIR "/tests/fixtures/ui/settings_form_ar.png");
}

}  // namespace settingsform
