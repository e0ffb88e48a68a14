// The built-in search over an in-memory tree of folders: which items hit for each
// option, what is never entered, the content scan against GNU grep, the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "DirFixture.h"
#include "StoreFixture.h"
#include "PageCodec.h"
#include "tw/directory/DBExtensions.h"
#include "tw/directory/Users.h"
#include "tw/directory/DBResultStream.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/directory/DBForms.h"
#include "tw/directory/DBSearch.h"
#include "tw/directory/NameID.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/StoreSearch.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/platform/Clock.h"

namespace tw::directory {
namespace {

// One entry of the in-memory tree. TreeFolder turns name, type, flags and child into an item
// record, hands out texts when the names and subject are asked for, and serves body piece by
// piece.
struct Item {
    std::string name;
    std::uint16_t type = kernel::kObjMessage;
    // Copied unchanged into the item record; the tree test marks a deleted item with 0x10 and a
    // hidden one with 0x01.
    std::uint16_t flags = 0;
    SearchTexts texts;
    std::string body;
    std::uint32_t child = 0;  // the folder a container item opens
};

// A folder's place in TreeSource::folders is its file number, so an Item's child and the start
// passed to Search are indexes into that vector.
struct Folder {
    std::string name;
    std::vector<Item> items;
    // Reported beside a successful open: an unreadable folder still opens with result 0, and it is
    // up to the search to leave its items alone.
    bool readable = true;
    bool newestFirst = false;
};

// Serves one Folder to the search. It keeps a reference into TreeSource::folders, so that vector
// must not be resized while a search still holds one of these.
class TreeFolder final : public SearchFolder {
public:
    explicit TreeFolder(const Folder& f) : f_(f) {}
    std::string Name() override { return f_.name; }
    std::int32_t Count() override { return std::int32_t(f_.items.size()); }
    bool NewestFirst() override { return f_.newestFirst; }
    Result ReadItem(std::int32_t n, kernel::ItemRec& rec) override {
        const Item& it = f_.items.at(std::size_t(n));
        std::memset(&rec, 0, sizeof rec);
        // The 16-bit type is stored as two bytes, low part first in kind: a type of 0x0102 would
        // give kind 0x02 and typeHigh 0x01.
        rec.kind = std::uint8_t(it.type);
        rec.typeHigh = std::uint8_t(it.type >> 8);
        rec.flags = it.flags;
        // The record's name is a length byte followed by at most 31 bytes of text; a longer name
        // is cut, and the zeroed record leaves the rest empty.
        rec.name[0] = std::uint8_t(std::min<std::size_t>(it.name.size(), 31));
        std::memcpy(rec.name + 1, it.name.data(), rec.name[0]);
        rec.objVolume = 1;
        // For a folder item this is the index the search opens next; a document leaves it at 0.
        rec.objFile = it.child;
        // The index travels in the record, because Texts and ReadBody get nothing but the record
        // to find the item by.
        rec.id = std::uint32_t(n);
        return 0;
    }
    Result Texts(const kernel::ItemRec& rec, SearchTexts* texts) override {
        *texts = f_.items.at(rec.id).texts;
        return 0;
    }
    // Copies at most size bytes from offset and reports the count in *got. Reaching the end is no
    // error: of a 6111-byte body, a read of 5120 at offset 5120 gives 991 bytes, and a read at
    // 6111 or later gives 0, both with result 0.
    Result ReadBody(const kernel::ItemRec& rec, std::uint32_t offset, std::uint8_t* buffer, std::size_t size,
                    std::size_t* got) override {
        const std::string& b = f_.items.at(rec.id).body;
        *got = offset < b.size() ? std::min(size, b.size() - offset) : 0;
        // The offset is clamped to the body's length so that no pointer beyond the string's end is
        // formed; in that case *got is already 0 and nothing is copied.
        std::memcpy(buffer, b.data() + std::min<std::size_t>(offset, b.size()), *got);
        return 0;
    }

private:
    const Folder& f_;
};

// Resolves a folder by using its file number as an index and ignores the volume. The vector is
// filled by the test before the search starts.
class TreeSource final : public SearchSource {
public:
    Result Open(const kernel::ObjSpec& folder, std::unique_ptr<SearchFolder>* out, bool* readable) override {
        // A number beyond the tree fails with a non-zero result and leaves both outputs untouched.
        if (folder.fileNumber >= folders.size()) return 4115;
        *out = std::make_unique<TreeFolder>(folders[folder.fileNumber]);
        *readable = folders[folder.fileNumber].readable;
        return 0;
    }
    // Counts how often the search gives way, which lets a test check that a long walk does not run
    // in one go.
    void Yield() override { ++yields; }
    std::vector<Folder> folders;
    int yields = 0;
};

// Collects what a result stream delivers. The vectors hits, paths and indexes grow together in
// FoundItem, so the same position in the three describes one hit.
class Client final : public DBReplySink {
public:
    void Record(const std::uint8_t*, std::size_t) override {}
    void EndOfData(std::uint32_t) override { ++ends; }
    void HitRecord(std::uint32_t index) override { hitRecords.push_back(index); }
    // The part starts with the item record, followed by 4 bytes of object flags and a 4-byte path
    // number. The pieces are copied out with memcpy, so part needs no particular alignment.
    void FoundItem(const std::uint8_t* part, std::size_t, std::uint32_t index) override {
        kernel::ItemRec rec;
        std::memcpy(&rec, part, sizeof rec);
        std::uint32_t path;
        std::memcpy(&path, part + sizeof rec + 4, 4);  // after the object flags
        hits.emplace_back(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]);
        paths.push_back(path);
        indexes.push_back(index);
    }
    std::vector<std::string> hits;
    std::vector<std::uint32_t> hitRecords;
    std::vector<std::uint32_t> indexes;
    std::vector<std::uint32_t> paths;
    int ends = 0;
};

// Packs one field as id and length, two bytes each with the high byte first, then the data. Id
// 1208 with the single byte 1 becomes 04 B8 00 01 01. The data must stay below 65536 bytes for its
// length to fit.
std::string Field(std::uint16_t id, const std::string& data) {
    std::string f = {char(id >> 8), char(id), char(data.size() >> 8), char(data.size())};
    return f + data;
}

// Runs a search of the built-in extension from the folder (its 40-byte object address, named
// "Root") to its end; options: the parts 1204 to 1209 with their values; *paths (when given)
// gets each hit's path.
Client RunSearch(const std::string& text, const std::vector<std::pair<std::uint16_t, int>>& options,
                 const std::uint8_t folder[40], std::vector<std::string>* paths) {
    // The search text goes in with a one-byte length in front, so it may have at most 255 bytes;
    // an empty text is sent as a single zero byte.
    std::string fields = Field(TWDB_PART_SEARCH_TEXT, std::string(1, char(text.size())) + text);
    for (auto [id, value] : options) fields += Field(id, std::string(1, char(value)));
    std::uint8_t name[32] = {4, 'R', 'o', 'o', 't'};
    // Takes the first extension, which is the search that the fixture's SetUp started; without
    // that there would be nothing to run.
    DBExtension& ext = *DBExtensions().At(0);
    std::uint32_t t = 0;
    Client client;
    EXPECT_EQ(DBRunQuery(ext, 8000, reinterpret_cast<const std::uint8_t*>(fields.data()), fields.size(), true, &t,
                         nullptr, folder, name),
              0);
    DBResultStream stream(ext, t, 1, client, 600, true);
    auto step = DBResultStream::Step::More;
    // The number of pumps is bounded so that a search that never ends fails the check below
    // instead of hanging the test run.
    for (int i = 0; i < 1000000 && step == DBResultStream::Step::More; ++i) step = stream.Pump();
    EXPECT_EQ(step, DBResultStream::Step::Finished) << "the search never finished";
    EXPECT_EQ(client.ends, 1);
    // The path texts are asked for before stream.End(), while the transaction is still there to
    // answer. With paths null the loop stops before the first request.
    for (std::uint32_t p : client.paths) {
        if (!paths) break;
        TWDBRequest r{};
        r.transactionId = t;
        r.message = TWDB_RECORD_TEXT;
        // A hit's path number serves as the record number of the request; the answer comes back as
        // a length byte and text. For the unknown path the text is empty.
        r.u.recordText.record = p;
        DBExtensionTable::Call(ext, r);
        paths->emplace_back(reinterpret_cast<const char*>(r.u.recordText.text + 1), r.u.recordText.text[0]);
    }
    stream.End();
    return client;
}

// Runs the built-in search against a TreeSource. A test fills source.folders first and then calls
// Search, which starts a fresh transaction and drains it to the end.
class SearchTest : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        // The previous clock is kept so that TearDown can put it back; the manual one is a member
        // and dies with the fixture.
        oldClock = platform::SetCurrentClock(&clock);
        ASSERT_NE(CharMap(), nullptr);
        SetSearchSource(&source);
        // The function holds this, so TearDown has to remove it before the fixture goes away.
        SetSearchLog([this](const std::string& line) { logLines.push_back(line); });
        DBExtensions().Start(DBSearchEntry);
    }
    void TearDown() override {
        // The extension is unloaded before its source, log and clock are taken away, so it cannot
        // reach for them while it shuts down.
        DBExtensions().Unload();
        SetSearchSource(nullptr);
        SetSearchLog(nullptr);
        platform::SetCurrentClock(oldClock);
        DirTest::TearDown();
    }
    // Builds the 40-byte object address: the volume in the first two bytes, here 1, then the
    // folder's file number from offset 2, and zeros after that. start 0 is the first folder of the
    // tree.
    Client Search(const std::string& text, const std::vector<std::pair<std::uint16_t, int>>& options,
                  std::uint32_t start = 0, std::vector<std::string>* paths = nullptr) {
        std::uint8_t folder[40] = {};
        folder[0] = 1;
        std::memcpy(folder + 2, &start, 4);
        return RunSearch(text, options, folder, paths);
    }
    // A document whose subject and sender match none of the words the tests look for, so a hit
    // must come from the field a test changes, or from an empty search text.
    Item Doc(const std::string& name) {
        Item i;
        i.name = name;
        i.texts.subject = "nothing here";
        i.texts.senders = {"Nobody"};
        return i;
    }
    // A container item that leads to source.folders[child]. It is entered in a hierarchical search
    // and does not become a hit itself.
    Item Sub(const std::string& name, std::uint32_t child) {
        Item i;
        i.name = name;
        i.type = kernel::kObjFolder;
        i.child = child;
        return i;
    }
    TreeSource source;
    std::vector<std::string> logLines;
    platform::ManualClock clock;
    platform::Clock* oldClock = nullptr;
};

