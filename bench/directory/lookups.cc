// Directory look-ups on 10,000 and 100,000 entries (by user id, by CID, by a
// two-word name) against SQLite's indexed look-ups of the same entries, and
// adding 1,000, 10,000 and 100,000 entries one by one against SQLite with one
// synced transaction per row.
// Both keep their files in the same folder (memory-backed when the machine has
// /dev/shm, so the figures compare the work, not the disk's sync time).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../directory/src/DirState.h"
#include "../../directory/src/Store.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"

using namespace tw;
using namespace tw::directory;

namespace {

constexpr std::int16_t kVolume = std::int16_t(kernel::kFidPrimaryVolume);

// The folder both sides keep their files in.
std::string ScratchRoot() {
    // Picks the memory-backed folder only when this process may write to it, and otherwise the
    // system's temporary folder.
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
}

// An identity map: the benchmark's names are plain upper-case ASCII already.
void UseIdentityMap() {
    std::uint8_t map[256];
    // Only a to z change, to their upper-case forms: 'a' (97) maps to 'A' (65). The other codes
    // stand for themselves.
    for (int i = 0; i < 256; ++i) map[i] = std::uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
    SetCharMap(map);
}

struct Person {
    std::string last, first, userId;
    std::uint32_t cid;
};

// Makes n people from a generator with a fixed seed, so each run, and each side of a comparison,
// gets the same list. User ids and CIDs are unique while names repeat, so a name look-up can have
// several hits.
std::vector<Person> People(int n) {
    std::mt19937 rng(1904);
    const char* syll[] = {"AN", "BER", "CO", "DA", "EL", "FI", "GOR", "HAL", "IN", "JO", "KE", "LU", "MAR",
                          "NO", "OS", "PA", "QUI", "RO", "SAN", "TE", "UR", "VAL", "WEN", "YO", "ZE"};
    auto word = [&](int parts) {
        std::string w;
        for (int i = 0; i < parts; ++i) w += syll[rng() % 25];
        return w;
    };
    std::vector<std::string> lasts, firsts;
    // Five people share a last name on average: 10,000 people draw from 2,001 names. Names built
    // twice by chance raise that a little.
    for (int i = 0; i < n / 5 + 1; ++i) lasts.push_back(word(3));
    // Two of 25 syllables give at most 625 different first names, so the 2,000 entries hold many
    // repeats.
    for (int i = 0; i < 2000; ++i) firsts.push_back(word(2));
    std::vector<Person> out;
    for (int i = 0; i < n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "U%06d", i);
        // The CID is the index plus one, so it runs from 1 to n and 0 is not used.
        out.push_back({lasts[rng() % lasts.size()], firsts[rng() % firsts.size()], id, std::uint32_t(i + 1)});
    }
    return out;
}

// Starts from an entry of zeros, so fields not set here are 0. ODSetText gets the limit of each
// field along with the text.
ODEntry ToEntry(const Person& p) {
    ODEntry e{};
    e.kind = 1;
    ODSetText(e.lastName, kODNameMax, p.last.c_str());
    ODSetText(e.firstName, kODNameMax, p.first.c_str());
    ODSetText(e.userId, kODUserIdMax, p.userId.c_str());
    e.cid = p.cid;
    return e;
}

