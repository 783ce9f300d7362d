#include "os/formats/MOFile.h"
#include "os/text/Translator.h"

#include "os/io/FileSystem.h"
#include "os/core/LruCache.h"
#include "os/text/Locale.h"
#include "os/io/Path.h"

#include "TempDeviceRoot.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t english = 1033;
constexpr uint32_t russian = 1049;
constexpr uint32_t german = 1031;

std::string fixture(const std::string& name)
{
    return std::string(KESTRUN_SOURCE_DIR) + "/tests/fixtures/mo/" + name;
}

bool msgfmtOnPath()
{
    return std::system("command -v msgfmt >/dev/null 2>&1") == 0;
}

os::String text(const char* utf8Text)
{
    return wide(utf8Text);
}

// Sets the interface language of the process-wide locale and restores it afterwards.
class LocaleLanguage {
public:
    LocaleLanguage()
        : m_saved(os::Locale::instance()->languageId())
    {
    }
    ~LocaleLanguage() { os::Locale::instance()->setLanguage(m_saved); }
    const os::Locale& set(uint32_t id)
    {
        os::Locale::instance()->setLanguage(id);
        return *os::Locale::instance();
    }

private:
    uint16_t m_saved;
};

class TranslatorTest : public testing::Test {
protected:
    // A catalogue folder of this test's own, with the Russian catalogue compiled into it.
    os::Path russianFolder(std::string& nativeFolder)
    {
        if (!msgfmtOnPath())
            return os::Path();
        std::string name = std::string("tr-") + testing::UnitTest::GetInstance()->current_test_info()->name();
        nativeFolder = m_root.native(name);
        m_root.makeFolder(nativeFolder);
        std::string command = "msgfmt -o '" + nativeFolder + "/ru_RU.mo' '" + fixture("ru.po") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return os::Path(text(("\\" + name).c_str()));
    }

    TempDeviceRoot m_root;
    LocaleLanguage m_language;
    os::Translator m_translator;
};

#define REQUIRE_MSGFMT()                                                                   \
    if (!msgfmtOnPath())                                                                    \
    GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it"

TEST_F(TranslatorTest, WithoutCatalogueTextsPassThrough)
{
    EXPECT_EQ(m_translator.translate(u"Open"), os::String(u"Open"));
    EXPECT_EQ(m_translator.translate(u"Open", u"menu"), os::String(u"Open"));
    EXPECT_EQ(m_translator.translate(nullptr), os::String());
    EXPECT_EQ(m_translator.translate(u"", u"menu"), os::String());
    EXPECT_EQ(m_translator.translatePlural(nullptr, u"files", 2), os::String());
    EXPECT_EQ(m_translator.translatePlural(u"", u"files", 2), os::String());
    struct Case {
        int32_t n;
        const char16_t* expected;
    };
    for (Case c : {Case{1, u"file"}, Case{0, u"files"}, Case{2, u"files"}, Case{-1, u"files"},
                   Case{INT32_MIN, u"files"}, Case{21, u"files"}})
        EXPECT_EQ(m_translator.translatePlural(u"file", u"files", c.n), os::String(c.expected)) << c.n;
    EXPECT_EQ(m_translator.translatePluralAbs(u"file", u"files", -1), os::String(u"file"));
    EXPECT_EQ(m_translator.translatePluralAbs(u"file", u"files", INT32_MIN), os::String(u"files"));
    // Without a plural text every count gets the singular.
    EXPECT_EQ(m_translator.translatePlural(u"file", nullptr, 3), os::String(u"file"));
}