// A folder that lists its newest items first is walked from its last item down; the hits
// reach the client with the result's indexes in the order they were found.
TEST_F(SearchTest, NewestFirstFolderIsWalkedFromItsLastItem) {
    source.folders.resize(2);
    Folder& root = source.folders[0];
    root.name = "Root";
    root.newestFirst = true;
    // Stored oldest first and walked from index 3 down to 0. The sub-folder is entered at its
    // place, between newest and middle, and its own newestFirst is false, so its two items come in
    // stored order.
    root.items = {Doc("oldest"), Doc("middle"), Sub("Older", 1), Doc("newest")};
    source.folders[1] = {"Older", {Doc("inner first"), Doc("inner last")}, true, false};
    // An empty text matches each document here, so the result shows the order of the walk and
    // nothing else.
    Client c = Search("", {{TWDB_PART_HIERARCHICAL, 1}});
    EXPECT_EQ(c.hits, (std::vector<std::string>{"newest", "inner first", "inner last", "middle", "oldest"}));
    EXPECT_EQ(c.indexes, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

// Three levels, one hit per option; deleted, hidden and unreadable items never hit.
TEST_F(SearchTest, ThreeLevelTreeHitsEachOptionOnce) {
    source.folders.resize(4);
    Folder& root = source.folders[0];
    root.name = "Root";
    Item subject = Doc("by subject");
    subject.texts.subject = "About the Harbour, today";
    // Both copies carry the matching subject; their flags alone keep them out of the result.
    Item deleted = subject, hidden = subject;
    deleted.name = "deleted", deleted.flags = 0x10;
    hidden.name = "hidden", hidden.flags = 0x01;
    // Ships leads to a readable branch. Locked holds another copy of the matching subject, so
    // entering it would show up as one hit too many.
    root.items = {subject, deleted, hidden, Doc("miss"), Sub("Ships", 1), Sub("Locked", 3)};
    Folder& ships = source.folders[1];
    ships.name = "Ships";
    Item from = Doc("by sender"), content = Doc("by content");
    // The match is in the second sender, so looking at the first name alone would miss it.
    from.texts.senders = {"Ann", "harbourmaster@sea"};
    // The word starts at byte 6004 and so lies in the second 5120-byte chunk; a scan that stopped
    // after the first would miss it.
    content.body = std::string(6000, '.') + "the HARBOUR" + std::string(100, '.');
    ships.items = {from, content, Sub("Cargo", 2)};
    Folder& cargo = source.folders[2];
    cargo.name = "Cargo";
    Item to = Doc("by recipient"), attach = Doc("by attachment");
    to.texts.recipients = {"Bob", "HarBour list"};
    attach.texts.attachmentNames = {"map.gif", "harbour.pdf"};
    cargo.items = {to, attach};
    source.folders[3] = {"Locked", {subject}, false};

    const std::vector<std::pair<std::uint16_t, int>> all = {
        {TWDB_PART_HIERARCHICAL, 1}, {TWDB_PART_CONTENT, 1}, {TWDB_PART_ATTACH_NAMES, 1},
        {TWDB_PART_FROM_NAME, 1},    {TWDB_PART_SUBJECT, 1}, {TWDB_PART_TO_COPY_NAMES, 1}};
    std::vector<std::string> paths;
    Client c = Search("harbour", all, 0, &paths);
    // The order is that of the walk: the documents of Root, then those of Ships, then those of
    // Cargo. The two names also show that an item matching one field is reported once.
    EXPECT_EQ(c.hits, (std::vector<std::string>{"by subject", "by sender", "by content", "by recipient",
                                                 "by attachment"}));
    // A path is made of the folder names from the start down, joined by colons; the item's own
    // name is not part of it.
    EXPECT_EQ(paths, (std::vector<std::string>{"Root", "Root:Ships", "Root:Ships", "Root:Ships:Cargo",
                                                "Root:Ships:Cargo"}));
    EXPECT_GT(source.yields, 9);

    // Each case turns on few enough options that one document can match. The subject is searched
    // unless it is turned off, hence the explicit 0 in the last two.
    struct Case {
        std::vector<std::pair<std::uint16_t, int>> options;
        std::vector<std::string> hits;
    } cases[] = {
        {{}, {"by subject"}},  // subject only, no sub-folders
        {{{TWDB_PART_HIERARCHICAL, 1}}, {"by subject"}},
        {{{TWDB_PART_HIERARCHICAL, 1}, {TWDB_PART_SUBJECT, 0}, {TWDB_PART_CONTENT, 1}}, {"by content"}},
        {{{TWDB_PART_HIERARCHICAL, 1}, {TWDB_PART_SUBJECT, 0}, {TWDB_PART_TO_COPY_NAMES, 1}}, {"by recipient"}},
    };
    for (const Case& k : cases) EXPECT_EQ(Search("HARBOUR", k.options).hits, k.hits);

    // An empty text matches every readable document; the log line escapes the commas.
    EXPECT_EQ(Search("", {{TWDB_PART_HIERARCHICAL, 1}}).hits.size(), 6u);
    // The searches above have logged lines of their own, so the list is emptied to count the next
    // one alone.
    logLines.clear();
    Search("a,b", {{TWDB_PART_CONTENT, 1}});
    ASSERT_EQ(logLines.size(), 1u);
    // The line starts with the start folder's name and the text, whose comma is escaped because
    // commas separate the fields. Subject is listed though the call names only the content option,
    // as it is on by default.
    EXPECT_EQ(logLines[0], "Root,a\\,b,Subject Content ,0,0");

    // Without a log of its own the line goes to the session log as code 35.
    struct Capture : UserServices {
        std::vector<std::pair<int, std::string>> lines;
        void WriteSessionLog(int code, const char* text) override { lines.emplace_back(code, text); }
    } capture;
    SetUserServices(&capture);
    SetSearchLog(nullptr);
    Search("a,b", {{TWDB_PART_CONTENT, 1}});
    // The services are detached before capture goes out of scope, and the fixture's own log is
    // then installed again.
    SetUserServices(nullptr);
    SetSearchLog([this](const std::string& line) { logLines.push_back(line); });
    EXPECT_EQ(capture.lines, (std::vector<std::pair<int, std::string>>{{35, "Root,a\\,b,Subject Content ,0,0"}}));
}

// Folders below 20 levels are not entered.
TEST_F(SearchTest, DeepFoldersStopAtTwentyLevels) {
    source.folders.resize(30);
    // Builds a single chain: folder i holds one matching document and, except for the last, the
    // way to folder i + 1. The hits therefore count the levels entered.
    for (std::uint32_t i = 0; i < 30; ++i) {
        Item d = Doc("level " + std::to_string(i));
        d.texts.subject = "deep";
        source.folders[i].name = "F" + std::to_string(i);
        source.folders[i].items = {d};
        if (i + 1 < 30) source.folders[i].items.push_back(Sub("F" + std::to_string(i + 1), i + 1));
    }
    Client c = Search("deep", {{TWDB_PART_HIERARCHICAL, 1}});
    // The start folder is level 0 and is not counted against the limit, so levels 0 to 20 give 21
    // hits out of 30 folders.
    ASSERT_EQ(c.hits.size(), std::size_t(kSearchDepth + 1));
    EXPECT_EQ(c.hits.back(), "level 20");
}

// The path table holds 40 folder names; hits in later folders carry the unknown path.
TEST_F(SearchTest, PathTableOverflowGivesUnknownPath) {
    source.folders.resize(46);
    source.folders[0].name = "Root";
    // Puts 45 sub-folders side by side under Root, each with one matching document, so hit number
    // n (from 0) comes from folder S(n + 1).
    for (std::uint32_t i = 1; i < 46; ++i) {
        source.folders[0].items.push_back(Sub("S" + std::to_string(i), i));
        Item d = Doc("doc " + std::to_string(i));
        d.texts.subject = "find me";
        source.folders[i].items = {d};
    }
    std::vector<std::string> paths;
    Client c = Search("find", {{TWDB_PART_HIERARCHICAL, 1}}, 0, &paths);
    // A full path table costs a hit its path but not its place in the result: all 45 are still
    // found.
    ASSERT_EQ(c.hits.size(), 45u);
    EXPECT_EQ(paths[0], "Root:S1");
    // Root takes entry 0 and S1 to S39 take entries 1 to 39, which fills the 40. Hit 38 is thus
    // the last with a path, and hit 39, from S40, is the first without.
    EXPECT_EQ(paths[38], "Root:S39");
    EXPECT_EQ(c.paths[38], 39u);
    EXPECT_EQ(c.paths[39], kUnknownPath);
    EXPECT_EQ(paths[44], "");
}

// The content scan finds what GNU grep -F -i finds, in the licence texts and in bodies
// where the text straddles the 5120-byte chunks.
TEST_F(SearchTest, ContentHitsMatchGrep) {
    // The same bodies go into the in-memory folder and into files here, so the search and grep
    // read identical bytes.
    const std::string folder = home + "/bodies";
    std::filesystem::create_directory(folder);
    source.folders.resize(1);
    source.folders[0].name = "Root";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
        // This test follows symbolic links, so a linked licence text is taken as well, under the
        // link's name.
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.push_back(e.path().filename().string());
        Item d = Doc(files.back());
        d.body = body;
        source.folders[0].items.push_back(d);
    }
    ASSERT_GT(files.size(), 5u);
    const std::string needle = "Warranty Of Merchantability";
    // The needle has 27 bytes. These positions leave 1, 13 and 26 of them before the first chunk
    // boundary, 5 before the second, and the last one starts exactly on the boundary.
    for (std::size_t at : {std::size_t(5120 - 1), std::size_t(5120 - 13), std::size_t(5120 - 26),
                           std::size_t(2 * 5120 - 5), std::size_t(5120)}) {
        std::string body(3 * 5120, 'x');
        // The replacement is as long as the needle, so the body keeps its 3 * 5120 bytes; its
        // alternating case makes the match depend on ignoring case.
        body.replace(at, needle.size(), "wArRaNtY oF mErChAnTaBiLiTy");
        files.push_back("straddle-" + std::to_string(at));
        Item d = Doc(files.back());
        d.body = body;
        source.folders[0].items.push_back(d);
    }
    for (const Item& i : source.folders[0].items) std::ofstream(folder + "/" + i.name, std::ios::binary) << i.body;

    for (const char* text : {"warranty of merchantability", "Free Software Foundation", "copyleft", "Mozilla",
                             "zzz-nowhere", "THE", "artistic license"}) {
        SCOPED_TRACE(text);
        // Compared as sets, since grep lists files in the shell's order and the search in the
        // order of its walk.
        std::set<std::string> hits;
        for (const std::string& h : Search(text, {{TWDB_PART_SUBJECT, 0}, {TWDB_PART_CONTENT, 1}}).hits)
            hits.insert(h);
        int rc = 0;
        // Running inside the folder with * makes grep print bare file names, which equal the item
        // names. The comparison rests on this output, not on the exit status, which is 1 when
        // nothing matches.
        const std::string out = tw::testing::RunCommand(
            "cd " + folder + " && LC_ALL=C grep -F -i -l -e '" + std::string(text) + "' -- *", &rc);
        std::set<std::string> expected;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) expected.insert(line);
        EXPECT_EQ(hits, expected);
    }
}

