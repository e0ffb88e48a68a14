/*
 * Drives a CRezFmt through building, editing, saving and reopening resource files and compares the
 * outcome with independent views of the bytes. Changes gather in memory until UpdateResFile writes
 * them; then ReadOutside parses the result to be matched with the Listing of a model, Offsets
 * gives data positions, and Reopen feeds a copy to a second CRezFmt. RezFmtTest works on a memory
 * file with debug output captured, RezDiskTest on real files in a temporary folder set up as a
 * drive. A successful create or open takes over the CFile and nulls the caller's pointer; after a
 * failed one the caller still owns it.
 */
#include "tw/foundation/CRezFmt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MemFile.h"
#include "RezTestSupport.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/platform/Drives.h"

using namespace tw::foundation;
using tw::FourCC;
using tw::LBHandle;
using tw::Result;
using tw::testing::Bytes;
using tw::testing::FromP;
using tw::testing::H;
using tw::testing::Hex;
using tw::testing::P;
using tw::testing::ReadOutside;

namespace {

// Each high byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t Be16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

// Data offsets by (type, id), parsed from a written file.
std::map<std::pair<std::uint32_t, int>, std::uint32_t> Offsets(const std::vector<std::uint8_t>& b) {
    // Follows offsets without bounds checks, so the input must be a whole, well-formed file.
    // Header bytes 4 to 7 lead to the map, the map's field at 24 to the type list, and reference
    // lists are counted from the start of the type list.
    std::map<std::pair<std::uint32_t, int>, std::uint32_t> out;
    const std::uint32_t map = Be32(b, 4);
    const std::uint32_t typeList = map + Be16(b, map + 24);
    // Counts are stored as one less than the number. An empty map holds 0xFFFF, which the signed
    // cast turns into -1 and the addition into 0 types.
    const int types = std::int16_t(Be16(b, typeList)) + 1;
    for (int t = 0; t < types; ++t) {
        const std::size_t e = typeList + 2 + t * 8;
        const int count = Be16(b, e + 4) + 1;
        for (int i = 0; i < count; ++i) {
            const std::size_t r = typeList + Be16(b, e + 6) + i * 12;
            // The low 24 bits are the offset from the start of the data area; the top byte holds
            // attributes and is masked off.
            out[{Be32(b, e), std::int16_t(Be16(b, r))}] = Be32(b, r + 4) & 0xFFFFFF;
        }
    }
    return out;
}

// What the file should hold: types in order, each with its resources in order.
struct Res {
    int id;
    std::string name;
    std::string data;
};
using Model = std::vector<std::pair<std::uint32_t, std::vector<Res>>>;

// Must match the text from ReadOutside exactly. After the count line comes one line per resource
// in the model's order; an empty name or empty data becomes a dash, so that each line keeps its
// five fields.
std::string Listing(const Model& model) {
    std::string out = "types " + std::to_string(model.size()) + "\n";
    char code[9];
    for (const auto& [type, list] : model) {
        std::snprintf(code, sizeof code, "%08x", type);
        for (const auto& r : list)
            out += std::string(code) + " " + std::to_string(r.id) + " 0 " + (r.name.empty() ? "-" : Hex(r.name)) +
                   " " + (r.data.empty() ? "-" : Hex(r.data)) + "\n";
    }
    return out;
}

// A resource file over a memory file, and the debug lines it printed.
class RezFmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is in place before CreateResFile, so output from creating the file is captured
        // too.
        log = std::tmpfile();
        SetDebugLogFile(log);
        mem = new MemFile;
        CFile* f = mem;
        ASSERT_EQ(rez.CreateResFile(&f, FourCC("TEXT"), FourCC("ttxt")), 0);
        // A null f shows that rez has taken the file; mem stays as a borrowed pointer for looking
        // at the bytes and limiting writes.
        ASSERT_EQ(f, nullptr);
    }
    void TearDown() override {
        // The fixture's members, rez among them, are destroyed after TearDown, so the log must be
        // detached before it is closed.
        SetDebugLogFile(nullptr);
        std::fclose(log);
    }
    std::string DebugLines() {
        // Flush and rewind are needed when one FILE goes from writing to reading. The loop reads
        // to the end, after which more output may follow, and each call returns everything since
        // SetUp.
        std::fflush(log);
        std::rewind(log);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, log)) out += buf;
        return out;
    }
    // A second object reading a copy of the current bytes.
    Result Reopen(CRezFmt& other, const std::vector<std::uint8_t>& bytes) {
        // Kept in the fixture so that the buffer handed to MemFile lives longer than a CRezFmt
        // local to a test. Another call overwrites it.
        copy = bytes;
        CFile* f = new MemFile(copy.data(), copy.size());
        Result rc = other.OpenResFile(&f, 1);
        // Still set only when the open failed, in which case nobody else will dispose the file.
        if (f) f->Dispose();
        return rc;
    }

    FILE* log = nullptr;
    MemFile* mem = nullptr;  // owned by rez
    CRezFmt rez;
    std::vector<std::uint8_t> copy;
};

