// A whole page painted with the built-in skin and its DejaVu fonts, compared with a
// reviewed picture by ImageMagick, and the pictures the paint asked to stretch.
#include "gfx/Canvas.h"
#include "tests/ui/GoldenPicture.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/layout/SkinContainers.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace paintedtree {

using ui::Align::FillBoth;
using ui::Align::FillWidth;
using ui::Align::Left;
using ui::Align::Top;
using ui::Control;
using ui::ControlEvent;

// The path is fixed at build time and points into the source tree, so a run with
// KESTRUN_UPDATE_GOLDEN set overwrites the picture there.
const std::string golden = KESTRUN_SOURCE_DIR "/tests/fixtures/ui/painted_tree.png";

// A button of the kind that takes the focus, so that its focused look can be shown.
template <class ButtonKind>
class Focusable : public ButtonKind {
public:
    using ButtonKind::ButtonKind;
    // Answers for this button alone: another control passed in is refused, and so is the button
    // itself while it is disabled or hidden.
    bool acceptsFocus(const Control* control) const override
    {
        return control == this && !this->isDisabled() && !this->isHidden();
    }
};

// Puts a button of the kind into each of the five states, one per row of the grid.
void setState(ui::ImageButtonBase* button, uint32_t state, const ImageKey& checked)
{
    switch (state) {
    case ui::ImageButtonBase::Focused:
        // Focus is asked for through the root, so the button must already hang in the finished
        // tree.
        button->root()->setFocus(button);
        break;
    case ui::ImageButtonBase::Pressed: {
        // No release follows, so the button is still held down when the page is painted.
        ControlEvent press(ControlEvent::Press);
        button->onPress(press);
        break;
    }
    case ui::ImageButtonBase::Disabled:
        button->setDisabled(true);
        break;
    case ui::ImageButtonBase::Checked:
        // The checked look uses a picture of its own, which is handed over before the state is
        // switched on.
        button->setCheckedImage(&checked);
        button->setChecked(true);
        break;
    default:
        break;
    }
}

// Builds the page and notes which state belongs to which button. The states are applied after the
// whole tree has its bounds, because focusing needs the root.
class PaintedTreeTest : public BuiltInSkinFixture {
protected:
    // The page: a title bar with a shortened title, a grid of image, captioned and icon
    // buttons in the five states, and labels with a shadow, an outline and "..".
    Control* buildPage()
    {
        // The root has no parent, so whoever calls buildPage must delete it. Most controls below
        // are made without a parent and join the tree when they are added.
        auto* root = new Control(nullptr, Left | Top);
        auto* flow = new ui::FlowPanel(root, 0, FillBoth);
        auto* title = new ui::TitlePanel(nullptr, cache, key(NamedImage::dlg_title), false);
        title->setAlignment(FillWidth | Top);
        ui::Label::Style titleStyle;
        titleStyle.textColour = 0xFFFFFFFF;
        titleStyle.height = 36;
        titleStyle.alignment = FillWidth | Left;
        titleStyle.fontIndex = 21;
        auto* titleLabel = new ui::Label(
            nullptr, cache, wide("A page title much too long to be shown whole in the bar at the top"), titleStyle);
        titleLabel->setEllipsis(true);
        Control::addChild(title, titleLabel);
        ui::LayoutPanel::add(flow, title);

        ui::GridLayout* grid = ui::createSkinGrid(nullptr);
        ui::LayoutPanel::add(flow, grid);
        const char* captions[] = {"Normal", "Focused", "Pressed", "Disabled", "Checked"};
        for (uint32_t row = 0; row < 5; ++row) {
            // Row 0 gets state 1 and row 4 state 5. The captions are true only while the button
            // states are numbered from 1 in the order of the caption array.
            uint32_t state = row + 1;
            auto* image = new Focusable<ui::ImageButtonBase>(nullptr, cache, key(NamedImage::pm_friends),
                                                  &key(NamedImage::pm_friends_p),
                                                  &key(NamedImage::pm_friends_d));
            ui::GridLayout::addChild(grid, image, 0, row);
            auto* captioned = new Focusable<ui::Button>(nullptr, cache, wide(captions[row]), key(NamedImage::sm_dialog_button),
                                                  &key(NamedImage::sm_dialog_button_p),
                                                  &key(NamedImage::sm_dialog_button_d), 10);
            captioned->setAlignment(FillWidth);
            ui::GridLayout::addChild(grid, captioned, 1, row);
            auto* icon = new Focusable<ui::IconButton>(
                nullptr, cache, os::String(), key(NamedImage::sm_dialog_button), &key(NamedImage::sm_dialog_button_p),
                &key(NamedImage::sm_dialog_button_d), &key(NamedImage::pm_friends_find),
                &key(NamedImage::pm_friends_find_p), &key(NamedImage::pm_friends_find_d), 10);
            icon->setAlignment(FillBoth);
            ui::GridLayout::addChild(grid, icon, 2, row);
            // The order image, captioned, icon matters: the loop after the layout picks the image
            // buttons by i % 3 == 0, which are entries 0, 3, 6, 9 and 12.
            m_buttons.push_back({image, state});
            m_buttons.push_back({captioned, state});
            m_buttons.push_back({icon, state});
        }

        ui::Label::Style style;
        style.textColour = 0xFFFFFFFF;
        style.height = 40;
        style.alignment = FillWidth | Left;
        style.fontIndex = 10;
        ui::Label::Style shadowed = style;
        shadowed.shadowColour = 0xFF000000;
        ui::LayoutPanel::add(flow, new ui::Label(nullptr, cache, wide("A label with a shadow"), shadowed));
        ui::Label::Style outlined = style;
        outlined.outlineColour = 0xFF0000C0;
        ui::LayoutPanel::add(flow, new ui::Label(nullptr, cache, wide("A label with an outline"), outlined));
        ui::Label::Style centred = style;
        centred.alignment = FillWidth;
        centred.textColour = 0xFFFFD040;
        auto* shortened = new ui::Label(
            nullptr, cache, wide("A centred label whose text runs on and on past the right edge of the screen"),
            centred);
        shortened->setEllipsis(true);
        ui::LayoutPanel::add(flow, shortened);
        ui::LayoutPanel::add(flow, nullptr);

        root->setBounds({0, 0}, {480, 800});
        // The image buttons show a plain checked picture, the others a stretchable one.
        for (size_t i = 0; i < m_buttons.size(); ++i)
            setState(m_buttons[i].first, m_buttons[i].second,
                     i % 3 == 0 ? key(NamedImage::pm_message_balloon_call) : key(NamedImage::sm_chat_button_active));
        return root;
    }

