// Database extensions: loading from a folder, the sample and hostile extensions in C,
// result streams read back by the python reader of reply-8 records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <string>

#include "tw/directory/DBExtensions.h"
#include "tw/directory/DBResultStream.h"
#include "tw/directory/DBSearch.h"
#include "tw/kernel/Log.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::directory {
namespace {

namespace fs = std::filesystem;

// A client that keeps every record in a file, each after its big-endian u32 size.
class FileClient final : public DBReplySink {
public:
    explicit FileClient(const std::string& path) : out_(path, std::ios::binary) {}
    void Record(const std::uint8_t* bytes, std::size_t size) override { Put(bytes, size); }
    void EndOfData(std::uint32_t objectId) override {
        ++ends;
        const std::uint8_t rec[6] = {0xFF, 0xFF, std::uint8_t(objectId >> 24), std::uint8_t(objectId >> 16),
                                     std::uint8_t(objectId >> 8), std::uint8_t(objectId)};
        Put(rec, sizeof rec);
    }
    void FoundItem(const std::uint8_t*, std::size_t, std::uint32_t) override { ++found; }
    void HitRecord(std::uint32_t index) override { hitRecords.push_back(index); }
    void Close() { out_.close(); }
    int ends = 0;
    int found = 0;
    std::vector<std::uint32_t> hitRecords;

private:
    void Put(const std::uint8_t* bytes, std::size_t size) {
        const char head[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        out_.write(head, 4);
        out_.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    }
    std::ofstream out_;
};

std::string Field(std::uint16_t id, const std::string& data) {
    std::string f = {char(id >> 8), char(id), char(data.size() >> 8), char(data.size())};
    return f + data;
}

class DBExtTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "twdbext-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        kernel::SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; },
                               &console);
        kernel::SetErrorLogging(0);
        DBSetSiteName("Harbour");
    }
    void TearDown() override {
        DBExtensions().Unload();
        DBSetSessionData(nullptr);
        kernel::SetConsoleSink(nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Module(const char* name) { return std::string(TW_DBEXT_DIR) + "/" + name + ".so"; }
    DBExtension& LoadOnly(const char* name) {
        DBExtensions().Start(DBSearchEntry);
        EXPECT_EQ(DBExtensions().LoadOne(Module(name), std::string(name) + ".so"), 0) << console;
        return *DBExtensions().At(1);
    }
    // Runs a query and its whole stream into a file client; the reader's lines.
    std::string Stream(DBExtension& ext, const std::string& fields, std::size_t packetLimit,
                       DBResultStream::Step* last, DBResultStream** keep = nullptr) {
        std::uint32_t t = 0;
        TWDBRequest status;
        EXPECT_EQ(DBRunQuery(ext, 8100, reinterpret_cast<const std::uint8_t*>(fields.data()), fields.size(), true,
                             &t, &status),
                  0);
        const std::string file = dir + "/records";
        FileClient client(file);
        stream = std::make_unique<DBResultStream>(ext, t, 0x10002, client, packetLimit, true);
        DBResultStream::Step step = DBResultStream::Step::More;
        for (int round = 0; round < 100000 && step == DBResultStream::Step::More; ++round) step = stream->Pump();
        EXPECT_NE(step, DBResultStream::Step::More) << "the stream never ended";
        stream->End();
        *last = step;
        client.Close();
        ends = client.ends;
        int rc = 0;
        std::string out = tw::testing::RunCommand("/usr/bin/python3 " + std::string(TW_SOURCE_DIR) +
                                                      "/directory/tests/reply8.py " + file + " " +
                                                      std::to_string(packetLimit) + " 2>&1",
                                                  &rc);
        EXPECT_EQ(rc, 0) << out;
        return out;
    }
    std::string dir, console;
    std::unique_ptr<DBResultStream> stream;
    int ends = 0;
};

TEST_F(DBExtTest, LoadsRegularLibrariesInNameOrderUpToTheLimit) {
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "a%02d.so", 29 - i);  // written in reverse order
        fs::copy_file(Module("SampleDB"), dir + "/" + name);
    }
    fs::copy_file(Module("NoEntryDB"), dir + "/0-noentry.so");
    std::ofstream(dir + "/0-text.so") << "not a library\n";
    fs::create_directory(dir + "/0-folder.so");
    fs::copy_file(Module("SampleDB"), dir + "/0-other.dll");

    DBExtensions().Start(DBSearchEntry);
    EXPECT_EQ(DBExtensions().LoadFolder(dir), kMaxDBExtensions - 1);
    ASSERT_EQ(DBExtensions().Count(), kMaxDBExtensions);
    EXPECT_EQ(DBExtensions().At(0)->name, kBuiltInSearchName);
    for (int i = 1; i < kMaxDBExtensions; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "a%02d.so", i - 1);
        EXPECT_EQ(DBExtensions().At(i)->name, name);
        EXPECT_EQ(DBExtensions().At(i)->id, 0x5341u);
        EXPECT_EQ(DBExtensions().At(i)->partLimit, 1024);
    }
    EXPECT_NE(console.find("Loading DB extension: 0-noentry.so No 'DBEntry' found\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Loading DB extension: 0-text.so Could not load 0-text.so\n"), std::string::npos);
    EXPECT_NE(console.find("Loading DB extension: a00.so\n  [DBAPI 2.0]\n"), std::string::npos);
    EXPECT_EQ(console.find("0-folder"), std::string::npos);
    EXPECT_EQ(console.find("0-other"), std::string::npos);
    EXPECT_EQ(console.find("a24.so"), std::string::npos);
    EXPECT_NE(console.find("TWS: Max DB extensions reached."), std::string::npos);
    DBExtensions().Unload();
    EXPECT_EQ(DBExtensions().Count(), 0);
}

