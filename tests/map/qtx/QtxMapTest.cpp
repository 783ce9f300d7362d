/*
 * Tests a map kind that draws a globe from a cube-map texture: its header check, its place in the
 * format registry, its drawing passes and the choice of texture size. Files are built in memory,
 * opened through openQtx and mostly drawn on a GlobePainter, whose canvas starts filled with a
 * sentinel so that untouched pixels can be told from painted ones. The texture size is settled
 * during drawPass, which is why a memory probe is set before the first drawing. Other tests call
 * drawTexturedGlobe directly with a texture canvas of their own.
 */
#include "QtxFixture.h"

#include "map/MapFormatRegistry.h"
#include "map/own/OwnMapDetector.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace {

using namespace qtxtest;

// Both functions serve as a QtxMap::MemoryProbe: four megabytes lies below the lower limit of
// five, and nine is exactly the first amount that keeps a BMP at full size.
uint64_t fourMegabytes() { return uint64_t(4) << 20; }
uint64_t nineMegabytes() { return uint64_t(9) << 20; }

TEST(QtxMapDetectorTest, AcceptsOnlyASoundHeader)
{
    struct Case {
        const char* name;
        mapwriter::QtxHeaderScene scene;
        uint32_t cut;
        bool accepted;
    };
    mapwriter::QtxHeaderScene sound;
    sound.minY = -5;
    sound.maxY = 5;
    // Works on a copy of the sound scene, so a refusal can only come from the change made to it.
    auto with = [&](auto change) {
        mapwriter::QtxHeaderScene s = sound;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"sound", sound, 0, true},
        {"equal y bounds", with([](auto& s) { s.minY = s.maxY = 7; }), 0, true},
        {"version 2", with([](auto& s) { s.version = 2; }), 0, false},
        {"version 0", with([](auto& s) { s.version = 0; }), 0, false},
        {"own map magic", with([](auto& s) { s.magic = 0x4D545147; }), 0, false},
        {"file size past the stream", with([](auto& s) { s.fileSize = 300; }), 0, false},
        {"min y above max y", with([](auto& s) { s.minY = 6; }), 0, false},
        {"layered word", with([](auto& s) { s.layeredWord = 1; }), 0, false},
        {"207 bytes", sound, 207, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = mapwriter::buildQtxFile(c.scene, std::vector<uint8_t>(40, 0));
        if (c.cut) {
            file.resize(c.cut);
            // The stored size must not be what refuses it.
            file[8] = file[9] = file[10] = file[11] = 0;
        }
        os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
        QtxMapDetector detector;
        EXPECT_EQ(detector.probe(&stream), c.accepted) << c.name;
    }
    QtxMapDetector detector;
    EXPECT_FALSE(detector.probe(nullptr));
}

TEST(QtxMapDetectorTest, IsTheRegistryEntryAfterTheOwnMapFormats)
{
    MapFormatRegistry registry(true);
    mapwriter::QtxHeaderScene scene;
    const std::vector<uint8_t> file = mapwriter::buildQtxFile(scene, {});
    os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
    MapFormatEntry* format = registry.findFormat(&stream);
    // The pointer must be checked before the search below: the loop has no bound of its own and
    // ends only because findFormat returned one of the registry's entries.
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->pattern(), os::String(u"*.qtx"));
    EXPECT_EQ(format->description(), os::String(u"qtx"));
    uint32_t at = 0;
    while (registry.entry(at) != format)
        ++at;
    // at is unsigned, so this has to stop the test before entry(at - 1), where 0 would wrap to
    // 0xFFFFFFFF.
    ASSERT_GE(at, OwnMapDetector::kindCount);
    EXPECT_EQ(registry.entry(at - 1)->pattern(), os::String(u"*.qm2"));
    // createMap hands over ownership, hence the unique_ptr. The location has a null source, so the
    // map is checked for its type and never opened.
    std::unique_ptr<Map> map(format->createMap(MapLocation(u"x.qtx", 0, nullptr), 0));
    EXPECT_NE(dynamic_cast<QtxMap*>(map.get()), nullptr);
}

