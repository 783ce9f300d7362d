// One button background stretched by the image cache, against the same bands redrawn by
// cairo with the nearest filter.
#include "gfx/Canvas.h"
#include "host/Frame.h"
#include "support/CanvasFrame.h"
#include "skin/box/NinePatchRenderer.h"
#include "tests/ui/SkinFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ninepatchpeer {

// Writes a band as sourceFirst:sourceLast:targetFirst:targetLast and a comma, so source 0 to 9 on
// target 0 to 19 becomes "0:9:0:19,". The comma follows the last band too, and an empty vector
// gives an empty string.
std::string bandList(const os::Vector<StretchBand>& bands)
{
    std::string out;
    for (const StretchBand& b : bands)
        out += std::to_string(b.sourceFirst) + ":" + std::to_string(b.sourceLast) + ":" +
               std::to_string(b.targetFirst) + ":" + std::to_string(b.targetLast) + ",";
    return out;
}

class NinePatchPeerTest : public BuiltInSkinFixture {};

TEST_F(NinePatchPeerTest, ButtonBackgroundEqualsCairoBandByBand)
{
    const ImageKey& background = key(NamedImage::sm_dialog_button);
    ImageRef source = cache.get(background);
    ASSERT_TRUE(source);
    // One size is wide and low, another narrow and tall, so the two axes are stretched by very
    // different amounts.
    for (ImageSize size : {ImageSize{120, 80}, ImageSize{300, 41}, ImageSize{33, 200}}) {
        SCOPED_TRACE(size.width);
        ImageKey stretched;
        ImageKey::initStretched(stretched, size, background, -1.0f, -1.0f);
        ImageRef ours = cache.get(stretched);
        ASSERT_TRUE(ours);
        os::Vector<StretchBand> columns, rows;
        // The peer is handed these bands and does not work out its own, so the comparison is about
        // how pixels are filled within them.
        layOutBands(source->canvas, stretched, columns, rows);
        ASSERT_GT(columns.size(), 1u);

        std::string error;
        std::string in = root.native("source.raw"), out = root.native("cairo.raw");
        ASSERT_TRUE(host::writeRawFrame(in, canvasFrame(source->canvas), error)) << error;
        std::string command = std::string(KESTRUN_PEER_PYTHON) +
                              " '" KESTRUN_SOURCE_DIR "/tests/ui/peers/cairo_nine_patch.py' '" + in + "' '" + out +
                              "' " + std::to_string(size.width) + " " + std::to_string(size.height) + " '" +
                              bandList(columns) + "' '" + bandList(rows) + "'";
        // The script must have exited with 0 before its output is read.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        host::Frame peer;
        ASSERT_TRUE(host::readRawFrame(out, peer, error)) << error;
        host::Frame mine = canvasFrame(ours->canvas);
        // The sizes must agree first, because the loop indexes the peer's pixels by the count of
        // ours.
        ASSERT_EQ(peer.width, mine.width);
        ASSERT_EQ(peer.height, mine.height);
        long differing = 0;
        for (size_t i = 0; i < mine.pixels.size(); ++i)
            differing += mine.pixels[i] != peer.pixels[i];
        // Nearest filtering copies source pixels without mixing colours, so no tolerance is
        // needed.
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace ninepatchpeer