// With tracing on, each part put into a search shows its transaction, its id and its value as
// the wire type gives it: text, a number, or else its length.
TEST_F(SearchTest, PutPartsAreTracedByTheirWireType) {
    DBExtension& ext = *DBExtensions().At(0);
    TWDBRequest r{};
    r.message = TWDB_BEGIN;
    ASSERT_EQ(DBExtensionTable::Call(ext, r), 0);
    const std::uint32_t t = r.transactionId;
    // The debug level is global, so it is remembered here and put back at the end for the tests
    // that follow.
    const std::int32_t before = kernel::DebugLevel();
    kernel::SetDebugLevel(3);
    const struct {
        std::uint16_t id;
        // The lengths are given explicitly because the bytes contain zeros. Most values start with
        // a two-byte wire type: after type 0 come a length byte and text, and FF FE after type 7
        // reads as the signed number -2. The start folder and folder name come without a type.
        // \x09 and ab are separate literals, as a hex escape would otherwise swallow the letters.
        std::string data;
        std::string line;
    } cases[] = {
        {TWDB_PART_SEARCH_TEXT, std::string("\0\0\4tide", 7), "Part 1202 (tide)"},
        {TWDB_PART_HIERARCHICAL, std::string("\0\6\0\1", 4), "Part 1204 (1)"},
        {TWDB_PART_CONTENT, std::string("\0\7\xFF\xFE", 4), "Part 1205 (-2)"},
        {TWDB_PART_START_FOLDER, std::string(40, '\0'), "Part 812 (40 bytes)"},
        {TWDB_PART_FOLDER_NAME, std::string("\5Plans\0\0", 8), "Part 813 (Plans)"},
        // A text whose length runs past the part is shown by its size.
        {TWDB_PART_SEARCH_TEXT, std::string("\0\0\x09" "ab", 5), "Part 1202 (5 bytes)"},
        {TWDB_PART_SUBJECT, std::string(), "Part 1208 (0 bytes)"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the comparison below sees the trace of one request and proves
        // that it is exactly one line.
        console.clear();
        r = TWDBRequest{};
        r.transactionId = t;
        r.message = TWDB_PUT_PART;
        r.u.part.partId = c.id;
        // The request wants a writable pointer and the table is const, so the bytes are copied;
        // the copy has to live until the call returns.
        std::string bytes = c.data;
        r.u.part.data = bytes.data();
        r.u.part.length = std::int32_t(c.data.size());
        EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
        EXPECT_EQ(console, "DB [" + std::to_string(t) + "] " + c.line + "\n");
    }
    kernel::SetDebugLevel(1);
    console.clear();
    r.u.part.partId = TWDB_PART_SEARCH_TEXT;
    EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
    EXPECT_EQ(console, "") << "traced without tracing on";
    kernel::SetDebugLevel(before);
    r = TWDBRequest{};
    r.transactionId = t;
    r.message = TWDB_END;
    EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
}

// Fills the slots of a freshly started extension, then follows transaction 5 from its run to its
// end and checks which numbers are refused afterwards.
TEST_F(SearchTest, SlotLimitsAndBadTransactions) {
    DBExtension& ext = *DBExtensions().At(0);
    TWDBRequest r{};
    for (int i = 1; i <= kSearchSlots; ++i) {
        r = TWDBRequest{};
        r.message = TWDB_BEGIN;
        EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
        // Transactions are numbered from 1 in the order they begin, which is why the number 5 can
        // be used below without having been saved.
        EXPECT_EQ(r.transactionId, std::uint32_t(i));
    }
    r = TWDBRequest{};
    r.message = TWDB_BEGIN;
    // With the slots all taken, another begin is refused with 1018 and the open transactions stay
    // usable.
    EXPECT_EQ(DBExtensionTable::Call(ext, r), 1018);
    // A search without a start folder is done at once; a part asked after its end gets 7006.
    r = TWDBRequest{};
    r.transactionId = 5;
    r.message = TWDB_RUN;
    EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
    r.message = TWDB_POLL;
    EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
    EXPECT_EQ(r.u.poll.state, std::uint32_t(TWDB_STATE_DONE));
    std::uint8_t buffer[232];
    r = TWDBRequest{};
    r.transactionId = 5;
    r.message = TWDB_GET_PART;
    r.u.part.data = buffer;
    r.u.part.length = sizeof buffer;
    EXPECT_EQ(DBExtensionTable::Call(ext, r), 7006);
    r = TWDBRequest{};
    r.transactionId = 5;
    r.message = TWDB_END;
    EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
    // Number 5 was valid until the TWDB_END just above. The others were not handed out, which for
    // 65 needs kSearchSlots to be less than 65.
    for (std::uint32_t t : {0u, 5u, 65u, 0xFFFFFFFFu}) {
        r = TWDBRequest{};
        r.transactionId = t;
        r.message = TWDB_POLL;
        EXPECT_EQ(DBExtensionTable::Call(ext, r), 7005) << t;
    }
}

// The search over folders of the store: messages made through the stored-object layer with
// the licence texts of the system as bodies; the content hits are grep's over the same texts.
class StoredSearchTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        oldClock = platform::SetCurrentClock(&clock);
        ASSERT_NE(CharMap(), nullptr);
        kernel::SetSystemVolume(kVol, Root());
        SetSearchSource(&source);
        DBExtensions().Start(DBSearchEntry);
    }
    void TearDown() override {
        DBExtensions().Unload();
        SetSearchSource(nullptr);
        platform::SetCurrentClock(oldClock);
        StoreTest::TearDown();
    }
    // The folder at path (it must exist): its object address for a search.
    std::uint32_t FolderAt(const std::string& path) {
        // If the folder cannot be opened the check reports it and the function returns 0 instead
        // of following a null ocb.
        OpenObject c;
        std::string missing;
        EXPECT_EQ(OpenStorePath(path, &c, nullptr, &missing), 0) << path << ": " << missing;
        return c.ocb ? c.ocb->ofr->spec.fileNumber : 0;
    }
    // A message in the folder at path with its subject, To names and body.
    // extended: the long forms of the To names (empty: none) and, last, of the sender (author).
    void Message(const std::string& path, const std::string& name, const std::string& subject,
                 const std::vector<std::string>& to, const std::string& body,
                 const std::vector<std::string>& extended = {}, const std::string& author = "") {
        OpenObject c;
        std::string missing;
        // An ASSERT leaves this helper but not the test that called it, so after a failure the
        // test goes on without the message.
        ASSERT_EQ(OpenStorePath(path, &c, nullptr, &missing), 0) << path;
        const long numbers[3] = {0, 0, 0};
        kernel::ObjSpec made{};
        ASSERT_EQ(CreateStoredObject(*c.ocb, kernel::kObjMessage, name, "", numbers, &made), 0) << name;
        OpenObject doc;
        ASSERT_EQ(kernel::ObjOpen(made, &doc.ocb, 3, 0, 0), 0);
        ASSERT_EQ(kernel::smLoad(doc.ocb), 0);
        kernel::OFR* ofr = doc.ocb->ofr;
        kernel::DocHeader& h = kernel::DocHeaderOf(ofr);
        ODSetText(h.subject, 81, subject.c_str());
        // An expanded name's long form: the next 228-byte record of part 28, named by its
        // 1-based index.
        auto expand = [&](std::size_t i, NameID& id) {
            // Without a long form the name's extendedName keeps the 0 it was initialised with,
            // which stands for none because indexes start at 1.
            if (i >= extended.size() || extended[i].empty()) return;
            std::uint8_t record[kernel::kExtndNameSize] = {};
            ODSetText(record, 200, extended[i].c_str());
            // The count before the increment gives the place: the first record is written at
            // offset 0 of part 28 and gets index 1, the second at 228 and gets index 2.
            ASSERT_EQ(kernel::smWrite(&ofr->sm, kernel::DataTypeOffset(h, 28, false) + h.count28 * 228, 228, 0, record), 0);
            id.extendedName = ++h.count28;
        };
        for (std::size_t i = 0; i < to.size(); ++i) {
            NameID id{};
            ODSetText(id.name, 39, to[i].c_str());
            // The long form is stored first, because the 58-byte record written next already has
            // to carry its index.
            expand(i, id);
            ASSERT_EQ(kernel::smWrite(&ofr->sm, kernel::DataTypeOffset(h, 4, false) + h.count4 * 58, 58, 0, &id), 0);
            ++h.count4;
        }
        // The sender is kept in the header, not in the list of names. Its long form is the entry
        // after those of the recipients: with one To name, extended[1].
        if (!author.empty()) {
            NameID id{};
            ODSetText(id.name, 39, author.c_str());
            expand(to.size(), id);
            std::memcpy(h.author, &id, sizeof id);
        }
        ASSERT_EQ(kernel::smWrite(&ofr->sm, kernel::DataTypeOffset(h, 6, false), std::int32_t(body.size()), 0,
                                  body.data()),
                  0);
        // The text itself was written to part 6 above; the header needs its length as well to say
        // how much of that part is body.
        h.length6 = std::uint32_t(body.size());
        // Subject, counts and length were changed directly through h, so the header has to be
        // marked as changed by hand.
        ofr->headerChanged = true;
    }
    // Searches from a folder of the test volume and returns the names found. The set drops order
    // and repeats, so messages need distinct names and a double hit would go unnoticed.
    std::set<std::string> Hits(const std::string& text, std::uint32_t folder,
                               const std::vector<std::pair<std::uint16_t, int>>& options) {
        std::uint8_t address[40] = {};
        const std::int16_t volume = kVol;
        std::memcpy(address, &volume, 2);
        std::memcpy(address + 2, &folder, 4);
        Client c = RunSearch(text, options, address, nullptr);
        return std::set<std::string>(c.hits.begin(), c.hits.end());
    }
    std::uint32_t locked = 0;
    // The function reads locked at the time of each call, so a test can choose the unreadable
    // folder long after SetUp installed the source.
    StoreSearchSource source{[this](kernel::OCB& o) { return o.ofr->spec.fileNumber != locked; }};
    platform::ManualClock clock;
    platform::Clock* oldClock = nullptr;
};