TEST(QtxMapTest, OpenCopiesTheHeaderAndAnswersItsDateAndStamp)
{
    mapwriter::QtxHeaderScene scene;
    scene.dataStamp = 0xCAFE1234;
    scene.year = 2024;
    scene.month = 11;
    scene.day = 30;
    auto map = openQtx(mapwriter::buildQtxFile(scene, {}));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->dataStamp(), 0xCAFE1234u);
    uint16_t year = 0;
    uint8_t month = 0, day = 0;
    map->dataDate(year, month, day);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 11);
    EXPECT_EQ(day, 30);
    EXPECT_TRUE(map->drawsAsOnePass());
    EXPECT_TRUE(map->loadSections(0xFFFFFFFF));
    EXPECT_FALSE(map->isRoutable());
    EXPECT_EQ(map->rect(), emptyMapRect());

    std::vector<uint8_t> cut = mapwriter::buildQtxFile(scene, {});
    cut.resize(207);
    EXPECT_EQ(openQtx(cut), nullptr);
}

TEST(QtxMapTest, FlatViewsFillTheCanvasAndOtherPassesDrawNothing)
{
    TempFolder folder;
    // There is no skip when convert is missing: the texture is then empty, but the cases below
    // either fill the background or draw nothing.
    const std::vector<uint8_t> texture = flatFaceTexture(folder, 8, "", "PNG32:", "t.png");
    auto map = openQtx(mapwriter::buildQtxFile({}, texture));
    ASSERT_NE(map, nullptr);
    // Only the first case paints: pass 2, extra 0 and no globe, so the background colour reaches
    // the centre and both corners. The other four change the pass or the extra and must leave the
    // sentinel, with or without a globe.
    struct Case {
        uint32_t pass;
        uint32_t extra;
        bool globe;
        uint32_t centre;
    } cases[] = {
        {2, 0, false, 0x336699},
        {1, 0, false, GlobePainter::sentinel},
        {0, 0, true, GlobePainter::sentinel},
        {2, 1, false, GlobePainter::sentinel},
        {2, 3, true, GlobePainter::sentinel},
    };
    for (const Case& c : cases) {
        GlobePainter globe(20, 10);
        globe.view.globe = c.globe;
        globe.view.parameters = globeAt(4, 0, 0, 0, {10, 5});
        globe.painter.currentPass = c.pass;
        globe.painter.options.backgroundColour = 0x336699;
        map->drawPass(globe.painter, nullptr, c.extra);
        EXPECT_EQ(globe.pixel(10, 5), c.centre) << c.pass << " " << c.extra;
        EXPECT_EQ(globe.pixel(0, 0), c.centre) << c.pass << " " << c.extra;
        EXPECT_EQ(globe.pixel(19, 9), c.centre) << c.pass << " " << c.extra;
        // The flat background is opaque, so a frame composed over another shows it.
        if (c.centre != GlobePainter::sentinel) {
            EXPECT_EQ(globe.canvas.row(5)[10] >> 24, 0xFFu) << c.pass << " " << c.extra;
        }
    }
    // drawBackground fills the clip of the coverage raster only, never the frame.
    GlobePainter clipped(20, 10);
    os::Canvas cells(os::format32, 20, 10);
    cells.fill(GlobePainter::sentinel);
    // The clip's right and bottom are exclusive: with {2, 2, 5, 5} pixel (4, 4) is filled and (5,
    // 5) keeps the sentinel.
    cells.setClipRect({2, 2, 5, 5});
    EXPECT_TRUE(map->drawBackground(clipped.painter, CoverageRaster{&cells, 32}, 0x00AA00));
    EXPECT_EQ(clipped.pixel(2, 2), GlobePainter::sentinel);
    EXPECT_EQ(cells.row(2)[2] & 0xFFFFFF, 0x00AA00u);
    EXPECT_EQ(cells.row(4)[4] & 0xFFFFFF, 0x00AA00u);
    EXPECT_EQ(cells.row(5)[5] & 0xFFFFFF, GlobePainter::sentinel);
}

