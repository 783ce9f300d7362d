// The contacts file of 5,000 contacts: building it and a prefix search with every found
// contact read, against SQLite's FTS5 over the same lower-cased names, on the same disk.

#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"
#include "screens/contacts/ContactsStore.h"
#include "support/Text.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Compares ContactsStore with an SQLite FTS5 table holding the same generated contacts, for
// building and for prefix search. root() sets up a temporary device root and has to be called
// before the files are used; book() supplies the contacts, and indexNames() turns them into the
// text that SQLite indexes. The search benchmarks write their own file first, so they can run
// without the build benchmarks, and they report how many contacts one search found.
constexpr uint32_t contactCount = 5000;

// A device root of its own for the benchmark's files, removed at exit.
struct BenchRoot {
    BenchRoot()
    {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kestrun-bench-contacts-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made ? made : "/tmp";
        os::setDeviceRoot(path);
        std::filesystem::create_directories(path + native(os::FileSystem::dataFolder()));
    }
    ~BenchRoot()
    {
        os::setDeviceRoot(std::string());
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    static std::string native(const os::Path& path)
    {
        std::string text;
        // Device paths use backslashes, the host slashes. Each character is cut down to one char,
        // so this suits ASCII paths only.
        for (uint32_t i = 0; i < path.length(); ++i)
            text += path.c_str()[i] == u'\\' ? '/' : char(path.c_str()[i]);
        return text;
    }
    std::string path;
};

BenchRoot& root()
{
    static BenchRoot r;
    return r;
}

const std::vector<ContactInfo>& book()
{
    static const std::vector<ContactInfo> contacts = [] {
        const char16_t* last[] = {u"Smith", u"Smithson", u"Jones", u"Brown", u"Taylor", u"Wilson", u"Miller",
            u"Иванов", u"Смирнова", u"García", u"Nguyen", u"Kowalski", u"Smirnov", u"Anderson"};
        const char16_t* first[] = {u"John", u"Anna", u"Smilla", u"Peter", u"Maria", u"José", u"Tom", u"Ольга"};
        std::mt19937 rng(98);
        std::vector<ContactInfo> out;
        for (uint32_t k = 0; k < contactCount; ++k) {
            ContactInfo c;
            // The divisors 14 and 8 are the lengths of the two arrays above and must change with
            // them. They allow only 112 different names, so each name comes up about 45 times
            // among the 5,000 contacts.
            c.lastName = os::String(last[rng() % 14]);
            c.firstName = os::String(first[rng() % 8]);
            c.phone = os::String::format(u"+%u %03u %03u %02u", rng() % 90 + 1, rng() % 1000, rng() % 1000, rng() % 100);
            c.phoneKind = int32_t(rng() % 4);
            c.presentFields = ContactInfo::LastName | ContactInfo::FirstName | ContactInfo::Phone | ContactInfo::PhoneKind;
            out.push_back(c);
        }
        return out;
    }();
    return contacts;
}

std::vector<std::string> indexNames()
{
    std::vector<std::string> names;
    for (const ContactInfo& c : book()) {
        // The phone number is part of the indexed text, so its groups become searchable words
        // beside the names.
        os::String name = os::String::format(u"%ls %ls", contacts::composeContactName(c).c_str(), c.phone.c_str());
        names.push_back(utf8(name.lowered()));
    }
    return names;
}

std::string sqlitePath() { return root().path + "/contacts.db"; }

void buildSqlite(const std::vector<std::string>& names)
{
    // Starts from no file, since creating the table again in an old one would fail. A missing file
    // is no error here.
    std::filesystem::remove(sqlitePath());
    sqlite3* db = nullptr;
    sqlite3_open(sqlitePath().c_str(), &db);
    // remove_diacritics 0 keeps "josé" distinct from "jose", and tokenchars '+' keeps the plus
    // sign in the token, so "+44 012" gives "+44" and "012".
    sqlite3_exec(db, "CREATE VIRTUAL TABLE names USING fts5(name, tokenize=\"unicode61 remove_diacritics 0 tokenchars '+'\")",
        nullptr, nullptr, nullptr);
    // One transaction around all rows; without it each INSERT would be committed to disk
    // separately.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO names(rowid, name) VALUES (?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        sqlite3_bind_int64(insert, 1, int64_t(i));
        // SQLITE_STATIC means SQLite takes no copy, so names must stay unchanged until the row has
        // been stepped.
        sqlite3_bind_text(insert, 2, names[i].data(), int(names[i].size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    // Finalized before the close, because sqlite3_close refuses a connection that still has open
    // statements.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void Build_ours(benchmark::State& state)
{
    root();
    contacts::ContactsStore store(os::FileSystem::dataFolder());
    for (auto _ : state) {
        if (!store.write(book(), int32_t(book().size())))
            state.SkipWithError("the contacts file could not be written");
    }
}
// Measured by wall clock, as CPU time would leave out the waiting for the disk.
BENCHMARK(Build_ours)->Name("Build/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

void Build_sqlite(benchmark::State& state)
{
    root();
    const std::vector<std::string> names = indexNames();
    for (auto _ : state)
        buildSqlite(names);
}
BENCHMARK(Build_sqlite)->Name("Build/sqlite_fts5")->Unit(benchmark::kMillisecond)->UseRealTime();

void Search_ours(benchmark::State& state, const char16_t* typed)
{
    root();
    contacts::ContactsStore writer(os::FileSystem::dataFolder());
    writer.write(book(), int32_t(book().size()));
    // A separate store object does the searching, so it uses nothing the writer may hold in
    // memory.
    contacts::ContactsStore store(os::FileSystem::dataFolder());
    const CharPattern pattern{os::String(typed)};
    size_t found = 0;
    for (auto _ : state) {
        SearchResultInfo info;
        os::OwnedPtr<contacts::ContactCursor> cursor = store.search(pattern, info);
        found = 0;
        // A null cursor counts as nothing found; otherwise the walk goes on until next() returns
        // null.
        for (contacts::ContactRef* r = cursor ? cursor->current() : nullptr; r; r = cursor->next()) {
            benchmark::DoNotOptimize(store.contactAt(*r).phone.length());
            ++found;
        }
    }
    state.counters["found"] = double(found);
}

void Search_sqlite(benchmark::State& state, const char* prefix)
{
    root();
    buildSqlite(indexNames());
    sqlite3* db = nullptr;
    sqlite3_open(sqlitePath().c_str(), &db);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, name FROM names WHERE names MATCH ?", -1, &query, nullptr);
    // Gives "smi"* in FTS5 syntax: a quoted string with a star outside the quotes, which matches
    // tokens beginning with it. It is bound without a copy and so must outlive the loop.
    const std::string match = std::string("\"") + prefix + "\"*";
    size_t found = 0;
    for (auto _ : state) {
        sqlite3_bind_text(query, 1, match.data(), int(match.size()), SQLITE_STATIC);
        found = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(query, 1));
            ++found;
        }
        // A statement has to be reset before it can be bound again in the next round.
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    state.counters["found"] = double(found);
}

// Smith, Smithson and Smirnov as last names and Smilla as first name begin with "smi": 35 of the
// 112 name pairs, or about 1,560 contacts. No other Latin name in the book begins with "sm", so
// the shorter prefix adds none of those.
BENCHMARK_CAPTURE(Search_ours, smi, u"smi")->Name("Search3/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Search_sqlite, smi, "smi")->Name("Search3/sqlite_fts5")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Search_ours, sm, u"sm")->Name("Search2/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Search_sqlite, sm, "sm")->Name("Search2/sqlite_fts5")->Unit(benchmark::kMicrosecond);

}