// Spreads the licence texts over a folder and its sub-folder, adds one body across a chunk
// boundary and one unreadable folder, and expects the search to name the same files as grep run on
// the originals.
TEST_F(StoredSearchTest, ContentHitsAreGrepsOverTheSameBodies) {
    const BatchSender admin{false, "", false, true, true};
    std::string made = BatchAdminRun("NEW \"\" Licences\nNEW Licences More\nNEW Licences Locked\n", kBatchAdmin, admin);
    ASSERT_EQ(made.find("failed"), std::string::npos) << made;
    std::vector<std::string> files;
    // Links are left out here, so a text reachable under several linked names is stored once.
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses"))
        if (e.is_regular_file() && !e.is_symlink()) files.push_back(e.path().string());
    // Directory order is unspecified; sorting fixes which texts go to which folder and which one
    // is files[0] below.
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 5u) << "the licence texts of base-files are missing";
    std::string grepArgs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(files[i], std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = std::filesystem::path(files[i]).filename().string();
        // Even positions go to Licences and odd ones to More, so a complete result needs the
        // sub-folder too, and the last check can count the upper folder alone.
        Message(i % 2 ? "Licences:More" : "Licences", name, "Licence " + name, {"Legal"}, body);
        grepArgs += " " + files[i];
    }
    // Across the 5120-byte boundary of the scan, and in a folder the user may not read.
    Message("Licences:More", "straddle", "s", {}, std::string(5117, 'x') + "NeedleAcross" + std::string(50, 'y'));
    // Matches by subject, recipient and body, so entering the locked folder would add a wrong hit
    // in several of the searches below.
    Message("Licences:Locked", "locked copy", "warranty", {"warranty"}, "warranty permission NeedleAcross");
    locked = FolderAt("Licences:Locked");
    const std::uint32_t top = FolderAt("Licences");
    const std::vector<std::pair<std::uint16_t, int>> content = {
        {TWDB_PART_HIERARCHICAL, 1}, {TWDB_PART_SUBJECT, 0}, {TWDB_PART_CONTENT, 1}};
    for (const char* word : {"warranty", "free software foundation", "PERMISSION", "copyleft", "attribution",
                             "no such words here"}) {
        int status = 0;
        std::string out = testing::RunCommand(std::string("grep -F -i -l -- '") + word + "'" + grepArgs, &status);
        std::set<std::string> want;
        for (std::size_t at = 0; at < out.size();) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            // grep prints full paths while the messages are named by file name, so the directory
            // is cut off.
            if (end > at) want.insert(std::filesystem::path(out.substr(at, end - at)).filename().string());
            at = end + 1;
        }
        // Guards against an empty comparison: if grep found nothing, a search finding nothing
        // would agree with it.
        if (std::string(word) == "warranty") { EXPECT_GT(want.size(), 5u) << out; }
        EXPECT_EQ(Hits(word, top, content), want) << word;
    }
    // The word starts at byte 5117, which leaves 3 of its 12 bytes in the first chunk and 9 in the
    // second. The locked copy contains it too and must not appear.
    EXPECT_EQ(Hits("needleacross", top, content), std::set<std::string>{"straddle"});
    // Subject and recipients come from the stored header and name list; without the
    // hierarchical option the sub-folder is not entered.
    const std::string first = std::filesystem::path(files[0]).filename().string();
    // No options are given, so the subject alone is searched. File 0 is in Licences itself; the
    // expected single hit needs a name that does not begin another name in that folder.
    EXPECT_EQ(Hits("Licence " + first, top, {}), std::set<std::string>{first});
    // Even positions make up half the files, rounded up: 7 files would give 4 hits. The straddle
    // message has no recipients, and More is not entered.
    EXPECT_EQ(Hits("legal", top, {{TWDB_PART_SUBJECT, 0}, {TWDB_PART_TO_COPY_NAMES, 1}}).size(), (files.size() + 1) / 2);
}

