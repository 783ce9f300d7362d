// Form rows on the built-in skin: rows given one caption width start their fields at the
// same x, a tap on the caption reaches the field (a text input field opens its dialog),
// presses stay with the row, and the caption frame is as high as a taller field.
#include "gfx/Canvas.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "tests/ui/SkinFixture.h"
#include "ui/TextInputDialog.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/TextEdit.h"
#include "ui/forms/TextInputField.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

namespace labelededit {

using ui::ControlEvent;
using ui::LabeledEdit;

class CountingField : public ui::TextInputField {
public:
    CountingField(ui::Control* parent, ImageCache& cache)
        : ui::TextInputField(parent, cache, os::String(), ui::TextEdit::FixedLines, 1, 0, os::String(u"Name"), 43,
                             &namedImage(NamedImage::np_labeled_editbox))
    {
    }
    int runs = 0;

protected:
    int32_t runDialog(ui::Dialog& dialog) override
    {
        ++runs;
        static_cast<ui::TextInputDialog&>(dialog).setText(os::String(u"Anna"));
        return ui::Dialog::accepted;
    }
};

class LabeledEditTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        top.setBounds({0, 0}, {480, 800});
    }
    ui::Control top{nullptr, 5};
};

TEST_F(LabeledEditTest, RowsWithOneCaptionWidthLineUpTheirFields)
{
    auto* a = new LabeledEdit(&top, cache, os::String(u"Name"), nullptr);
    auto* b = new LabeledEdit(&top, cache, os::String(u"Street and number"), nullptr);
    a->setBounds({0, 0}, {480, a->height()});
    b->setBounds({0, 80}, {480, b->height()});
    // Without a common width the longer caption pushes its field right.
    EXPECT_LT(a->field()->origin().x, b->field()->origin().x);
    const int32_t widest = std::max(a->label()->width(), b->label()->width());
    for (LabeledEdit* row : {a, b}) {
        row->setLabelWidth(widest);
        row->setBounds(row->origin(), {480, row->height()});
    }
    EXPECT_EQ(a->field()->origin().x, b->field()->origin().x);
    EXPECT_EQ(a->labelFrame().maxX, a->field()->origin().x);
    // The field fills the rest of the row.
    EXPECT_EQ(a->field()->getRect().maxX, 480);
    EXPECT_EQ(a->width(), 480);
    // The children are the caption and the field, in that order.
    ASSERT_EQ(a->childCount(), 2u);
    EXPECT_EQ(a->child(0), a->label());
    EXPECT_EQ(a->child(1), a->field());
}

TEST_F(LabeledEditTest, ATapOnTheCaptionOpensTheFieldsDialog)
{
    auto* field = new CountingField(nullptr, cache);
    auto* row = new LabeledEdit(&top, cache, os::String(u"Name"), field);
    row->setBounds({0, 200}, {480, row->height()});
    const gfx::Rect caption = row->label()->getRect();
    ControlEvent click(ControlEvent::Click, gfx::Point{(caption.minX + caption.maxX) / 2, (caption.minY + caption.maxY) / 2});
    click.hasPoint = 1;
    ui::Control::offerToTop(&top, click);
    EXPECT_EQ(field->runs, 1);
    EXPECT_EQ(utf8(field->text()), "Anna");
    bool changed = false;
    for (uint32_t i = 0; i < click.notifications.size(); ++i)
        changed |= click.notifications[i]->code == ui::TextEdit::textChangedNotification &&
                   click.notifications[i]->sender == field;
    EXPECT_TRUE(changed);
    // Presses on the row stay there.
    ControlEvent press(ControlEvent::Press, gfx::Point{caption.minX + 1, caption.minY + 1});
    row->onPress(press);
    EXPECT_EQ(press.handled, 1);
}

TEST_F(LabeledEditTest, TheFrameIsAsHighAsATallerField)
{
    LabeledEdit* row = LabeledEdit::createInputField(&top, cache, os::String(u"Notes"), 3, -1);
    row->setBounds({0, 300}, {480, row->height()});
    const int32_t fieldHeight = row->field()->height();
    auto* one = new LabeledEdit(&top, cache, os::String(u"Notes"), nullptr);
    one->setBounds({0, 500}, {480, one->height()});
    ASSERT_GT(fieldHeight, one->field()->height());
    EXPECT_EQ(row->labelFrame().maxY - row->labelFrame().minY, fieldHeight);
    EXPECT_EQ(row->height(), fieldHeight);
    // An input kind makes a text input field titled with the caption.
    LabeledEdit* input = LabeledEdit::createInputField(&top, cache, os::String(u"City"), 1, 0);
    auto* inputField = dynamic_cast<ui::TextInputField*>(input->field());
    ASSERT_TRUE(inputField);
    EXPECT_EQ(utf8(inputField->title()), "City");
    // The combo row.
    LabeledEdit* combo = LabeledEdit::createComboBox(&top, cache, os::String(u"Units"), nullptr, nullptr);
    combo->setBounds({0, 600}, {480, combo->height()});
    EXPECT_TRUE(dynamic_cast<ui::ComboBox*>(combo->field()));
    os::Canvas canvas(os::format32, 480, 800);
    top.paint(canvas);
}

TEST_F(LabeledEditTest, ComboRowShowsTheWholeValueInAWideField)
{
    ui::Control top(nullptr, 5);
    top.setBounds({0, 0}, {480, 800});
    LabeledEdit* units = LabeledEdit::createComboBox(&top, cache, os::String(u"Units"), nullptr, nullptr);
    auto* combo = static_cast<ui::ComboBox*>(units->field());
    combo->addItem(os::String(u"Kilometres per hour"), 1);
    units->setBounds({10, 68}, {460, units->height()});
    ui::Control* field = combo->child(0);
    auto* value = static_cast<ui::Label*>(field->child(0));
    ASSERT_GT(field->width(), 300);
    // The field's insets keep the picture's sizes at any width.
    const SkinBox natural = [&] {
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(cache, box, key(NamedImage::np_labeled_combobox), {48, 32});
        return box;
    }();
    EXPECT_EQ(value->width(), field->width() - natural.horizontalPadding(0));
    const gfx::Rect text = value->textRectangle();
    EXPECT_LT(text.maxX, value->origin().x + value->width());
    Font* font = SkinStyle::current()->font(43);
    const os::String shown(u"Kilometres per hour");
    EXPECT_EQ(text.maxX - text.minX, font->measureText(shown.c_str(), shown.length(), true).width);
}

}  // namespace labelededit