// The centre pixel's face for view centres over each face, with BMP and PNG textures.
TEST(QtxMapTest, TheCentrePixelComesFromTheFaceUnderTheViewCentre)
{
    TempFolder folder;
    struct Texture {
        const char* name;
        std::string options;
        std::string format;
    } textures[] = {
        {"t.png", "", "PNG32:"},
        {"t32.bmp", "-type TrueColorAlpha", "BMP:"},
        {"t16.bmp", "-define bmp:subtype=RGB565", "BMP:"},
    };
    // The face is the axis with the largest share of the view direction. At latitude 60, longitude
    // 0 the direction has Y = sin 60 = 0.87 and Z = cos 60 = 0.5, so +Y wins; at latitude 20,
    // longitude 10 Z is about 0.93 and +Z stays. Rotation turns the picture about the centre, so
    // it does not change the face found there.
    struct Case {
        double latitude, longitude;
        int32_t rotation;
        uint32_t face;
    } cases[] = {
        {0, 0, 0, facePlusZ},
        {90, 0, 0, facePlusY},
        {-90, 0, 0, faceMinusY},
        {0, 90, 0, facePlusX},
        {0, -90, 0, faceMinusX},
        {0, 180, 0, faceMinusZ},
        {20, 10, 30, facePlusZ},
        {60, 0, 45, facePlusY},
    };
    for (const Texture& t : textures) {
        const std::vector<uint8_t> texture = flatFaceTexture(folder, 16, t.options, t.format, t.name);
        if (texture.empty())
            GTEST_SKIP() << "ImageMagick's convert is missing";
        auto map = openQtx(mapwriter::buildQtxFile({}, texture));
        ASSERT_NE(map, nullptr);
        // Nine megabytes gives a reduction shift of 0, so the textures are sampled unreduced
        // whatever memory the machine has.
        map->setMemoryProbe(&nineMegabytes);
        for (const Case& c : cases) {
            GlobePainter globe(64, 48);
            globe.view.parameters = globeAt(20, c.latitude, c.longitude, c.rotation, {32, 24});
            map->drawPass(globe.painter, nullptr, 0);
            ASSERT_NE(map->texture(), nullptr) << t.name;
            // 16-bit textures keep the top bits of each channel.
            EXPECT_EQ(os::colourToPixel(os::format565, globe.pixel(32, 24)), os::colourToPixel(os::format565, c.face))
                << t.name << " at " << c.latitude << ", " << c.longitude;
            // Outside the disc nothing changes.
            EXPECT_EQ(globe.pixel(0, 0), GlobePainter::sentinel) << t.name;
        }
    }
}

TEST(QtxMapTest, TheCentrePixelSamplesTheFaceCentresOfTheTable)
{
    // Every texel of an 8-pixel face coded as its position: red x, green y.
    const int32_t F = 8;
    os::Canvas texture(os::format32, 3 * F, 2 * F);
    for (int32_t y = 0; y < 2 * F; ++y)
        for (int32_t x = 0; x < 3 * F; ++x)
            texture.row(y)[x] = uint32_t(x) << 16 | uint32_t(y) << 8;
    // The view centre falls between the middle texels of a face, and the face table decides which
    // neighbour is taken. At latitude 0 the face is +Z, at x 8 to 15 and y 8 to 15, giving (12,
    // 11); at latitude 90 it is +Y, at y 0 to 7, giving (12, 5). The y offsets differ because
    // image rows run against Y on +Z but along Z on +Y.
    struct Case {
        double latitude;
        int32_t x, y;
    } cases[] = {{0, 3 * F / 2, 3 * F / 2 - 1}, {90, 3 * F / 2, F / 2 + 1}};
    for (const Case& c : cases) {
        os::Canvas destination(os::format32, 30, 30);
        destination.fill(0);
        drawTexturedGlobe(globeAt(10, c.latitude, 0, 0, {15, 15}), 10, {15, 15}, texture, destination);
        EXPECT_EQ(destination.row(15)[15] & 0xFFFFFF, uint32_t(c.x) << 16 | uint32_t(c.y) << 8) << c.latitude;
    }
}

TEST(QtxMapTest, RadiusOnePaintsTwelvePixels)
{
    os::Canvas texture(os::format32, 6, 4);
    texture.fill(0x00FF00FF);
    os::Canvas destination(os::format32, 9, 9);
    destination.fill(0);
    const gfx::Point c{4, 4};
    drawTexturedGlobe(globeAt(1, 0, 0, 0, c), 1, c, texture, destination);
    std::set<std::pair<int32_t, int32_t>> painted;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x)
            if (destination.row(y)[x] != 0)
                painted.insert({x, y});
    std::set<std::pair<int32_t, int32_t>> expected;
    // The disc is symmetric about the corner shared by pixels (3, 3) and (4, 4), not about a
    // pixel: rows 3 and 4 hold x 2 to 5, rows 2 and 5 hold x 3 and 4, which makes 8 + 4 = 12
    // pixels.
    for (int32_t x = c.x - 2; x <= c.x + 1; ++x) {
        expected.insert({x, c.y});
        expected.insert({x, c.y - 1});
    }
    for (int32_t x = c.x - 1; x <= c.x; ++x) {
        expected.insert({x, c.y + 1});
        expected.insert({x, c.y - 2});
    }
    EXPECT_EQ(painted, expected);
}