// A sender or recipient from another site is found by the long form of its name as well; a
// name's index past the stored long forms names none.
TEST_F(StoredSearchTest, ExpandedNamesAreSearchedForSenderAndRecipients) {
    const BatchSender admin{false, "", false, true, true};
    ASSERT_EQ(BatchAdminRun("NEW \"\" Remote\n", kBatchAdmin, admin).find("failed"), std::string::npos);
    // The empty first entry leaves local without a long form, and the second belongs to jq,paris.
    // There is no third, so the sender ann has none either.
    Message("Remote", "to far", "x", {"local", "jq,paris"}, "b", {"", "Jacqueline Quartermain"}, "ann");
    Message("Remote", "from far", "x", {"local"}, "b", {"", "Robert Longfellow"}, "rl,oslo");
    Message("Remote", "plain", "x", {"local"}, "b", {}, "Longfellow");
    const std::uint32_t top = FolderAt("Remote");
    // Both lists turn the subject off and one name field on, so a hit can be put down to that
    // field.
    const std::vector<std::pair<std::uint16_t, int>> from = {{TWDB_PART_SUBJECT, 0}, {TWDB_PART_FROM_NAME, 1}};
    const std::vector<std::pair<std::uint16_t, int>> to = {{TWDB_PART_SUBJECT, 0}, {TWDB_PART_TO_COPY_NAMES, 1}};
    EXPECT_EQ(Hits("quartermain", top, to), std::set<std::string>{"to far"});
    // Long forms of senders and recipients share part 28; a recipient's must not count as a match
    // for the sender.
    EXPECT_EQ(Hits("quartermain", top, from), std::set<std::string>{});
    // One message matches by the long form of its sender, the other by the short name stored in
    // its header.
    EXPECT_EQ(Hits("longfellow", top, from), (std::set<std::string>{"from far", "plain"}));
    EXPECT_EQ(Hits("robert", top, from), std::set<std::string>{"from far"});
    EXPECT_EQ(Hits("robert", top, to), std::set<std::string>{});
    // The short name is still searched when a long form exists: paris occurs in jq,paris and not
    // in Jacqueline Quartermain.
    EXPECT_EQ(Hits("paris", top, to), std::set<std::string>{"to far"});
}

