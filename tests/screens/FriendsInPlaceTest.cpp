// "Friends in place" over the real friends service logged in to the friends test server:
// the own devices, two friends and 25 public devices whose users come in as the list is
// drawn, in a Russian catalogue built by msgfmt.

#include "screens/friends/FriendsInPlace.h"

#include "screens/friends/FriendsPages.h"
#include "screens/friends/PersonPage.h"
#include "services/friends/FriendsProtocol.h"
#include "services/friends/FriendsRecords.h"
#include "services/friends/FriendsService.h"
#include "services/friends/PublicPeople.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/lists/ListView.h"

#include "os/TempDeviceRoot.h"
#include "os/formats/MOFile.h"
#include "os/text/Language.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"

#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace friendsinplacetest {

// Ann (77) with two devices; Bob (11) with two devices and Carol (12) with one.
const char* const inPlaceScript = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [[0, "ann"]],
     "devices": [[6, "Phone"], [7, "Tablet"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 11, "status": 2, "fields": [[0, "Bob"]],
       "devices": [{"id": 111, "status": 1, "name": "Car"}, {"id": 112, "status": 1, "name": "Watch"}]},
      {"user": 12, "status": 2, "fields": [[0, "Carol"]], "devices": [{"id": 121, "status": 1, "name": "Bike"}]}]}]}]}})";

// Runs the real service against a scripted server, with a skin loaded so that pages can be laid
// out and painted. A test calls logIn() first and skips itself when that returns false.
class FriendsInPlaceTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        // The loader takes a device path, so the skin has to lie under the test's device root.
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        // Undoes things in the reverse order: the run that logIn() started, then the application,
        // then the skin package.
        stopRun();
        app.reset();
        package.reset();
        // The current style is shared by the whole process and would otherwise be carried into the
        // next test.
        SkinStyle::releaseCurrent();
    }
    // False means the server could not be started. Later failures are noted as failed expectations
    // and still return true.
    bool logIn()
    {
        if (!startPeer(inPlaceScript))
            return false;
        // The settings are in place before the run starts and the service is turned on. The name
        // is the one the script's login answer gives for user 77.
        Settings::instance().FriendsUserName.set(u"ann");
        Settings::instance().FriendsServiceEnabled.set(true);
        Settings::instance().FriendsShowPublicPeople.set(true);
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        EXPECT_TRUE(waitForState(1));
        // Being logged in does not mean that the friends have come. Carol is the last user in the
        // script, so once she is found the whole list is there. A fresh view is taken on each
        // turn.
        EXPECT_TRUE(port.pumpUntil([&] {
            friends::FriendsListViewRef view = service->friendsList().view();
            return view->findUser(12) != nullptr;
        }));
        return true;
    }
    // The users' requests (43) the server had, as their device lists and request ids.
    std::vector<std::pair<std::string, uint32_t>> userRequests()
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        // A line with "id": 5 and "devices": [500, 501] gives "5" as the first group and "500,
        // 501" as the second. Lines of another shape are passed over.
        static const std::regex shape("\"id\": ([0-9]+).*\"devices\": \\[([^\\]]*)\\]");
        for (const std::string& line : peer->lines({"\"type\": 43,"})) {
            std::smatch match;
            if (std::regex_search(line, match, shape))
                out.emplace_back(match[2].str(), uint32_t(std::stoul(match[1].str())));
        }
        return out;
    }
    // Writes ids the way the server's log does, so the texts can be compared directly: 500 and 3
    // give "500, 501, 502", and a count of 0 gives an empty text.
    static std::string idList(int64_t first, int64_t count)
    {
        std::string out;
        for (int64_t id = first; id < first + count; ++id)
            out += (out.empty() ? "" : ", ") + std::to_string(id);
        return out;
    }
    // The canvas is thrown away; painting matters for its side effect, as the list asks for
    // missing users when it is drawn. Layout comes first so that there are rows to draw.
    void paint(Window& window)
    {
        os::Canvas canvas(os::format32, 480, 800);
        window.layout(480, 800);
        window.paint(canvas);
    }

    // Declared before the members that are built on it, so it is destroyed after them.
    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    std::unique_ptr<SkinPackage> package;
    ScreenSizeBridge bridge {480, 800};
    std::unique_ptr<ScreenTestApplication> app;
};

