// The input fields on the built-in skin with a stand-in for the modal run: an accepted
// dialog's text replaces the field's and reports 2 only when it changed it, a cancel
// changes nothing; the dialog gets the field's text, limit, password flag, hint and
// disabled characters; the password shows seven bullets whatever its length; the date
// field shows the date picked in the date dialog in the interface language's short form,
// the calendar ignoring values out of range; the search field draws its trailing text only while both fit.
#include "ScreenFixture.h"

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "tests/ui/SkinFixture.h"
#include "ui/forms/CalendarGrid.h"
#include "ui/forms/DateDialog.h"
#include "ui/TextInputDialog.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/TextInputField.h"

#include <gtest/gtest.h>

#include <string>

namespace textinputfield {

using ui::ControlEvent;
using ui::TextEdit;

// Copies by length, not up to a terminator, so a zero character inside the text would still show
// up in a comparison with a literal.
std::u16string field16(const os::String& s) { return std::u16string(s.c_str(), s.length()); }

// Adds one for each notification with this code, so a report sent twice gives 2 and fails a test
// that expects 1.
uint32_t countOf(const ControlEvent& event, uint32_t code)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < event.notifications.size(); ++i)
        n += event.notifications[i]->code == code;
    return n;
}

// What the stand-in saw of the dialog, and how it answers.
struct DialogScript {
    // Returned by the overridden runDialog, so the field takes it for the way the user closed the
    // dialog.
    int32_t answer = ui::Dialog::accepted;
    os::String enter;
    os::String seenText, seenHint, seenDisabled;
    bool seenPassword = false;
    uint32_t seenLimit = 0;
    bool keyboardDialog = false;
    // 99 is a marker that no keyboard case expects. It survives when the dialog is not a
    // KeyboardTextInputDialog, as the rows for kinds 2 and 5 check.
    int32_t layoutId = 99;
    bool secondState = false;
    bool kind2Dialog = false;
    int runs = 0;
};

// Replaces just the modal run: the field still builds and fills its real dialog, and still acts on
// the result. The script is held by reference, so it must outlive any click or edit on the field.
class ScriptedField : public ui::TextInputField {
public:
    ScriptedField(ui::Control* parent, ImageCache& cache, uint32_t kind, DialogScript& script)
        : ui::TextInputField(parent, cache, os::String(u"Home"), TextEdit::SingleLine, 0, kind,
                             os::String(u"Name"), 10, &namedImage(NamedImage::np_editbox))
        , m_script(script)
    {
    }

protected:
    int32_t runDialog(ui::Dialog& dialog) override
    {
        // This cast is unchecked and relies on the text field passing nothing but a
        // TextInputDialog here. The dynamic casts below find out which derived class the field
        // chose for its kind.
        auto& input = static_cast<ui::TextInputDialog&>(dialog);
        ++m_script.runs;
        // The settings are read before setText below; afterwards text() would return the scripted
        // entry instead of what the field had passed in.
        m_script.seenText = input.text();
        m_script.seenHint = input.hint();
        m_script.seenDisabled = input.forbiddenCharacters();
        m_script.seenPassword = input.isPasswordMode();
        m_script.seenLimit = input.maximumLength();
        if (auto* keyboard = dynamic_cast<ui::KeyboardTextInputDialog*>(&input)) {
            m_script.keyboardDialog = true;
            m_script.layoutId = keyboard->languageId();
            m_script.secondState = keyboard->isMultiLine();
        }
        if (dynamic_cast<ui::LayoutKindTextInputDialog*>(&input)) {
            m_script.kind2Dialog = true;
        }
        // The text is entered whatever the answer is, so a cancelled run leaves a changed text in
        // the dialog and proves that the field ignores it.
        input.setText(m_script.enter);
        return m_script.answer;
    }

private:
    DialogScript& m_script;
};

struct PickerScript {
    int32_t answer = ui::Dialog::accepted;
    int32_t day = 0, month = 0, year = 0;
    // -2 differs from the day, month and year the test expects, so a picker that did not run
    // cannot pass for one opened on the right date.
    int32_t seenDay = -2, seenMonth = -2, seenYear = -2;
};

