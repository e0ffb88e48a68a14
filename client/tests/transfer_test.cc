/*
 * Runs the client's file transfers against a fake server whose replies are laid out by hand, byte
 * by byte. A test starts a transfer or sends a row that causes one, picks up the client's request,
 * answers it and idles until the status settles. The reply to that request names a transfer object
 * at offset 2, and the blocks that follow carry the same id at offset 0. The outcome is judged by
 * status, result code and the files left in the output folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "FakeServer.h"
#include "FieldRuns.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CFormDoc.h"
#include "tw/foundation/Messages.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Get16;
using testing::Put16;
using testing::Put32;

// The same seed gives the same bytes on every run, so a failure can be repeated; the cast keeps
// the low eight bits of each draw.
std::string Bytes(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(g());
    return s;
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        env.LogIn();
        ASSERT_EQ(env.app->State(), kStateLoggedIn);
        // The login reply named the desktop (id 5): its live object is there at once.
        ASSERT_NE(env.app->Objects().Find(5), nullptr);
    }
    // Waits for the next request of code from the client.
    testing::Received Answer(int code) {
        testing::Received got;
        env.IdleUntil([&] {
            // Only the first match is kept. Whatever else came in the same batch is dropped, so
            // requests have to be awaited in the order the client sends them.
            for (auto& m : env.ServerReceive())
                if (m.code == code && got.code == 0) got = m;
            return got.code != 0;
        }, "a request");
        return got;
    }
    // Serves a download of content as the server does: reply 22, blocks of 8, then 24.
    void ServeDownload(const std::string& content, std::size_t stopAfter = std::string::npos, std::int16_t obj = 5,
                       std::int16_t index = 3) {
        auto req = Answer(22);
        EXPECT_EQ(Get16(req.body.data(), 0), obj);
        EXPECT_EQ(Get16(req.body.data(), 2), index);
        std::vector<std::uint8_t> reply(66, 0);
        Put16(reply.data(), 2, 40);
        reply[4] = 6;
        // The file's size sits 42 bytes into the record that starts at offset 8; the client holds
        // the blocks against this figure.
        Put32(reply.data(), 8 + 42, std::uint32_t(content.size()));
        env.Reply(22, reply, 66);
        std::size_t at = 0;
        int block = 0;
        // The limit is tested before each block: stopAfter 6000 sends twelve blocks of 500, and a
        // limit between two multiples of 500 is overshot to the next one.
        while (at < content.size() && at < stopAfter) {
            std::size_t n = std::min<std::size_t>(500, content.size() - at);
            std::vector<std::uint8_t> b(10 + n, 0);
            Put16(b.data(), 0, 40);
            Put16(b.data(), 2, 12);
            Put16(b.data(), 4, block++);
            // The low 15 bits hold the block's length and the top bit marks the last block: a
            // final block of 500 bytes is sent as 0x81F4.
            Put16(b.data(), 8, int(n | (at + n == content.size() ? 0x8000 : 0)));
            std::memcpy(b.data() + 10, content.data() + at, n);
            env.Reply(8, b, int(b.size()));
            at += n;
            env.app->Idle();
        }
        // A download that was cut short gets no closing reply, so the client is left with a
        // transfer still open.
        if (at == content.size()) {
            std::vector<std::uint8_t> end(8, 0);
            Put16(end.data(), 0, 40);
            Put16(end.data(), 2, 24);
            env.Reply(24, end, 8);
        }
    }
    // The order of a directory listing is unspecified, so compare the result only with a list of
    // at most one name, or sort it first.
    std::vector<std::string> FilesIn(const std::string& dir) {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
    ClientEnv env;
    tw::testing::TempFolder out;
};

TEST_F(Transfer, DownloadIsRenamedIntoPlaceOnlyWhenComplete) {
    std::string content = Bytes(20000, 7);
    ASSERT_EQ(env.app->Transfer().Download(*env.app, 5, 3, out / "got.bin"), 0);
    ServeDownload(content);
    env.IdleUntil([&] { return env.app->Transfer().DownloadStatus() != TransferStatus::kRunning; }, "the download");
    EXPECT_EQ(env.app->Transfer().DownloadStatus(), TransferStatus::kDone);
    EXPECT_EQ(out.Get("got.bin"), content);
    // A partly written file under another name would show up here as a second entry.
    EXPECT_EQ(FilesIn(out.path()), std::vector<std::string>{"got.bin"});
    // The download object is closed on both sides.
    auto close = Answer(12);
    EXPECT_EQ(Get16(close.body.data(), 0), 40);
    EXPECT_EQ(env.app->Objects().Find(40), nullptr);
}

TEST_F(Transfer, AnAttachmentRowThatAsksForItselfIsFetchedIntoTheInbox) {
    env.app->Transfer().SetInbox(out.path());
    // a form document (type 17, ObjID 45) and three attachment rows: one that asks to be fetched,
    // one that does not, and one that asks with a name that would leave the folder
    std::vector<std::uint8_t> open(kOpenReplySize, 0);
    open[2] = 17;
    Put16(open.data(), 4, 45);
    Put16(open.data(), 10, 95);
    env.Reply(60, open, int(open.size()));
    env.IdleUntil([&] { return env.app->Objects().Find(45) != nullptr; }, "the document");
    auto* doc = dynamic_cast<CFormDoc*>(env.app->Objects().Find(45));
    ASSERT_NE(doc, nullptr);
    // Sends one attachment row of document 45: the top bit of byte 15 asks for the fetch, and the
    // name follows its length byte at offset 24.
    auto row = [&](std::int16_t index, const std::string& name, bool fetch) {
        std::vector<std::uint8_t> r(242, 0);
        Put16(r.data(), 0, 45);
        Put16(r.data(), 2, 7);
        Put16(r.data(), 4, index);
        r[15] = fetch ? 0x80 : 0;
        r[22] = 20;  // kilobytes, least significant byte first
        r[24] = std::uint8_t(name.size());
        std::memcpy(r.data() + 25, name.data(), name.size());
        env.Reply(8, r, int(r.size()));
    };
    row(0, "plain.bin", false);
    row(1, "auto.bin", true);
    env.IdleUntil([&] { return doc->Attachments().size() == 2; }, "the rows");
    EXPECT_EQ(doc->AutoTransfers(), 1);
    // The row's 20 kilobytes give 20480, while the content served below has 15000 bytes, so this
    // value can only come from the row. It must be read before the reply to request 22 brings the
    // real size.
    EXPECT_EQ(env.app->Transfer().BytesExpected(), 20u * 1024);  // the entry's size until the answer
    const std::string content = Bytes(15000, 11);
    // The request has to name the document (45) and the row's index (1), not the defaults of the
    // direct downloads.
    ServeDownload(content, std::string::npos, 45, 1);
    env.IdleUntil([&] { return env.app->Transfer().DownloadStatus() != TransferStatus::kRunning; }, "the download");
    EXPECT_EQ(env.app->Transfer().DownloadStatus(), TransferStatus::kDone);
    EXPECT_EQ(out.Get("auto.bin"), content);
    // a name that leaves the folder is refused: nothing is asked of the server
    while (testing::TakeAlert()) {
    }
    row(2, "..", true);
    env.IdleUntil([&] { return doc->Attachments().size() == 3; }, "the third row");
    // The refused row is counted as well, so the count tells how many rows asked and not how many
    // files arrived.
    EXPECT_EQ(doc->AutoTransfers(), 2);
    EXPECT_EQ(doc->AutoTransferResult(), 4118);
    // Earlier alerts were drained before the row was sent, so this one belongs to the refused
    // name.
    EXPECT_EQ(testing::TakeAlert(), 4118);
    EXPECT_EQ(FilesIn(out.path()), std::vector<std::string>{"auto.bin"});
}

TEST_F(Transfer, CutDownloadLeavesNoFile) {
    std::string content = Bytes(20000, 8);
    ASSERT_EQ(env.app->Transfer().Download(*env.app, 5, 3, out / "cut.bin"), 0);
    ServeDownload(content, 6000);
    env.IdleUntil([&] { return env.app->Transfer().BytesReceived() >= 6000; }, "part of the download");
    // The answer is queued first because the question comes up inside Disconnect, which does not
    // return to the test in between.
    env.dialogs.Push(foundation::kIdYes);  // "may we stop?"
    // For the same reason the server can answer request 5 only from this hook, which runs while
    // the client pumps.
    env.onPump = [&] {
        for (auto& m : env.ServerReceive())
            if (m.code == 5) env.Reply(5, std::vector<std::uint8_t>(14, 0), 14);
    };
    EXPECT_EQ(env.app->Disconnect(), 1);
    EXPECT_EQ(env.app->Transfer().DownloadStatus(), TransferStatus::kFailed);
    EXPECT_EQ(env.app->Transfer().DownloadResult(), 1027);
    EXPECT_TRUE(FilesIn(out.path()).empty());
}

TEST_F(Transfer, UserMayRefuseToStopARunningDownload) {
    ASSERT_EQ(env.app->Transfer().Download(*env.app, 5, 3, out / "keep.bin"), 0);
    // Two of the six blocks are sent, neither marked as last, so the transfer is still running
    // when Disconnect is called.
    ServeDownload(Bytes(3000, 9), 1000);
    env.dialogs.Push(foundation::kIdNo);
    EXPECT_EQ(env.app->Disconnect(), 0);
    EXPECT_EQ(env.app->State(), kStateLoggedIn);
    EXPECT_EQ(env.app->Transfer().DownloadStatus(), TransferStatus::kRunning);
}

TEST_F(Transfer, DownloadLongerThanAnnouncedIsRefused) {
    ASSERT_EQ(env.app->Transfer().Download(*env.app, 5, 3, out / "long.bin"), 0);
    auto req = Answer(22);
    std::vector<std::uint8_t> reply(66, 0);
    Put16(reply.data(), 2, 41);
    Put32(reply.data(), 8 + 42, 10);
    env.Reply(22, reply, 66);
    std::vector<std::uint8_t> b(30, 0);
    Put16(b.data(), 0, 41);
    Put16(b.data(), 2, 12);
    // One block of 20 bytes against an announced size of 10; it is also marked as last, so the
    // excess has to be noticed in this very block.
    Put16(b.data(), 8, 20 | 0x8000);
    env.Reply(8, b, 30);
    env.IdleUntil([&] { return env.app->Transfer().DownloadStatus() != TransferStatus::kRunning; }, "the refusal");
    EXPECT_EQ(env.app->Transfer().DownloadResult(), 4118);
    EXPECT_TRUE(FilesIn(out.path()).empty());
}

TEST_F(Transfer, UploadSendsTheFileInBlocks) {
    std::string content = Bytes(5000, 10);
    out.Put("up.bin", content);
    ASSERT_EQ(env.app->Transfer().Upload(*env.app, 5, out / "up.bin", "Report"), 0);
    auto req = Answer(21);
    EXPECT_EQ(Get16(req.body.data(), 0), 5);
    // In this request the record starts at offset 6, not 8 as in the download's reply; inside it
    // the name's length is at 10, its text at 11 and the size at 42.
    EXPECT_EQ(req.body[6 + 10], 6);
    EXPECT_EQ(std::memcmp(req.body.data() + 6 + 11, "Report", 6), 0);
    std::uint32_t announced;
    std::memcpy(&announced, req.body.data() + 6 + 42, 4);
    EXPECT_EQ(announced, 5000u);
    std::vector<std::uint8_t> reply(10, 0);
    Put16(reply.data(), 2, 44);
    // The client must repeat this 7 at offset 4 of every block, next to the object's id 44 at
    // offset 0.
    Put16(reply.data(), 4, 7);
    env.Reply(21, reply, 10);
    std::string got;
    bool last = false;
    env.IdleUntil([&] {
        for (auto& m : env.ServerReceive()) {
            if (m.code != 10) continue;
            EXPECT_EQ(Get16(m.body.data(), 0), 44);
            EXPECT_EQ(Get16(m.body.data(), 4), 7);
            int n = std::uint16_t(Get16(m.body.data(), 6));
            // The flag has to be read before the mask below removes it from the length.
            last = n & 0x8000;
            n &= 0x7FFF;
            got.append(reinterpret_cast<const char*>(m.body.data()) + 8, std::size_t(n));
        }
        return last;
    }, "the last block");
    EXPECT_EQ(got, content);
    std::vector<std::uint8_t> done(6, 0);
    Put16(done.data(), 2, 44);
    // This answer to the blocks, sent once the last one is in, lets the upload end as done.
    env.Reply(10, done, 6);
    env.IdleUntil([&] { return env.app->Transfer().UploadStatus() != TransferStatus::kRunning; }, "the upload's end");
    EXPECT_EQ(env.app->Transfer().UploadStatus(), TransferStatus::kDone);
}

}  // namespace
}  // namespace tw::client