TEST_F(DBExtTest, TheSampleExportsItsEntryOnly) {
#ifdef TW_SANITIZE
    GTEST_SKIP() << "instrumented libraries export the sanitizer's hooks";
#endif
    int rc = 0;
    std::string out = tw::testing::RunCommand(
        "readelf --dyn-syms -W " + Module("SampleDB") +
            " | awk '$7 != \"UND\" && ($5 == \"GLOBAL\" || $5 == \"WEAK\") { print $8 }'",
        &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "DBEntry\n");
}

// Every record's data arrives whole and in order, whatever the packet limit; packed
// records stay within the limit (the reader checks).
TEST_F(DBExtTest, SampleQueryStreamsIntoTheClientUnderEveryPacketLimit) {
    DBExtension& ext = LoadOnly("SampleDB");
    const int count = 12;
    const std::string fields = Field(1001, "harbour lights") + Field(1002, std::string{0, char(count)});
    for (std::size_t limit : {std::size_t(1024), std::size_t(48), std::size_t(30), std::size_t(16)}) {
        SCOPED_TRACE(limit);
        DBResultStream::Step last;
        std::istringstream lines(Stream(ext, fields, limit, &last));
        EXPECT_EQ(last, DBResultStream::Step::Finished);
        EXPECT_EQ(ends, 1);
        std::map<int, std::string> records;
        std::string kind, title, line;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::string id, index, end, hex;
            f >> kind >> id >> index >> end >> hex;
            if (kind == "part" && id == "1900") title = hex;
            else if (kind != "end" && id != "-") records[std::stoi(index)] += hex;
        }
        EXPECT_EQ(title, "526573756c7473206f6620486172626f7572");  // "Results of Harbour"
        ASSERT_EQ(int(records.size()), count);
        for (int i = 0; i < count; ++i) {
            std::string text = "harbour lights #" + std::to_string(i), hex;
            char b[3];
            for (unsigned char c : text) std::snprintf(b, sizeof b, "%02x", c), hex += b;
            std::snprintf(b, sizeof b, "%02x", i);
            EXPECT_EQ(records[i], hex + "0000" + "00" + b) << i;
        }
    }
    EXPECT_NE(console.find("SampleDB: query 'harbour lights' for 12 records"), std::string::npos);
}

// A bad answer ends the stream cleanly: the end of data reaches the client, the
// transaction ends, the log line names the extension.
TEST_F(DBExtTest, HostileAnswersAreBounded) {
    DBExtension& ext = LoadOnly("HostileDB");
    EXPECT_EQ(ext.partLimit, TWDB_PART_LIMIT);
    EXPECT_NE(console.find("Warning: dbQueryImmed is obsolete."), std::string::npos);
    struct Case {
        int fault;
        DBResultStream::Step last;
        const char* printed;
    } cases[] = {
        {1, DBResultStream::Step::Failed, "DB: Extension HostileDB.so returned bad part (-5)."},
        {2, DBResultStream::Step::Failed, "DB: Extension HostileDB.so returned bad part (513)."},
        {7, DBResultStream::Step::Failed, "DB: Extension HostileDB.so returned bad part (100000)."},
        {3, DBResultStream::Step::Failed, "DB: Extension HostileDB.so returned bad part (77)."},
        {6, DBResultStream::Step::Failed, "DB: Extension HostileDB.so returned bad part (10)."},
        {8, DBResultStream::Step::Failed, "DB: Extension HostileDB.so returned bad part (20)."},
        {5, DBResultStream::Step::Finished, "DB: dbUID too large"},
        {4, DBResultStream::Step::Finished, "DB: Warning - Bad DBGetStatus AvailCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        console.clear();
        DBResultStream::Step last;
        std::string lines = Stream(ext, Field(1001, std::string(1, char(c.fault))), 600, &last);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(ends, 1);
        EXPECT_NE(console.find(c.printed), std::string::npos) << console;
        if (c.fault == 5) {  // three records of one bounded slot size, each cut to 200
            ASSERT_EQ(stream->UniqueIds().size(), 4u * TWDB_UNIQUE_ID_MAX);
            for (int i = 1; i <= 3; ++i) {
                const std::uint8_t* rec = stream->UniqueIds().data() + i * TWDB_UNIQUE_ID_MAX;
                EXPECT_EQ(rec[0] | rec[1] << 8, TWDB_UNIQUE_ID_MAX);
                EXPECT_EQ(rec[TWDB_UNIQUE_ID_MAX - 1], 'u');
            }
        }
        if (c.fault == 4) {
            // parts of other indexes go into records of their own, each under its index
            std::string part;
            for (int i = 0; i < 16; ++i) part += "78";
            EXPECT_NE(lines.find("pack 4242 1 0 " + part + "\npack 65535 2 0 " + part + "\npack 65535 3 1 " + part +
                                 "\n"),
                      std::string::npos)
                << lines;
        }
    }
}

TEST_F(DBExtTest, RefusesWithoutTheRightAndBadPartIds) {
    DBExtension& ext = LoadOnly("SampleDB");
    std::uint32_t t = 0;
    const std::string good = Field(1001, "x");
    EXPECT_EQ(DBRunQuery(ext, 8100, reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), false, &t,
                         nullptr),
              1030);
    struct Case {
        std::string fields;
        Result result;
    } cases[] = {
        {Field(999, "x"), 1017},
        {Field(1001, "x").substr(0, 4), 1017},      // a field running past the stream
        {Field(1001, "x") + "\x03", 1017},          // a torn header
        {Field(1001, std::string(600, 'y')), 0},    // cut to 402 bytes, taken
    };
    // Eight rounds of every case: a failed query ends its transaction, so the sample's
    // eight slots never run out.
    for (int round = 0; round < 8; ++round)
        for (const Case& c : cases) {
            EXPECT_EQ(DBRunQuery(ext, 8100, reinterpret_cast<const std::uint8_t*>(c.fields.data()), c.fields.size(),
                                 true, &t, nullptr),
                      c.result);
            if (c.result == 0) {
                TWDBRequest r{};
                r.transactionId = t;
                r.message = TWDB_END;
                DBExtensionTable::Call(ext, r);
            }
        }
    EXPECT_EQ(DBPutPart(ext, 1, 5, "x", 1, 0, true), 1017);
}