TEST_F(TranslatorTest, RussianCatalogue)
{
    REQUIRE_MSGFMT();
    std::string native;
    os::Path folder = russianFolder(native);
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(folder)));
    EXPECT_TRUE(m_translator.isLoaded());
    EXPECT_EQ(m_translator.languageId(), russian);

    struct Text {
        const char16_t* msgid;
        const char16_t* context;
        const char* expected;
    };
    const Text texts[] = {
        {u"Open", nullptr, "Открыть"},
        {u"Open", u"menu", "Открыть (меню)"},
        {u"Open", u"toolbar", "Open"},
        {u"Route", nullptr, "Маршрут"},
        {u"Unknown text", nullptr, "Unknown text"},
        {u"%d file", nullptr, "%d file"},
    };
    // Twice: the second round is answered from the cache.
    for (int round = 0; round < 2; ++round) {
        for (const Text& t : texts)
            EXPECT_EQ(utf8(m_translator.translate(t.msgid, t.context)), t.expected) << round;
    }

    struct Count {
        int32_t n;
        const char* file;
        const char* street;
    };
    const Count counts[] = {
        {1, "%d файл", "%d улица"},   {2, "%d файла", "%d улицы"}, {5, "%d файлов", "%d streets"},
        {11, "%d файлов", "%d streets"}, {21, "%d файл", "%d улица"}, {0, "%d файлов", "%d streets"},
        {-3, "%d файлов", "%d streets"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Count& c : counts) {
            EXPECT_EQ(utf8(m_translator.translatePlural(u"%d file", u"%d files", c.n)), c.file) << c.n;
            // Two forms only: a count that needs the third falls back to the English texts.
            EXPECT_EQ(utf8(m_translator.translatePlural(u"%d street", u"%d streets", c.n)), c.street) << c.n;
        }
    }
    EXPECT_EQ(utf8(m_translator.translatePlural(u"%d day", u"%d days", 2, u"duration")), "%d дня");
    EXPECT_EQ(utf8(m_translator.translatePlural(u"%d day", u"%d days", 2)), "%d days");
    EXPECT_EQ(utf8(m_translator.translatePlural(u"%d day", u"%d days", 1)), "%d day");
    EXPECT_EQ(utf8(m_translator.translatePluralAbs(u"%d file", u"%d files", -21)), "%d файл");
}

TEST_F(TranslatorTest, ContextAndPlainTextAreSeparateEntries)
{
    REQUIRE_MSGFMT();
    std::string native;
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(russianFolder(native))));
    EXPECT_EQ(utf8(m_translator.translate(u"Open", u"menu")), "Открыть (меню)");
    EXPECT_EQ(utf8(m_translator.translate(u"Open")), "Открыть");
    EXPECT_EQ(utf8(m_translator.translate(u"Open", u"menu")), "Открыть (меню)");
    EXPECT_EQ(utf8(m_translator.translate(u"Open", u"")), "Открыть");
}

TEST_F(TranslatorTest, SwitchingLanguages)
{
    REQUIRE_MSGFMT();
    std::string native;
    os::Path folder = russianFolder(native);
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(folder)));

    // No German catalogue: false, and the Russian one stays in use.
    EXPECT_FALSE(m_translator.setLanguage(m_language.set(german), os::MOFileFolder(folder)));
    EXPECT_FALSE(m_translator.isLoaded());
    EXPECT_EQ(utf8(m_translator.translate(u"Route")), "Маршрут");

    // US English needs no file, and the catalogue open before no longer answers: the
    // message ids are the English texts.
    EXPECT_TRUE(m_translator.setLanguage(m_language.set(english), os::MOFileFolder(folder)));
    EXPECT_TRUE(m_translator.isLoaded());
    EXPECT_EQ(utf8(m_translator.translate(u"Route")), "Route");
    EXPECT_EQ(utf8(m_translator.translatePlural(u"%d day", u"%d days", 2)), "%d days");

    // The same language again while loaded does nothing, even when its file has gone.
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(folder)));
    std::filesystem::remove(native + "/ru_RU.mo");
    EXPECT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(folder)));
    EXPECT_EQ(utf8(m_translator.translate(u"Open")), "Открыть");
    // A real reload now finds no file.
    EXPECT_FALSE(m_translator.load(m_language.set(russian), os::MOFileFolder(folder)));
}

