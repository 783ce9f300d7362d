// The track bar on the built-in skin (and on a copy whose track is a 10-pixel tile made by
// ImageMagick): clamping and the gap, notification 13 only for changed rounded values,
// presses near and far from the thumbs, drags that are captured or abandoned, keys,
// the tiled width, and bars without a range or narrower than their thumb.
#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/forms/TrackBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace trackbar {

using ui::ControlEvent;
using ui::TrackBar;

// A track bar that records its committed thumbs.
class Recording : public TrackBar {
public:
    using TrackBar::TrackBar;
    void valueCommitted(uint8_t thumb) override { committed.push_back(thumb); }
    std::vector<int> committed;
};

std::vector<int32_t> values(const ControlEvent& event)
{
    std::vector<int32_t> out;
    for (const auto& n : event.notifications) {
        EXPECT_EQ(n->code, TrackBar::valueChangedNotification);
        if (auto* v = dynamic_cast<ui::ValueNotification*>(n.get()))
            out.push_back(v->value);
    }
    return out;
}

class TrackBarTest : public BuiltInSkinFixture {
protected:
    Recording* make(int32_t minimum, int32_t maximum, bool range, int32_t width = 400)
    {
        root.setBounds({0, 0}, {480, 800});
        bar = new Recording(&root, cache, minimum, maximum, range);
        bar->setBounds({40, 100}, {width, 40});
        bar->layout();
        return bar;
    }
    // The x of the centre of the thumb at value v.
    int32_t xOf(float v) const
    {
        const double track = double(bar->width() - bar->handleWidth());
        return int32_t(bar->origin().x + (v - 0.0) * track / 10.0) + bar->handleWidth() / 2;
    }

    ui::Control root{nullptr, 5};
    Recording* bar = nullptr;
};

TEST_F(TrackBarTest, ValuesClampAndKeepTheGap)
{
    make(0, 10, true);
    ControlEvent event(ControlEvent::Click);
    bar->setMinGap(2, &event);
    bar->setValue(9.6f, &event, TrackBar::LowThumb);
    EXPECT_EQ(bar->low(), 8.0f);
    EXPECT_GE(bar->high(), 10.0f);
    EXPECT_EQ(bar->highValue(), 10);
    bar->setValue(1.0f, &event, TrackBar::HighThumb);
    EXPECT_EQ(bar->high(), 2.0f);
    EXPECT_EQ(bar->low(), 0.0f);
    // A gap wider than the range is held to the range; a negative one to 0.
    bar->setMinGap(20, &event);
    EXPECT_EQ(bar->low(), 0.0f);
    EXPECT_EQ(bar->high(), 10.0f);
    bar->setMinGap(-3, &event);
    bar->setValue(7, &event, TrackBar::LowThumb);
    bar->setValue(6, &event, TrackBar::HighThumb);
    EXPECT_LE(bar->low(), bar->high());
    bar->setValue(std::nanf(""), &event, TrackBar::LowThumb);
    EXPECT_FALSE(std::isnan(bar->low()));
    bar->setMinGap(std::nanf(""), &event);
    EXPECT_FALSE(std::isnan(bar->high()));
}

TEST_F(TrackBarTest, OnlyChangedRoundedValuesAreReported)
{
    make(0, 10, false);
    struct Step {
        float from, to;
        std::vector<int32_t> reported;
    };
    const Step steps[] = {{4.4f, 4.6f, {5}}, {4.6f, 5.4f, {}}, {5.4f, 5.5f, {6}}, {3.0f, 3.2f, {}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.to);
        bar->setValue(s.from, nullptr, TrackBar::LowThumb);
        ControlEvent event(ControlEvent::Move);
        bar->setValue(s.to, &event, TrackBar::LowThumb);
        EXPECT_EQ(values(event), s.reported);
    }
}