// An extension asking for the start-up and login calls, whose polls answer from a script.
std::vector<std::string> gCalls;
std::vector<std::uint32_t> gPollStates;
void KeepingEntry(TWDBRequest* r) {
    r->result = 0;
    gCalls.push_back(std::to_string(r->message) + ":" + std::to_string(r->transactionId));
    switch (r->message) {
    case TWDB_INITIALISE: r->u.init.capabilities = TWDB_CAP_STARTUP | TWDB_CAP_LOGIN; return;
    case TWDB_BEGIN: r->transactionId = r->u.begin.code == TWDB_CODE_STARTUP ? 10 : 20; return;
    case TWDB_STATUS: r->transactionId = r->transactionId + 1; return;
    case TWDB_POLL:
        r->u.poll.state = gPollStates.empty() ? 0 : gPollStates.front();
        if (!gPollStates.empty()) gPollStates.erase(gPollStates.begin());
        return;
    default: return;
    }
}

TEST_F(DBExtTest, KeptTransactionsArePolledAndEnded) {
    gCalls.clear();
    DBExtensions().Start(KeepingEntry);
    DBExtension& ext = *DBExtensions().At(0);
    EXPECT_EQ(ext.kept, (std::vector<std::uint32_t>{11}));  // begin, run, status gave 11
    DBExtensions().NotifyLogin();
    EXPECT_EQ(ext.kept, (std::vector<std::uint32_t>{11, 21}));
    gCalls.clear();
    gPollStates = {TWDB_STATE_NEW_LIST, TWDB_STATE_NOTHING};  // 11 takes a new list, 21 waits
    DBExtensions().EndAllTransactions(0);
    EXPECT_EQ(ext.kept, (std::vector<std::uint32_t>{12, 21}));
    gPollStates = {TWDB_STATE_DONE, 99};  // finished, and a bad answer: both end
    DBExtensions().EndAllTransactions(0);
    EXPECT_TRUE(ext.kept.empty());
    EXPECT_EQ(gCalls, (std::vector<std::string>{"12:11", "17:11", "12:21", "12:12", "3:12", "12:21", "3:21"}));
    DBExtensions().NotifyLogin();
    gCalls.clear();
    DBExtensions().Unload();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"3:21", "1:0"}));
}

// An extension that answers a gateway's query; its status fails when told to.
std::uint16_t gBeginCode = 0;
bool gStatusFails = false;
void GatewayEntry(TWDBRequest* r) {
    r->result = 0;
    gCalls.push_back(std::to_string(r->message) + ":" + std::to_string(r->transactionId));
    switch (r->message) {
    case TWDB_BEGIN:
        gBeginCode = r->u.begin.code;
        r->transactionId = 40;
        return;
    case TWDB_STATUS:
        if (gStatusFails) {
            r->result = 1050;
            return;
        }
        r->transactionId = 41;
        r->u.status.availability = 1;
        r->u.status.options = TWDB_OPT_KEEP;
        return;
    default: return;
    }
}

