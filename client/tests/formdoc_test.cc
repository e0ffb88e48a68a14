// Form documents without windows: the template an open answer names, field data however the
// server cuts it, the fields that steer the document, rows past the last, the placement, the
// check before closing, a dragged row and the commands that go to the server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "FakeServer.h"
#include "FieldRuns.h"
#include "LoggedIn.h"
#include "tw/client/CFormDoc.h"
#include "tw/comm/MessagePack.h"
#include "tw/foundation/Messages.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Get16;
using testing::Put16;
using testing::TakeAlert;

// The open answer (object record) of a document: type, ObjID 40, and from offset 8 the rows,
// the form id, the data size, the items and the saved rectangle; the flags at 30.
std::vector<std::uint8_t> OpenAnswer(int type, int formId, int rows = 0, std::uint32_t size = 0, int items = 0,
                                     std::uint32_t flags = 0) {
    std::vector<std::uint8_t> r(kOpenReplySize, 0);
    r[2] = std::uint8_t(type);
    Put16(r.data(), 4, 40);
    Put16(r.data(), 8, rows);
    Put16(r.data(), 10, formId);
    std::memcpy(r.data() + 12, &size, 4);
    Put16(r.data(), 16, items);
    std::memcpy(r.data() + 30, &flags, 4);
    return r;
}