// Does for the date field what ScriptedField does for the text field: the modal run is replaced,
// while the real date dialog and its calendar take the values.
class ScriptedDateField : public ui::DateField {
public:
    ScriptedDateField(ui::Control* parent, ImageCache& cache, PickerScript& script)
        : ui::DateField(parent, cache, os::String(u"Birthday"), 10, &namedImage(NamedImage::np_editbox), false)
        , m_script(script)
    {
    }

protected:
    int32_t runDialog(ui::Dialog& dialog) override
    {
        auto& picker = static_cast<ui::DateDialog&>(dialog);
        // Read before the panel is changed, so these are the values the field opened the picker
        // with.
        m_script.seenDay = picker.day();
        m_script.seenMonth = picker.month();
        m_script.seenYear = picker.year();
        // As a user would: the month and the year first, then the day.
        picker.panel()->setMonth(m_script.month);
        picker.panel()->setYear(m_script.year);
        // The scripted values go in unfiltered, even a day of 0 or a month of 13, so it is the
        // panel and the calendar that have to refuse them.
        picker.panel()->calendar()->setDay(m_script.day);
        return m_script.answer;
    }

private:
    PickerScript& m_script;
};

class TextInputFieldTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        top.setBounds({0, 0}, {480, 800});
    }
    void TearDown() override
    {
        // The locale is one shared instance and the date test switches its language. Putting 1033
        // back keeps later tests that expect the month-first form independent of the order of the
        // run.
        os::Locale::instance()->setLanguage(1033);
        BuiltInSkinFixture::TearDown();
    }
    ui::Control top{nullptr, 5};
};