// A gateway's query runs on the extension its record names, and its result is always one to
// re-use; no gateway, an unknown name and a failing extension are refused, the last one with
// its transaction ended.
TEST_F(DBExtTest, AGatewayQueryRunsOnTheNamedExtension) {
    DBExtensions().Start(GatewayEntry);
    DBExtension* ext = nullptr;
    std::uint32_t t = 0;
    TWDBRequest status;
    EXPECT_EQ(DBGatewayQuery(nullptr, &ext, &t, &status), 1081);
    const std::string unknown = "Ledger.so", name = kBuiltInSearchName;
    EXPECT_EQ(DBGatewayQuery(&unknown, &ext, &t, &status), 1069);
    gCalls.clear();
    gStatusFails = false;
    ASSERT_EQ(DBGatewayQuery(&name, &ext, &t, &status), 0);
    EXPECT_EQ(ext, DBExtensions().At(0));
    EXPECT_EQ(gBeginCode, TWDB_CODE_GATEWAY);
    EXPECT_EQ(t, 41u);
    EXPECT_EQ(status.u.status.options, TWDB_OPT_KEEP | TWDB_OPT_REUSE);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"2:0", "14:40", "17:40"}));
    gCalls.clear();
    gStatusFails = true;
    EXPECT_EQ(DBGatewayQuery(&name, &ext, &t, &status), 1050);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"2:0", "14:40", "17:40", "3:40"}));
    gStatusFails = false;
    DBExtensions().Unload();
}

// An extension whose message parts come from a script: (part id, text, end flag).
struct ScriptedPart {
    std::uint16_t id;
    std::string text;
    bool end;
};
std::vector<ScriptedPart> gParts;
void MessageEntry(TWDBRequest* r) {
    r->result = 0;
    switch (r->message) {
    case TWDB_POLL: r->u.poll.state = gParts.empty() ? TWDB_STATE_DONE : TWDB_STATE_PART_READY; return;
    case TWDB_GET_PART: {
        const ScriptedPart p = gParts.front();
        gParts.erase(gParts.begin());
        r->u.part.partId = p.id;
        r->u.part.length = std::int32_t(std::min<std::size_t>(p.text.size(), std::size_t(r->u.part.length)));
        std::memcpy(r->u.part.data, p.text.data(), std::size_t(r->u.part.length));
        r->u.part.endFlag = p.end;
        return;
    }
    default: return;
    }
}

// A message result: recipients, subject (cut to 81) and text parts until the end flag; text
// before a recipient, a message without one, and an unknown part fail with 1017.
TEST_F(DBExtTest, MessageResultsAreReadFromTheirParts) {
    DBExtensions().Start(MessageEntry);
    DBExtension& ext = *DBExtensions().At(0);
    const std::string longSubject(100, 's');
    const struct {
        std::vector<ScriptedPart> parts;
        Result result;
        DBMessage want;
    } cases[] = {
        {{{TWDB_PART_MSG_TO, "bob", false}, {TWDB_PART_MSG_CC, "carol", false}, {TWDB_PART_MSG_SUBJECT, longSubject, false},
          {TWDB_PART_MSG_TEXT, "one\r", false}, {TWDB_PART_MSG_TEXT, "two\r", true}, {TWDB_PART_MSG_TEXT, "after", true}},
         0,
         {"bob", "carol", std::string(81, 's'), "one\rtwo\r"}},
        // The end of the result ends the text as well.
        {{{TWDB_PART_MSG_TO, "bob", false}, {TWDB_PART_MSG_TEXT, "only", false}}, 0, {"bob", "", "", "only"}},
        {{{TWDB_PART_MSG_TEXT, "early", true}, {TWDB_PART_MSG_TO, "bob", false}}, 1017, {}},
        {{{TWDB_PART_MSG_SUBJECT, "s", false}}, 1017, {}},
        {{{TWDB_PART_MSG_TO, "bob", false}, {TWDB_PART_TITLE, "t", true}}, 1017, {}},
    };
    for (const auto& c : cases) {
        gParts = c.parts;
        DBMessage m;
        console.clear();
        EXPECT_EQ(DBReadMessage(ext, 1, &m), c.result);
        if (c.result == 0) {
            EXPECT_EQ(m.to, c.want.to);
            EXPECT_EQ(m.cc, c.want.cc);
            EXPECT_EQ(m.subject, c.want.subject);
            EXPECT_EQ(m.text, c.want.text);
        } else {
            EXPECT_NE(console.find("DB: Message failed"), std::string::npos) << console;
        }
    }
    gParts.clear();
    DBExtensions().Unload();
}