TEST_F(FriendsInPlaceTest, PeopleOfAGroupInTheirPartsWithMissingUsersFetchedTenAtATime)
{
    // Both conditions are checked before the language is changed, so a skipped run leaves the
    // locale as it was.
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it";
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    const std::string folder = root.native("lang");
    std::filesystem::create_directories(folder);
    // The plural rule picks form 1 for 2 devices and form 2 for 10, since 10 % 10 is 0 and so
    // outside 2 to 4. Both forms appear in the rows expected below. The file is closed at the end
    // of the statement, before msgfmt reads it.
    std::ofstream(folder + "/ru_RU.po")
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n"
           "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
           "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n"
           "#, c-format\nmsgid \"One device\"\nmsgid_plural \"%d devices\"\n"
           "msgstr[0] \"%d \u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u043e\"\n"
           "msgstr[1] \"%d \u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u0430\"\n"
           "msgstr[2] \"%d \u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\"\n\n"
           "msgid \"My devices\"\nmsgstr \"\u041c\u043e\u0438 \u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u0430\"\n\n"
           "msgid \"Your friends\"\nmsgstr \"\u0412\u0430\u0448\u0438 \u0434\u0440\u0443\u0437\u044c\u044f\"\n\n"
           "msgid \"Other people\"\nmsgstr \"\u0414\u0440\u0443\u0433\u0438\u0435\"\n";
    ASSERT_EQ(run("msgfmt --check-format -o " + quote(folder + "/ru_RU.mo") + " " + quote(folder + "/ru_RU.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    // Kept to put the language back at the end; 1049 is Russian.
    const uint16_t saved = locale.languageId();
    locale.setLanguage(1049);
    // Loaded after the language is set, because the locale decides which catalogue in the folder
    // is taken.
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));

    // 25 public devices with positions and no users yet.
    std::vector<friends::DevicePosition> positions;
    for (int64_t id = 500; id < 525; ++id) {
        friends::DevicePosition p;
        p.deviceId = id;
        p.point = gfx::Point {int32_t(id), 1};
        p.time = 1700000000;
        positions.push_back(p);
    }
    service->publicPeople().onPeoplePositions(positions, {});
    port.pump();

    // Mixed on purpose: own devices 7 and 6, Bob's 112 and 111 apart from each other, Carol's 121,
    // and 999, which belongs to nobody. The public ones follow from 524 down to 500, so an order
    // seen in the rows or requests is not simply the order given here.
    std::vector<int64_t> ids = {112, 7, 121, 6, 111, 999};
    for (int64_t id = 524; id >= 500; --id)
        ids.push_back(id);
    friends::FriendsPagesContext context;
    // The context gets a plain pointer; the fixture keeps the service.
    context.service = service.get();
    // A page opened as modal does nothing here and returns at once.
    pages.modal.shows = [](Window&) {};
    friends::FriendsInPlacePage page(pages.context(), context, ids);
    friends::FriendsInPlaceModel& model = *page.model();
    // One text for each row: the header in brackets if the row starts a part, the name, and the
    // second line. A friend with a single device has "-" in its place, as Carol does.
    auto rows = [&] {
        std::vector<std::string> out;
        for (int32_t i = 0; i < model.itemCount(); ++i) {
            const friends::FriendsInPlaceRow* row = model.placeRow(i);
            out.push_back((model.hasHeader(i) ? "[" + utf8(model.headerText(i)) + "] " : std::string()) +
                          utf8(row->name) + " | " + (row->deviceCount > 1 || row->own ? utf8(row->secondLine()) : "-"));
        }
        return out;
    };
    // Nothing asked for until the list is drawn.
    EXPECT_EQ(model.pendingIds().size(), 25u);
    // Device 999 gives no row and does not count as pending. The own row carries no header, and a
    // header stands on the first row of its part, so Bob has one and Carol has not. Devices come
    // in the order of their owner's list, not in that of the ids.
    EXPECT_EQ(rows(), (std::vector<std::string> {
                          "\u041c\u043e\u0438 \u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u0430 | 2 "
                          "\u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u0430: Phone, Tablet",
                          "[\u0412\u0430\u0448\u0438 \u0434\u0440\u0443\u0437\u044c\u044f] Bob | 2 "
                          "\u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u0430: Car, Watch",
                          "Carol | -",
                      }));

    // Drawn: the first ten missing users are asked for, once while no answer came.
    paint(page);
    // A second drawing while the first request is still open must not send another.
    paint(page);
    // Everything sent so far has to reach the server before the requests are counted; waiting for
    // one line alone would miss a second still on its way.
    ASSERT_TRUE(flush());
    ASSERT_TRUE(peer->waitFor({"\"type\": 43,"}, 1));
    std::vector<std::pair<std::string, uint32_t>> sent = userRequests();
    ASSERT_EQ(sent.size(), 1u);
    // The lowest ids go first, although they were given from the highest down.
    EXPECT_EQ(sent[0].first, idList(500, 10));
    EXPECT_TRUE(model.requested());

    // The users arrive: one person with the ten devices, the next ten asked for as the list
    // is drawn again, then the last five.
    friends::UserInfo pat;
    pat.userId = 70;
    pat.fields.setText(0, u"pat");
    // Names run from D0 to D9, so 505 becomes D5. They are given so that the row can show that it
    // leaves them out.
    for (int64_t id = 500; id < 510; ++id)
        pat.devices.push_back({id, os::String((u"D" + std::u16string(1, char16_t(u'0' + (id - 500)))).c_str())});
    // The script has no answer for these requests, so the test hands it to the service itself,
    // with the id of the request that was sent.
    service->publicPeople().onUsers(sent[0].second, {pat});
    ASSERT_TRUE(port.pumpUntil([&] { return !model.requested(); }));
    EXPECT_EQ(model.pendingIds().size(), 15u);
    const std::vector<std::string> withPat = rows();
    // Ten devices of one person make one new row, after the own row, Bob and Carol.
    ASSERT_EQ(withPat.size(), 4u);
    // Public devices have no names of their own.
    EXPECT_EQ(withPat[3], "[\u0414\u0440\u0443\u0433\u0438\u0435] pat | 10 \u0443\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432: "
                          ", , , , , , , , , ");
    // The answer alone sends nothing more; the next ten are asked for when the list is drawn
    // again.
    paint(page);
    EXPECT_TRUE(model.requested());
    ASSERT_TRUE(peer->waitFor({"\"type\": 43,"}, 2));
    sent = userRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first, idList(510, 10));
    friends::UserInfo sam;
    sam.userId = 71;
    sam.fields.setText(0, u"sam");
    for (int64_t id = 510; id < 520; ++id)
        sam.devices.push_back({id, os::String()});
    service->publicPeople().onUsers(sent[1].second, {sam});
    ASSERT_TRUE(port.pumpUntil([&] { return !model.requested(); }));
    // Of 25 missing users' devices, 20 are done, so this drawing asks for a short batch of five.
    paint(page);
    ASSERT_TRUE(peer->waitFor({"\"type\": 43,"}, 3));
    ASSERT_TRUE(flush());
    sent = userRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].first, idList(520, 5));
    // This batch has no answer yet: ids leave the pending list when they are asked for, not when
    // their users come.
    EXPECT_TRUE(model.pendingIds().empty());
    // The own row, Bob, Carol, pat and sam. The last five devices have no owner yet and so no row.
    EXPECT_EQ(model.itemCount(), 5);

    // The translator is shared, so the Russian texts must not stay loaded for later tests. A
    // catalogue that holds just the header entry is loaded over them, under the file name the old
    // language asks for.
    locale.setLanguage(saved);
    const std::string code = utf8(locale.languageInfo().localeCode());
    std::ofstream(folder + "/" + code + ".po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/" + code + ".mo") + " " + quote(folder + "/" + code + ".po")), 0);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
}