void Entry(std::vector<std::uint8_t>& run, int id, const std::vector<std::uint8_t>& datum) {
    const auto e = testing::Entry(id, datum);
    run.insert(run.end(), e.begin(), e.end());
}
std::vector<std::uint8_t> Text(const std::string& s) { return testing::TextDatum(s); }
std::vector<std::uint8_t> Long(std::int32_t v) {
    return {0, 14, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
std::vector<std::uint8_t> Short(int type, std::int16_t v) {
    return {0, std::uint8_t(type), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// A data reply of field data (type 20): the piece with its length word (bit 15 on the last).
std::vector<std::uint8_t> FieldPiece(const std::uint8_t* piece, std::size_t n, bool last) {
    std::vector<std::uint8_t> b(10, 0);
    Put16(b.data(), 0, 40);
    Put16(b.data(), 2, kDataFields);
    Put16(b.data(), 8, int(n) | (last ? 0x8000 : 0));
    b.insert(b.end(), piece, piece + n);
    return b;
}

// What a document holds, as one comparable line per field and per steering value.
std::string Held(const CFormDoc& d) {
    std::string s = "title=" + d.Title() + " flags=" + std::to_string(d.FormFlags()) +
                    " progress=" + std::to_string(d.Progress()) + " reloads=" + std::to_string(d.Reloads()) +
                    " form=" + std::to_string(d.FormId()) + " editable=" + std::to_string(d.Editable()) + "\n";
    for (const auto& [key, f] : d.Fields())
        s += std::to_string(key.first) + "/" + std::to_string(key.second) + " " + std::to_string(f.type) + " " +
             (f.isNumber ? std::to_string(f.number) : std::string(f.bytes.begin(), f.bytes.end())) + "\n";
    return s;
}

class FormDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        styled::test::UseClientResources();
        while (TakeAlert()) {
        }
    }
};

TEST_F(FormDocTest, TheOpenAnswerChoosesTheTemplateWithItsFallbacks) {
    struct Case {
        int type, formId;
        const char* want;  // type and id of the template loaded
    } cases[] = {
        {17, 0, "TWuf 141"},     // no form: the message envelope
        {17, 125, "TWft 125"},   // a user's directory form
        {17, 90, "TWft 90"},     // the account request
        {17, 118, "TWft 118"},   // a mail list
        {22, 0, "TWft 96"},      // a document shown as its body
        {5, 0, "TWft 96"},
        {12, 141, "TWuf 141"},   // the message template by its own id
        {17, 3000, "TWft 95"},   // no 'TWuf' 3000 nor 'TWfs' 3000: the plain document
        {17, 8000, "TWft 95"},   // a database form the program has no template for
        {16, 77, "TWft 95"},
    };
    for (const Case& c : cases) {
        CFormDoc doc;
        const auto answer = OpenAnswer(c.type, c.formId);
        ASSERT_EQ(doc.Setup(nullptr, 0, answer.data(), int(answer.size())), 0);
        std::string type;
        std::int32_t id = 0;
        ASSERT_TRUE(doc.Template(type, id)) << c.type << "/" << c.formId;
        EXPECT_EQ(type + " " + std::to_string(id), c.want) << "type " << c.type << ", form " << c.formId;
    }
}

TEST_F(FormDocTest, TheOpenAnswerSetsTheExpectedBytesAndTheWindowStyleItsFlags) {
    struct Case {
        int type, formId;
        std::uint32_t flags, wantFlags;
        int wantForm;
    } cases[] = {
        {3, 0, 0x60, 0x20, 0},        // styles 3 and 4 clear 0x40
        {4, 141, 0x44, 0x04, 141},
        {12, 127, 0x40, 0x00, 127},   // style 12 below 128 as 3
        {12, 128, 0x40, 0x40, 128},
        {17, 0, 0x60, 0x60, 0},
        {22, 0, 0x40, 0x40, 96},      // no form: the body alone
        {22, 141, 0, 0, 141},
    };
    for (const Case& c : cases) {
        CFormDoc doc;
        const auto answer = OpenAnswer(c.type, c.formId, 3, 1000, 2, c.flags);
        ASSERT_EQ(doc.Setup(nullptr, 0, answer.data(), int(answer.size())), 0);
        EXPECT_EQ(doc.StateFlags(), c.wantFlags) << "type " << c.type << ", form " << c.formId;
        EXPECT_EQ(doc.FormId(), c.wantForm) << "type " << c.type << ", form " << c.formId;
        EXPECT_EQ(doc.ExpectedBytes(), 3u * 20 + 1000 + 2u * 50);
    }
    // a record too short for the answer reads zeros, not bytes past its end
    CFormDoc doc;
    const auto answer = OpenAnswer(17, 125, 9, 9, 9);
    ASSERT_EQ(doc.Setup(nullptr, 0, answer.data(), 11), 0);
    EXPECT_EQ(doc.FormId(), 0);
    EXPECT_EQ(doc.ExpectedBytes(), 9u * 20);
}

// The run of the table below, applied whole and in two or three pieces cut at every byte
// boundary: the document holds the same every time. Entries shorter than a type word are skipped,
// text is bounded by its datum, rows come from the reply.
TEST_F(FormDocTest, FieldDataSplitAtEveryByteBoundaryAppliesTheSameItems) {
    std::vector<std::uint8_t> run;
    Entry(run, 1001, Text("Evans"));
    Entry(run, 1007, Short(6, 1));
    Entry(run, 1005, Long(70000));
    Entry(run, 1002, {0});                        // shorter than a type word: skipped
    Entry(run, 1003, {0, 0, 200, 'A', 'B'});      // length byte past the datum: "AB"
    Entry(run, kFieldTitle, {0, 100, 'P', 'r', 'o', 'f', 'i', 'l', 'e'});
    Entry(run, kFieldFormFlags, Long(0x200));     // read-only
    Entry(run, kFieldProgress, Short(7, 0));      // below 1: hidden
    Entry(run, 1104, {0, 101, 1, 2, 3});          // raw data
    Entry(run, 1106, {0, 80, 'n', 'o', 't', 'e'});

    auto fed = [&](std::vector<std::size_t> cuts) {
        CFormDoc doc;
        const auto answer = OpenAnswer(17, 125, 0, 0, 0, 0x20);
        doc.Setup(nullptr, 0, answer.data(), int(answer.size()));
        cuts.insert(cuts.begin(), 0);
        cuts.push_back(run.size());
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const auto reply = FieldPiece(run.data() + cuts[i], cuts[i + 1] - cuts[i], i + 2 == cuts.size());
            doc.Reply(kMsgData, reply.data(), int(reply.size()));
        }
        const std::vector<std::uint8_t> end{40, 0, 24, 0, 0, 0, 0, 0};
        doc.Reply(kMsgEndOfData, end.data(), int(end.size()));
        return Held(doc);
    };
    const std::string whole = fed({});
    EXPECT_EQ(whole,
              "title=Profile flags=512 progress=-1 reloads=0 form=125 editable=0\n"
              "1001/0 0 Evans\n1003/0 0 AB\n1005/0 14 70000\n1007/0 6 1\n1104/0 101 \x01\x02\x03\n1106/0 80 note\n");
    for (std::size_t a = 0; a <= run.size(); ++a) {
        EXPECT_EQ(fed({a}), whole) << "cut at " << a;
        for (std::size_t b = a; b <= run.size(); b += 7) EXPECT_EQ(fed({a, b}), whole) << "cuts at " << a << ", " << b;
    }
}

// A database result shown on its form: each packed record carries one record's parts as
// entries, its index in the reply's index word; every part lands in its field at that row.
TEST_F(FormDocTest, PackedRecordsOfAResultFillTheirRows) {
    CFormDoc doc;
    const auto answer = OpenAnswer(17, 8001);
    doc.Setup(nullptr, 0, answer.data(), int(answer.size()));
    for (int row = 0; row < 3; ++row) {
        std::vector<std::uint8_t> run;
        Entry(run, 1100, Text("hello #" + std::to_string(row)));
        Entry(run, 1101, Long(row * 1000));
        auto reply = FieldPiece(run.data(), run.size(), false);
        Put16(reply.data(), 4, row);
        doc.Reply(kMsgData, reply.data(), int(reply.size()));
    }
    const auto last = FieldPiece(nullptr, 0, true);
    doc.Reply(kMsgData, last.data(), int(last.size()));
    const std::vector<std::uint8_t> end{40, 0, 24, 0, 0, 0, 0, 0};
    doc.Reply(kMsgEndOfData, end.data(), int(end.size()));
    const std::string held = Held(doc);
    EXPECT_EQ(held.substr(held.find('\n') + 1),
              "1100/0 0 hello #0\n1100/1 0 hello #1\n1100/2 0 hello #2\n"
              "1101/0 14 0\n1101/1 14 1000\n1101/2 14 2000\n");
}

TEST_F(FormDocTest, TheSteeringFieldsActOnTheDocument) {
    struct Case {
        int field;
        std::vector<std::uint8_t> datum;
        const char* want;  // Held's first line
    } cases[] = {
        {kFieldTitle, {0, 0, 3, 'N', 'e', 'w'}, "title=New flags=0 progress=-1 reloads=0 form=125 editable=1"},
        {kFieldTitle, {0, 0, 0}, "title=Erin flags=0 progress=-1 reloads=0 form=125 editable=1"},  // empty: kept
        {kFieldProgress, Short(7, 250), "title=Erin flags=0 progress=250 reloads=0 form=125 editable=1"},
        {kFieldReload, Short(7, 1), "title=Erin flags=0 progress=-1 reloads=1 form=125 editable=1"},
        {kFieldFormId, Short(7, 114), "title=Erin flags=0 progress=-1 reloads=1 form=114 editable=1"},
        {kFieldFormId, {0, 118, 1, 2, 3}, "title=Erin flags=0 progress=-1 reloads=1 form=125 editable=1"},
        {kFieldFormFlags, Long(0x200), "title=Erin flags=512 progress=-1 reloads=0 form=125 editable=0"},
        {kFieldFormFlags, Long(0x1), "title=Erin flags=1 progress=-1 reloads=0 form=125 editable=1"},
    };
    for (const Case& c : cases) {
        CFormDoc doc;
        std::uint8_t item[kItemInfoSize] = {};
        item[16] = 4;
        std::memcpy(item + 17, "Erin", 4);
        const auto answer = OpenAnswer(17, 125, 0, 0, 0, 0x20);
        doc.Setup(item, kItemInfoSize, answer.data(), int(answer.size()));
        doc.ApplyFieldData(c.field, 0, c.datum.data(), c.datum.size());
        const std::string held = Held(doc);
        EXPECT_EQ(held.substr(0, held.find('\n')), c.want) << "field " << c.field;
        EXPECT_TRUE(doc.Fields().empty()) << "field " << c.field << " steers, it is no value";
    }
    // a property stream for the form is kept for the window to build
    CFormDoc doc;
    const std::vector<std::uint8_t> stream{0, 118, 9, 8, 7};
    doc.ApplyFieldData(kFieldFormId, 0, stream.data(), stream.size());
    EXPECT_EQ(doc.FormStream(), (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST_F(FormDocTest, RowsPastTheLastAreRefusedWithAnAlert) {
    struct Case {
        int row;
        bool taken;
    } cases[] = {{0, true}, {1023, true}, {1024, true}, {1025, false}, {30000, false}};
    for (const Case& c : cases) {
        CFormDoc doc;
        const auto datum = Text("x");
        doc.ApplyFieldData(1001, c.row, datum.data(), datum.size());
        EXPECT_EQ(doc.Field(1001, c.row) != nullptr, c.taken) << "row " << c.row;
        EXPECT_EQ(doc.RowsRefused(), c.taken ? 0 : 1) << "row " << c.row;
        EXPECT_EQ(TakeAlert(), c.taken ? 0 : kAlertRowTooHigh) << "row " << c.row;
    }
}

TEST_F(FormDocTest, ThePlacementCarriesTheRectangleAndTheGuardedSplit) {
    struct Case {
        std::int32_t formH, winH, percent;
    } cases[] = {{99, 199, 50}, {0, 0, 101}, {10, -1, 101}, {300, 199, 150}, {0, 99, 1}, {199, 199, 100}};
    const std::int16_t rect[4] = {10, 20, 310, 420};
    for (const Case& c : cases) {
        const auto body = EncodePlacementUpdate(33, rect, c.formH, c.winH);
        ASSERT_EQ(body.size(), std::size_t(kPlacementUpdateSize));
        EXPECT_EQ(Get16(body.data(), 0), 33);
        EXPECT_EQ(Get16(body.data(), 2), kUpdatePlacement);
        EXPECT_EQ(Get16(body.data(), 4), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Get16(body.data(), 6 + 2 * i), rect[i]);
        EXPECT_EQ(Get16(body.data(), 14), c.percent) << c.formH << " of " << c.winH;
    }
}

// What goes on the wire, by the link's fixed conversion of an update (the 32-bit field at 8 and
// the word at 14 turned, the words at 6 and 12 not): the server's handler, behind the same
// conversion, reads the record the client wrote.
TEST_F(FormDocTest, ThePlacementTravelsInTheLinksOrderOfAnUpdate) {
    const std::int16_t rect[4] = {0x0102, 0x0304, 0x0506, 0x0708};
    auto body = EncodePlacementUpdate(0x0A0B, rect, 99, 199);
    std::uint8_t record[comm::kMaxMessage] = {};
    std::memcpy(record, body.data(), body.size());
    std::uint8_t wire[comm::kMaxMessage] = {};
    ASSERT_EQ(comm::LayOutMessage(kFieldUpdateCode, record, wire), kPlacementUpdateSize);
    const std::uint8_t want[kPlacementUpdateSize] = {0x0A, 0x0B, 0, 17, 0, 0, 0x02, 0x01,
                                                     0x05, 0x06, 0x03, 0x04, 0x08, 0x07, 0, 50};
    for (int i = 0; i < kPlacementUpdateSize; ++i) EXPECT_EQ(wire[i], want[i]) << "byte " << i;
}

TEST_F(FormDocTest, TheCheckBeforeClosing) {
    struct Case {
        std::int32_t field;
        bool valid, connected;
        std::uint8_t first, second;
        CloseCheck want;
    } cases[] = {
        {9, false, true, 0, 0, CloseCheck::kRefuse},
        {11, false, false, 0, 0, CloseCheck::kRefuse},
        {30, false, true, 0x08, 0x40, CloseCheck::kRefuse},
        {7, false, true, 0, 0, CloseCheck::kClose},          // no list field: its validity does not count
        {9, true, true, 0x08, 0x40, CloseCheck::kAskUnsent},
        {0, true, false, 0x08, 0x40, CloseCheck::kClose},     // offline: nothing to ask
        {0, true, true, 0x28, 0x40, CloseCheck::kClose},      // sent already
        {0, true, true, 0x00, 0x40, CloseCheck::kClose},
        {0, true, true, 0x08, 0x00, CloseCheck::kClose},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckBeforeClose(c.field, c.valid, c.connected, c.first, c.second), c.want)
            << c.field << " " << c.valid << " " << c.connected << " " << int(c.first) << " " << int(c.second);
}

TEST_F(FormDocTest, ADraggedRowCarriesItsKindAndFirstBytes) {
    const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        std::int32_t command;
        bool editable;
        std::int32_t field, row;
        std::size_t length;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {30, true, 9, 2, 6, {4, 0, 33, 0, 2, 0, 1, 2, 3, 4}},
        {59, true, 11, 0, 6, {5, 0, 33, 0, 0, 0, 1, 2, 3, 4}},
        {30, true, 30, 1, 2, {14, 0, 33, 0, 1, 0, 1, 2, 0, 0}},   // a short row: zeros after it
        {31, true, 9, 0, 6, {}},
        {30, false, 9, 0, 6, {}},
        {30, true, 7, 0, 6, {}},
        {30, true, 9, 1025, 6, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowDragRecord(c.command, c.editable, c.field, c.row, 33, data, c.length), c.want)
            << c.command << " " << c.field << " " << c.row;
}

class FormDocSession : public FormDocTest {
protected:
    void SetUp() override {
        FormDocTest::SetUp();
        testing::LogInAsDave(env);
        if (HasFatalFailure()) return;
        // the server opens a form document of its own: a user form
        auto notice = OpenAnswer(17, 125, 0, 0, 0, kStateEditable | kStateCanDelete);
        Put16(notice.data(), 4, 44);
        env.Reply(60, notice, int(notice.size()));
        env.IdleUntil([&] { return env.app->Objects().Find(44) != nullptr; }, "the form document");
        doc = dynamic_cast<CFormDoc*>(env.app->Objects().Find(44));
        ASSERT_NE(doc, nullptr);
    }
    ClientEnv env;
    CFormDoc* doc = nullptr;
};

TEST_F(FormDocSession, TheFactoryMakesAFormDocumentAndItsCommandsGoToTheServer) {
    EXPECT_EQ(doc->Class(), ObjClass::kFormDoc);
    EXPECT_FALSE(doc->CommandEnabled(kCmdSendForm)) << "send is for database forms (8000 and up)";
    EXPECT_TRUE(doc->CommandEnabled(kCmdFormDelete));
    EXPECT_FALSE(doc->CommandEnabled(kCmdOwnRequest));

    // a changed field goes as a field update and the document holds the value
    FieldValue v;
    v.text = "Evans";
    ASSERT_EQ(doc->SaveField(1001, 0, kFldText, v), 0);
    auto got = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(got[0].code, kMsgUpdate);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 44);
    EXPECT_EQ(Get16(got[0].body.data(), 2), 1001);
    env.Reply(kMsgUpdate, std::vector<std::uint8_t>{0, 0}, 2);
    env.IdleUntil([&] { return doc->SavesAnswered() == 1; }, "the field update's answer");
    EXPECT_EQ(doc->SaveFailure(), 0);
    ASSERT_NE(doc->Field(1001), nullptr);
    EXPECT_EQ(std::string(doc->Field(1001)->bytes.begin(), doc->Field(1001)->bytes.end()), "Evans");

    // delete: request 11 for the document's own item (index -1); a refusal is told
    ASSERT_TRUE(doc->DoCommand(kCmdFormDelete));
    got = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(got[0].code, kMsgDelete);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 44);
    EXPECT_EQ(Get16(got[0].body.data(), 2), 1);
    EXPECT_EQ(Get16(got[0].body.data(), 4), -1);
    std::vector<std::uint8_t> refused(6, 0);
    Put16(refused.data(), 0, 1030);
    Put16(refused.data(), 2, 44);
    Put16(refused.data(), 4, -1);
    env.Reply(kMsgDelete, refused, 6);
    env.IdleUntil([&] { return !doc->Events().empty() && doc->Events().back().code == kMsgDelete; }, "the delete's answer");
    EXPECT_EQ(TakeAlert(), 1030);

    // send: request 26 for itself; the document turns sent
    ASSERT_TRUE(doc->DoCommand(kCmdSendForm));
    got = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(got[0].code, kMsgSendRequest);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 44);
    EXPECT_EQ(Get16(got[0].body.data(), 2), -1);
    EXPECT_EQ(Get16(got[0].body.data(), 4), 0);
    EXPECT_TRUE(doc->Options().first & 0x20);
    // while it is outstanding, a second item command does nothing
    EXPECT_FALSE(doc->DoCommand(kCmdSendForm));
    EXPECT_EQ(env.ServerReceive().size(), 0u);
}

TEST_F(FormDocSession, OfflineNothingIsSentAndNothingChanges) {
    env.app->SetState(kStateOffline);
    FieldValue v;
    v.text = "Evans";
    EXPECT_EQ(doc->SaveField(1001, 0, kFldText, v), kRcOffline);
    EXPECT_EQ(doc->Field(1001), nullptr);
    EXPECT_FALSE(doc->DoCommand(kCmdSendForm));
    EXPECT_EQ(TakeAlert(), kRcOffline);
    EXPECT_FALSE(doc->Options().first & 0x20) << "offline the document is not marked sent";
    const std::int16_t rect[4] = {1, 2, 3, 4};
    EXPECT_EQ(doc->SavePlacement(rect, 10, 20), kRcOffline);
    env.app->SetState(kStateLoggedIn);
}

TEST(OldServerMessageLock, AStyleThreeOrFourMessageOfAnOldServerIsReadOnlyByItsOptions) {
    struct Case {
        std::int32_t version;
        std::uint8_t first;
        bool readOnly;
    } cases[] = {
        {1661, 0x08, false},  // unsent, nothing else: writable
        {1661, 0x28, true},   // sent
        {1661, 0x0C, true},   // 0x04
        {1661, 0x00, true},   // 0x08 clear
        {1662, 0x20, false},  // a newer server says for itself
        {0, 0x20, false},     // no server known
    };
    for (const Case& c : cases)
        EXPECT_EQ(OldServerKeepsMessageReadOnly(c.version, c.first), c.readOnly) << c.version << " " << int(c.first);
}

class OldServerSession : public FormDocTest {
protected:
    // Logged in to a server of that version; a message of window style 3 opened editable, then
    // its envelope with that first option byte: whether the message is still editable.
    bool EditableAfterEnvelope(std::int16_t version, std::uint8_t first) {
        ClientEnv env;
        env.LogInWith(ClientEnv::SuccessReply(5, version));
        if (::testing::Test::HasFatalFailure()) return false;
        auto notice = OpenAnswer(3, 0, 0, 0, 0, kStateEditable);
        Put16(notice.data(), 4, 45);
        env.Reply(60, notice, int(notice.size()));
        env.IdleUntil([&] { return env.app->Objects().Find(45) != nullptr; }, "the message");
        auto* doc = dynamic_cast<CFormDoc*>(env.app->Objects().Find(45));
        EXPECT_NE(doc, nullptr);
        if (!doc || !doc->Editable()) return false;
        // the envelope in the form of that server's version
        const auto envelope = testing::EnvelopeReply(45, version >= kEnvelopeNewForm, "", first);
        env.Reply(kMsgData, envelope, int(envelope.size()));
        env.IdleUntil([&] { return doc->Options().first == first; }, "the envelope");
        return doc->Editable();
    }
};

TEST_F(OldServerSession, TheEnvelopeLocksASentMessageOnlyForAnOldServer) {
    EXPECT_FALSE(EditableAfterEnvelope(1661, 0x20));
    EXPECT_TRUE(EditableAfterEnvelope(1661, 0x08));
    EXPECT_TRUE(EditableAfterEnvelope(1662, 0x20));
}

TEST(EnvelopeReading, TheFormFollowsTheServersVersionAndAnExactLengthOfTheOtherForm) {
    struct Case {
        std::int32_t version;
        bool sentNew;       // the form the reply is in
        bool readNew;       // the form it is read in
        int priority;       // the priority shown (top bits of the option byte 0xA4)
    } cases[] = {
        {1671, false, false, 0},  // an old server: the old form, no priority
        {1672, true, true, 5},    // from 1672 the new form gives the priority
        {3500, true, true, 5},
        {0, true, true, 5},       // no server known yet: the new form
        {1670, true, true, 5},    // sent new below 1672: its exact length says so
        {1672, false, false, 0},  // and the other way
    };
    for (const Case& c : cases) {
        auto body = testing::EnvelopeReply(7, c.sentNew, "Alice", 0xA4, 0x40, 0x01020304);
        EnvelopeData e;
        ASSERT_TRUE(ReadEnvelope(body.data(), int(body.size()), c.version, e)) << c.version;
        EXPECT_EQ(e.newForm, c.readNew) << c.version;
        EXPECT_EQ(e.author, "Alice") << c.version;
        EXPECT_EQ(e.date, 0x01020304u) << c.version;
        EXPECT_EQ(e.options.first, 0xA4) << c.version;
        EXPECT_EQ(e.options.second, 0x40) << c.version;
        EXPECT_EQ(e.priority, c.priority) << c.version;
        EXPECT_EQ(e.number, 7) << c.version;
    }
    // cut inside the author or before the options: nothing is read
    auto body = testing::EnvelopeReply(7, true, "Alice", 0xA4);
    for (int n : {0, 10, 18, int(body.size()) - 1}) {
        EnvelopeData e;
        e.author = "kept";
        EXPECT_FALSE(ReadEnvelope(body.data(), n, 3500, e)) << n;
        EXPECT_EQ(e.author, "kept");
    }
}

TEST(NameListReading, EntriesCarryKindAndFlagsFrom1656AndStopAtOneCutShort) {
    auto reply = [](const std::vector<std::vector<std::uint8_t>>& entries) {
        std::vector<std::uint8_t> b(10, 0);
        Put16(b.data(), 8, int(entries.size()));
        for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
        return b;
    };
    struct Case {
        std::int32_t version;
        std::vector<std::uint8_t> body;
        int length;  // -1: whole
        std::vector<std::string> names;
        int firstKind;
    } cases[] = {
        {1656, reply({{2, 0x40, 3, 'B', 'o', 'b'}, {12, 0, 2, 'H', 'Q'}}), -1, {"Bob", "HQ"}, 2},
        {3500, reply({{2, 0x40, 3, 'B', 'o', 'b'}}), -1, {"Bob"}, 2},
        {1655, reply({{3, 'B', 'o', 'b'}, {2, 'H', 'Q'}}), -1, {"Bob", "HQ"}, 0},
        {1655, reply({{3, 'B', 'o', 'b'}, {5, 'H', 'Q'}}), -1, {"Bob"}, 0},       // the second runs past
        {3500, reply({{2, 0, 3, 'B', 'o', 'b'}, {2, 0}}), -1, {"Bob"}, 2},        // no length byte left
        {3500, reply({{2, 0, 3, 'B', 'o', 'b'}}), 12, {}, 0},                     // cut in the first
    };
    for (const Case& c : cases) {
        std::vector<ListName> names;
        const int length = c.length < 0 ? int(c.body.size()) : c.length;
        const int taken = ReadNameList(c.body.data(), length, c.version, names);
        std::vector<std::string> got;
        for (const ListName& n : names) got.push_back(n.name);
        EXPECT_EQ(got, c.names) << c.version;
        EXPECT_EQ(taken, int(c.names.size())) << c.version;
        if (!names.empty()) {
            EXPECT_EQ(names[0].kind, c.firstKind) << c.version;
        }
    }
}

}  // namespace
}  // namespace tw::client