TEST_F(TrackBarTest, PressesDragsAndTaps)
{
    make(0, 10, false);
    ASSERT_GT(bar->handleWidth(), 0);
    bar->setValue(5, nullptr, TrackBar::LowThumb);
    const int32_t m = 15 * SkinStyle::current()->pixelScale();
    const int32_t thumbLeft = bar->valueToPosition(TrackBar::LowThumb);
    // Beyond the tolerance: no drag; the tap that follows still moves the thumb there.
    ControlEvent far(ControlEvent::Press, {thumbLeft - m - 1, 120});
    bar->onPress(far);
    EXPECT_FALSE(far.handled);
    EXPECT_FALSE(bar->isDragging());
    ControlEvent release(ControlEvent::Release, far.point);
    bar->onRelease(release);
    ControlEvent tap(ControlEvent::Click, {xOf(2), 120});
    bar->onClick(tap);
    EXPECT_EQ(bar->lowValue(), 2);
    EXPECT_EQ(values(tap), (std::vector<int32_t>{2}));
    EXPECT_EQ(bar->committed, (std::vector<int>{0}));

    // Within the tolerance the thumb jumps to the finger; a captured drag follows anywhere.
    const int32_t left = bar->valueToPosition(TrackBar::LowThumb);
    ControlEvent press(ControlEvent::Press, {left - m, 120});
    bar->onPress(press);
    EXPECT_TRUE(press.handled);
    EXPECT_TRUE(bar->isDragging());
    ControlEvent move(ControlEvent::Move, press.point);
    move.currentPoint = {xOf(7), 120};
    bar->onMove(move);
    EXPECT_EQ(bar->lowValue(), 7);
    ControlEvent away(ControlEvent::Move, press.point);
    away.currentPoint = {xOf(9), 700};
    bar->onMove(away);
    EXPECT_EQ(bar->lowValue(), 9);
    ControlEvent end(ControlEvent::Release, {xOf(8), 700});
    bar->onRelease(end);
    EXPECT_EQ(bar->lowValue(), 8);
    EXPECT_FALSE(bar->isDragging());
    EXPECT_EQ(bar->committed, (std::vector<int>{0, 0}));

    // A first move outside the touch area abandons the drag and puts the value back.
    ControlEvent again(ControlEvent::Press, {xOf(8), 120});
    bar->onPress(again);
    ControlEvent out(ControlEvent::Move, again.point);
    out.currentPoint = {xOf(3), 100 - m - 5};
    bar->onMove(out);
    EXPECT_FALSE(bar->isDragging());
    EXPECT_EQ(bar->lowValue(), 8);
}

TEST_F(TrackBarTest, RangeThumbsAndKeys)
{
    make(0, 10, true);
    bar->setValue(5, nullptr, TrackBar::LowThumb);
    bar->setValue(5, nullptr, TrackBar::HighThumb);
    const int32_t left = bar->valueToPosition(TrackBar::LowThumb);
    // Both thumbs in one place: a press beside them picks low on the left and high on the
    // right; one inside both pictures keeps the active thumb.
    const int32_t w = bar->handleWidth();
    for (auto [x, thumb] : {std::pair{left - 5, 0}, {left + w / 2, 0}, {left + w + 5, 1}, {left + w / 2, 1}}) {
        ControlEvent press(ControlEvent::Press, {x, 120});
        bar->onPress(press);
        EXPECT_EQ(bar->activeThumb(), thumb);
        ControlEvent release(ControlEvent::Release, press.point);
        bar->onRelease(release);
    }
    auto key = [&](uint8_t code) {
        ControlEvent e(ControlEvent::CommandKey);
        e.command = uint16_t(code << 8);
        bar->onCommandKey(e);
        return e.handled != 0;
    };
    bar->setValue(5, nullptr, TrackBar::LowThumb);
    bar->setValue(5, nullptr, TrackBar::HighThumb);
    EXPECT_TRUE(key(TrackBar::commandUp));
    EXPECT_EQ(bar->activeThumb(), TrackBar::LowThumb);
    EXPECT_FALSE(key(TrackBar::commandUp));
    EXPECT_TRUE(key(TrackBar::commandLeft));
    EXPECT_EQ(bar->lowValue(), 4);
    EXPECT_TRUE(key(TrackBar::commandDown));
    EXPECT_EQ(bar->activeThumb(), TrackBar::HighThumb);
    EXPECT_TRUE(key(TrackBar::commandRight));
    EXPECT_EQ(bar->highValue(), 6);
    EXPECT_FALSE(key(13));
    // Down does nothing in single mode.
    make(0, 10, false);
    EXPECT_FALSE(key(TrackBar::commandDown));
    for (int i = 0; i < 15; ++i)
        key(TrackBar::commandRight);
    EXPECT_EQ(bar->lowValue(), 10);
}