// Without an own device the headers come only when both friends and other people are there.
TEST_F(FriendsInPlaceTest, HeadersOnlyWhenThePartsNeedTelling)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    // Bob's two devices fall into one row though Carol's stands between them, so three ids give
    // two rows.
    friends::FriendsInPlaceModel friendsOnly(*service, cache, {111, 121, 112});
    ASSERT_EQ(friendsOnly.itemCount(), 2);
    EXPECT_FALSE(friendsOnly.hasHeader(0));
    EXPECT_FALSE(friendsOnly.hasHeader(1));
    EXPECT_EQ(utf8(friendsOnly.placeRow(0)->name), "Bob");
    // Ids that no one owns leave the list empty.
    friends::FriendsInPlaceModel none(*service, cache, {999, 998});
    EXPECT_EQ(none.itemCount(), 0);
}

// One device opens its owner's person page at once (a public person's through the device,
// nothing while its owner is not known); no device opens nothing; two open the page.
TEST_F(FriendsInPlaceTest, OneDeviceOpensItsOwnersPage)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<friends::DevicePosition> positions(2);
    positions[0].deviceId = 500;
    positions[1].deviceId = 501;
    for (friends::DevicePosition& p : positions) {
        p.point = gfx::Point {int32_t(p.deviceId), 1};
        p.time = 1700000000;
    }
    service->publicPeople().onPeoplePositions(positions, {});
    port.pump();
    friends::UserInfo pat;
    pat.userId = 70;
    pat.fields.setText(0, u"pat");
    pat.devices.push_back({501, os::String()});
    // No list is drawn here, so the request is made directly. It names 501 alone, which leaves 500
    // as a device whose owner is not known.
    service->publicPeople().fetchUsers({501});
    ASSERT_TRUE(peer->waitFor({"\"type\": 43,"}, 1));
    const std::vector<std::string> lines = peer->lines({"\"type\": 43,"});
    const std::string line = lines.empty() ? std::string() : lines[0];
    // The search text is 6 characters long, so the number starts at at + 6; stoul stops at the
    // first character that is not a digit.
    const size_t at = line.find("\"id\": ");
    ASSERT_NE(at, std::string::npos);
    service->publicPeople().onUsers(uint32_t(std::stoul(line.substr(at + 6))), {pat});
    port.pump();

    std::vector<std::string> opened;
    friends::FriendsPagesContext context;
    context.service = service.get();
    // Notes what kind of window would have been shown and returns at once, as if the user had
    // closed it.
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        if (auto* person = dynamic_cast<friends::PersonPage*>(window))
            opened.push_back("person " + std::to_string(person->userId()));
        else if (dynamic_cast<friends::FriendsInPlacePage*>(window))
            opened.push_back("in place");
        else
            opened.push_back("other");
    };
    struct Case {
        std::vector<int64_t> ids;
        std::vector<std::string> opened;
    };
    // 112 is Bob's, 7 the own tablet and 501 pat's. 500 has a position but no owner and 999 is
    // unknown, so neither opens a page. 121 and 111 belong to two friends.
    const Case cases[] = {
        {{}, {}},
        {{112}, {"person 11"}},
        {{7}, {"person 77"}},
        {{501}, {"person 70"}},
        {{500}, {}},
        {{999}, {}},
        {{121, 111}, {"in place"}},
    };
    for (const Case& c : cases) {
        // The list is shared by the handler and the cases, so it starts empty for each.
        opened.clear();
        friends::showFriendsInPlace(pages.context(), context, c.ids);
        // The first id labels a failure; the empty case has none to read and is labelled -1.
        EXPECT_EQ(opened, c.opened) << (c.ids.empty() ? -1 : c.ids[0]);
    }
}

}  // namespace friendsinplacetest