TEST_F(TextInputFieldTest, AcceptCopiesTheTextAndCancelChangesNothing)
{
    struct Case {
        const char* name;
        int32_t answer;
        const char16_t* enter;
        const char16_t* after;
        uint32_t changed;
    };
    // Entering "Home" over "Home" is accepted but counts as no change, while an accepted empty
    // text does replace the old one. The toMap answer ends like a cancel: the text "Office" is
    // dropped.
    const Case cases[] = {
        {"accepted", ui::Dialog::accepted, u"Office", u"Office", 1},
        {"accepted empty", ui::Dialog::accepted, u"", u"", 1},
        {"accepted unchanged", ui::Dialog::accepted, u"Home", u"Home", 0},
        {"cancelled", ui::Dialog::cancelled, u"Office", u"Home", 0},
        {"to the map", ui::Dialog::toMap, u"Office", u"Home", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogScript script;
        script.answer = c.answer;
        script.enter = os::String(c.enter);
        auto* field = new ScriptedField(&top, cache, 0, script);
        ControlEvent click(ControlEvent::Click, gfx::Point{10, 10});
        field->onClick(click);
        EXPECT_EQ(script.runs, 1);
        EXPECT_EQ(field16(script.seenText), u"Home");
        EXPECT_EQ(field16(field->text()), c.after);
        // The tap is reported once whatever the answer, separately from the report of a changed
        // text.
        EXPECT_EQ(countOf(click, TextEdit::tappedNotification), 1u);
        EXPECT_EQ(countOf(click, TextEdit::textChangedNotification), c.changed);
        // Detached first, so that the parent does not keep a pointer to the deleted field. The
        // script, declared before the field, is still alive at this point.
        ui::Control::removeChild(&top, field);
        delete field;
    }
}

TEST_F(TextInputFieldTest, TheDialogGetsTheFieldsSettings)
{
    struct Case {
        uint32_t kind;
        bool keyboard;
        int32_t layout;
        bool second;
    };
    // Kinds 0, 1, 3 and 4 open the keyboard dialog, with layout 0xFFFF for 3 and multi-line input
    // for 1 and 4. Kind 2 opens the layout-kind dialog, and kind 5 opens neither of the two.
    const Case cases[] = {{0, true, 0, false}, {2, false, 99, false}, {3, true, 0xFFFF, false},
                          {5, false, 99, false}, {1, true, 0, true},  {4, true, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DialogScript script;
        script.answer = ui::Dialog::cancelled;
        auto* field = new ScriptedField(&top, cache, c.kind, script);
        field->setMaximumLength(12);
        field->setPassword(true);
        field->setHint(os::String(u"Password"));
        field->setDisabledChars(ui::TextInputField::fileNameDisabledChars());
        // Called directly, without a click; the result is false because the scripted answer is a
        // cancel.
        EXPECT_TRUE(field->editInDialog() == false);
        EXPECT_EQ(script.keyboardDialog, c.keyboard);
        EXPECT_EQ(script.layoutId, c.layout);
        EXPECT_EQ(script.secondState, c.second);
        EXPECT_EQ(script.kind2Dialog, c.kind == 2);
        EXPECT_EQ(script.seenLimit, 12u);
        EXPECT_TRUE(script.seenPassword);
        EXPECT_EQ(field16(script.seenHint), u"Password");
        // Exactly the ten characters a file name may not hold.
        EXPECT_EQ(field16(script.seenDisabled), u"\\/?:*\"><|.");
        ui::Control::removeChild(&top, field);
        delete field;
    }
    // Without disabled characters the dialog gets none; kind 1 fills the height.
    DialogScript script;
    auto* field = new ScriptedField(&top, cache, 1, script);
    field->editInDialog();
    EXPECT_EQ(script.seenDisabled.length(), 0u);
    // Tested with a mask, so other alignment flags the field may carry do not matter.
    EXPECT_TRUE(field->getAlignment() & ui::Align::FillHeight);
}

TEST_F(TextInputFieldTest, APasswordShowsSevenBulletsAndAnEmptyOneItsHint)
{
    DialogScript script;
    auto* field = new ScriptedField(&top, cache, 0, script);
    field->setPassword(true);
    // Texts of 3, 1 and 20 characters all give seven bullets, so the display does not give away
    // the length of the password.
    for (const char16_t* text : {u"abc", u"a", u"a much longer secret"}) {
        field->setText(os::String(text));
        EXPECT_EQ(field16(field->displayText()), u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    }
    std::u16string big(10000, u'x');
    field->setText(os::String(big.data(), uint32_t(big.size())));
    EXPECT_EQ(field->displayText().length(), 7u);
    // An empty password has to show no bullets, or it would look as if something had been entered.
    field->setText(os::String());
    EXPECT_EQ(field->displayText().length(), 0u);
}

TEST_F(TextInputFieldTest, ADateFieldShowsThePickedDateInTheShortForm)
{
    struct Case {
        uint16_t language;
        int32_t answer, day, month, year;
        const char16_t* shown;
        uint32_t changed;
    };
    // With month 13 the calendar stays in March, then takes year 2024 and day 5, giving 3/5/2024.
    // With year -1 it keeps 2009, giving 3/5/2009. With day 0 it keeps the 10th, giving 3/10/2024.
    const Case cases[] = {
        {1033, ui::Dialog::accepted, 5, 3, 2024, u"3/5/2024", 1},
        {1049, ui::Dialog::accepted, 5, 3, 2024, u"05.03.2024", 1},
        {2057, ui::Dialog::accepted, 5, 3, 2024, u"05/03/2024", 1},
        // Values out of range leave the calendar's own (10 March 2009); a cancel changes nothing.
        {1033, ui::Dialog::accepted, 0, 3, 2024, u"3/10/2024", 1},
        {1033, ui::Dialog::accepted, 5, 13, 2024, u"3/5/2024", 1},
        {1033, ui::Dialog::accepted, 5, 3, -1, u"3/5/2009", 1},
        {1033, ui::Dialog::cancelled, 5, 3, 2024, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " " << c.day << "." << c.month << "." << c.year);
        os::Locale::instance()->setLanguage(c.language);
        PickerScript script;
        script.answer = c.answer;
        script.day = c.day;
        script.month = c.month;
        script.year = c.year;
        auto* field = new ScriptedDateField(&top, cache, script);
        ControlEvent click(ControlEvent::Click, gfx::Point{10, 10});
        field->onClick(click);
        // The click counts as handled even when the picker is cancelled.
        EXPECT_EQ(click.handled, 1);
        EXPECT_EQ(field16(field->text()), c.shown);
        EXPECT_EQ(countOf(click, TextEdit::textChangedNotification), c.changed);
        ui::Control::removeChild(&top, field);
        delete field;
    }
    // The picker starts from the field's date.
    os::Locale::instance()->setLanguage(1033);
    PickerScript script;
    script.day = 7;
    script.month = 8;
    script.year = 1999;
    auto* field = new ScriptedDateField(&top, cache, script);
    // The arguments are day, month, year: this is 1 February 2003, and the scripted 7 August 1999
    // then shows as 8/7/1999.
    field->setDate(1, 2, 2003);
    ControlEvent click(ControlEvent::Click, gfx::Point{10, 10});
    field->onClick(click);
    EXPECT_EQ(script.seenDay, 1);
    EXPECT_EQ(script.seenMonth, 2);
    EXPECT_EQ(script.seenYear, 2003);
    EXPECT_EQ(field16(field->text()), u"8/7/1999");
}

TEST_F(TextInputFieldTest, TheSearchFieldDrawsItsTrailingTextOnlyWhileBothFit)
{
    auto* field = new ui::SearchField(&top, cache, os::String(u"Main"), TextEdit::SingleLine, 0, false, 10, false,
                                      &namedImage(NamedImage::np_editbox));
    field->setBounds({0, 100}, {300, field->height()});
    field->layout();
    field->setTrailingText(os::String(u"Street"));
    os::Canvas withTrailing(os::format32, 480, 800), plain(os::format32, 480, 800);
    field->paint(withTrailing);
    // The flag tells what the latest paint did, so it is checked right after each paint that
    // matters.
    EXPECT_TRUE(field->drewTrailingText());
    // Not fitting: drawn exactly as the text edit draws it.
    std::u16string longText(80, u'm');
    field->setText(os::String(longText.data(), uint32_t(longText.size())));
    os::Canvas longText1(os::format32, 480, 800);
    field->paint(longText1);
    EXPECT_FALSE(field->drewTrailingText());
    os::Canvas asEdit(os::format32, 480, 800), asSearch(os::format32, 480, 800);
    field->paint(asSearch);
    // The qualified call bypasses the override and runs the base class's paint on the same object,
    // so both canvases are drawn from identical state.
    field->TextEdit::paint(asEdit);
    bool same = true;
    // Compares the whole canvas, not just the field's area, and stops at the first pixel that
    // differs.
    for (int32_t y = 0; y < 800 && same; ++y)
        for (int32_t x = 0; x < 480 && same; ++x)
            same = asEdit.row(y)[x] == asSearch.row(y)[x];
    EXPECT_TRUE(same);
    // Without a trailing text the fitting field draws the text alone.
    field->setText(os::String(u"Main"));
    field->setTrailingText(os::String());
    field->paint(plain);
    EXPECT_FALSE(field->drewTrailingText());
    bool differs = false;
    // Looks from the field's top edge across its 300 pixels of width. One differing pixel is
    // enough to show that the trailing text was really drawn and not merely flagged.
    for (int32_t y = 100; y < 160 && !differs; ++y)
        for (int32_t x = 0; x < 300 && !differs; ++x)
            differs = plain.row(y)[x] != withTrailing.row(y)[x];
    EXPECT_TRUE(differs);
}

using InputFieldModalTest = ScreenFixture;

// The real dialogs through the application's modal loop: the back key, queued on the host,
// cancels the text dialog and the date picker, and the fields stay as they were.
TEST_F(InputFieldModalTest, TheBackKeyCancelsTheRealDialogs)
{
    ui::Control top(nullptr, 5);
    top.setBounds({0, 0}, {480, 800});
    auto* field = new ui::TextInputField(&top, cache, os::String(u"Home"), TextEdit::SingleLine, 0, 0,
                                         os::String(u"Name"), 10, &namedImage(NamedImage::np_editbox));
    // Queued before the click, because onClick does not return until the modal loop has ended.
    host().backKeyPress();
    ControlEvent click(ControlEvent::Click, gfx::Point{10, 10});
    field->onClick(click);
    EXPECT_EQ(field16(field->text()), u"Home");
    EXPECT_EQ(countOf(click, TextEdit::textChangedNotification), 0u);
    EXPECT_EQ(countOf(click, TextEdit::tappedNotification), 1u);

    auto* date = new ui::DateField(&top, cache, os::String(u"Birthday"), 10, &namedImage(NamedImage::np_editbox), false);
    date->setDate(5, 3, 2024);
    // A second key press is needed, as the first was used up by the text dialog.
    host().backKeyPress();
    ControlEvent tap(ControlEvent::Click, gfx::Point{10, 10});
    date->onClick(tap);
    // The date set as 5, 3, 2024 is still shown month first, so the cancelled picker has neither
    // cleared nor replaced it.
    EXPECT_EQ(field16(date->text()), u"3/5/2024");
    EXPECT_EQ(countOf(tap, TextEdit::textChangedNotification), 0u);
}

}  // namespace textinputfield