TEST_F(RezFmtTest, NewFileIsTheEmptyLayout) {
    const auto& b = mem->Bytes();
    // A 256-byte header area and a 30-byte map, with no data between them.
    ASSERT_EQ(b.size(), 286u);
    EXPECT_EQ(Be32(b, 0), 256u);    // data area
    EXPECT_EQ(Be32(b, 4), 256u);    // map
    EXPECT_EQ(Be32(b, 8), 0u);      // data length
    EXPECT_EQ(Be32(b, 12), 30u);    // map length
    // The map begins with a copy of the 16-byte file header.
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 16, b.begin() + 256));
    // Both offsets count from the start of the map. The type list begins at 28 with its 2-byte
    // count, and the name list follows at 30 because there are no type entries.
    EXPECT_EQ(Be16(b, 256 + 24), 28);
    EXPECT_EQ(Be16(b, 256 + 26), 30);
    EXPECT_EQ(Be16(b, 256 + 28), 0xFFFF);
    EXPECT_TRUE(std::all_of(b.begin() + 16, b.begin() + 256, [](std::uint8_t c) { return c == 0; }));
    CFileInfo info;
    mem->GetInfo(&info);
    EXPECT_EQ(info.fileType, FourCC("TEXT"));
    EXPECT_EQ(info.creator, FourCC("ttxt"));

    CRezFmt other;
    ASSERT_EQ(Reopen(other, b), 0);
    int types = 0;
    // The comma expression counts the call and returns 0, which lets the walk go on.
    EXPECT_EQ(other.ForEachType([](std::uint32_t, void* c) { return ++*static_cast<int*>(c), 0; }, &types), 0);
    EXPECT_EQ(types, 0);
    EXPECT_EQ(DebugLines(), "");
}

TEST_F(RezFmtTest, OutsideReaderSeesTypesIdsNamesAndData) {
    // Covers text and plain-number types, both ends of the signed 16-bit ID range, a name with a
    // byte outside ASCII, data that begins with a zero byte, and empty names and data.
    const Model model = {
        {FourCC("STR#"), {{128, "Alerts", std::string("\0\2\5Hello\3end", 11)}, {-5, "", "x"}}},
        {0x00000006, {{169, "", std::string(3000, 'z')}, {32767, "caf\x8e", ""}}},
        {FourCC("TEXT"), {{-32768, "Last one", "text"}}},
    };
    for (const auto& [type, list] : model)
        for (const auto& r : list)
            ASSERT_EQ(rez.AddResource(H(r.data), type, r.id, r.name.empty() ? nullptr : P(r.name).data()), 0);
    EXPECT_EQ(rez.IsModified(), 1);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    EXPECT_EQ(rez.IsModified(), 0);
    EXPECT_EQ(ReadOutside(mem->Bytes()), Listing(model));

    CRezFmt other;
    ASSERT_EQ(Reopen(other, mem->Bytes()), 0);
    for (const auto& [type, list] : model)
        for (const auto& r : list) {
            LBHandle h = other.GetResource(type, r.id);
            // Zero means not found, so even a resource without data must get a real handle.
            ASSERT_NE(h, 0u);
            EXPECT_EQ(Bytes(h), r.data);
            EXPECT_EQ(other.GetResource(type, r.id), h);  // cached
            EXPECT_EQ(other.GetResourceSize(type, r.id), std::int32_t(r.data.size()));
            tw::PString name;
            EXPECT_EQ(other.GetResourceName(type, r.id, name), 0);
            EXPECT_EQ(FromP(name), r.name);
        }
    // Names match without regard to letter case but over their whole length: ALERTS finds Alerts,
    // Alert does not.
    EXPECT_EQ(Bytes(other.GetNamedResource(FourCC("STR#"), P("ALERTS").data())), model[0].second[0].data);
    EXPECT_EQ(other.GetNamedResource(FourCC("STR#"), P("Alert").data()), 0u);
    EXPECT_EQ(other.GetResource(FourCC("STR#"), 129), 0u);
    EXPECT_EQ(other.GetResource(FourCC("NONE"), 128), 0u);
    EXPECT_EQ(other.GetResourceSize(FourCC("NONE"), 128), -1);
    tw::PString name;
    EXPECT_EQ(other.GetResourceName(FourCC("STR#"), 1, name), kResErrNotFound);
    EXPECT_EQ(DebugLines(), "");
}

