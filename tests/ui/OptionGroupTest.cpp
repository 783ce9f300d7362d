// The option group on the built-in skin: segment pictures as options are added, taps in
// the handle column (two options toggle, more choose the one under the finger), taps on
// captions choose nothing, padded pictures forbid dragging, and indices outside the options.
#include "gfx/Canvas.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/OptionGroup.h"

#include <gtest/gtest.h>

#include <vector>

namespace optiongroup {

using ui::ControlEvent;
using ui::OptionGroup;

class OptionGroupTest : public BuiltInSkinFixture {
protected:
    OptionGroup* make(int count)
    {
        top.setBounds({0, 0}, {480, 800});
        group = new OptionGroup(&top, cache);
        for (int i = 0; i < count; ++i)
            group->addOption(os::String(u"Fastest route"));
        group->setBounds({0, 100}, {480, 10});
        group->layout();
        return group;
    }
    uint32_t pictureOf(int index) const { return group->option(index)->stretchedKey().body.stretched.source.id; }
    static uint32_t idOf(NamedImage image) { return namedImage(image).body.named.id; }
    // A tap: press, release and click through the tree at the point.
    std::vector<ui::Control*> tap(gfx::Point p)
    {
        ControlEvent press(ControlEvent::Press, p);
        ui::Control::offerToTop(&top, press);
        ControlEvent release(ControlEvent::Release, p);
        ui::Control::offerToTop(&top, release);
        ControlEvent click(ControlEvent::Click, p);
        ui::Control::offerToTop(&top, click);
        std::vector<ui::Control*> senders;
        for (auto* e : {&press, &release, &click})
            for (const auto& n : e->notifications)
                if (n->code == OptionGroup::chosenNotification)
                    senders.push_back(n->sender);
        return senders;
    }
    gfx::Point handleColumn(int index) const
    {
        const ui::OptionItem* item = group->option(index);
        return {group->handlePoint(index).x + 2, item->origin().y + item->height() / 2};
    }
    gfx::Point caption(int index) const
    {
        const ui::OptionItem* item = group->option(index);
        return {item->origin().x + item->width() - 20, item->origin().y + item->height() / 2};
    }

    ui::Control top{nullptr, 5};
    OptionGroup* group = nullptr;
};

TEST_F(OptionGroupTest, PicturesFollowThePlaceInTheColumn)
{
    make(0);
    const std::vector<std::vector<NamedImage>> expected = {
        {NamedImage::ds_radio_first},
        {NamedImage::ds_radio_first, NamedImage::ds_radio_last},
        {NamedImage::ds_radio_first, NamedImage::ds_radio_middle, NamedImage::ds_radio_last},
        {NamedImage::ds_radio_first, NamedImage::ds_radio_middle, NamedImage::ds_radio_middle, NamedImage::ds_radio_last},
    };
    for (const auto& pictures : expected) {
        group->addOption(os::String(u"Option"));
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(pictureOf(int(i)), idOf(pictures[i])) << pictures.size() << " " << i;
    }
    // After the first layout the first option is chosen, without a notification.
    group->setBounds({0, 100}, {480, 10});
    group->layout();
    EXPECT_EQ(group->chosenIndex(), 0);
    EXPECT_EQ(pictureOf(0), idOf(NamedImage::ds_radio_first_active));
    EXPECT_EQ(group->handleY(), group->handlePoint(0).y);
}

TEST_F(OptionGroupTest, TwoOptionsToggleFromTheHandleColumnAndTheirCaptions)
{
    make(2);
    ASSERT_EQ(group->chosenIndex(), 0);
    // Even on the chosen option the tap toggles.
    auto senders = tap(handleColumn(0));
    EXPECT_EQ(group->chosenIndex(), 1);
    EXPECT_EQ(senders, (std::vector<ui::Control*>{group->option(1)}));
    tap(handleColumn(1));
    EXPECT_EQ(group->chosenIndex(), 0);
    // A tap on a caption is a tap on its row: it toggles too.
    EXPECT_EQ(tap(caption(1)), (std::vector<ui::Control*>{group->option(1)}));
    EXPECT_EQ(group->chosenIndex(), 1);
    // A drag from a caption goes on to what lies behind (a list scrolls).
    ControlEvent press(ControlEvent::Press, caption(0));
    ui::Control::offerToTop(&top, press);
    EXPECT_TRUE(press.handled);
    ControlEvent move(ControlEvent::Move, caption(0));
    move.currentPoint = {caption(0).x, caption(0).y + 40};
    ui::Control::offerToTop(&top, move);
    EXPECT_FALSE(move.handled);
}

TEST_F(OptionGroupTest, ThreeOptionsChooseTheOneUnderTheFinger)
{
    make(3);
    auto senders = tap(handleColumn(2));
    EXPECT_EQ(group->chosenIndex(), 2);
    EXPECT_EQ(senders, (std::vector<ui::Control*>{group->option(2)}));
    EXPECT_EQ(group->handleY(), group->handlePoint(2).y);
    EXPECT_TRUE(tap(handleColumn(2)).empty());
    tap(handleColumn(1));
    EXPECT_EQ(group->chosenIndex(), 1);
    // A caption chooses its own option.
    EXPECT_EQ(tap(caption(0)), (std::vector<ui::Control*>{group->option(0)}));
    EXPECT_EQ(group->chosenIndex(), 0);
    tap(handleColumn(1));
    // The built-in pictures are padded above and below: the handle is not dragged.
    ASSERT_FALSE(group->option(0)->isJoined());
    const gfx::Point h{group->handlePoint(1).x + 2, group->handleY() + 2};
    ControlEvent press(ControlEvent::Press, h);
    ui::Control::offerToTop(&top, press);
    EXPECT_TRUE(press.handled);
    EXPECT_FALSE(group->isDraggingHandle());
    ControlEvent move(ControlEvent::Move, h);
    move.currentPoint = {h.x, handleColumn(0).y};
    ui::Control::offerToTop(&top, move);
    EXPECT_EQ(group->handleY(), group->handlePoint(1).y);
    os::Canvas canvas(os::format32, 480, 800);
    group->paint(canvas);
}

TEST_F(OptionGroupTest, IndicesOutsideTheOptionsAndEmptyGroups)
{
    make(3);
    ControlEvent event(ControlEvent::Click);
    for (int32_t index : {-1, 3, INT32_MAX, INT32_MIN})
        group->choose(index, &event);
    EXPECT_TRUE(event.notifications.empty());
    EXPECT_EQ(group->chosenIndex(), 0);
    EXPECT_EQ(group->option(3), nullptr);
    EXPECT_EQ(group->itemAt({-5, -5}), -1);
    make(0);
    tap({10, 110});
    EXPECT_EQ(group->chosenIndex(), -1);
    make(1);
    EXPECT_EQ(pictureOf(0), idOf(NamedImage::ds_radio_first_active));
    tap(handleColumn(0));
    EXPECT_EQ(group->chosenIndex(), 0);
    os::Canvas canvas(os::format32, 480, 800);
    group->paint(canvas);
}

}  // namespace optiongroup
