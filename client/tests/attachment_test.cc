// A message's attachments on the client: entries kept at their rows and read back, files
// attached by an upload into the message, and the refusals of attach and save.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeServer.h"
#include "LoggedIn.h"
#include "tw/client/Attachments.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CMessage.h"
#include "tw/comm/ObjectWire.h"
#include "tw/foundation/Messages.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Get16;
using testing::Put16;

Result TakeAlert() {
    int kind;
    Result code = 0;
    PString text;
    return foundation::TakePendingAlert(&kind, &code, text) ? code : 0;
}

// The server's attachment record (242 bytes) of message obj at row.
std::vector<std::uint8_t> Record(std::int16_t obj, int row, const std::string& name, int kb, std::uint8_t flags = 0) {
    std::vector<std::uint8_t> b(comm::wire::kAttachmentSize, 0);
    Put16(b.data(), 0, obj);
    Put16(b.data(), 2, kDataAttachment);
    Put16(b.data(), 4, row);
    Put16(b.data(), comm::wire::kAttachmentType, 35);
    Put16(b.data(), comm::wire::kAttachmentSizeKB, kb);
    b[comm::wire::kAttachmentFlags] = flags;
    b[comm::wire::kAttachmentName] = std::uint8_t(name.size());
    std::memcpy(b.data() + comm::wire::kAttachmentName + 1, name.data(), name.size());
    return b;
}

// Each test starts logged in, with the message of id 30 announced. The pointer msg is borrowed
// from the client's objects and is not freed here.
class Attachments : public ::testing::Test {
protected:
    void SetUp() override {
        // An alert left by an earlier test would be taken for one of this test's, so the queue is
        // emptied first.
        while (TakeAlert()) {
        }
        testing::LogInAsDave(env);
        // A fatal failure inside LogInAsDave returns only from that helper, so it has to be
        // checked for here.
        if (HasFatalFailure()) return;
        msg = testing::AnnounceMessage(env, 30);
        ASSERT_NE(msg, nullptr);
    }
    void Send(const std::vector<std::uint8_t>& body) {
        // Reply pads the body to the largest message size, so the real length is passed along; the
        // test of a cut record depends on it.
        env.Reply(8, body, int(body.size()));
        env.app->Idle();
    }
    std::vector<AttachmentInfo> Listed() const {
        std::vector<AttachmentInfo> out;
        for (const auto& e : msg->Attachments()) out.push_back(ReadAttachmentEntry(e));
        return out;
    }

    ClientEnv env;
    tw::testing::TempFolder out;
    CMessage* msg = nullptr;
};

TEST_F(Attachments, EntriesGoToTheirRowsAndSayNameSizeAndAvailability) {
    const std::string longest(31, 'n');
    Send(Record(30, 0, "picture.gif", 6));
    // This name has 34 characters and must come back as its first 31; 40000 / 1024 is an integer
    // division and gives the 39 expected below.
    Send(Record(30, 2, longest + "cut", 40000 / 1024, comm::wire::kAttachmentUnavailable));
    Send(Record(30, 0, "again.gif", 7));  // a row sent again takes the newer record
    std::vector<std::uint8_t> cut = Record(30, 3, "short", 1);
    cut.resize(8 + 63);
    Send(cut);                                  // shorter than an entry: dropped
    Send(Record(30, 1025, "past.bin", 1));      // past the last row: refused
    EXPECT_EQ(TakeAlert(), kAlertRowTooHigh);
    std::vector<AttachmentInfo> listed = Listed();
    // Row 1 was not sent but still counts, as an empty entry that is not available. The cut record
    // for row 3 adds nothing, so the list ends at row 2.
    ASSERT_EQ(listed.size(), 3u);
    struct Want {
        std::string name;
        int kb;
        bool available;
    } want[] = {{"again.gif", 7, true}, {"", 0, false}, {longest, 39, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listed[i].name, want[i].name) << i;
        EXPECT_EQ(listed[i].sizeKB, want[i].kb) << i;
        EXPECT_EQ(listed[i].available, want[i].available) << i;
    }
    EXPECT_EQ(listed[0].type, 35);
    // only a whole attachment is saved; a row past the list names none
    const std::string into = out / "x.bin";
    // Rows 1 and 2 are in the list but not available, which gives 1066; rows 3 and -1 are outside
    // it, which gives 1020. These checks must come before row 3 is sent below.
    EXPECT_EQ(SaveAttachment(*env.app, *msg, 1, into), 1066);
    EXPECT_EQ(SaveAttachment(*env.app, *msg, 2, into), 1066);
    EXPECT_EQ(SaveAttachment(*env.app, *msg, 3, into), 1020);
    EXPECT_EQ(SaveAttachment(*env.app, *msg, -1, into), 1020);
    EXPECT_EQ(AttachmentTempPath(*msg, 3), "");
    // the temporary name keeps the attachment's name inside its folder
    Send(Record(30, 3, "../up", 1));
    const std::string temp = AttachmentTempPath(*msg, 3);
    // No slash may follow the row mark "-3-", so the name "../up" has to lose its own.
    EXPECT_EQ(temp.find('/', temp.rfind("-3-")), std::string::npos) << temp;
}