TEST(QtxMapTest, TexturesOfTheWrongShapeAndAGlobeFactorOfZeroDrawNothing)
{
    // The first size is good and fails only on the factor of 0. 24x15, 25x16 and 16x16 are not
    // three square faces by two. 18x12 is, but its face of 6 is no power of two, and 3x2 has a
    // face of a single pixel, while the 6x4 texture of the radius test is drawn.
    struct Case {
        int32_t width, height;
        int32_t factor;
    } cases[] = {{24, 16, 0}, {24, 15, 1}, {25, 16, 1}, {18, 12, 1}, {3, 2, 1}, {16, 16, 1}};
    for (const Case& k : cases) {
        os::Canvas texture(os::format32, k.width, k.height);
        texture.fill(0xFFFFFF);
        os::Canvas destination(os::format32, 20, 20);
        destination.fill(0);
        MapPainterView::GlobeParameters globe = globeAt(6, 0, 0, 0, {10, 10});
        globe.globeFactor = k.factor;
        drawTexturedGlobe(globe, 6, {10, 10}, texture, destination);
        EXPECT_EQ(destination.row(10)[10], 0u) << k.width << "x" << k.height << " k " << k.factor;
    }
}

TEST(QtxMapTest, ADiscPartlyOffTheCanvasPaintsOnlyItsPixelsOnTheCanvas)
{
    os::Canvas texture(os::format32, 24, 16);
    texture.fill(0xFFFFFF);
    // Four of the five centres are themselves off the canvas, so rows and columns must be clipped
    // without relying on a visible centre.
    struct Case {
        gfx::Point centre;
    } cases[] = {{{0, 0}}, {{-5, 10}}, {{10, -5}}, {{19, 25}}, {{10, 24}}};
    for (const Case& k : cases) {
        os::Canvas destination(os::format32, 20, 20);
        destination.fill(0);
        drawTexturedGlobe(globeAt(6, 0, 0, 0, k.centre), 6, k.centre, texture, destination);
        // Pixels by their offsets from the centre as the sweep counts them (a pixel left of or
        // above the centre at offset -o - 1 counts o): well inside the radius painted, well
        // outside it not.
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                const int32_t dx = x - k.centre.x, dy = y - k.centre.y;
                const int32_t ox = dx >= 0 ? dx : -dx - 1, oy = dy >= 0 ? dy : -dy - 1;
                // For centre (10, 24) row 19 has dy -5, counted as 4, so x 7 to 12 must be painted
                // there: ox is at most 2 and 16 + 4 = 20 is below 25. Distances from 5 to 7 lie
                // around the radius of 6, where rounding decides, and are not checked.
                const int32_t d2 = ox * ox + oy * oy;
                if (d2 < 5 * 5) {
                    EXPECT_NE(destination.row(y)[x], 0u) << x << "," << y << " centre " << k.centre.x << ","
                                                         << k.centre.y;
                } else if (d2 > 7 * 7) {
                    EXPECT_EQ(destination.row(y)[x], 0u) << x << "," << y;
                }
            }
        }
    }
}

TEST(QtxMapTest, FreeMemoryChoosesTheTextureReduction)
{
    TempFolder folder;
    const std::vector<uint8_t> bmp = flatFaceTexture(folder, 256, "-type TrueColorAlpha", "BMP:", "big.bmp");
    const std::vector<uint8_t> png = flatFaceTexture(folder, 256, "", "PNG32:", "big.png");
    if (bmp.empty() || png.empty())
        GTEST_SKIP() << "ImageMagick's convert is missing";
    // Faces of 256 make a 768x512 texture. Four megabytes gives shift 2, and 768 >> 2 by 512 >> 2
    // is 192x128 for the BMP; the PNG keeps its full size under the same probe.
    struct Case {
        const std::vector<uint8_t>* texture;
        QtxMap::MemoryProbe probe;
        int32_t width, height;
    } cases[] = {
        {&bmp, &fourMegabytes, 192, 128},
        {&bmp, &nineMegabytes, 768, 512},
        {&png, &fourMegabytes, 768, 512},
    };
    for (const Case& c : cases) {
        auto map = openQtx(mapwriter::buildQtxFile({}, *c.texture));
        ASSERT_NE(map, nullptr);
        map->setMemoryProbe(c.probe);
        GlobePainter globe(64, 64);
        globe.view.parameters = globeAt(20, 0, 0, 0, {32, 32});
        map->drawPass(globe.painter, nullptr, 0);
        ASSERT_NE(map->texture(), nullptr);
        EXPECT_EQ(map->texture()->width(), c.width);
        EXPECT_EQ(map->texture()->height(), c.height);
        EXPECT_EQ(globe.pixel(32, 32), facePlusZ);
    }
    // A limit belongs to the larger texture: one byte below 5 megabytes still gives 2 and exactly
    // 5 gives 1; one byte below 9 gives 1 and exactly 9 gives 0.
    const struct {
        uint64_t bytes;
        int32_t shift;
    } shifts[] = {{0, 2}, {(uint64_t(5) << 20) - 1, 2}, {uint64_t(5) << 20, 1}, {(uint64_t(9) << 20) - 1, 1},
        {uint64_t(9) << 20, 0}};
    for (const auto& s : shifts)
        EXPECT_EQ(QtxMap::reductionShift(s.bytes), s.shift) << s.bytes;
}