// A search form stored in a folder runs as a transaction whose hits stream to the client: its
// fields as the form stores them, the folder that holds it as the start.
TEST_F(StoredSearchTest, AStoredSearchFormStreamsItsHits) {
    const BatchSender admin{false, "", false, true, true};
    ASSERT_EQ(BatchAdminRun("NEW \"\" Desk\nNEW Desk Inner\n", kBatchAdmin, admin).find("failed"), std::string::npos);
    Message("Desk", "plain", "nothing", {}, "just words");
    Message("Desk", "tide", "x", {}, "the Tide TABLE of the week");
    Message("Desk:Inner", "deeper tide", "x", {}, "tide tables");
    // Packed so that the three numbers lie at offsets 32, 34 and 36, as the field table below
    // states them; the struct and the table have to change together.
    struct TW_PACKED Query {
        unsigned char text[32];
        std::uint16_t hierarchical, content, subject;
    } q{};
    ODSetText(q.text, 31, "tide table");
    q.hierarchical = q.content = 1;
    q.subject = 0;
    // Ties each part id to its form of storage, its wire type and its offset in Query; the text
    // also gives its limit of 31. The entry of zeros ends the table.
    static const FieldTableEntry table[] = {{TWDB_PART_SEARCH_TEXT, kFieldText, kWireText, 0, 31},
                                            {TWDB_PART_HIERARCHICAL, kField16, kWireShort, 32, 0},
                                            {TWDB_PART_CONTENT, kField16, kWireShort, 34, 0},
                                            {TWDB_PART_SUBJECT, kField16, kWireShort, 36, 0},
                                            {0, 0, 0, 0, 0}};
    OpenObject desk;
    std::string missing;
    ASSERT_EQ(OpenStorePath("Desk", &desk, nullptr, &missing), 0);
    // Copied while desk is open, because the address is needed as the start folder after desk has
    // been closed.
    const kernel::ObjSpec folder = desk.ocb->ofr->spec;
    const long numbers[3] = {0, 0, 0};
    kernel::ObjSpec form{}, other{};
    // The two forms differ in name and in their last number: 8000 is the one RunSearch also passes
    // to DBRunQuery, while 42 belongs to a form the search does not serve.
    ASSERT_EQ(CreateStoredObject(*desk.ocb, kernel::kObjFormDoc, "Find", "", numbers, &form, 8000), 0);
    ASSERT_EQ(CreateStoredObject(*desk.ocb, kernel::kObjFormDoc, "Note", "", numbers, &other, 42), 0);
    desk.Close();
    ASSERT_EQ(WriteObjectFields(form, &q, sizeof q, table), 0);
    // The length byte is a literal of its own, since D and e are hex digits and would be read as
    // part of the escape.
    const unsigned char name[] = "\x04" "Desk";
    DBExtension* ext = nullptr;
    std::uint32_t t = 0;
    // Both refusals come before the run that succeeds: a form with another number gives 1014, and
    // the right form with false as its fourth argument gives 1030.
    EXPECT_EQ(DBRunStoredForm(other, &folder, name, true, &ext, &t), 1014);
    EXPECT_EQ(DBRunStoredForm(form, &folder, name, false, &ext, &t), 1030);
    ASSERT_EQ(DBRunStoredForm(form, &folder, name, true, &ext, &t), 0);
    ASSERT_NE(ext, nullptr);
    Client client;
    DBResultStream stream(*ext, t, 11, client, 600, true);
    auto step = DBResultStream::Step::More;
    for (int i = 0; i < 100000 && step == DBResultStream::Step::More; ++i) step = stream.Pump();
    ASSERT_EQ(step, DBResultStream::Step::Finished) << "the stream never finished";
    stream.End();
    // Sorted because this test is about which messages are found, not about their order.
    std::sort(client.hits.begin(), client.hits.end());
    // The hit from Inner shows that the hierarchical field stored in the form took effect, and
    // both bodies match tide table whatever their case.
    EXPECT_EQ(client.hits, (std::vector<std::string>{"deeper tide", "tide"}));
    EXPECT_EQ(client.ends, 1);
}

}  // namespace
}  // namespace tw::directory