TEST_F(TranslatorTest, LoadThenSetLanguageBackRestoresTheEarlierLanguage)
{
    REQUIRE_MSGFMT();
    std::string native;
    os::Path folder = russianFolder(native);
    // English is current; a direct load then puts the Russian catalogue in use.
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(english), os::MOFileFolder(folder)));
    ASSERT_TRUE(m_translator.load(m_language.set(russian), os::MOFileFolder(folder)));
    EXPECT_EQ(m_translator.languageId(), russian);
    EXPECT_EQ(utf8(m_translator.translate(u"Route")), "Маршрут");
    // Back to English: the Russian catalogue answers no more, every time round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(m_translator.setLanguage(m_language.set(english), os::MOFileFolder(folder)));
        EXPECT_EQ(utf8(m_translator.translate(u"Route")), "Route");
        ASSERT_TRUE(m_translator.load(m_language.set(russian), os::MOFileFolder(folder)));
    }
    // And a setLanguage of the language a load made current keeps it.
    EXPECT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(folder)));
    EXPECT_EQ(utf8(m_translator.translate(u"Route")), "Маршрут");
}

TEST_F(TranslatorTest, MalformedCatalogueGivesEnglish)
{
    REQUIRE_MSGFMT();
    std::string native;
    os::Path folder = russianFolder(native);
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(folder)));
    ASSERT_EQ(utf8(m_translator.translate(u"Open")), "Открыть");
    for (const char* contents : {"", "not a catalogue at all", "\x95\x04\x12\xde\0\0\0\0\0\0\0\0"}) {
        m_root.writeFile(native + "/de_DE.mo", std::string(contents, contents[0] ? std::strlen(contents) : 0));
        EXPECT_FALSE(m_translator.setLanguage(m_language.set(german), os::MOFileFolder(folder)));
        EXPECT_EQ(utf8(m_translator.translate(u"Open")), "Open");
        EXPECT_EQ(utf8(m_translator.translatePlural(u"%d file", u"%d files", 2)), "%d files");
        ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(folder)));
        std::filesystem::remove(native + "/de_DE.mo");
    }
    // A folder in place of the file is no catalogue.
    m_root.makeFolder(native + "/de_DE.mo");
    EXPECT_FALSE(m_translator.setLanguage(m_language.set(german), os::MOFileFolder(folder)));
}

TEST_F(TranslatorTest, EmptyFolderMeansTheInstallFolder)
{
    REQUIRE_MSGFMT();
    os::Path install = os::FileSystem::installFolder();
    ASSERT_TRUE(os::FileSystem::createDirectory(install, true));
    std::string native;
    ASSERT_TRUE(os::toNativePath(install.text(), native));
    std::string command = "msgfmt -o '" + native + "/ru_RU.mo' '" + fixture("ru.po") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(os::Path())));
    EXPECT_EQ(utf8(m_translator.translate(u"Route")), "Маршрут");
}

TEST_F(TranslatorTest, ThreadsTranslateTogether)
{
    REQUIRE_MSGFMT();
    std::string native;
    ASSERT_TRUE(m_translator.setLanguage(m_language.set(russian), os::MOFileFolder(russianFolder(native))));
    const os::String route = text("Маршрут");
    const os::String files = text("%d файла");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                // Many distinct texts keep the cache evicting while others read it.
                os::String unique = os::String::format(u"Text %d", (i * 7 + t) % 400);
                if (m_translator.translate(unique.c_str()) != unique)
                    ++wrong;
                if (m_translator.translate(u"Route") != route)
                    ++wrong;
                if (m_translator.translatePlural(u"%d file", u"%d files", 3) != files)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TranslatorInstanceTest, OneTranslatorForTheProcess)
{
    os::Translator& translator = os::Translator::instance();
    EXPECT_EQ(&translator, &os::Translator::instance());
    EXPECT_EQ(translator.translate(u"Some English text"), os::String(u"Some English text"));
}

TEST(TranslationKeyTest, HashAndEquality)
{
    os::TranslationKey plain(u"Open", os::String(), os::String(), 0);
    os::TranslationKey menu(u"Open", os::String(), u"menu", 0);
    os::TranslationKey form(u"file", u"files", os::String(), 2);
    EXPECT_EQ(plain.hash(), os::String(u"Open").hash());
    EXPECT_EQ(menu.hash(), os::String(u"Open").hash() + os::String(u"menu").hash());
    EXPECT_EQ(form.hash(), os::String(u"file").hash() + os::String(u"files").hash() + 2);
    EXPECT_TRUE(plain == os::TranslationKey(u"Open", os::String(), os::String(), 0));
    EXPECT_FALSE(plain == menu);
    EXPECT_FALSE(form == os::TranslationKey(u"file", u"files", os::String(), 1));
    // Same hash, different texts: context and plural swapped.
    os::TranslationKey swapped(u"file", os::String(), u"files", 2);
    EXPECT_EQ(swapped.hash(), form.hash());
    EXPECT_FALSE(swapped == form);
}