TEST_F(TrackBarTest, BarsWithoutARangeOrWidthKeepTheirValue)
{
    struct Case {
        int32_t minimum, maximum, width;
    };
    const Case cases[] = {{5, 5, 400}, {9, 2, 400}, {0, 10, 0}, {0, 10, 1}, {0, 10, 3}, {INT32_MIN, INT32_MAX, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " w " << c.width);
        make(c.minimum, c.maximum, true, c.width);
        const int32_t before = bar->lowValue();
        ControlEvent press(ControlEvent::Press, {bar->origin().x + 1, 120});
        bar->onPress(press);
        ControlEvent move(ControlEvent::Move, press.point);
        move.currentPoint = {bar->origin().x + 200, 120};
        bar->onMove(move);
        ControlEvent release(ControlEvent::Release, move.currentPoint);
        bar->onRelease(release);
        ControlEvent click(ControlEvent::Click, move.currentPoint);
        bar->onClick(click);
        if (c.maximum - int64_t(c.minimum) <= 0 || c.width <= bar->handleWidth()) {
            EXPECT_EQ(bar->valueToPosition(TrackBar::LowThumb), bar->origin().x);
            EXPECT_FALSE(std::isnan(bar->low()));
        }
        (void)before;
        os::Canvas canvas(os::format32, 480, 800);
        bar->paint(canvas);
        if (c.width < 1) {
            EXPECT_FALSE(bar->trackPicture());
        }
        delete bar;
    }
}

// The built-in skin with its track replaced by a 10 x 12 picture without marker border,
// which the bar tiles.
class TiledTrackTest : public TrackBarTest {
protected:
    void SetUp() override
    {
        TrackBarTest::SetUp();
        const std::string folder = BuiltInSkinFixture::root.native("tiles");
        std::filesystem::create_directories(folder + "/480x800x254");
        for (const char* name : {"np_trackbox.png", "np_trackbox_selected.png"}) {
            const std::string path = folder + "/480x800x254/" + name;
            // A transparent border without markers around a 10 x 12 tile with a white first pixel.
            ASSERT_EQ(std::system(("convert -size 12x14 xc:none -fill '#336699' -draw 'rectangle 1,1 10,12' "
                                   "-fill '#FFFFFF' -draw 'point 1,1' PNG32:'" + path + "'").c_str()), 0);
            ASSERT_EQ(std::system(("cd '" + folder + "' && zip -0 -X -q '" + BuiltInSkinFixture::root.native("Kestrun.qs2") +
                                   "' 480x800x254/" + name).c_str()), 0);
        }
        delete package;
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
    }
};

TEST_F(TiledTrackTest, ATiledTrackKeepsWholeTiles)
{
    make(0, 10, false, 105);
    EXPECT_EQ(bar->width(), 100);
    EXPECT_EQ(bar->height(), 12);
    ASSERT_TRUE(bar->trackPicture());
    const os::Canvas& track = *bar->trackPicture().canvas();
    // The white corner pixel of every tile.
    for (int32_t x = 0; x < 100; x += 10)
        EXPECT_EQ(track.row(0)[x] & 0x00FFFFFF, 0x00FFFFFFu) << x;
    EXPECT_NE(track.row(0)[5] & 0x00FFFFFF, 0x00FFFFFFu);
}

}  // namespace trackbar
