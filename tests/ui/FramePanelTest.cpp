// Frame panels on the built-in skin: the header and title when there is a header picture,
// none without, the group-box bodies, the content's alignment, and the size the parts need.
#include "gfx/Canvas.h"
#include "tests/ui/SkinFixture.h"
#include "ui/forms/FramePanel.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

namespace framepanel {

using ui::FramePanel;

class FramePanelTest : public BuiltInSkinFixture {
protected:
    // Content for a frame, made without a parent because the frame puts it under its own body. The
    // height is what the frame has to make room for.
    ui::Control* block(uint32_t alignment, int32_t height)
    {
        auto* c = new ui::Control(nullptr, alignment);
        c->setBounds({0, 0}, {100, height});
        return c;
    }
    // Boxes keep only the picture's id, so expected pictures are reduced to theirs before
    // comparing.
    static uint32_t idOf(NamedImage image) { return namedImage(image).body.named.id; }

    ui::Control top{nullptr, 5};
};

// The header pointer decides: with a picture there is a header and a title, with null there is
// neither and the title text is dropped.
TEST_F(FramePanelTest, HeaderAndTitleOnlyWithAHeaderPicture)
{
    top.setBounds({0, 0}, {480, 800});
    auto* titled = new FramePanel(&top, cache, os::String(u"Route options"), block(ui::Align::FillWidth, 60),
                                  key(NamedImage::np_group_box_body), &key(NamedImage::np_group_box_header), 65);
    ASSERT_TRUE(titled->hasHeader());
    ASSERT_NE(titled->titleLabel(), nullptr);
    EXPECT_EQ(titled->titleLabel()->text(), os::String(u"Route options"));
    titled->setTitle(os::String(u"Avoid"));
    EXPECT_EQ(titled->titleLabel()->text(), os::String(u"Avoid"));
    // The frame takes this from its content, which was made with FillWidth.
    EXPECT_EQ(titled->getAlignment(), uint32_t(ui::Align::FillWidth));
    // A height of 10 is too small on purpose: layout must raise it to hold the 60 of the content
    // plus the header, and leave the width alone.
    titled->setBounds({0, 0}, {480, 10});
    titled->layout();
    // The frame is as high as header and body need around the content.
    EXPECT_GE(titled->height(), 60 + titled->header()->height());
    EXPECT_EQ(titled->width(), 480);
    EXPECT_EQ(titled->titleLabel()->textColour(), titled->header()->box().colours[0].corner);
    os::Canvas canvas(os::format32, 480, 800);
    titled->paint(canvas);

    auto* plain = new FramePanel(&top, cache, os::String(u"Ignored"), block(0, 40),
                                 key(NamedImage::np_group_box_body_without_header), nullptr, 65);
    EXPECT_FALSE(plain->hasHeader());
    EXPECT_EQ(plain->titleLabel(), nullptr);
    EXPECT_EQ(plain->header(), nullptr);
    // With no label to write to, setting a title must simply do nothing.
    plain->setTitle(os::String(u"Nothing"));
    EXPECT_EQ(plain->content()->parent(), plain->body());
}

TEST_F(FramePanelTest, GroupBoxFramesPickTheirBody)
{
    struct Case {
        bool withHeader, headerless;
        NamedImage body;
    };
    // The header flag wins over the headerless one: with a header both settings give the same
    // body, and only without one does the second flag choose between the two other pictures.
    const Case cases[] = {{true, false, NamedImage::np_group_box_body},
                          {true, true, NamedImage::np_group_box_body},
                          {false, true, NamedImage::np_group_box_body_without_header},
                          {false, false, NamedImage::np_group_box_body_without_spaces}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.withHeader << c.headerless);
        auto* frame = new FramePanel(&top, cache, os::String(u"Group"), block(ui::Align::FillWidth, 30), c.withHeader,
                                     c.headerless, 65);
        EXPECT_EQ(frame->body()->box().imageId, idOf(c.body));
        EXPECT_EQ(frame->hasHeader(), c.withHeader);
        EXPECT_EQ(frame->titleLabel() != nullptr, c.withHeader);
        // Each frame is removed before the next case, so they do not gather under the shared
        // parent.
        delete frame;
    }
    // No content: an empty frame, no crash.
    FramePanel empty(nullptr, cache, os::String(), nullptr, true, false, 65);
    empty.setBounds({0, 0}, {100, 100});
    empty.layout();
}

}  // namespace framepanel
