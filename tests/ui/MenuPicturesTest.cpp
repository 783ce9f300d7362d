// The boxes and menus painted with the built-in skin in both orientations, compared with
// reviewed pictures by ImageMagick (KESTRUN_UPDATE_GOLDEN=1 writes them anew).

#include "GoldenPicture.h"
#include "screens/map/MapCommand.h"
#include "ScreenFixture.h"

#include "gfx/Canvas.h"
#include "support/Tools.h"
#include "ui/MessageBox.h"
#include "ui/menus/IconMenuPanel.h"
#include "ui/menus/PopupMenu.h"
#include "ui/menus/PopupMenuPanel.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace menupicturestest {

// Paints question boxes, a paged popup menu and a full-screen icon menu into memory and compares
// the frames with stored pictures, once for each screen size. Each paint() posts paintMessage and
// then enters the modal call; the handler that SetUp installs runs inside that loop, draws the top
// window, writes a PNG and closes the window so that the call returns. The handler and paint()
// share the name, the two counters and the callback. compareAll() has to come last, since it works
// on the list of files that the paintings left behind.
struct Orientation {
    int32_t width;
    int32_t height;
    const char* name;
};

// The main menu: a full-screen icon menu with Back and Exit in its title bar.
class MainMenu : public ui::MenuWindow {
public:
    MainMenu(ui::CommandTarget& target, ImageCache& cache)
        : ui::MenuWindow(&target, false)
    {
        auto* panel = new ui::IconMenuPanel(cache, os::String(u"Main menu"), true, nullptr, false, 255, 0, 0, 39, 40,
                                            4, 0);
        panel->backButton(Command::BackToSettingsMenu);
        panel->mapOrExitButton(Command::Exit, true);
        const char16_t* captions[] = {u"Find", u"Route", u"Map", u"Settings", u"Tracks", u"Friends", u"Traffic",
                                      u"GPS", u"About"};
        // The bound has to match the length of captions. The command ids follow the position, from
        // 0x1100 for Find to 0x1108 for About.
        for (uint32_t i = 0; i < 9; ++i)
            panel->addItem(os::String(captions[i]), namedImage(NamedImage::pm_ok), namedImage(NamedImage::pm_ok_p),
                           namedImage(NamedImage::pm_ok), uint16_t(0x1100 + i), 0);
        setPanel(panel);
    }
    bool closesAlone() const override { return false; }
};

// The popup's title stands whole in its header: the label and its text rectangle are as
// wide as the title measured in the title font, and the header's paddings at its laid-out
// width leave that room.
void expectWholeTitle(ui::PopupMenuPanel& panel, const char* page)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);
    Font* font = style->font(ui::PopupMenu::titleFont);
    ASSERT_NE(font, nullptr);
    const ui::Label& label = *panel.titleLabel();
    const int32_t measured = font->measureText(label.text().c_str(), label.text().length(), true).width;
    // A measured width of 0 would let the three comparisons below pass for a label without room,
    // so it is ruled out first.
    ASSERT_GT(measured, 0);
    EXPECT_GE(label.width(), measured) << page;
    EXPECT_GE(label.textRectangle().maxX - label.textRectangle().minX, measured) << page;
    EXPECT_GE(panel.header()->width() - panel.header()->box().horizontalPadding(0), measured) << page;
}

class MenuPicturesTest : public ScreenFixture, public ::testing::WithParamInterface<Orientation> {
protected:
    static constexpr int32_t paintMessage = 970;