// A file result: its name (8005) and its 26-byte information (8006, big-endian) come first, in
// that order; anything else, a name of no or too many characters, information of another size
// or a result that ends before them is a bad file (1017, "DB: Bad file parts").
TEST_F(DBExtTest, FileResultsAreNamedAndDescribedFirst) {
    DBExtensions().Start(MessageEntry);
    DBExtension& ext = *DBExtensions().At(0);
    std::string info;
    for (std::uint32_t v : {0x54455854u, 0x54574442u, 1234u}) info += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    info += {'\x01', '\x02'};
    for (std::uint32_t v : {77u, 3000000000u, 3000000060u}) info += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    ASSERT_EQ(info.size(), kDBFileInfoSize);
    const struct {
        std::vector<ScriptedPart> parts;
        Result result;
    } cases[] = {
        {{{TWDB_PART_FILE_NAME, "ledger.txt", false}, {TWDB_PART_FILE_INFO, info, false}}, 0},
        {{{TWDB_PART_FILE_INFO, info, false}, {TWDB_PART_FILE_NAME, "ledger.txt", false}}, 1017},
        {{{TWDB_PART_FILE_NAME, "", false}, {TWDB_PART_FILE_INFO, info, false}}, 1017},
        {{{TWDB_PART_FILE_NAME, std::string(32, 'n'), false}, {TWDB_PART_FILE_INFO, info, false}}, 1017},
        {{{TWDB_PART_FILE_NAME, "ledger.txt", false}, {TWDB_PART_FILE_INFO, info.substr(0, 25), false}}, 1017},
        {{{TWDB_PART_FILE_NAME, "ledger.txt", false}, {TWDB_PART_TEXT_12, "data", true}}, 1017},
        {{{TWDB_PART_FILE_NAME, "ledger.txt", false}}, 1017},
        {{}, 1017},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        gParts = cases[k].parts;
        console.clear();
        DBFileResult file;
        EXPECT_EQ(DBReadFileParts(ext, 1, &file), cases[k].result) << k;
        EXPECT_EQ(console.find("DB: Bad file parts") != std::string::npos, cases[k].result != 0) << k << console;
        if (cases[k].result) continue;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.name + 1), file.name[0]), "ledger.txt");
        EXPECT_EQ(file.fileType, 0x54455854u);
        EXPECT_EQ(file.creator, 0x54574442u);
        EXPECT_EQ(file.dataLength, 1234u);
        EXPECT_EQ(file.finderFlags, 0x0102);
        EXPECT_EQ(file.rsrcLength, 77u);
        EXPECT_EQ(file.createDate, 3000000000u);
        EXPECT_EQ(file.modDate, 3000000060u);
    }
    gParts.clear();
    DBExtensions().Unload();
}

// A file's stream carries its forks as blocks (the extension's index the block number, its end
// flag the last block) and ends with no packed record; any other part stops it as a bad part.
TEST_F(DBExtTest, FileStreamsCarryTheirForksOnly) {
    DBExtensions().Start(MessageEntry);
    const struct {
        std::vector<ScriptedPart> parts;
        DBResultStream::Step last;
        std::string records;
    } cases[] = {
        {{{TWDB_PART_TEXT_12, "one\r\n", false}, {TWDB_PART_TEXT_13, "rsrc", true}, {TWDB_PART_TEXT_12, "two\r\n", true},
          {TWDB_PART_LAST, "", true}},
         DBResultStream::Step::Finished, "12:0:one\r\n;13:0:rsrc*;12:0:two\r\n*;"},
        {{{TWDB_PART_TEXT_12, "one", false}, {1100, "field", true}}, DBResultStream::Step::Failed, "12:0:one;"},
    };
    struct Blocks final : DBReplySink {
        void Record(const std::uint8_t* b, std::size_t size) override {
            const int n = (b[12] & 0x7F) << 8 | b[13];
            text += std::to_string(b[6] << 8 | b[7]) + ":" + std::to_string(b[8] << 8 | b[9]) + ":" +
                    std::string(reinterpret_cast<const char*>(b + kDBReplyHeader), std::size_t(n)) +
                    ((b[12] & 0x80) ? "*;" : ";");
            EXPECT_EQ(size, kDBReplyHeader + std::size_t(n));
        }
        void EndOfData(std::uint32_t) override { ++ends; }
        void FoundItem(const std::uint8_t*, std::size_t, std::uint32_t) override {}
        void HitRecord(std::uint32_t) override {}
        std::string text;
        int ends = 0;
    };
    for (const auto& c : cases) {
        gParts = c.parts;
        Blocks client;
        DBResultStream s(*DBExtensions().At(0), 1, 7, client, 512, true);
        s.CarryFile();
        auto step = DBResultStream::Step::More;
        for (int round = 0; round < 100 && step == DBResultStream::Step::More; ++round) step = s.Pump();
        EXPECT_EQ(step, c.last);
        EXPECT_EQ(client.text, c.records);
        EXPECT_EQ(client.ends, 1);
        s.End();
    }
    gParts.clear();
    DBExtensions().Unload();
}

// An extension that answers later: nothing is ready for its first polls, then one part, then the
// end. Ready() says so, and the Pump after a ready answer takes the state Ready() found without
// polling again.
int gPolls, gWaits;
void LateEntry(TWDBRequest* r) {
    r->result = 0;
    switch (r->message) {
    case TWDB_POLL:
        ++gPolls;
        r->u.poll.state = gWaits > 0 ? (--gWaits, TWDB_STATE_NOTHING) : gParts.empty() ? TWDB_STATE_DONE : TWDB_STATE_PART_READY;
        return;
    default: MessageEntry(r);
    }
}

TEST_F(DBExtTest, ReadinessWaitsForAnExtensionThatAnswersLater) {
    DBExtensions().Start(LateEntry);
    gParts = {{1100, "late", true}};
    gPolls = 0;
    gWaits = 3;
    FileClient client(dir + "/records");
    DBResultStream s(*DBExtensions().At(0), 1, 7, client, 512, false);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(s.Ready()) << k;
    EXPECT_EQ(gPolls, 3);
    EXPECT_TRUE(s.Ready());
    EXPECT_TRUE(s.Ready());  // the answer is kept, not asked again
    EXPECT_EQ(gPolls, 4);
    EXPECT_EQ(s.Pump(), DBResultStream::Step::More);
    EXPECT_EQ(gPolls, 4);
    EXPECT_TRUE(gParts.empty());
    EXPECT_TRUE(s.Ready());  // the end is ready too
    EXPECT_EQ(s.Pump(), DBResultStream::Step::Finished);
    EXPECT_EQ(gPolls, 5);
    EXPECT_EQ(client.ends, 1);
    EXPECT_TRUE(s.Ready());  // a finished stream has its end to tell
    EXPECT_EQ(gPolls, 5);
    s.End();
    gParts.clear();
    DBExtensions().Unload();
}