// Each step changes the file and the model alike; after every step the map is
// consistent, and after every update the outside reader agrees with the model.
TEST_F(RezFmtTest, EditSequencesKeepTheMapConsistent) {
    Model model;
    // Finds the list for a type, adding an empty one at the end when the type is new, which is
    // also where the file puts it. The reference goes stale once model gains or loses an entry.
    auto type = [&](std::uint32_t t) -> std::vector<Res>& {
        for (auto& [code, list] : model)
            if (code == t) return list;
        model.push_back({t, {}});
        return model.back().second;
    };
    auto find = [&](std::uint32_t t, int id) {
        auto& list = type(t);
        return std::find_if(list.begin(), list.end(), [&](const Res& r) { return r.id == id; });
    };
    auto prune = [&] {
        // A type without resources disappears from the file, so the model must drop it too or the
        // type counts would differ.
        model.erase(std::remove_if(model.begin(), model.end(), [](auto& e) { return e.second.empty(); }),
                    model.end());
    };
    const std::uint32_t A = FourCC("AAAA"), B = FourCC("BBBB"), C = FourCC("CCCC");
    // Changes rez first, then the model. A failing ASSERT leaves just the lambda, not the test,
    // which is why the loop below asks HasFatalFailure.
    auto add = [&](std::uint32_t t, int id, const std::string& name, const std::string& data) {
        ASSERT_EQ(rez.AddResource(H(data), t, id, name.empty() ? nullptr : P(name).data()), 0);
        type(t).push_back({id, name, data});
    };
    auto rename = [&](std::uint32_t t, int id, const std::string& name) {
        ASSERT_EQ(rez.SetResourceName(t, id, name.empty() ? nullptr : P(name).data()), 0);
        find(t, id)->name = name;
    };
    auto remove = [&](std::uint32_t t, int id) {
        ASSERT_EQ(rez.RemoveResource(t, id), 0);
        type(t).erase(find(t, id));
        prune();
    };
    auto retype = [&](std::uint32_t t, int id, std::uint32_t to) {
        ASSERT_EQ(rez.ChangeResourceType(t, id, to), 0);
        // Copied out first, because the erase destroys the original. The copy goes to the end of
        // the target type's list, and that type is looked up after prune, when the model has
        // settled.
        Res r = *find(t, id);
        type(t).erase(find(t, id));
        prune();
        type(to).push_back(r);
    };
    auto renumber = [&](std::uint32_t t, int id, int to) {
        ASSERT_EQ(rez.SetResourceID(t, id, to), 0);
        find(t, id)->id = to;
    };
    auto rewrite = [&](std::uint32_t t, int id, const std::string& data) {
        LBHandle h = rez.GetResource(t, id);
        // The new bytes go into the handle that rez already holds, and ChangedResource then marks
        // the resource for the next update.
        ASSERT_EQ(PtrToXHand(data.data(), h, std::uint32_t(data.size())), 0);
        ASSERT_EQ(rez.ChangedResource(t, id), 0);
        find(t, id)->data = data;
    };
    auto update = [&] {
        ASSERT_EQ(rez.UpdateResFile(), 0);
        // The outside reader takes the type count of an empty map (-1) as unsigned.
        if (!model.empty()) {
            EXPECT_EQ(ReadOutside(mem->Bytes()), Listing(model));
        }
    };
    // Several edits pile up between updates, so one update has to deal with a mix. Before the
    // third, A loses 1, B gains 5, C 4 becomes A 4 and B 5 becomes B -7; that leaves A with 3 and
    // 4, B with 2 and -7, and no C. The 70000 bytes are more than a 16-bit length could count.
    const std::vector<std::function<void()>> steps = {
        [&] { add(A, 1, "one", "first"); },
        [&] { add(B, 2, "two", "second"); },
        [&] { add(A, 3, "", "third"); },
        [&] { add(C, 4, "four", std::string(70000, 'c')); },
        update,
        [&] { rename(A, 1, "a much longer first name"); },
        [&] { rename(B, 2, ""); },
        [&] { rename(A, 3, "three"); },
        update,
        [&] { remove(A, 1); },  // the named one before the others' names
        [&] { add(B, 5, "five", "5"); },
        [&] { retype(C, 4, A); },
        [&] { renumber(B, 5, -7); },
        update,
        [&] { rewrite(A, 3, "third, longer than before"); },
        [&] { rewrite(B, 2, "2nd"); },
        [&] { remove(B, 2); },
        update,
        [&] { remove(A, 3); },
        [&] { remove(A, 4); },
        [&] { remove(B, -7); },
        update,
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Steps count from 0 and include the updates, so step 11 is the move of C 4 to A.
        SCOPED_TRACE("step " + std::to_string(i));
        steps[i]();
        EXPECT_EQ(rez.CheckMap(), 0);
        if (HasFatalFailure()) return;
    }
    // With the last resource gone, the file is back to the size of a new one.
    EXPECT_EQ(mem->Bytes().size(), 286u);
    EXPECT_EQ(DebugLines(), "");
}