using IntCache = os::LruCache<uint32_t, uint32_t>;

TEST(LruCacheTest, LeastRecentlyUsedLeavesFirst)
{
    IntCache cache(200);
    for (uint32_t k = 0; k < 200; ++k)
        cache.put(k, k * 10);
    EXPECT_EQ(cache.count(), 200u);
    // Looking 0 up makes it the most recent: 1 is now the oldest.
    ASSERT_NE(cache.find(0), nullptr);
    EXPECT_EQ(*cache.find(0), 0u);
    cache.put(200, 2000);
    EXPECT_EQ(cache.count(), 200u);
    EXPECT_EQ(cache.find(1), nullptr);
    ASSERT_NE(cache.find(0), nullptr);
    ASSERT_NE(cache.find(200), nullptr);
    EXPECT_EQ(*cache.find(200), 2000u);
    cache.put(201, 2010);
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_NE(cache.find(3), nullptr);

    uint32_t oldest = 0;
    ASSERT_TRUE(cache.popOldest(oldest));
    EXPECT_EQ(oldest, 40u); // 3 was found last of the rest; 4 is the oldest
    EXPECT_EQ(cache.count(), 199u);
}

TEST(LruCacheTest, PutReplacesRemoveAndClear)
{
    IntCache cache(3);
    cache.put(1, 10);
    cache.put(2, 20);
    cache.put(1, 11);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(*cache.find(1), 11u);
    // Replacing made 1 the most recent, so 2 goes first.
    cache.put(3, 30);
    cache.put(4, 40);
    EXPECT_EQ(cache.find(2), nullptr);

    EXPECT_TRUE(cache.remove(3));
    EXPECT_FALSE(cache.remove(3));
    EXPECT_EQ(cache.count(), 2u);
    cache.evict(1);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_NE(cache.find(4), nullptr);

    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.find(4), nullptr);
    uint32_t value = 0;
    EXPECT_FALSE(cache.popOldest(value));
    cache.evict(5);
    // Spare nodes are reused after a clear.
    for (uint32_t k = 0; k < 10; ++k)
        cache.put(k, k);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_NE(cache.find(9), nullptr);
    EXPECT_EQ(cache.find(6), nullptr);
}

TEST(LruCacheTest, RefusedEntriesStay)
{
    // Even keys may not be dropped.
    class PinningCache : public IntCache {
    public:
        PinningCache()
            : IntCache(2)
        {
        }
        bool canEvict(const uint32_t& key, const uint32_t&) override { return key % 2 == 1; }
    };
    PinningCache cache;
    cache.put(2, 0);
    cache.put(1, 0);
    cache.put(3, 0); // drops 1, the oldest that may go
    EXPECT_NE(cache.find(2), nullptr);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_FALSE(cache.remove(2));
    cache.put(4, 0); // drops 3
    EXPECT_EQ(cache.find(3), nullptr);
    cache.put(6, 0); // nothing may go: the cache grows past its capacity
    EXPECT_EQ(cache.count(), 3u);
    uint32_t value = 0;
    EXPECT_FALSE(cache.popOldest(value));
}