// The record text of a hit: the extension answers message 16 for the hit's record number; the
// text is appended, and the string never passes 255 characters. A slot without a hit, or one
// past the list, has none (1020).
void RecordTextEntry(TWDBRequest* r) {
    r->result = 0;
    if (r->message != TWDB_RECORD_TEXT) return;
    const std::string text = "Archive:Box " + std::to_string(r->u.recordText.record);
    r->u.recordText.text[0] = std::uint8_t(text.size());
    std::memcpy(r->u.recordText.text + 1, text.data(), text.size());
}

TEST_F(DBExtTest, RecordTextsOfHitsAreAppended) {
    DBExtensions().Start(RecordTextEntry);
    DBExtension& ext = *DBExtensions().At(0);
    std::vector<std::uint8_t> hits(3 * kDBHitRecordSize, 0);
    for (std::uint32_t k : {0u, 2u}) {
        std::uint8_t* hit = hits.data() + k * kDBHitRecordSize;
        hit[0] = 1;         // volume 1
        hit[2] = 40 + k;    // file number
        const std::uint32_t record = 7 + k;
        std::memcpy(hit + 44, &record, 4);
    }
    const struct {
        std::uint32_t index;
        std::string before;
        Result result;
        std::string after;
    } cases[] = {
        {0, "", 0, "Archive:Box 7"},
        {2, "Found in ", 0, "Found in Archive:Box 9"},
        {2, std::string(250, 'x'), 0, std::string(250, 'x') + "Archi"},
        {1, "", 1020, ""},
        {3, "", 1020, ""},
    };
    for (const auto& c : cases) {
        PString text = {std::uint8_t(c.before.size())};
        std::memcpy(text + 1, c.before.data(), c.before.size());
        EXPECT_EQ(DBReadObjData(ext, 1, hits, c.index, text), c.result) << c.index;
        if (c.result == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), c.after) << c.index;
        }
    }
    DBExtensions().Unload();
}

// An extension's hit records (part 801) stand in the result's hit list at their record's index
// and read back as item records: kind, name, object, size in kilobytes rounded up. An index the
// extension skipped, or one past the list, holds no item.
TEST_F(DBExtTest, HitRecordsReadBackAsItemRecords) {
    auto hit = [](std::uint16_t volume, std::uint32_t file, const std::string& name, std::uint16_t kind,
                  std::uint32_t size) {
        std::string h(44, '\0');
        std::memcpy(&h[0], &volume, 2);
        std::memcpy(&h[2], &file, 4);
        h[6] = char(name.size());
        std::memcpy(&h[7], name.data(), name.size());
        std::memcpy(&h[38], &kind, 2);
        std::memcpy(&h[40], &size, 4);
        return h;
    };
    gParts = {{TWDB_PART_HIT, hit(2, 77, "Report.txt", 6, 1025), false},
              {TWDB_PART_END_RECORD, "", false},
              {TWDB_PART_END_RECORD, "", false},
              {TWDB_PART_HIT, hit(1, 90, "Minutes", 4, 0), false},
              {TWDB_PART_LAST, "", true}};
    DBExtensions().Start(MessageEntry);
    FileClient client(dir + "/records");
    DBResultStream s(*DBExtensions().At(0), 1, 0x10002, client, 512, true);
    auto step = DBResultStream::Step::More;
    for (int round = 0; round < 100 && step == DBResultStream::Step::More; ++round) step = s.Pump();
    ASSERT_EQ(step, DBResultStream::Step::Finished);
    EXPECT_EQ(client.hitRecords, (std::vector<std::uint32_t>{0, 2}));
    const struct {
        std::uint32_t index;
        Result result;
        int type;
        std::string name;
        std::int16_t volume;
        std::uint32_t file;
        std::int16_t kilobytes;
        std::uint32_t size;
    } cases[] = {
        {0, 0, 6, "Report.txt", 2, 77, 2, 1025},
        {1, 1020, 0, "", 0, 0, 0, 0},
        {2, 0, 4, "Minutes", 1, 90, 0, 0},
        {3, 1020, 0, "", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        kernel::ItemRec rec;
        std::uint32_t size = 0;
        ASSERT_EQ(DBMakeItemRec(s.HitList(), c.index, &rec), c.result) << c.index;
        ASSERT_EQ(DBReadHeaderWord(s.HitList(), c.index, &size), c.result) << c.index;
        if (c.result) continue;
        EXPECT_EQ(rec.Type(), c.type) << c.index;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]), c.name) << c.index;
        EXPECT_EQ(std::memcmp(rec.name, rec.objName, 32), 0) << c.index;
        const std::int16_t volume = rec.objVolume, kilobytes = rec.size;
        const std::uint32_t file = rec.objFile;
        EXPECT_EQ(volume, c.volume) << c.index;
        EXPECT_EQ(file, c.file) << c.index;
        EXPECT_EQ(kilobytes, c.kilobytes) << c.index;
        EXPECT_EQ(size, c.size) << c.index;
    }
    s.End();
    gParts.clear();
    DBExtensions().Unload();
}

