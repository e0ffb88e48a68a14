// The built-in search over an in-memory tree of folders: which items hit for each
// option, what is never entered, the content scan against GNU grep, the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "DirFixture.h"
#include "PageCodec.h"
#include "tw/directory/DBExtensions.h"
#include "tw/directory/DBResultStream.h"
#include "tw/directory/DBSearch.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/platform/Clock.h"

namespace tw::directory {
namespace {

struct Item {
    std::string name;
    std::uint16_t type = kernel::kObjMessage;
    std::uint16_t flags = 0;
    SearchTexts texts;
    std::string body;
    std::uint32_t child = 0;  // the folder a container item opens
};

struct Folder {
    std::string name;
    std::vector<Item> items;
    bool readable = true;
};

class TreeFolder final : public SearchFolder {
public:
    explicit TreeFolder(const Folder& f) : f_(f) {}
    std::string Name() override { return f_.name; }
    std::int32_t Count() override { return std::int32_t(f_.items.size()); }
    bool NewestFirst() override { return false; }
    Result ReadItem(std::int32_t n, kernel::ItemRec& rec) override {
        const Item& it = f_.items.at(std::size_t(n));
        std::memset(&rec, 0, sizeof rec);
        rec.kind = std::uint8_t(it.type);
        rec.typeHigh = std::uint8_t(it.type >> 8);
        rec.flags = it.flags;
        rec.name[0] = std::uint8_t(std::min<std::size_t>(it.name.size(), 31));
        std::memcpy(rec.name + 1, it.name.data(), rec.name[0]);
        rec.objVolume = 1;
        rec.objFile = it.child;
        rec.id = std::uint32_t(n);
        return 0;
    }
    Result Texts(const kernel::ItemRec& rec, SearchTexts* texts) override {
        *texts = f_.items.at(rec.id).texts;
        return 0;
    }
    Result ReadBody(const kernel::ItemRec& rec, std::uint32_t offset, std::uint8_t* buffer, std::size_t size,
                    std::size_t* got) override {
        const std::string& b = f_.items.at(rec.id).body;
        *got = offset < b.size() ? std::min(size, b.size() - offset) : 0;
        std::memcpy(buffer, b.data() + std::min<std::size_t>(offset, b.size()), *got);
        return 0;
    }

private:
    const Folder& f_;
};

class TreeSource final : public SearchSource {
public:
    Result Open(const kernel::ObjSpec& folder, std::unique_ptr<SearchFolder>* out, bool* readable) override {
        if (folder.fileNumber >= folders.size()) return 4115;
        *out = std::make_unique<TreeFolder>(folders[folder.fileNumber]);
        *readable = folders[folder.fileNumber].readable;
        return 0;
    }
    void Yield() override { ++yields; }
    std::vector<Folder> folders;
    int yields = 0;
};

class Client final : public DBReplySink {
public:
    void Record(const std::uint8_t*, std::size_t) override {}
    void EndOfData(std::uint32_t) override { ++ends; }
    void FoundItem(const std::uint8_t* part, std::size_t size) override {
        kernel::ItemRec rec;
        std::memcpy(&rec, part, sizeof rec);
        std::uint32_t path;
        std::memcpy(&path, part + sizeof rec + 4, 4);  // after the object flags
        hits.emplace_back(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]);
        paths.push_back(path);
    }
    std::vector<std::string> hits;
    std::vector<std::uint32_t> paths;
    int ends = 0;
};

std::string Field(std::uint16_t id, const std::string& data) {
    std::string f = {char(id >> 8), char(id), char(data.size() >> 8), char(data.size())};
    return f + data;
}

class SearchTest : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        oldClock = platform::SetCurrentClock(&clock);
        ASSERT_NE(CharMap(), nullptr);
        SetSearchSource(&source);
        SetSearchLog([this](const std::string& line) { logLines.push_back(line); });
        DBExtensions().Start(DBSearchEntry);
    }
    void TearDown() override {
        DBExtensions().Unload();
        SetSearchSource(nullptr);
        SetSearchLog(nullptr);
        platform::SetCurrentClock(oldClock);
        DirTest::TearDown();
    }
    // Options: the parts 1204 to 1209 with their values.
    Client Search(const std::string& text, const std::vector<std::pair<std::uint16_t, int>>& options,
                  std::uint32_t start = 0, std::vector<std::string>* paths = nullptr) {
        std::string fields = Field(TWDB_PART_SEARCH_TEXT, std::string(1, char(text.size())) + text);
        for (auto [id, value] : options) fields += Field(id, std::string(1, char(value)));
        std::uint8_t folder[40] = {};
        folder[0] = 1;
        std::memcpy(folder + 2, &start, 4);
        std::uint8_t name[32] = {4, 'R', 'o', 'o', 't'};
        DBExtension& ext = *DBExtensions().At(0);
        std::uint32_t t = 0;
        Client client;
        EXPECT_EQ(DBRunQuery(ext, 8000, reinterpret_cast<const std::uint8_t*>(fields.data()), fields.size(), true,
                             &t, nullptr, folder, name),
                  0);
        DBResultStream stream(ext, t, 1, client, 600, true);
        auto step = DBResultStream::Step::More;
        for (int i = 0; i < 1000000 && step == DBResultStream::Step::More; ++i) step = stream.Pump();
        EXPECT_EQ(step, DBResultStream::Step::Finished) << "the search never finished";
        EXPECT_EQ(client.ends, 1);
        for (std::uint32_t p : client.paths) {
            if (!paths) break;
            TWDBRequest r{};
            r.transactionId = t;
            r.message = TWDB_RECORD_TEXT;
            r.u.recordText.record = p;
            DBExtensionTable::Call(ext, r);
            paths->emplace_back(reinterpret_cast<const char*>(r.u.recordText.text + 1), r.u.recordText.text[0]);
        }
        stream.End();
        return client;
    }
    Item Doc(const std::string& name) {
        Item i;
        i.name = name;
        i.texts.subject = "nothing here";
        i.texts.senders = {"Nobody"};
        return i;
    }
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