    void SetUp() override
    {
        // Set before the base SetUp, so that the fixture starts with the size of this orientation;
        // the canvas below takes the same two numbers.
        bridge.setSize(GetParam().width, GetParam().height);
        ScreenFixture::SetUp();
        // A skip in SetUp also keeps the test body from running, so no box is opened while the
        // handler that would close it is not installed.
        if (!onPath("compare"))
            GTEST_SKIP() << "ImageMagick is not installed";
        extraMessages = [this](int32_t id, uintptr_t) {
            if (id != paintMessage)
                return false;
            Window* top = app->topWindow();
            os::Canvas canvas(os::format32, GetParam().width, GetParam().height);
            top->paint(canvas);
            // Only a window painted more than once gets a number. With m_total 2, m_pictures is 2
            // and then 1, which gives popup_1_480x800.png and popup_2_480x800.png; a single
            // picture is question_480x800.png.
            const std::string part = m_total > 1 ? "_" + std::to_string(m_total - m_pictures + 1) : "";
            const std::string name = m_name + part + "_" + GetParam().name + ".png";
            m_painted.push_back({goldenpicture::writeFrame(canvas, root.native(name)), name});
            // Runs after the last picture too, so a callback that turns the page turns it once
            // more than the pictures show.
            if (m_between)
                m_between(*top);
            // The old count is compared: 2 posts another painting and keeps the window open, 1
            // goes on to close it.
            if (m_pictures-- > 1) {
                app->postMessage(paintMessage, 0);
                return true;
            }
            // Without closing the window here the modal call inside paint() would not return.
            if (auto* box = dynamic_cast<ui::Dialog*>(top))
                box->cancel();
            else
                top->close(0);
            return true;
        };
    }

    // Runs the window or box that run() opens, painting it pictures times with between()
    // run after each painting, then closes it.
    void paint(const std::string& name, const std::function<void()>& run, int pictures = 1,
               std::function<void(Window&)> between = nullptr)
    {
        m_name = name;
        m_pictures = pictures;
        m_total = pictures;
        m_between = std::move(between);
        // Posted before run(), because run() blocks until the window closes; the message waits in
        // the queue until the modal loop takes it.
        app->postMessage(paintMessage, 0);
        run();
    }

    void compareAll()
    {
        for (auto& [painted, name] : m_painted) {
            // Searching backwards from position 0 can match only at the start of the name, so this
            // is a prefix test.
            if (!m_skipped.empty() && name.rfind(m_skipped, 0) == 0)
                continue;
            const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/ui/menus/") + name;
            // In update mode the new picture replaces the stored one and is then compared like the
            // others, so the copy has to exist and differ in no pixel.
            if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
                std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
                std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
            }
            ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
            EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << name;
        }
    }

    // Pictures painted but not compared: the name they begin with.
    std::string m_skipped;

private:
    std::string m_name;
    int m_pictures = 1;
    int m_total = 1;
    std::function<void(Window&)> m_between;
    std::vector<std::pair<std::string, std::string>> m_painted;
};

TEST_P(MenuPicturesTest, BoxesAndMenusLookAsReviewed)
{
    paint("question", [] { askYesNo(u"Do you want to save the route before leaving?"); });
    paint("choice", [] { askUseGprs(os::String(u"The program wants to download the traffic around you.")); });
    std::u16string tall;
    for (int i = 0; i < 400; ++i)
        tall += u"A text taller than the screen. ";
    // The text is 400 times 31 characters, 12,400 in all, and goes in as the argument of %ls
    // rather than as the format.
    paint("tall_text", [&] { askYesNo(u"%ls", os::String(tall.c_str())); });

    ProbeScreen owner(log, "owner", false);
    ui::PopupMenu popup(owner, os::String(u"Select action"), 0x3000, false);
    for (uint32_t i = 0; i < 20; ++i)
        popup.addItem(os::String::format(u"Action %u", i + 1), namedImage(NamedImage::pm_ok),
                      namedImage(NamedImage::pm_ok_p), namedImage(NamedImage::pm_ok), uint16_t(0x2000 + i), i == 2);
    int popupPage = 0;
    paint("popup", [&] { app->runModal(&popup); }, 2, [&](Window&) {
        // Called after each of the two paintings: the first call checks page one and turns to page
        // two, which the second painting then shows.
        expectWholeTitle(popup.popupPanel(), ++popupPage == 1 ? "first page" : "second page");
        popup.panel().nextPage(true);
    });
    EXPECT_EQ(popupPage, 2);
    MainMenu menu(owner, cache);
    paint("main_menu", [&] { app->runModal(&menu); });
    compareAll();
}

// GoogleTest builds the test names from these strings and accepts only letters, digits and
// underscores in them. They also end the picture file names, so a renamed orientation no longer
// finds its stored pictures.
INSTANTIATE_TEST_SUITE_P(Orientations, MenuPicturesTest,
                         ::testing::Values(Orientation{480, 800, "480x800"}, Orientation{800, 480, "800x480"}),
                         [](const ::testing::TestParamInfo<Orientation>& info) { return std::string(info.param.name); });

}  // namespace menupicturestest