    // Fifteen buttons with their states, three for each row. The pointers are for use while the
    // page lives; the test deletes the page and not these.
    std::vector<std::pair<ui::ImageButtonBase*, uint32_t>> m_buttons;
};

using goldenpicture::differingPixels;
using goldenpicture::writeFrame;

// Maps picture names to their forms for the 480x800x254 layout, the screen size the page is
// painted at. Reading stops at the first record that does not give seven fields of the right
// kinds, a repeated name keeps its last form, and a file that cannot be opened gives an empty map.
std::map<std::string, std::string> pictureForms()
{
    std::map<std::string, std::string> forms;
    std::ifstream in(KESTRUN_SKIN_FORMS);
    std::string layout, name, form;
    int32_t w, h, stretch, mode;
    while (in >> layout >> name >> form >> w >> h >> stretch >> mode)
        if (layout == "480x800x254")
            forms[name] = form;
    return forms;
}

TEST_F(PaintedTreeTest, PageEqualsTheReviewedPicture)
{
    std::set<uint32_t> stretchedIds;
    // The lambda captures nothing, so the set travels through the context pointer. It gathers ids
    // during the paint, and a picture stretched several times is kept once.
    cache.setStretchedSourceObserver(
        [](uint32_t id, void* context) { static_cast<std::set<uint32_t>*>(context)->insert(id); }, &stretchedIds);
    Control* page = buildPage();
    os::Canvas canvas(os::format32, 480, 800);
    // The alpha byte is forced on so that the page lies on an opaque ground: 0x00203040 would
    // become 0xFF203040.
    canvas.fill(SkinStyle::current()->colour(0) | 0xFF000000);
    page->paint(canvas);
    delete page;
    // The observer points at a local set, so it is taken off before that set goes out of scope.
    cache.setStretchedSourceObserver(nullptr, nullptr);

    std::string painted = writeFrame(canvas, root.native("painted_tree.png"));
    // In update mode the new picture replaces the reviewed one first, so the comparison below then
    // holds the picture against its own copy.
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(std::filesystem::exists(golden));
    EXPECT_EQ(differingPixels(painted, golden), 0);

    // Every picture drawn stretched has a marker border.
    std::map<std::string, std::string> forms = pictureForms();
    ImageNameRegistry& registry = ImageNameRegistry::instance();
    ASSERT_FALSE(stretchedIds.empty());
    for (uint32_t id : stretchedIds) {
        // Ids are turned back into names by a search through the registry. An id that is not
        // registered leaves the name empty and fails the check below.
        std::string name;
        for (uint32_t i = 0; i < registry.size(); ++i)
            if (registry.at(i).body.named.id == id)
                name = utf8(registry.at(i).body.named.name);
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        // The count comes before the lookup because operator[] would insert an empty form for an
        // unknown name, and an empty form would pass as not plain.
        ASSERT_TRUE(forms.count(name));
        EXPECT_NE(forms[name], "plain");
    }
}

}  // namespace paintedtree