// Three levels, one hit per option; deleted, hidden and unreadable items never hit.
TEST_F(SearchTest, ThreeLevelTreeHitsEachOptionOnce) {
    source.folders.resize(4);
    Folder& root = source.folders[0];
    root.name = "Root";
    Item subject = Doc("by subject");
    subject.texts.subject = "About the Harbour, today";
    Item deleted = subject, hidden = subject;
    deleted.name = "deleted", deleted.flags = 0x10;
    hidden.name = "hidden", hidden.flags = 0x01;
    root.items = {subject, deleted, hidden, Doc("miss"), Sub("Ships", 1), Sub("Locked", 3)};
    Folder& ships = source.folders[1];
    ships.name = "Ships";
    Item from = Doc("by sender"), content = Doc("by content");
    from.texts.senders = {"Ann", "harbourmaster@sea"};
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
    EXPECT_EQ(c.hits, (std::vector<std::string>{"by subject", "by sender", "by content", "by recipient",
                                                 "by attachment"}));
    EXPECT_EQ(paths, (std::vector<std::string>{"Root", "Root:Ships", "Root:Ships", "Root:Ships:Cargo",
                                                "Root:Ships:Cargo"}));
    EXPECT_GT(source.yields, 9);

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
    logLines.clear();
    Search("a,b", {{TWDB_PART_CONTENT, 1}});
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], "Root,a\\,b,Subject Content ,0,0");
}

// Folders below 20 levels are not entered.
TEST_F(SearchTest, DeepFoldersStopAtTwentyLevels) {
    source.folders.resize(30);
    for (std::uint32_t i = 0; i < 30; ++i) {
        Item d = Doc("level " + std::to_string(i));
        d.texts.subject = "deep";
        source.folders[i].name = "F" + std::to_string(i);
        source.folders[i].items = {d};
        if (i + 1 < 30) source.folders[i].items.push_back(Sub("F" + std::to_string(i + 1), i + 1));
    }
    Client c = Search("deep", {{TWDB_PART_HIERARCHICAL, 1}});
    ASSERT_EQ(c.hits.size(), std::size_t(kSearchDepth + 1));
    EXPECT_EQ(c.hits.back(), "level 20");
}

// The path table holds 40 folder names; hits in later folders carry the unknown path.
TEST_F(SearchTest, PathTableOverflowGivesUnknownPath) {
    source.folders.resize(46);
    source.folders[0].name = "Root";
    for (std::uint32_t i = 1; i < 46; ++i) {
        source.folders[0].items.push_back(Sub("S" + std::to_string(i), i));
        Item d = Doc("doc " + std::to_string(i));
        d.texts.subject = "find me";
        source.folders[i].items = {d};
    }
    std::vector<std::string> paths;
    Client c = Search("find", {{TWDB_PART_HIERARCHICAL, 1}}, 0, &paths);
    ASSERT_EQ(c.hits.size(), 45u);
    EXPECT_EQ(paths[0], "Root:S1");
    EXPECT_EQ(paths[38], "Root:S39");
    EXPECT_EQ(c.paths[38], 39u);
    EXPECT_EQ(c.paths[39], kUnknownPath);
    EXPECT_EQ(paths[44], "");
}

// The content scan finds what GNU grep -F -i finds, in the licence texts and in bodies
// where the text straddles the 5120-byte chunks.
TEST_F(SearchTest, ContentHitsMatchGrep) {
    const std::string folder = home + "/bodies";
    std::filesystem::create_directory(folder);
    source.folders.resize(1);
    source.folders[0].name = "Root";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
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
    for (std::size_t at : {std::size_t(5120 - 1), std::size_t(5120 - 13), std::size_t(5120 - 26),
                           std::size_t(2 * 5120 - 5), std::size_t(5120)}) {
        std::string body(3 * 5120, 'x');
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
        std::set<std::string> hits;
        for (const std::string& h : Search(text, {{TWDB_PART_SUBJECT, 0}, {TWDB_PART_CONTENT, 1}}).hits)
            hits.insert(h);
        int rc = 0;
        const std::string out = tw::testing::RunCommand(
            "cd " + folder + " && LC_ALL=C grep -F -i -l -e '" + std::string(text) + "' -- *", &rc);
        std::set<std::string> expected;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) expected.insert(line);
        EXPECT_EQ(hits, expected);
    }
}

TEST_F(SearchTest, SlotLimitsAndBadTransactions) {
    DBExtension& ext = *DBExtensions().At(0);
    TWDBRequest r{};
    for (int i = 1; i <= kSearchSlots; ++i) {
        r = TWDBRequest{};
        r.message = TWDB_BEGIN;
        EXPECT_EQ(DBExtensionTable::Call(ext, r), 0);
        EXPECT_EQ(r.transactionId, std::uint32_t(i));
    }
    r = TWDBRequest{};
    r.message = TWDB_BEGIN;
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
    for (std::uint32_t t : {0u, 5u, 65u, 0xFFFFFFFFu}) {
        r = TWDBRequest{};
        r.transactionId = t;
        r.message = TWDB_POLL;
        EXPECT_EQ(DBExtensionTable::Call(ext, r), 7005) << t;
    }
}

}  // namespace
}  // namespace tw::directory