struct PutPart {
    std::uint16_t id, index;
    std::string data;
};
std::vector<PutPart> gPut;
void RecordingEntry(TWDBRequest* r) {
    r->result = 0;
    if (r->message == TWDB_PUT_PART)
        gPut.push_back({r->u.part.partId, r->u.part.index,
                        std::string(static_cast<const char*>(r->u.part.data), std::size_t(r->u.part.length))});
}

// Fetching a record a result lists by its unique id (part 802; a record of 250 bytes kept as its
// first 200): a new transaction of the result's form with the record as stored put as part 802,
// then run and status, whose new transaction is the fetch's. A slot without a record, or one
// past the list, has none (1020) and asks the extension nothing.
std::vector<std::string> gFetchCalls;
void FetchEntry(TWDBRequest* r) {
    r->result = 0;
    switch (r->message) {
    case TWDB_BEGIN:
        gFetchCalls.push_back("begin " + std::to_string(r->u.begin.code));
        r->transactionId = 31;
        return;
    case TWDB_PREPARE: gFetchCalls.push_back("prepare " + std::to_string(r->u.prepare.form)); return;
    case TWDB_PUT_PART:
        gFetchCalls.push_back("part " + std::to_string(r->u.part.partId) + " " + std::to_string(r->u.part.index) + " " +
                         std::string(static_cast<const char*>(r->u.part.data) + 2, std::size_t(r->u.part.length - 2)));
        return;
    case TWDB_RUN: gFetchCalls.push_back("run " + std::to_string(r->transactionId)); return;
    case TWDB_STATUS:
        gFetchCalls.push_back("status");
        r->u.status.availability = 1;
        r->transactionId = 32;
        return;
    case TWDB_END: gFetchCalls.push_back("end " + std::to_string(r->transactionId)); return;
    default: MessageEntry(r);
    }
}

TEST_F(DBExtTest, RecordsListedByUniqueIdAreFetchedAsNewQueries) {
    auto uid = [](const std::string& text) {
        std::string rec(2, '\0');
        const std::uint16_t n = std::uint16_t(2 + text.size());
        std::memcpy(&rec[0], &n, 2);
        return rec + text;
    };
    gParts = {{TWDB_PART_UNIQUE_ID, uid("alpha"), false},  {TWDB_PART_END_RECORD, "", false},
              {TWDB_PART_END_RECORD, "", false},            {TWDB_PART_UNIQUE_ID, uid(std::string(248, 'z')), false},
              {TWDB_PART_LAST, "", true}};
    DBExtensions().Start(FetchEntry);
    DBExtension& ext = *DBExtensions().At(0);
    FileClient client(dir + "/records");
    DBResultStream s(ext, 1, 7, client, 512, false);
    auto step = DBResultStream::Step::More;
    for (int round = 0; round < 100 && step == DBResultStream::Step::More; ++round) step = s.Pump();
    ASSERT_EQ(step, DBResultStream::Step::Finished);
    EXPECT_NE(console.find("DB: dbUID too large"), std::string::npos) << console;
    const struct {
        std::uint32_t index;
        Result result;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, {"begin 8100", "prepare 8100", "part 802 0 alpha", "run 31", "status"}},
        {2, 0, {"begin 8100", "prepare 8100", "part 802 2 " + std::string(198, 'z'), "run 31", "status"}},
        {1, 1020, {}},
        {3, 1020, {}},
    };
    for (const auto& c : cases) {
        gFetchCalls.clear();
        std::uint32_t t = 0;
        TWDBRequest status{};
        EXPECT_EQ(DBHasUniqueId(s.UniqueIds(), c.index), c.result == 0) << c.index;
        EXPECT_EQ(DBFetchRecord(ext, 8100, s.UniqueIds(), c.index, &t, &status), c.result) << c.index;
        EXPECT_EQ(gFetchCalls, c.calls) << c.index;
        if (c.result == 0) {
            EXPECT_EQ(t, 32u) << c.index;
        }
    }
    s.End();
    gParts.clear();
    DBExtensions().Unload();
}

// A partner's database result taken in by a gateway run: one transaction of the named extension
// (begun with the gateway code at the first part) takes every part as sent, and runs and ends at
// the end. No extension of that name: nothing begins ("DB/GW: No transaction").
TEST_F(DBExtTest, APartnersResultGoesIntoOneTransactionOfTheGatewaysExtension) {
    DBExtensions().Start(FetchEntry);
    gFetchCalls.clear();
    {
        DBGatewayIntake intake(kBuiltInSearchName);
        EXPECT_EQ(intake.DBGWPutPart(TWDB_PART_TITLE, "..Results", 9, 0, true), 0);
        EXPECT_EQ(intake.DBGWPutPart(20, "..packed", 8, 0, false), 0);
        EXPECT_EQ(intake.Transaction(), 31u);
        EXPECT_EQ(intake.End(), 0);
        EXPECT_EQ(intake.End(), 0);  // once
    }
    EXPECT_EQ(gFetchCalls, (std::vector<std::string>{"begin " + std::to_string(TWDB_CODE_GATEWAY), "part 1900 0 Results",
                                                      "part 20 0 packed", "run 31", "end 31"}));
    gFetchCalls.clear();
    console.clear();
    DBGatewayIntake nobody("NoSuchDB.so");
    EXPECT_EQ(nobody.DBGWPutPart(TWDB_PART_TITLE, "..x", 3, 0, true), 1069);
    EXPECT_NE(console.find("DB/GW: No transaction"), std::string::npos) << console;
    EXPECT_TRUE(gFetchCalls.empty());
    DBExtensions().Unload();
}