// A post office with an empty directory, open; removed with the object.
class Directory {
public:
    Directory() {
        std::string tmpl = ScratchRoot() + "/twbench-dir-XXXXXX";
        home_ = mkdtemp(tmpl.data());
        setenv("TW_HOME", home_.c_str(), 1);
        kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2702 ? "PPO" : "");
        });
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        // TW_HOME has just changed, so a path kept from an earlier directory must be dropped
        // before the office is made.
        kernel::ResetDataPathCache();
        kernel::CreatePostOffice(home_, {});
        kernel::FidInit(0);
        kernel::FidNode* po;
        kernel::FidGetNode(&po, kernel::kFidPrimaryVolume, kernel::kFidPostOfficeNumber);
        root_ = po->number;
        UseIdentityMap();
        // The folder number exists only after the directory is created; it is kept because Reopen
        // needs it each time.
        ODCreate(kVolume, root_, kOrgDirName);
        FileNumberOf(kVolume, root_, kOrgDirName, &folder_);
        Reopen();
    }
    ~Directory() {
        // The directory is closed and the kernel's file table dropped before the files are
        // deleted.
        ODClose();
        kernel::FidForget();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    // Closes before opening, so it works both for the first open in the constructor and after Load
    // has replaced page files behind the open directory.
    void Reopen() {
        ODClose();
        ODOpen(kVolume, folder_);
    }
    // Fills the pages at once, as the writes one by one would have left them.
    void Load(const std::vector<Person>& people) {
        // Gathers the packed entries by index and page number, each with its key for sorting.
        // Every person goes in four times, under last name, first name, user id and CID, so 10,000
        // people give 40,000 entries.
        std::map<std::pair<int, int>, std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> pages;
        auto add = [&](const ODEntry& e, int type, const std::uint8_t* key) {
            const int idx = IndexOfType(type);
            const int p = PageForKey(idx, key);
            // The key is kept as a string of exactly kKeySize bytes, zeros included; string
            // comparison treats the bytes as unsigned, which gives plain byte order.
            pages[{idx, p}].emplace_back(std::string(reinterpret_cast<const char*>(key), kKeySize),
                                         PackEntry(e, type, key, 0, false));
        };
        for (const Person& person : people) {
            const ODEntry e = ToEntry(person);
            std::uint8_t key[kKeySize];
            // The flag is true for the two names and false for the user id, so the two sorts of
            // text key are built differently. The keys come from the entry's own fields, not from
            // the person's strings.
            TextKey(e.lastName, true, key);
            add(e, kODLastName, key);
            TextKey(e.firstName, true, key);
            add(e, kODFirstName, key);
            TextKey(e.userId, false, key);
            add(e, kODUserId, key);
            CidKey(e.cid, key);
            add(e, kODCid, key);
        }
        for (auto& [where, items] : pages) {
            // Entries must lie in key order within a page. The stable sort keeps those with equal
            // keys, such as a shared last name, in the order of the people.
            std::stable_sort(items.begin(), items.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::uint8_t> image;
            for (const auto& item : items) image.insert(image.end(), item.second.begin(), item.second.end());
            const ODPageIndex& index = Dir().index[where.first];
            std::uint32_t number;
            // Six pages share a folder, so page 13 lies in folder 13 / 6 = 2 of its index. The
            // file name comes from the page's own number in the open directory, which is why the
            // directory must be open while this runs.
            ReplaceFile(kVolume, index.pageFolders[where.second / 6],
                        std::to_string(index.pages[where.second].nameNumber).c_str(), image, &number);
        }
        // The page files were replaced directly, so the directory is opened again to start from
        // the new contents.
        Reopen();
    }

private:
    std::string home_;
    std::uint32_t root_ = 0, folder_ = 0;
};

// The same entries in SQLite, with an index for each look-up.
class Sql {
public:
    explicit Sql(const std::string& file = ":memory:") {
        sqlite3_open(file.c_str(), &db_);
        Exec("PRAGMA journal_mode=WAL");
        // In WAL mode this syncs the log at each commit, so a row in its own transaction is on
        // storage before COMMIT returns. The in-memory default has no file and does not take up
        // WAL.
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE e (cid INTEGER PRIMARY KEY, kind, last, first, userid)");
        Exec("CREATE INDEX e_user ON e(userid)");
        Exec("CREATE INDEX e_name ON e(last, first)");
        // The statements are prepared once and reused, so parsing SQL is not part of the timed
        // look-ups and inserts.
        sqlite3_prepare_v2(db_, "INSERT INTO e VALUES (?,1,?,?,?)", -1, &insert_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT cid, last, first FROM e WHERE userid = ?", -1, &byUser_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT cid, last, first FROM e WHERE cid = ?", -1, &byCid_, nullptr);
        // Matches both names by prefix: the byte FF sorts after any UTF-8 text, so "ANBER" also
        // finds "ANBERCO". The index on (last, first) narrows by the range of last names, and the
        // first name is checked within that range.
        sqlite3_prepare_v2(db_,
                           "SELECT cid, last, first FROM e WHERE last >= ?1 AND last < ?1 || x'FF' "
                           "AND first >= ?2 AND first < ?2 || x'FF'",
                           -1, &byName_, nullptr);
    }
    ~Sql() {
        // Statements have to be finalised first, as sqlite3_close refuses to close a connection
        // that still has some.
        for (sqlite3_stmt* s : {insert_, byUser_, byCid_, byName_}) sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    void Insert(const Person& p) {
        sqlite3_bind_int64(insert_, 1, p.cid);
        // SQLITE_STATIC makes SQLite use the strings without copying them; that holds because p
        // outlives the step below. The reset afterwards makes the statement ready for the next
        // row's values.
        sqlite3_bind_text(insert_, 2, p.last.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 3, p.first.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 4, p.userId.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
    }
    void Load(const std::vector<Person>& people) {
        // One transaction for all rows avoids a commit for each. This is for preparing the
        // look-ups only; the insert benchmark commits row by row.
        Exec("BEGIN");
        for (const Person& p : people) Insert(p);
        Exec("COMMIT");
    }
    // The rows of a statement, each read out as the directory hands out an entry.
    int Rows(sqlite3_stmt* s) {
        // Steps through all hits and returns their number. The reset at the end is needed before
        // the statement can be bound again.
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(s, 2));
            ++n;
        }
        sqlite3_reset(s);
        return n;
    }
    int ByUser(const std::string& id) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not outlive the
        // bind.
        sqlite3_bind_text(byUser_, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        return Rows(byUser_);
    }
    int ByCid(std::uint32_t cid) {
        sqlite3_bind_int64(byCid_, 1, cid);
        return Rows(byCid_);
    }
    int ByName(const std::string& last, const std::string& first) {
        sqlite3_bind_text(byName_, 1, last.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(byName_, 2, first.c_str(), -1, SQLITE_TRANSIENT);
        return Rows(byName_);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr, *byUser_ = nullptr, *byCid_ = nullptr, *byName_ = nullptr;
};

// One loaded directory and database per size, kept for the whole run.
struct Loaded {
    std::vector<Person> people;
    std::unique_ptr<Directory> dir;
    std::unique_ptr<Sql> sql;
};
Loaded& Of(int n) {
    // Loading happens on the first request for a size, which the benchmarks make before their
    // timed loop. When the sizes alternate, each change loads anew.
    static std::map<int, std::unique_ptr<Loaded>> all;
    auto& slot = all[n];
    if (!slot) {
        // One directory is open at a time: a size loaded earlier is dropped.
        all.clear();
        // Clearing the map destroyed the element slot referred to, so a new one is taken and slot
        // is not touched again. The old directory must be gone before the new one is made, since
        // its destructor closes whatever directory is open.
        auto& fresh = all[n];
        fresh = std::make_unique<Loaded>();
        fresh->people = People(n);
        fresh->dir = std::make_unique<Directory>();
        fresh->dir->Load(fresh->people);
        fresh->sql = std::make_unique<Sql>();
        fresh->sql->Load(fresh->people);
        return *fresh;
    }
    return *slot;
}

// Counts the hits of a query from its first status: 0 is no hit, 1 is the last one, and another
// value means more can be fetched. Statuses 2, 2, 1 give three hits. Without a retrieval the count
// stops at one, and a failed fetch ends it as well.
int CountHits(int status, ODRetrieval* s) {
    int hits = 0;
    ODEntry out;
    while (status != 0) {
        ++hits;
        if (status == 1 || !s || ODRetrieveNext(*s, &status, &out) != 0) break;
    }
    return hits;
}

void BM_OrgDirByUserId(benchmark::State& state) {
    Loaded& l = Of(int(state.range(0)));
    // The same seed is used on the SQLite side, so both look up the same people in the same order.
    std::mt19937 rng(7);
    for (auto _ : state) {
        const Person& p = l.people[rng() % l.people.size()];
        unsigned char id[32];
        ODSetText(id, kODUserIdMax, p.userId.c_str());
        int status = 0;
        ODEntry out;
        ODFindByName(id, &status, &out, 0);
        // User ids are unique in the list, so anything but a single hit is an error.
        if (status != 1) state.SkipWithError("user id not found");
    }
}
void BM_SQLiteByUserId(benchmark::State& state) {
    Loaded& l = Of(int(state.range(0)));
    std::mt19937 rng(7);
    for (auto _ : state)
        if (l.sql->ByUser(l.people[rng() % l.people.size()].userId) != 1) state.SkipWithError("not found");
}
void BM_OrgDirByCid(benchmark::State& state) {
    Loaded& l = Of(int(state.range(0)));
    std::mt19937 rng(7);
    for (auto _ : state) {
        int status = 0;
        ODEntry out;
        ODFindByUserID(l.people[rng() % l.people.size()].cid, &status, &out, 0);
        if (status != 1) state.SkipWithError("CID not found");
    }
}
void BM_SQLiteByCid(benchmark::State& state) {
    Loaded& l = Of(int(state.range(0)));
    std::mt19937 rng(7);
    for (auto _ : state)
        if (l.sql->ByCid(l.people[rng() % l.people.size()].cid) != 1) state.SkipWithError("not found");
}
void BM_OrgDirByName(benchmark::State& state) {
    Loaded& l = Of(int(state.range(0)));
    std::mt19937 rng(7);
    long hits = 0;
    for (auto _ : state) {
        const Person& p = l.people[rng() % l.people.size()];
        unsigned char query[64];
        // The query is first name, space, last name. The longest possible is 6 + 1 + 9 = 16
        // characters, far below the limit of 60.
        ODSetText(query, 60, (p.first + " " + p.last).c_str());
        ODRetrieval s;
        int status = 0;
        ODEntry out;
        ODParseNameQuery(query, &status, &out, s, kODFlagAllKinds);
        hits += CountHits(status, &s);
        // Ends the retrieval before s goes out of scope, also when CountHits stopped early.
        ODAbortRetrieval(s);
    }
    // Reports the hits per look-up, so the figure can be held against the SQLite run to see that
    // both return a like number of entries.
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
void BM_SQLiteByName(benchmark::State& state) {
    Loaded& l = Of(int(state.range(0)));
    std::mt19937 rng(7);
    long hits = 0;
    for (auto _ : state) {
        const Person& p = l.people[rng() % l.people.size()];
        hits += l.sql->ByName(p.last, p.first);
    }
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}

// Adds n entries one by one to an empty directory (each write synced before it returns),
// timing the last thousand apart: their cost per entry at the full size shows whether one
// insert grows dearer as the directory grows.
void InsertCounters(benchmark::State& state, double n, double lastSeconds) {
    // The rate flag counts n entries for each iteration over the elapsed time, and the inversion
    // turns entries per second into time per entry.
    state.counters["per_entry_us"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Seconds for 1,000 entries become microseconds for one: 0.05 s gives 50. It holds only for n
    // of 1,000 or more, where the last thousand was really timed.
    state.counters["last1k_per_entry_us"] = lastSeconds / 1000.0 * 1e6;
}

void BM_OrgDirInsert(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<Person> people = People(n);
    double last = 0;
    for (auto _ : state) {
        Directory d;
        auto lastStart = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            // Restarts the clock when a thousand entries are left. With n = 1,000 that is the very
            // first entry, so the figure then covers the whole run.
            if (i == n - 1000) lastStart = std::chrono::steady_clock::now();
            ODEntry e = ToEntry(people[std::size_t(i)]);
            if (ODWriteRecord(e, people[std::size_t(i)].cid, 0) != 0) state.SkipWithError("write failed");
        }
        // Taken while d still exists, so closing and deleting the directory do not count in the
        // last thousand.
        last = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastStart).count();
    }
    InsertCounters(state, n, last);
}
void BM_SQLiteInsertRowByRow(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<Person> people = People(n);
    double last = 0;
    for (auto _ : state) {
        std::string tmpl = ScratchRoot() + "/twbench-sql-XXXXXX";
        const std::string folder = mkdtemp(tmpl.data());
        {
            // The inner scope closes the database before its folder is deleted.
            Sql sql(folder + "/bench.db");
            auto lastStart = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                if (i == n - 1000) lastStart = std::chrono::steady_clock::now();
                // Each row gets a transaction of its own, so its commit is synced before the next
                // row starts, to match the directory's single writes.
                sql.Exec("BEGIN");
                sql.Insert(people[std::size_t(i)]);
                sql.Exec("COMMIT");
            }
            last = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastStart).count();
        }
        std::filesystem::remove_all(folder);
    }
    InsertCounters(state, n, last);
}

}  // namespace

BENCHMARK(BM_OrgDirByUserId)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SQLiteByUserId)->Arg(10000)->Arg(100000);
BENCHMARK(BM_OrgDirByCid)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SQLiteByCid)->Arg(10000)->Arg(100000);
BENCHMARK(BM_OrgDirByName)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SQLiteByName)->Arg(10000)->Arg(100000);
// The inserts at 1,000, 10,000 and 100,000 entries; the test run (TW_BENCH_SMALL) adds 1,000.
const bool kInsertsRegistered = [] {
    // With the variable set only the smallest size is registered. One iteration is asked for
    // because each already fills an empty store with n entries.
    const bool small = std::getenv("TW_BENCH_SMALL") != nullptr;
    for (auto [name, fn] : {std::pair{"BM_OrgDirInsert", &BM_OrgDirInsert},
                            std::pair{"BM_SQLiteInsertRowByRow", &BM_SQLiteInsertRowByRow}})
        for (int n : {1000, 10000, 100000})
            if (!small || n == 1000)
                benchmark::RegisterBenchmark(name, fn)->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();
