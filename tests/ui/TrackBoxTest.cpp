// The track box and its titled group on the built-in skin: arrow clicks step the low thumb
// and stop at the ends without 13, the group's title follows drags and taps but not arrow
// clicks, the parts in order, and the layout around the bar.
#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/TrackBar.h"
#include "ui/forms/TrackBox.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trackbox {

using ui::ControlEvent;
using ui::TrackBar;
using ui::TrackBox;

// A group whose title reads the value.
class ValueGroup : public ui::TrackBoxGroup {
public:
    using ui::TrackBoxGroup::TrackBoxGroup;
    os::String formatTitle(int32_t low, int32_t) override
    {
        const std::string digits = std::to_string(low);
        const std::u16string text = u"Volume " + std::u16string(digits.begin(), digits.end());
        return os::String(text.c_str());
    }
};

std::vector<uint32_t> codes(const ControlEvent& event)
{
    std::vector<uint32_t> out;
    for (const auto& n : event.notifications)
        out.push_back(n->code);
    return out;
}

gfx::Point centre(const ui::Control* c)
{
    return {c->origin().x + c->width() / 2, c->origin().y + c->height() / 2};
}

class TrackBoxTest : public BuiltInSkinFixture {
protected:
    ui::Control top{nullptr, 5};
};

TEST_F(TrackBoxTest, ArrowsStepTheLowThumbAndStopAtTheEnds)
{
    top.setBounds({0, 0}, {480, 800});
    auto* box = new TrackBox(&top, cache, 0, 3, os::String(u"Quiet"), os::String(u"Loud"), true);
    box->setBounds({0, 100}, {480, 10});
    box->layout();
    ASSERT_GT(box->leftArrow()->width(), 0);
    EXPECT_EQ(box->height(), std::max(box->leftCaption()->height(), box->rightCaption()->height()) +
                                 box->rightArrow()->height());
    EXPECT_EQ(box->leftArrow()->origin().x + box->leftArrow()->width(), box->trackBar()->origin().x);
    EXPECT_EQ(box->trackBar()->origin().x + box->trackBar()->width(), box->rightArrow()->origin().x);
    // The high thumb active: the arrows still move the low one.
    ControlEvent key(ControlEvent::CommandKey);
    key.command = uint16_t(TrackBar::commandDown << 8);
    box->trackBar()->onCommandKey(key);
    ASSERT_EQ(box->trackBar()->activeThumb(), TrackBar::HighThumb);
    const std::vector<std::pair<bool, int32_t>> steps = {{true, 1}, {true, 2}, {true, 3}, {true, 3},
                                                         {false, 2}, {false, 1}, {false, 0}, {false, 0}};
    for (auto [right, expected] : steps) {
        SCOPED_TRACE(expected);
        const int32_t before = box->trackBar()->lowValue();
        ControlEvent click(ControlEvent::Click, centre(right ? box->rightArrow() : box->leftArrow()));
        ui::Control::offerToTop(&top, click);
        EXPECT_EQ(box->trackBar()->lowValue(), expected);
        std::vector<uint32_t> wanted = {ui::ControlNotification::clicked};
        if (expected != before)
            wanted.push_back(TrackBar::valueChangedNotification);
        EXPECT_EQ(codes(click), wanted);
    }
    EXPECT_EQ(box->part(0), box->leftArrow());
    EXPECT_EQ(box->part(2), box->trackBar());
    EXPECT_EQ(box->part(4), box->rightCaption());
    EXPECT_EQ(box->part(5), nullptr);
    EXPECT_EQ(box->part(-1), nullptr);
    box->setDisabled(true);
    EXPECT_TRUE(box->trackBar()->isDisabled());
    EXPECT_TRUE(box->leftArrow()->isDisabled());
    os::Canvas canvas(os::format32, 480, 800);
    box->paint(canvas);
}

TEST_F(TrackBoxTest, TheGroupTitleFollowsTheBarButNotTheArrows)
{
    top.setBounds({0, 0}, {480, 800});
    auto* bar = new TrackBar(nullptr, cache, 0, 10, false);
    auto* group = new ValueGroup(&top, cache, bar, os::String(u"0"), os::String(u"10"));
    group->setBounds({0, 100}, {480, 10});
    group->layout();
    ASSERT_NE(group->titleLabel(), nullptr);
    EXPECT_EQ(group->trackBar(), bar);
    // A tap on the bar: its 13 reaches the box, the title reads the value.
    const gfx::Rect r = bar->getRect();
    const int32_t x = r.minX + bar->handleWidth() / 2 + (r.width() - bar->handleWidth()) * 7 / 10;
    ControlEvent tap(ControlEvent::Click, {x, (r.minY + r.maxY) / 2});
    ui::Control::offerToTop(&top, tap);
    EXPECT_EQ(bar->lowValue(), 7);
    EXPECT_EQ(group->titleLabel()->text(), os::String(u"Volume 7"));
    // An arrow click moves the value and leaves the title.
    ControlEvent arrow(ControlEvent::Click, centre(group->box()->rightArrow()));
    ui::Control::offerToTop(&top, arrow);
    EXPECT_EQ(bar->lowValue(), 8);
    EXPECT_EQ(group->titleLabel()->text(), os::String(u"Volume 7"));
}

TEST_F(TrackBoxTest, CaptionsStayAtTheEndsTheyNameUnderARightToLeftLanguage)
{
    os::Locale& locale = *os::Locale::instance();
    const uint16_t saved = locale.languageId();
    top.setBounds({0, 0}, {480, 800});
    for (const uint16_t language : {uint16_t(1033), uint16_t(1025)}) {
        SCOPED_TRACE(language);
        locale.setLanguage(language);
        auto* box = new TrackBox(&top, cache, 0, 10, os::String(u"Quiet"), os::String(u"Loud"), false);
        box->setBounds({10, 100}, {460, 10});
        box->layout();
        // The low end's caption starts at the box's left edge, the high end's ends at its right.
        EXPECT_EQ(box->leftCaption()->textRectangle().minX, 10);
        EXPECT_EQ(box->rightCaption()->textRectangle().maxX, 470);
        delete box;
    }
    locale.setLanguage(saved);
}

}  // namespace trackbox