// A name the client gives goes to the extension as a 263-byte name record, its part id 'G' and
// its index the place asked for: the name (after the prefix and a comma), the entry's id or,
// without one, the server's, its volume and kind. A name changed in place goes as part 'R', a
// removed one as an empty part 'D'.
TEST_F(DBExtTest, NamesGoAsNameRecords) {
    DBExtensions().Start(RecordingEntry);
    DBExtension& ext = *DBExtensions().At(0);
    auto named = [](const char* text, std::uint32_t id, std::uint16_t volume, std::uint8_t kind) {
        NameID n{};
        n.name[0] = std::uint8_t(std::strlen(text));
        std::memcpy(n.name + 1, text, n.name[0]);
        n.id = id;
        n.number = volume;
        n.kind = kind;
        return n;
    };
    const unsigned char prefix[] = "\x04SMTP";
    const struct {
        NameID entry;
        ConstStringPtr prefix;
        std::uint16_t index;
        std::string name;
        std::uint32_t id;
        std::int16_t volume;
        std::uint8_t kind;
        DBNameChange change;
        std::uint16_t part;
    } cases[] = {
        {named("Anne Ashdown", 42, 2, 1), nullptr, 0, "Anne Ashdown", 42, 2, 1, DBNameChange::kInsert, TWDB_PART_NAME},
        {named("bob@example.org", 0, 0, 8), prefix, 3, "SMTP,bob@example.org", 0x5EED, 0, 8, DBNameChange::kInsert,
         TWDB_PART_NAME},
        // A name changed in place goes as a replacement at its index.
        {named("Carol Crane", 43, 1, 1), nullptr, 3, "Carol Crane", 43, 1, 1, DBNameChange::kReplace,
         TWDB_PART_NAME_REPLACE},
    };
    for (const auto& c : cases) {
        gPut.clear();
        ASSERT_EQ(DBPutName(ext, 7, c.index, c.entry, c.prefix, 0x5EED, c.change), 0);
        ASSERT_EQ(gPut.size(), 1u);
        const std::string& record = gPut[0].data;
        EXPECT_EQ(gPut[0].id, c.part);
        EXPECT_EQ(gPut[0].index, c.index);
        ASSERT_EQ(record.size(), std::size_t(TWDB_NAME_RECORD_SIZE));
        EXPECT_EQ(record.substr(1, std::uint8_t(record[0])), c.name);
        std::uint32_t id = 0;
        std::int16_t volume = 0;
        std::memcpy(&id, record.data() + TWDB_NAME_ID_AT, 4);
        std::memcpy(&volume, record.data() + TWDB_NAME_VOLUME_AT, 2);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(std::uint8_t(record[TWDB_NAME_KIND_AT]), c.kind);
    }
    // A removed name: an empty part at its index.
    gPut.clear();
    ASSERT_EQ(DBPutName(ext, 7, 5, NameID{}, nullptr, 0x5EED, DBNameChange::kDelete), 0);
    ASSERT_EQ(gPut.size(), 1u);
    EXPECT_EQ(gPut[0].id, TWDB_PART_NAME_DELETE);
    EXPECT_EQ(gPut[0].index, 5);
    EXPECT_TRUE(gPut[0].data.empty());
    gPut.clear();
    DBExtensions().Unload();
}

TEST_F(DBExtTest, GetDataAnswersForTheSession) {
    char buffer[64];
    const auto sel = [](const char* s) { return TWDB_SELECTOR(s[0], s[1], s[2], s[3]); };
    EXPECT_EQ(DBGetData(sel("dbSi"), nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer + 1, std::size_t(buffer[0])), "Harbour");
    EXPECT_EQ(DBGetData(sel("dbLN"), nullptr, buffer, sizeof buffer), 1017);  // no session
    DBSessionData session;
    session.userId = 4711;
    session.firstName = "Ann";
    session.initial = "B";
    session.lastName = "Carter";
    DBSetSessionData(&session);
    EXPECT_EQ(DBGetData(sel("dnNm"), nullptr, buffer, 8), 0);
    EXPECT_EQ(std::string(buffer + 1, std::size_t(buffer[0])), "Ann B C");  // formatted to 8 bytes
    std::uint32_t id = 0;
    EXPECT_EQ(DBGetData(sel("dbCi"), nullptr, &id, 2), 0);
    EXPECT_EQ(id, 4711u & 0xFFFF);
    EXPECT_EQ(DBGetData(sel("dbXX"), nullptr, buffer, sizeof buffer), 1017);
    EXPECT_EQ(DBGetData(sel("dbLN"), nullptr, buffer, -1), 1017);
}

}  // namespace
}  // namespace tw::directory