TEST(LruCacheTest, SlotsKeepOrderAndReuseTheOldestValue)
{
    using ListCache = os::LruCache<uint32_t, os::Vector<uint32_t>>;
    ListCache cache(2);
    auto fill = [&cache](uint32_t key, uint32_t n) {
        os::Vector<uint32_t>* slot = cache.slot(key);
        EXPECT_NE(slot, nullptr);
        slot->resize(0);
        for (uint32_t i = 0; i < n; ++i)
            slot->push_back(key * 100 + i);
        return slot;
    };
    const uint32_t* storage = fill(1, 40)->data();
    fill(2, 3);
    // A present key answers its own value and becomes the most recent.
    EXPECT_EQ(cache.slot(1)->size(), 40u);
    EXPECT_EQ(cache.count(), 2u);
    // Full: 3 takes over the oldest entry (2), 4 then the one of 1 with its storage.
    fill(3, 2);
    EXPECT_EQ(cache.find(2), nullptr);
    os::Vector<uint32_t>* four = fill(4, 5);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(four->data(), storage);
    EXPECT_EQ(cache.count(), 2u);
    ASSERT_NE(cache.find(3), nullptr);
    EXPECT_EQ((*cache.find(3))[1], 301u);
    EXPECT_EQ((*cache.find(4))[4], 404u);
    // After a miss, addSlot makes the entry without looking again, and as slot does: 5
    // takes over the oldest entry (3, behind 4 now) with its storage, as the most recent.
    const uint32_t* storageOf3 = cache.find(3)->data();
    cache.find(4);
    ASSERT_EQ(cache.find(5), nullptr);
    os::Vector<uint32_t>* five = cache.addSlot(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->data(), storageOf3);
    EXPECT_EQ(cache.find(3), nullptr);
    EXPECT_EQ(cache.count(), 2u);
    os::Vector<uint32_t> oldest;
    ASSERT_TRUE(cache.popOldest(oldest));
    EXPECT_EQ(oldest[0], 400u);
    EXPECT_EQ(cache.find(5), five);

    // Entries that may not go stay; the cache grows past its capacity as put lets it.
    class PinningCache : public IntCache {
    public:
        PinningCache()
            : IntCache(1)
        {
        }
        bool canEvict(const uint32_t& key, const uint32_t&) override { return key != 7; }
    };
    PinningCache pinned;
    *pinned.slot(7) = 70;
    *pinned.slot(8) = 80;
    EXPECT_EQ(pinned.count(), 2u);
    *pinned.slot(9) = 90;
    EXPECT_EQ(pinned.count(), 2u);
    EXPECT_EQ(pinned.find(8), nullptr);
    EXPECT_EQ(*pinned.find(7), 70u);
    EXPECT_EQ(*pinned.find(9), 90u);
}