TEST_F(Attachments, AFileAttachesByAnUploadIntoTheMessage) {
    out.Put("sketch.gif", std::string(1200, 'g'));
    // only a message being written takes files
    EXPECT_EQ(AttachFile(*env.app, *msg, out / "sketch.gif"), 1017);
    // The message must be in writing and not yet sent. The file exists for both refusals with
    // 1017, so they come from the message's state, and the missing file is reported only once that
    // state allows attaching.
    msg->SetComposing(true);
    msg->SetSent(true);
    EXPECT_EQ(AttachFile(*env.app, *msg, out / "sketch.gif"), 1017);
    msg->SetSent(false);
    EXPECT_EQ(AttachFile(*env.app, *msg, out / "none.gif"), kRcFileNotFound);
    ASSERT_EQ(AttachFile(*env.app, *msg, out / "sketch.gif"), 0);
    testing::Received req;
    env.IdleUntil([&] {
        for (auto& m : env.ServerReceive())
            if (m.code == 21) req = m;
        return req.code != 0;
    }, "the upload request");
    EXPECT_EQ(Get16(req.body.data(), 0), 30) << "the upload goes into the message";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(req.body.data()) + 6 + 11, req.body[6 + 10]), "sketch.gif");
    std::vector<std::uint8_t> reply(10, 0);
    // The server's reply gives this upload the number 41, and the confirmation of the last block
    // carries the same number.
    Put16(reply.data(), 2, 41);
    env.Reply(21, reply, 10);
    bool last = false;
    std::size_t sent = 0;
    env.IdleUntil([&] {
        for (auto& m : env.ServerReceive()) {
            if (m.code != 10) continue;
            // The low 15 bits count the block's bytes and the top bit marks the last block, so
            // 0x84B0 means 1200 bytes and last. The unsigned cast keeps a word with the top bit
            // set from turning negative.
            const int n = std::uint16_t(Get16(m.body.data(), 6));
            sent += std::size_t(n & 0x7FFF);
            last = n & 0x8000;
        }
        return last;
    }, "the last block");
    EXPECT_EQ(sent, 1200u);
    std::vector<std::uint8_t> done(6, 0);
    Put16(done.data(), 2, 41);
    env.Reply(10, done, 6);
    Send(Record(30, 0, "sketch.gif", 3));
    env.IdleUntil([&] { return !env.app->Transfer().Running(); }, "the upload's end");
    EXPECT_EQ(env.app->Transfer().UploadResult(), 0);
    ASSERT_EQ(Listed().size(), 1u);
    EXPECT_EQ(Listed()[0].name, "sketch.gif");
    EXPECT_TRUE(Listed()[0].available);
}

}  // namespace
}  // namespace tw::client
