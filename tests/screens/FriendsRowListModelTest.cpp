/*
 * Puts a friends row list model on top of a scripted friends service and checks when its rows are
 * rebuilt, which row gets painted and which pictures lie behind the rows. Notices pumped through
 * the port lead to the model's reload, which reads the devices through a list view and appends one
 * logging row for each. Painting goes through the model's row cursor to a row, which writes into
 * the fixture's log for the test to compare. The skin is loaded before any model is made, and the
 * peer has to run before the service is turned on.
 */
#include "screens/friends/FriendsRowListModel.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/SkinDrawing.h"
#include "support/FriendsServiceFixture.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace friendsrowlisttest {

// Login as ann with two friends' devices (Bob's two, Carol's one).
const char* const scriptedFriends = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [[0, "ann"]], "devices": [[6, "Phone"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 1, "fields": [[0, "bob"]],
       "devices": [{"id": 101, "status": 1, "name": "Bob phone"}, {"id": 102, "status": 1, "name": "Bob car"}]},
      {"user": 11, "status": 2, "fields": [[0, "carol"]],
       "devices": [{"id": 111, "status": 1, "name": "Carol phone"}]}]}
  ]}]}})";

// Records what each row was asked to draw.
struct PaintLog {
    std::vector<std::string> calls;
};

class LoggedRow : public friends::FriendsRow {
public:
    explicit LoggedRow(PaintLog& log)
        : m_log(log)
    {
    }
    void paint(os::Canvas&, gfx::Rect& rect, uint32_t rowState, bool measure) override
    {
        m_log.calls.push_back(utf8(name) + " state " + std::to_string(rowState) + (measure ? " measure" : " draw"));
        // Only a measuring call moves the bottom edge: a rectangle starting at y 0 comes back with
        // maxY 40.
        if (measure)
            rect.maxY = rect.minY + 40;
    }

private:
    // A reference to the fixture's log, so the log has to outlive the rows and the model holding
    // them.
    PaintLog& m_log;
};

// One row per visible device of the friends list, by name.
class DeviceNamesModel : public friends::FriendsRowListModel {
public:
    DeviceNamesModel(friends::FriendsService& service, ImageCache& cache, bool cut, PaintLog& log)
        : FriendsRowListModel(service, cache, cut)
        , m_log(log)
    {
    }
    void reload() override
    {
        ++reloads;
        // Without this, a second notice would append the same devices again below the old rows.
        clearRows();
        friends::FriendsListViewRef view = service().friendsList().view();
        std::vector<LoggedRow*> made;
        while (friends::FriendsDevice* device = view->nextDevice()) {
            auto* row = new LoggedRow(m_log);
            row->name = device->displayName();
            made.push_back(row);
        }
        // The view is let go once the last device is read; the steps below work on the new rows
        // alone.
        view = nullptr;
        // The script sends "Bob phone" before "Bob car", so the expected order comes from this
        // sort. Equal names would have no fixed order, as std::sort is not stable.
        std::sort(made.begin(), made.end(), [](LoggedRow* a, LoggedRow* b) { return a->name.compareNoCase(b->name) < 0; });
        for (LoggedRow* row : made)
            appendRow(row);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < itemCount(); ++i)
            out.push_back(utf8(row(i)->name));
        return out;
    }

    int reloads = 0;

private:
    PaintLog& m_log;
};

class FriendsRowListModelTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
    }
    void TearDown() override
    {
        // The run ends before the skin package is deleted, the reverse of the order in which they
        // were set up.
        stopRun();
        delete package;
        SkinStyle::releaseCurrent();
    }
    // False means that the peer could not start, and the caller skips its test. True does not mean
    // logged in: the answers arrive only while the caller pumps the port.
    bool startOnline()
    {
        if (!startPeer(scriptedFriends))
            return false;
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        return true;
    }

    ImageCache cache;
    SkinPackage* package = nullptr;
    PaintLog log;
};

// The friends list sent at login rebuilds the rows; the rows draw at the list's cursor with
// its row state, and nothing is drawn past the last row. Once the model is gone the service's
// next notices (the list emptied when it goes off) reach nothing.
TEST_F(FriendsRowListModelTest, NoticesRebuildTheRowsAndTheCursorRowDraws)
{
    if (!startOnline())
        GTEST_SKIP() << "openssl could not make the test certificates";
    // Made with new so that the test can delete it while the service is still running.
    auto* model = new DeviceNamesModel(*service, cache, false, log);
    ASSERT_TRUE(port.pumpUntil([&] { return model->itemCount() == 3; }));
    EXPECT_GT(model->reloads, 0);
    EXPECT_EQ(model->names(), (std::vector<std::string> {"Bob car", "Bob phone", "Carol phone"}));

    os::Canvas canvas(os::format32, 200, 100);
    gfx::Rect rect {0, 0, 200, 100};
    // The cursor counts from 0, so 1 is "Bob phone" in the sorted names.
    model->beginRows(1);
    model->paintRowContent(&canvas, rect, false);
    gfx::Rect probe {0, 0, 200, 1};
    // A null canvas turns the same call into a measuring one.
    model->paintRowContent(nullptr, probe, false);
    EXPECT_EQ(probe.maxY, 40);
    // With three rows, 3 is one past the last and -1 lies before the first; neither may add to the
    // log.
    model->beginRows(3);
    model->paintRowContent(&canvas, rect, false);
    model->beginRows(-1);
    model->paintRowContent(&canvas, rect, false);
    model->endRows();
    EXPECT_EQ(log.calls, (std::vector<std::string> {"Bob phone state 0 draw", "Bob phone state 0 measure"}));

    delete model;
    // Turned off after the delete on purpose: a model still registered would be called here
    // through a dangling pointer.
    service->turnOff();
    ASSERT_TRUE(waitForState(2));
    port.pump();
}

TEST_F(FriendsRowListModelTest, RowsLieOnThePadPictures)
{
    if (!startPeer(scriptedFriends))
        GTEST_SKIP() << "openssl could not make the test certificates";
    startRun();
    struct Case {
        bool cut;
        NamedImage normal;
        NamedImage pressed;
    } cases[] = {
        {false, NamedImage::np_friends_list_pad, NamedImage::np_friends_list_pad_p},
        {true, NamedImage::np_friends_list_pad_cut, NamedImage::np_friends_list_pad_cut_p},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        DeviceNamesModel model(*service, cache, c.cut, log);
        SkinBox normal(ImageSize {1, 1});
        SkinBox pressed(ImageSize {1, 1});
        imageKeyBox(cache, normal, namedImage(c.normal), {1, 1});
        imageKeyBox(cache, pressed, namedImage(c.pressed), {1, 1});
        // With equal ids the loop below could not tell a normal picture from a pressed one.
        ASSERT_NE(normal.imageId, pressed.imageId);
        for (uint32_t box = 0; box < ui::ListModel::boxCount; ++box) {
            SCOPED_TRACE(box);
            // Even boxes are normal and odd ones pressed: 0 normal, 1 pressed, 2 normal and so on.
            const SkinBox& wanted = box % 2 ? pressed : normal;
            EXPECT_EQ(model.box(box).imageId, wanted.imageId);
            EXPECT_EQ(model.box(box).padLeft, wanted.padLeft);
            EXPECT_EQ(model.box(box).padTop, wanted.padTop);
        }
    }
}

}  // namespace friendsrowlisttest