TEST_F(RezFmtTest, CompactionMovesDataDown) {
    const std::uint32_t T = FourCC("DATA");
    ASSERT_EQ(rez.AddResource(H(std::string(10, 'a')), T, 1, nullptr), 0);
    ASSERT_EQ(rez.AddResource(H(std::string(20, 'b')), T, 2, nullptr), 0);
    ASSERT_EQ(rez.AddResource(H(std::string(30, 'c')), T, 3, nullptr), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    using Key = std::pair<std::uint32_t, int>;
    // Parses the file anew at each call, so it shows the state after the last update.
    auto off = [&](int id) { return Offsets(mem->Bytes())[Key{T, id}]; };
    // Each resource takes a 4-byte length plus its data. 4 + 10 puts the second at 14, another 4 +
    // 20 puts the third at 38, and 4 + 30 more ends the data at 72.
    EXPECT_EQ(off(1), 0u);
    EXPECT_EQ(off(2), 14u);
    EXPECT_EQ(off(3), 38u);
    EXPECT_EQ(Be32(mem->Bytes(), 8), 72u);
    const std::size_t before = mem->Bytes().size();

    // Removing the middle resource gives its space back.
    ASSERT_EQ(rez.RemoveResource(T, 2), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    // The 24 bytes are the length field and the 20 data bytes of resource 2. The type entry stays,
    // since two resources still use it.
    EXPECT_EQ(Be32(mem->Bytes(), 8), 72u - 24u);
    EXPECT_EQ(mem->Bytes().size(), before - 24 - 12);  // data and one reference
    EXPECT_EQ(off(3), 14u);

    // A changed resource that grew leaves its place and goes to the end.
    LBHandle a = rez.GetResource(T, 1);
    ASSERT_EQ(PtrToXHand(std::string(50, 'A').data(), a, 50), 0);
    ASSERT_EQ(rez.ChangedResource(T, 1), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    // Resource 3 slides to 0 with its 34 bytes, and the 54 bytes of resource 1 follow it.
    EXPECT_EQ(off(3), 0u);
    EXPECT_EQ(off(1), 34u);

    // A changed resource that shrank stays; what follows moves down behind it.
    LBHandle c = rez.GetResource(T, 3);
    ASSERT_EQ(PtrToXHand("short", c, 5), 0);
    ASSERT_EQ(rez.ChangedResource(T, 3), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    // Resource 3 now takes 4 + 5 = 9 bytes, so resource 1 moves from 34 down to 9.
    EXPECT_EQ(off(3), 0u);
    EXPECT_EQ(off(1), 9u);
    EXPECT_EQ(Be32(mem->Bytes(), 8), 9u + 54u);
    // The references keep their order, 1 before 3, although the data now lies the other way round.
    EXPECT_EQ(ReadOutside(mem->Bytes()),
              Listing({{T, {{1, "", std::string(50, 'A')}, {3, "", "short"}}}}));
    EXPECT_EQ(DebugLines(), "");
}

TEST_F(RezFmtTest, UpdateWithoutChangesWritesNothing) {
    ASSERT_EQ(rez.AddResource(H("data"), FourCC("DATA"), 1, P("n").data()), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    const auto bytes = mem->Bytes();
    // No write can succeed from here on, so a result of 0 means that none was tried. Fetching a
    // resource must not count as a change.
    mem->FailWritesAfter(0);
    EXPECT_EQ(rez.GetResource(FourCC("DATA"), 1) != 0, true);
    EXPECT_EQ(rez.UpdateResFile(), 0);
    EXPECT_EQ(mem->Bytes(), bytes);
}

TEST_F(RezFmtTest, FailedWriteKeepsTheChangesForLater) {
    ASSERT_EQ(rez.AddResource(H(std::string(100, 'x')), FourCC("DATA"), 1, nullptr), 0);
    // The limit is too small for the 100 bytes of data, so the update breaks off; -1 lifts it
    // again.
    mem->FailWritesAfter(50);
    EXPECT_EQ(rez.UpdateResFile(), kFileErrDiskFull);
    EXPECT_EQ(rez.IsModified(), 1);
    mem->FailWritesAfter(-1);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    EXPECT_EQ(ReadOutside(mem->Bytes()), Listing({{FourCC("DATA"), {{1, "", std::string(100, 'x')}}}}));
}

TEST_F(RezFmtTest, DataPastTheOffsetLimitStaysUnwritten) {
    const std::uint32_t T = FourCC("BIG ");
    // Data offsets have 24 bits and end at 0xFFFFFF. The first resource starts at 0 and can be
    // addressed however long it is, but with its length field it ends at 0x1000004, out of reach
    // for the second.
    ASSERT_EQ(rez.AddResource(H(std::string(0x1000000, 'b')), T, 1, nullptr), 0);
    ASSERT_EQ(rez.AddResource(H("late"), T, 2, nullptr), 0);
    EXPECT_EQ(rez.UpdateResFile(), kResErrTooLarge);
    EXPECT_NE(DebugLines().find(" ** TOO LARGE **"), std::string::npos);
    // The reference is written all the same, with a marker in place of the offset, so a later
    // reader gets no data for it.
    EXPECT_EQ(Offsets(mem->Bytes())[std::make_pair(T, 2)], kResNotWritten);
    EXPECT_EQ(Bytes(rez.GetResource(T, 2)), "late");  // still held in memory
    EXPECT_EQ(rez.IsModified(), 1);
    CRezFmt other;
    ASSERT_EQ(Reopen(other, mem->Bytes()), 0);
    EXPECT_EQ(other.GetResource(T, 2), 0u);
    EXPECT_EQ(other.GetResourceSize(T, 1), 0x1000000);
}

TEST_F(RezFmtTest, LoadedHandlesArePurgedReloadedReleasedAndTaken) {
    const std::uint32_t T = FourCC("DATA");
    ASSERT_EQ(rez.AddResource(H("one"), T, 1, nullptr), 0);
    ASSERT_EQ(rez.AddResource(H("two"), T, 2, nullptr), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    LBHandle one = rez.GetResource(T, 1);
    EXPECT_EQ(rez.FindHandle(one), 0);
    rez.PurgeResources();
    // Purging drops the data but keeps the handle itself, so code that holds it can have it filled
    // again through LoadResource or GetResource.
    EXPECT_EQ(HIsPurged(one), 1);
    EXPECT_EQ(rez.LoadResource(one), 0);
    EXPECT_EQ(Bytes(one), "one");
    rez.PurgeResources();
    EXPECT_EQ(rez.GetResource(T, 1), one);
    EXPECT_EQ(Bytes(one), "one");

    LBHandle copy = one;
    EXPECT_EQ(rez.ReleaseResource(&copy), 0);
    EXPECT_EQ(copy, 0u);
    // The first release zeroed the caller's variable, and a zero handle is reported as not found.
    EXPECT_EQ(rez.ReleaseResource(&copy), kResErrNotFound);
    // The old value serves purely as a search key here; the handle must not be read after its
    // release.
    EXPECT_EQ(rez.FindHandle(one), kResErrNotFound);

    // A taken handle belongs to the caller, who must dispose it. The file object forgets it and
    // loads the data into a new handle at the next request. The two are compared while both are
    // alive, so their values cannot coincide.
    LBHandle taken = rez.TakeResource(T, 2);
    EXPECT_EQ(Bytes(taken), "two");
    EXPECT_EQ(rez.FindHandle(taken), kResErrNotFound);
    LBHandle again = rez.GetResource(T, 2);
    EXPECT_NE(again, taken);
    EXPECT_EQ(Bytes(again), "two");
    DisposeHandle(&taken);
}

TEST_F(RezFmtTest, WalksTypesAndResourcesInMapOrder) {
    ASSERT_EQ(rez.AddResource(H("1"), FourCC("AAAA"), 10, P("ten").data()), 0);
    ASSERT_EQ(rez.AddResource(H("2"), FourCC("BBBB"), 20, nullptr), 0);
    ASSERT_EQ(rez.AddResource(H("3"), FourCC("AAAA"), 11, nullptr), 0);
    ASSERT_EQ(rez.AddResource(H("4"), FourCC("AAAA"), 12, nullptr), 0);
    std::vector<std::string> seen;
    // Without captures the lambda converts to a plain callback pointer, so the vector comes in
    // through c. A nonzero result ends the walk early, yet ForEachResource still returns 0, as
    // stopping is no error.
    auto collect = [](std::uint32_t, std::int32_t id, tw::ConstStringPtr name, void* c) {
        auto* v = static_cast<std::vector<std::string>*>(c);
        v->push_back(std::to_string(id) + FromP(name));
        return v->size() == 2 ? 1 : 0;  // stop after two
    };
    EXPECT_EQ(rez.ForEachResource(FourCC("AAAA"), collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"10ten", "11"}));
    EXPECT_EQ(rez.ForEachResource(FourCC("CCCC"), collect, &seen), kResErrNotFound);
    std::vector<std::uint32_t> types;
    EXPECT_EQ(rez.ForEachType(
                  [](std::uint32_t t, void* c) { return static_cast<std::vector<std::uint32_t>*>(c)->push_back(t), 0; },
                  &types),
              0);
    // BBBB was added between two resources of AAAA, yet each type appears once, in order of first
    // use.
    EXPECT_EQ(types, (std::vector<std::uint32_t>{FourCC("AAAA"), FourCC("BBBB")}));
    CRezFmt closed;
    EXPECT_EQ(closed.ForEachType([](std::uint32_t, void*) { return 0; }, nullptr), kFileErrNotOpen);
    EXPECT_EQ(closed.UnsupportedOp(), kFileErrNotSupported);
}

TEST_F(RezFmtTest, ReadOnlyFilesRefuseChanges) {
    ASSERT_EQ(rez.AddResource(H("x"), FourCC("DATA"), 1, nullptr), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    copy = mem->Bytes();
    CFile* f = new MemFile(copy.data(), copy.size());
    CRezFmt other;
    EXPECT_EQ(other.OpenResFile(&f, 0), kFileErrAccess);  // cannot be opened for writing
    ASSERT_NE(f, nullptr);                                // the caller keeps it
    ASSERT_EQ(other.OpenResFile(&f, 1), 0);
    EXPECT_EQ(f, nullptr);
    // Adding works in memory even on a read-only file. The update is what gets refused, and the
    // change stays pending.
    ASSERT_EQ(other.AddResource(H("y"), FourCC("DATA"), 2, nullptr), 0);
    EXPECT_EQ(other.UpdateResFile(), kFileErrAccess);
    EXPECT_EQ(other.IsModified(), 1);
    // Reopening its own file read-write falls back to read-only and says so.
    EXPECT_EQ(other.OpenResFile(nullptr, 0), kFileErrOpenFailed);
    EXPECT_EQ(Bytes(other.GetResource(FourCC("DATA"), 1)), "x");
    EXPECT_EQ(other.IsModified(), 0);  // changes are not written by a reopen
}

// Damaged files: every offset, count and name that points outside the file or
// its lists is refused; a stored length past the data area loads nothing.
TEST_F(RezFmtTest, DamagedFilesAreRefused) {
    ASSERT_EQ(rez.AddResource(H("abc"), FourCC("DATA"), 1, P("name").data()), 0);
    ASSERT_EQ(rez.AddResource(H("defg"), FourCC("MORE"), 2, nullptr), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    const std::vector<std::uint8_t> good = mem->Bytes();
    const std::uint32_t map = Be32(good, 4);
    // The first 30 bytes of the map run through the type count, and two 8-byte type entries
    // follow. The first reference then has its ID at refs, its name offset at refs + 2 and its
    // data offset at refs + 4.
    const std::uint32_t refs = map + 30 + 16;  // after two type entries
    auto put16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
        b[at] = std::uint8_t(v >> 8);
        b[at + 1] = std::uint8_t(v);
    };
    auto put32 = [&](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        put16(b, at, std::uint16_t(v >> 16));
        put16(b, at + 2, std::uint16_t(v));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        Result expected;
    };
    // The values are chosen against the limits of the good file. Its data area is 7 + 8 = 15
    // bytes, so offset 0x100 is too far. Reference lists can begin 2 + 2 * 8 = 18 bytes into the
    // type list at the earliest, which rules out 4. A stored count of 900 means 901 types, or 7208
    // bytes of entries.
    const std::vector<Case> cases = {
        {"short header", [](auto& b) { b.resize(10); }, kFileErrEOF},
        {"map offset past the end", [&](auto& b) { put32(b, 4, std::uint32_t(b.size()) + 1); }, kResErrBadMap},
        {"map header cut off", [&](auto& b) { b.resize(map + 20); }, kResErrBadMap},
        {"data area past the end", [&](auto& b) { put32(b, 8, std::uint32_t(b.size())); }, kResErrBadMap},
        {"data area over the header", [&](auto& b) { put32(b, 0, 8); }, kResErrBadMap},
        {"type list after the name list", [&](auto& b) { put16(b, map + 24, Be16(b, map + 26) + 2); },
         kResErrBadMap},
        {"type list inside the map header", [&](auto& b) { put16(b, map + 24, 20); }, kResErrBadMap},
        {"too many types", [&](auto& b) { put16(b, map + 28, 900); }, kResErrBadMap},
        {"type count below -1", [&](auto& b) { put16(b, map + 28, 0xFFF0); }, kResErrBadMap},
        {"reference list past the body", [&](auto& b) { put16(b, map + 30 + 6, 0x4000); }, kResErrBadMap},
        {"reference list inside the type list", [&](auto& b) { put16(b, map + 30 + 6, 4); }, kResErrBadMap},
        {"too many references", [&](auto& b) { put16(b, map + 30 + 4, 40); }, kResErrBadMap},
        {"name past the name list", [&](auto& b) { put16(b, refs + 2, 200); }, kResErrBadMap},
        {"name longer than the list", [&](auto& b) { b[Be32(b, 4) + Be16(b, map + 26)] = 60; }, kResErrBadMap},
        {"data offset past the data area", [&](auto& b) { put32(b, refs + 4, 0x00000100); }, kResErrBadMap},
        {"same type twice", [&](auto& b) { put32(b, map + 30 + 8, Be32(b, map + 30)); }, kResErrBadMap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bad = good;
        c.damage(bad);
        CRezFmt other;
        EXPECT_EQ(Reopen(other, bad), c.expected);
        EXPECT_EQ(other.GetResource(FourCC("DATA"), 1), 0u);
    }
    // A stored length that runs past the data area.
    std::vector<std::uint8_t> longer = good;
    // DATA 1 lies at offset 0 of the data area, so byte 256 starts its length field. The open
    // succeeds because the bad length comes to light only when the resource is asked for. MORE 2
    // has its own offset and still loads.
    put32(longer, 256, 0x7FFFFFF0);
    CRezFmt other;
    ASSERT_EQ(Reopen(other, longer), 0);
    EXPECT_EQ(other.GetResource(FourCC("DATA"), 1), 0u);
    EXPECT_EQ(other.GetResourceSize(FourCC("DATA"), 1), -1);
    EXPECT_EQ(Bytes(other.GetResource(FourCC("MORE"), 2)), "defg");
}

TEST_F(RezFmtTest, RenamingTakesTheOldNameOutAtOnce) {
    const std::uint32_t T = FourCC("DATA");
    ASSERT_EQ(rez.AddResource(H("1"), T, 1, P("first").data()), 0);
    ASSERT_EQ(rez.AddResource(H("2"), T, 2, P("second").data()), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    const std::size_t before = mem->Bytes().size();
    ASSERT_EQ(rez.SetResourceName(T, 1, P("1st").data()), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    // A name takes a length byte and its characters: "first" uses 6 bytes and "1st" uses 4. The
    // search for SECOND below shows that the other name is still found.
    EXPECT_EQ(mem->Bytes().size(), before - 2);
    EXPECT_EQ(rez.CheckMap(), 0);
    EXPECT_EQ(DebugLines(), "");
    EXPECT_EQ(Bytes(rez.GetNamedResource(T, P("SECOND").data())), "2");
    EXPECT_EQ(rez.SetResourceName(T, 9, P("x").data()), kResErrNotFound);
    EXPECT_EQ(rez.RemoveResource(T, 9), kResErrNotFound);
    EXPECT_EQ(rez.ChangedResource(T, 9), kResErrNotFound);
    // IDs are signed 16-bit numbers, so 40000 lies above the highest, 32767.
    EXPECT_EQ(rez.AddResource(H("x"), T, 40000, nullptr), kFileErrBadArgument);
}

}  // namespace

// ---- on disk ----

namespace {

namespace pf = tw::platform;

// Maps a temporary folder to a drive letter, so that the tests can use drive paths and then look
// at the same files directly through tmp.
class RezDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf::ResetDriveTable();
        // Drives count from A as 0, so 3 is D, the letter in the tests' paths.
        pf::SetDriveRoot(3, tmp.path(), pf::kDriveFixed, "DISK");
    }
    void TearDown() override { pf::ResetDriveTable(); }
    // Tells a rewrite in place, which keeps the inode, from a replacement, which changes it.
    static ino_t Inode(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path())) names.push_back(e.path().filename());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    tw::testing::TempFolder tmp;
};

TEST_F(RezDiskTest, UpdatesReplaceTheFileWhole) {
    CFile* f = NewDiskFile();
    ASSERT_EQ(f->SetPathC("D:\\PREFS.TWD"), 0);
    CRezFmt rez;
    ASSERT_EQ(rez.CreateResFile(&f, FourCC("TWde"), FourCC("TWdf")), 0);
    EXPECT_EQ(tmp.Get("PREFS.TWD").size(), 286u);
    std::uint32_t type = 0, creator = 0;
    EXPECT_EQ(LBGetTypeCreator("D:\\PREFS.TWD", &type, &creator), 0);
    EXPECT_EQ(type, FourCC("TWde"));
    EXPECT_EQ(creator, FourCC("TWdf"));

    ASSERT_EQ(rez.AddResource(H(std::string("\0\0\0\7", 4)), FourCC("TWps"), 1, nullptr), 0);
    const ino_t before = Inode(tmp / "PREFS.TWD");
    ASSERT_EQ(rez.UpdateResFile(), 0);
    // The old file still exists while its replacement is made, so the new one cannot have the same
    // inode.
    EXPECT_NE(Inode(tmp / "PREFS.TWD"), before);
    EXPECT_EQ(ReadOutside(tmp.Get("PREFS.TWD")), Listing({{FourCC("TWps"), {{1, "", std::string("\0\0\0\7", 4)}}}}));
    // No working file is left behind, and the side file is still there after the replacement.
    EXPECT_EQ(Names(), (std::vector<std::string>{"PREFS.TWD", "PREFS.TWD:AFP_AfpInfo"}));

    // The file stays open and usable after the replacement.
    ASSERT_EQ(rez.AddResource(H("more"), FourCC("TWps"), 2, P("second").data()), 0);
    ASSERT_EQ(rez.UpdateResFile(), 0);
    EXPECT_EQ(Bytes(rez.GetResource(FourCC("TWps"), 2)), "more");
    // Purging forces the next read to come from the file on disk, which is no longer the one rez
    // first created.
    rez.PurgeResources();
    EXPECT_EQ(Bytes(rez.GetResource(FourCC("TWps"), 1)), std::string("\0\0\0\7", 4));

    // When the new file cannot be made, the old one stays as it was and the changes wait.
    const std::string old = tmp.Get("PREFS.TWD");
    // A directory under the working file's name keeps the update from creating that file.
    std::filesystem::create_directory(tmp / "PREFS.TWD.~rz");
    ASSERT_EQ(rez.RemoveResource(FourCC("TWps"), 1), 0);
    EXPECT_NE(rez.UpdateResFile(), 0);
    EXPECT_EQ(tmp.Get("PREFS.TWD"), old);
    EXPECT_EQ(rez.IsModified(), 1);
    std::filesystem::remove(tmp / "PREFS.TWD.~rz");
    ASSERT_EQ(rez.UpdateResFile(), 0);
    EXPECT_EQ(ReadOutside(tmp.Get("PREFS.TWD")), Listing({{FourCC("TWps"), {{2, "second", "more"}}}}));
}

TEST_F(RezDiskTest, ResourceForkLivesBesideItsFile) {
    tmp.Put("DOC", "data fork");
    {
        CFile* f = NewDiskFile();
        ASSERT_EQ(f->SetPathC("D:\\DOC"), 0);
        // Fork 1 is the resource fork, kept in DOC:AFP_Resource beside DOC, so the bytes of DOC
        // itself must come through unchanged.
        f->SetFork(1);
        CRezFmt rez;
        ASSERT_EQ(rez.CreateResFile(&f, 0, 0), 0);
        ASSERT_EQ(rez.AddResource(H("styles"), FourCC("styl"), 128, nullptr), 0);
        ASSERT_EQ(rez.UpdateResFile(), 0);
        // A second opener cannot write while this one holds the file.
        CFile* g = NewDiskFile();
        g->SetPathC("D:\\DOC");
        g->SetFork(1);
        CRezFmt second;
        EXPECT_EQ(second.OpenResFile(&g, 0), kFileErrAccess);
        // The refused open left g with the test, which has to dispose it.
        g->Dispose();
    }
    // By now rez is out of scope and no longer holds the file, so its content can be checked and
    // opened again.
    EXPECT_EQ(tmp.Get("DOC"), "data fork");
    EXPECT_EQ(ReadOutside(tmp.Get("DOC:AFP_Resource")), Listing({{FourCC("styl"), {{128, "", "styles"}}}}));

    CFile* g = NewDiskFile();
    ASSERT_EQ(g->SetPathC("D:\\DOC"), 0);
    g->SetFork(1);
    CRezFmt again;
    ASSERT_EQ(again.OpenResFile(&g, 1), 0);
    EXPECT_EQ(Bytes(again.GetResource(FourCC("styl"), 128)), "styles");
}

}  // namespace