TEST(QtxMapTest, AnUnreadableTextureIsRetriedAtTheNextGlobeDrawing)
{
    auto map = openQtx(mapwriter::buildQtxFile({}, std::vector<uint8_t>(64, 0x42)));
    ASSERT_NE(map, nullptr);
    // The second round uses the same map, so a failed load must leave it able to take another
    // drawing. The canvas keeps the sentinel: without a texture not even the background is filled.
    for (int round = 0; round < 2; ++round) {
        GlobePainter globe(16, 16);
        globe.view.parameters = globeAt(5, 0, 0, 0, {8, 8});
        map->drawPass(globe.painter, nullptr, 0);
        EXPECT_EQ(map->texture(), nullptr);
        EXPECT_EQ(globe.pixel(8, 8), GlobePainter::sentinel);
    }
}

// The painted disc against a float cube-map model in numpy: each pixel's direction from
// the same depth offsets, the major axis, the face table; the rim (depth below 0.3 R) and
// face edges are left out.
TEST(QtxMapTest, ThePaintedDiscAgreesWithAFloatCubeMapModel)
{
    const char* python = "/usr/bin/python3";
    if (run(std::string(python) + " -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-numpy is missing";
    TempFolder folder;
    const int32_t F = 64;
    // Texels coded as their position: red x, green y.
    if (!onPath("convert"))
        GTEST_SKIP() << "ImageMagick's convert is missing";
    const std::string texturePath = (folder / "coded.png").string();
    ASSERT_EQ(run("convert -size " + std::to_string(3 * F) + "x" + std::to_string(2 * F)
                  + " xc:black -channel R -fx 'i/255' -channel G -fx 'j/255' +channel PNG24:" + quote(texturePath)),
        0);
    // No memory probe is needed: the reduction test shows a PNG keeping its full size even with
    // four megabytes, so the coded positions hold.
    auto map = openQtx(mapwriter::buildQtxFile({}, readFileBytes(texturePath)));
    ASSERT_NE(map, nullptr);

    struct Case {
        double latitude, longitude;
        int32_t rotation;
    } cases[] = {{0, 0, 0}, {35, 20, 0}, {-50, 135, 25}, {80, -100, -40}};
    const int32_t W = 160, H = 140, R = 60;
    for (const Case& c : cases) {
        GlobePainter globe(W, H);
        const gfx::Point centre{W / 2, H / 2};
        globe.view.parameters = globeAt(R, c.latitude, c.longitude, c.rotation, centre);
        map->drawPass(globe.painter, nullptr, 0);
        const MapPainterView::GlobeParameters& g = globe.view.parameters;

        std::ostringstream script;
        // The model gets the same rounded fixed-point numbers as the painter, divided back by 1024
        // and 32768, so rounding of the view angles cannot cause a difference between the two.
        script << "import numpy as np\n"
               << "W,H,R,F=" << W << "," << H << "," << R << "," << F << "\n"
               << "cx,cy=" << centre.x << "," << centre.y << "\n"
               << "k=" << g.globeFactor << "\n"
               << "rc,rs=" << g.rotationCos / 1024.0 << "," << g.rotationSin / 1024.0 << "\n"
               << "sp,cp=" << g.sinLatitude / 32768.0 << "," << g.cosLatitude / 32768.0 << "\n"
               << "sl,cl=" << g.sinLongitude / 32768.0 << "," << g.cosLongitude / 32768.0 << "\n"
               << R"PY(
py,px=np.mgrid[0:H,0:W]
dx=(px-cx).astype(float); dy=(py-cy).astype(float)
ox=np.where(dx>=0,dx,-dx-1); oy=np.where(dy>=0,dy,-dy-1)
d2=R*R-ox*ox-oy*oy
d=np.sqrt(np.maximum(d2,0))
# Near the rim a pixel of depth turns the direction by several texels: not compared.
disc=d>=0.3*R
ax=k*dx; ay=-k*dy; az=k*d
ax,ay=rc*ax+rs*ay, rc*ay-rs*ax
t=cp*az-sp*ay; Y=sp*az+cp*ay; X=cl*ax-sl*t; Z=sl*ax+cl*t
A=np.stack([np.abs(X),np.abs(Y),np.abs(Z)])
axis=np.argmax(A,axis=0); M=np.max(A,axis=0)
h=F//2
uX=np.floor(X/M*h); uY=np.floor(Y/M*h); uZ=np.floor(Z/M*h)
hw,hh=3*F//2,F
ix=np.zeros_like(uX); iy=np.zeros_like(uX); col=np.zeros_like(uX); row=np.zeros_like(uX)
sel=[(axis==0)&(X>0),(axis==0)&(X<=0),(axis==1)&(Y>0),(axis==1)&(Y<=0),(axis==2)&(Z>0),(axis==2)&(Z<=0)]
tab=[(hw+F-uZ-1,hh+h-uY-1,2,1),(hw-F+uZ+1,hh+h-uY-1,0,1),(hw+uX,hh-h+uZ+1,1,0),
     (hw-F+uX,hh-h-uZ-1,0,0),(hw+uX,hh+h-uY-1,1,1),(hw+F-uX-1,hh-h-uY-1,2,0)]
for s,(a,b,cc,rr) in zip(sel,tab):
    ix[s]=a[s]; iy[s]=b[s]; col[s]=cc; row[s]=rr
ix=np.clip(ix,col*F,col*F+F-1); iy=np.clip(iy,row*F,row*F+F-1)
minor=np.sort(A,axis=0)[1]/M
edge=minor>0.94
for y,x in zip(*np.nonzero(disc)):
    print(x,y,int(ix[y,x]),int(iy[y,x]),int(edge[y,x]))
)PY";
        const std::string scriptPath = (folder / "model.py").string(), outPath = (folder / "model.txt").string();
        {
            // The inner scope closes the script, and so flushes it, before python reads it.
            std::ofstream out(scriptPath);
            out << script.str();
        }
        ASSERT_EQ(run(std::string(python) + " " + quote(scriptPath) + " > " + quote(outPath)), 0);
        std::ifstream in(outPath);
        int32_t x, y, ix, iy, edge;
        uint32_t compared = 0, agreeing = 0, far = 0;
        while (in >> x >> y >> ix >> iy >> edge) {
            // On an edge pixel the second largest axis is above 0.94 of the largest. A tiny
            // difference there can pick the neighbouring face, whose texels may lie far away in
            // the image.
            if (edge)
                continue;
            const uint32_t ours = globe.pixel(x, y);
            const int32_t ox = int32_t(ours >> 16), oy = int32_t((ours >> 8) & 0xFF);
            ++compared;
            const int32_t ex = std::abs(ox - ix), ey = std::abs(oy - iy);
            // An error of one texel counts as agreement and more than two as a failure. Exactly
            // two is let through here but uses up the one percent allowed below, for example 100
            // pixels of 10000.
            if (ex <= 1 && ey <= 1)
                ++agreeing;
            if (ex > 2 || ey > 2) {
                ++far;
                ADD_FAILURE() << "pixel " << x << "," << y << " texel " << ox << "," << oy << ", model " << ix << ","
                              << iy;
            }
        }
        // The depth limit of 0.3 x 60 = 18 leaves a circle of radius about 57, roughly 10300
        // pixels before the edges are taken out. Without this check, missing or shortened model
        // output would let the two checks below pass on almost nothing.
        ASSERT_GT(compared, 8000u);
        EXPECT_EQ(far, 0u) << c.latitude << ", " << c.longitude;
        EXPECT_GE(agreeing, compared - compared / 100) << c.latitude << ", " << c.longitude;
    }
}

}