// Random operations against a plain list in recency order, most recent first: keys whose
// low bits are all equal (they share buckets under a plain modulo), far more keys than the
// index had buckets at the start (pinned entries let the cache outgrow its capacity, so the
// index grows), entries taken out of the middle of their chains, and clears.
TEST(LruCacheTest, RandomOperationsKeepTheEntriesAndOrderOfAPlainRecencyList)
{
    class PinningCache : public IntCache {
    public:
        explicit PinningCache(uint32_t capacity)
            : IntCache(capacity)
        {
        }
        bool canEvict(const uint32_t& key, const uint32_t&) override { return key % 7 != 0; }
    };
    struct Entry {
        uint32_t key;
        uint32_t value;
    };
    for (const uint32_t capacity : {1u, 16u, 100u}) {
        SCOPED_TRACE(capacity);
        PinningCache cache(capacity);
        std::vector<Entry> model;
        auto at = [&model](uint32_t key) {
            return std::find_if(model.begin(), model.end(), [key](const Entry& e) { return e.key == key; });
        };
        auto dropOldest = [&model]() {
            for (auto it = model.end(); it != model.begin();) {
                --it;
                if (it->key % 7 != 0) {
                    model.erase(it);
                    return true;
                }
            }
            return false;
        };
        std::mt19937 random(capacity);
        for (int step = 0; step < 20000; ++step) {
            // Keys 1024 apart, a few hundred of them; one in seven pinned.
            const uint32_t key = (random() % 300) * 1024 + (random() % 4 == 0 ? 1 : 0);
            const uint32_t value = uint32_t(random());
            switch (random() % 16) {
            case 0:
            case 1:
            case 2:
            case 3: {
                cache.put(key, value);
                auto it = at(key);
                if (it != model.end()) {
                    model.erase(it);
                } else {
                    while (model.size() >= capacity && dropOldest()) {
                    }
                }
                model.insert(model.begin(), {key, value});
                break;
            }
            case 4:
            case 5:
            case 6:
            case 7: {
                uint32_t* found = cache.find(key);
                auto it = at(key);
                ASSERT_EQ(found != nullptr, it != model.end()) << key;
                if (found) {
                    ASSERT_EQ(*found, it->value);
                    const Entry e = *it;
                    model.erase(it);
                    model.insert(model.begin(), e);
                }
                break;
            }
            case 8:
            case 9: {
                // As slot, or as a caller that makes the entry where its look-up missed
                // (after the table has grown under pinned entries, too).
                bool made = false;
                uint32_t* slot = nullptr;
                if (random() % 2 == 0) {
                    slot = cache.slot(key, made);
                } else {
                    IntCache::Miss miss;
                    slot = cache.find(key, miss);
                    made = slot == nullptr;
                    if (made)
                        slot = cache.addSlot(key, miss);
                }
                ASSERT_NE(slot, nullptr);
                auto it = at(key);
                ASSERT_EQ(made, it == model.end()) << key;
                if (it != model.end()) {
                    model.erase(it);
                } else if (model.size() >= capacity) {
                    // The oldest evictable entry gives its node and value.
                    for (auto old = model.end(); old != model.begin();) {
                        --old;
                        if (old->key % 7 != 0) {
                            ASSERT_EQ(*slot, old->value);
                            model.erase(old);
                            break;
                        }
                    }
                }
                *slot = value;
                model.insert(model.begin(), {key, value});
                break;
            }
            case 10:
            case 11: {
                auto it = at(key);
                const bool removable = it != model.end() && key % 7 != 0;
                ASSERT_EQ(cache.remove(key), removable) << key;
                if (removable)
                    model.erase(it);
                break;
            }
            case 12: {
                uint32_t oldest = 0;
                const bool popped = cache.popOldest(oldest);
                ASSERT_EQ(popped, !model.empty() && model.back().key % 7 != 0);
                if (popped) {
                    ASSERT_EQ(oldest, model.back().value);
                    model.pop_back();
                }
                break;
            }
            case 13:
                cache.evict(3);
                for (int i = 0; i < 3 && dropOldest(); ++i) {
                }
                break;
            case 14:
                if (random() % 50 == 0) {
                    cache.clear();
                    model.clear();
                }
                break;
            default:
                break;
            }
            ASSERT_EQ(cache.count(), model.size()) << "step " << step;
        }
        // Every entry is still found, with its value; popping gives them oldest first.
        for (const Entry& e : model) {
            const uint32_t* found = cache.find(e.key);
            ASSERT_NE(found, nullptr) << e.key;
            EXPECT_EQ(*found, e.value);
        }
        std::vector<uint32_t> popped;
        uint32_t value = 0;
        while (cache.popOldest(value))
            popped.push_back(value);
        // The finds above went through the model front to back, so its first entry is now
        // the oldest: pops run front to back until a pinned one.
        std::vector<uint32_t> front;
        for (const Entry& e : model) {
            if (e.key % 7 == 0)
                break;
            front.push_back(e.value);
        }
        EXPECT_EQ(popped, front);
    }
}

TEST(LruCacheTest, TranslationKeysAsKeys)
{
    os::LruCache<os::TranslationKey, os::String> cache(200);
    for (int i = 0; i < 250; ++i) {
        os::String id = os::String::format(u"Text %d", i);
        cache.put(os::TranslationKey(id, os::String(), os::String(), 0), id);
        cache.put(os::TranslationKey(id, os::String(), u"ctx", 0), os::String::concat(id, u'!'));
    }
    EXPECT_EQ(cache.count(), 200u);
    const os::String* plain = cache.find(os::TranslationKey(u"Text 249", os::String(), os::String(), 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(*plain, os::String(u"Text 249"));
    const os::String* withContext = cache.find(os::TranslationKey(u"Text 249", os::String(), u"ctx", 0));
    ASSERT_NE(withContext, nullptr);
    EXPECT_EQ(*withContext, os::String(u"Text 249!"));
    EXPECT_EQ(cache.find(os::TranslationKey(u"Text 149", os::String(), os::String(), 0)), nullptr);
    EXPECT_NE(cache.find(os::TranslationKey(u"Text 150", os::String(), os::String(), 0)), nullptr);
}

}
