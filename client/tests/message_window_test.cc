// The message window's commands over the headless window system with the fake server: a reply
// quoting the body's selection, Send writing what the pane holds first, and the question before
// an unsent message closes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "FakeServer.h"
#include "FrameworkTestUtil.h"
#include "LoggedIn.h"
#include "tw/client/Attachments.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ComposeWindow.h"
#include "tw/comm/MessageCodes.h"
#include "tw/comm/ObjectWire.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/FileDialog.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CParcel.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/Drives.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/client/ItemCommands.h"
#include "tw/client/MessageSearch.h"
#include "tw/client/ObjectWindows.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"

namespace tw::client {
namespace {

namespace fw = tw::framework;
using testing::ClientEnv;
using testing::Put16;

std::vector<std::uint8_t> Head(std::int16_t obj, int type) {
    std::vector<std::uint8_t> b(8, 0);
    Put16(b.data(), 0, obj);
    Put16(b.data(), 2, type);
    return b;
}

// One file dropped from another program: its open file object by id.
class DroppedFile : public fw::CParcel {
public:
    explicit DroppedFile(std::uint32_t ref) : id(ref) {}
    std::int32_t GetCount() override { return 1; }
    Result GetData(std::int32_t i, LBHandle h, std::uint32_t type) override {
        if (i != 0 || type != fw::kParcelFiles) return fw::kParcelNoData;
        return h ? fw::test::PutHandle(h, &id, sizeof id) : 0;
    }
    std::uint32_t id;
};

class MessageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        styled::test::UseClientResources();
        fw::test::StartHeadlessFramework();
        testing::LogInAsDave(env);
        if (HasFatalFailure()) return;
        // a message from Alice with the body "plain bold rest"
        std::vector<std::uint8_t> notice(34, 0);
        notice[2] = 4;
        Put16(notice.data(), 4, 30);
        Send(60, notice);
        auto envelope = Head(30, kDataEnvelope);
        envelope.resize(18);
        envelope.push_back(5);
        for (char c : std::string("Alice")) envelope.push_back(std::uint8_t(c));
        envelope.insert(envelope.end(), 6, 0);
        Send(8, envelope);
        auto body = Head(30, kDataBody);
        body.resize(10);
        Put16(body.data(), 8, int(kText.size()) | 0x8000);
        body.insert(body.end(), kText.begin(), kText.end());
        Send(8, body);
        Send(24, Head(30, 24));
        env.IdleUntil([&] {
            auto* m = dynamic_cast<CMessage*>(env.app->Objects().Find(30));
            return m && m->Complete();
        }, "the message");
        message = dynamic_cast<CMessage*>(env.app->Objects().Find(30));
        window = Open(*message);
        // the messages this client writes (the replies) open in the windows the program opens
        previousViews = SetObjectViews(&views);
    }
    void TearDown() override {
        for (CMessageWindow* w : windows)
            if (fw::WindowAlive(w->Hwnd())) w->Dispose();
        for (CComposeWindow* w : writers)
            if (fw::WindowAlive(w->Hwnd())) w->Dispose();
        SetObjectViews(previousViews);
        fw::test::StopHeadlessFramework();
        foundation::SetStringModule(nullptr);
        foundation::SetAppResFile(nullptr);
    }
    CMessageWindow* Open(CMessage& m) {
        auto* w = new CMessageWindow();
        windows.push_back(w);
        EXPECT_EQ(w->OpenOn(m, fw::Rect{20, 20, 420, 320}, "Message"), 0);
        return w;
    }
    void Send(int code, const std::vector<std::uint8_t>& body) { env.Reply(code, body, int(body.size())); }
    std::vector<testing::Received> Received(std::size_t n) { return env.ServerReceiveAtLeast(n); }
    // Replies with quote to the window's message and answers with the new message 41; the
    // window the program opened on it once its data came.
    CComposeWindow* ReplyWithQuote(std::int32_t start, std::int32_t end) {
        window->Body()->Editor().SetSelection(start, end);
        EXPECT_EQ(window->DoCommand(kCmdReplyWithQuote), 1);
        auto got = Received(1);
        EXPECT_EQ(got[0].code, kMsgReplyRequest);
        std::vector<std::uint8_t> answer(6, 0);
        Put16(answer.data(), 2, 41);
        Put16(answer.data(), 4, 4);
        Send(kMsgReplyRequest, answer);
        env.IdleUntil([&] { return env.app->Objects().Find(41) != nullptr; }, "the reply");
        reply = dynamic_cast<CMessage*>(env.app->Objects().Find(41));
        Send(24, Head(41, 24));
        env.IdleUntil([&] { return reply->Complete() && ComposeWindowOf(*reply); }, "the reply's window");
        writers.push_back(ComposeWindowOf(*reply));
        return writers.back();
    }
    // What one write of the body brought the server: the bytes of the body's text and of its
    // style runs its deletes took away (request 11 from offset 0), the text and runs its inserts
    // carried, whether a send followed; read until the text is whole (and the send, with `send`).
    struct Write {
        std::size_t textDeleted = 0, runsDeleted = 0;
        std::string text;
        std::size_t runs = 0;
        bool sent = false;
        bool deletesFirst = true;  // no delete came after an insert
    };
    Write ReadWrite(const std::string& text, bool send) {
        Write w;
        bool inserted = false;
        env.IdleUntil([&] {
            for (const auto& m : env.ServerReceive()) {
                const std::uint8_t* b = m.body.data();
                const int part = testing::Get16(b, 2);
                if (m.code == comm::kMsgDelete && (part == kDataBody || part == kDataStyles)) {
                    EXPECT_EQ(testing::Get16(b, 0), 41);
                    std::uint32_t offset = 0;
                    std::memcpy(&offset, b + 6, 4);
                    EXPECT_EQ(offset, 0u);
                    (part == kDataBody ? w.textDeleted : w.runsDeleted) += std::uint16_t(testing::Get16(b, 4));
                    if (inserted) w.deletesFirst = false;
                } else if (m.code == kMsgInsertData && part == kDataBody) {
                    inserted = true;
                    w.text.append(reinterpret_cast<const char*>(b + 12), std::size_t(testing::Get16(b, 10)));
                } else if (m.code == kMsgInsertData && part == kDataStyles) {
                    inserted = true;
                    w.runs += std::size_t(testing::Get16(b, 10));
                } else if (m.code == kMsgSendRequest) {
                    EXPECT_EQ(testing::Get16(b, 0), 41);
                    w.sent = true;
                }
            }
            return w.text.size() >= text.size() && (!send || w.sent);
        }, "the body written");
        EXPECT_EQ(w.text, text);
        EXPECT_TRUE(w.deletesFirst);
        return w;
    }
    // The body text of the inserts and the send request the server received, in order.
    void ExpectBodyThenSend(const std::string& body) {
        const Write w = ReadWrite(body, true);
        EXPECT_EQ(w.textDeleted, 0u);  // the server kept no body of its own
        EXPECT_TRUE(w.sent);
    }

    const std::string kText = "plain bold rest";
    ClientEnv env;
    CMessage* message = nullptr;
    CMessage* reply = nullptr;
    CMessageWindow* window = nullptr;
    std::vector<CMessageWindow*> windows;
    std::vector<CComposeWindow*> writers;
    WindowedObjects views;
    ObjectViews* previousViews = nullptr;
};

TEST_F(MessageWindow, ReplyQuotesThePanesSelectionAndSendWritesWhatThePaneHolds) {
    ASSERT_NE(window, nullptr);
    // a received message is read-only; the reply's window is written in
    EXPECT_FALSE(window->Body()->Editor().IsEditable());
    CComposeWindow* w = ReplyWithQuote(6, 10);
    ASSERT_TRUE(w->Body()->Editor().IsEditable());
    const std::string quoted = "Alice writes:\rbold\r";
    EXPECT_EQ(w->Body()->Editor().Store().Substring(0, 100), quoted);
    w->Body()->Editor().SetSelection(std::int32_t(quoted.size()), std::int32_t(quoted.size()));
    ASSERT_TRUE(w->Body()->Editor().InsertText("Yes.", 4));
    // the pane shows the quotation above what the user writes
    EXPECT_EQ(w->Body()->Editor().ScrollTop(), 0);

    EXPECT_EQ(w->DoCommand(kCmdSendItem), 1);
    ExpectBodyThenSend(quoted + "Yes.");
    Send(kMsgSendRequest, std::vector<std::uint8_t>(2, 0));
    env.IdleUntil([&] { return reply->Sent(); }, "the send's answer");
    EXPECT_FALSE(w->Body()->Editor().IsEditable());
    // a sent message closes without a question
    EXPECT_EQ(w->CanClose(), 1);
    EXPECT_TRUE(env.dialogs.shown().empty());
}

TEST_F(MessageWindow, AnUnsentMessageAsksBeforeItCloses) {
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->CanClose(), 1);  // not being written: no question
    CComposeWindow* w = ReplyWithQuote(0, 0);
    const std::string quoted = "Alice writes:\r" + kText + "\r";
    // Cancel keeps the window and writes nothing
    env.dialogs.Push(foundation::kIdCancel);
    EXPECT_EQ(w->CanClose(), 0);
    EXPECT_TRUE(env.ServerReceive().empty());
    // No closes it unsent, keeping what it holds: the body is written, nothing sent
    env.dialogs.Push(foundation::kIdNo);
    EXPECT_EQ(w->CanClose(), 1);
    const Write kept = ReadWrite(quoted, false);
    EXPECT_EQ(kept.textDeleted, 0u);
    EXPECT_GT(kept.runs, 0u);  // the quotation's style
    EXPECT_FALSE(kept.sent);
    EXPECT_FALSE(reply->Sent());
    // Yes writes the body in place of the one kept (never after it), then sends
    env.dialogs.Push(foundation::kIdYes);
    EXPECT_EQ(w->CanClose(), 1);
    const Write sent = ReadWrite(quoted, true);
    EXPECT_EQ(sent.textDeleted, quoted.size());
    EXPECT_EQ(sent.runsDeleted, kept.runs);
    EXPECT_EQ(sent.runs, kept.runs);
    EXPECT_TRUE(sent.sent);
    ASSERT_EQ(env.dialogs.shown().size(), 3u);
    EXPECT_NE(env.dialogs.shown()[0].text.find("not been sent"), std::string::npos) << env.dialogs.shown()[0].text;
}

TEST_F(MessageWindow, AttachmentsAreListedOpenedAndAttachedFromTheWindow) {
    ASSERT_NE(window, nullptr);
    tw::testing::TempFolder tmp;
    platform::SetDriveRoot(3, tmp.path(), platform::kDriveFixed, "DISK");
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    foundation::ScriptedFileDialog chooser;
    foundation::FileDialogProvider* before = foundation::SetFileDialogProvider(&chooser);

    // the message's attachment record: its window lists it
    std::vector<std::uint8_t> att(comm::wire::kAttachmentSize, 0);
    Put16(att.data(), 0, 30);
    Put16(att.data(), 2, kDataAttachment);
    Put16(att.data(), comm::wire::kAttachmentSizeKB, 2);
    att[comm::wire::kAttachmentName] = 9;
    std::memcpy(att.data() + comm::wire::kAttachmentName + 1, "notes.txt", 9);
    Send(8, att);
    env.IdleUntil([&] { return message->Attachments().size() == 1; }, "the attachment record");
    CMessageWindow* w = Open(*message);
    // the envelope's attachment field holds its row
    forms::CBox* rows = w->Envelope()->GetRootBox()->FindChildByID(kEnvAttachments);
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(rows->IsGroup());
    ASSERT_EQ(static_cast<forms::CGroup*>(rows)->GetNumChildren(), 1);
    char shown[64] = {};
    static_cast<forms::CGroup*>(rows)->GetChild(0)->GetText(shown, sizeof shown);
    EXPECT_EQ(std::string(shown), "notes.txt  2K");
    EXPECT_EQ(w->AttachmentAtRow(0), 0);
    EXPECT_EQ(w->AttachmentAtRow(1), -1) << "no second attachment";

    // View Attachment: downloaded into a temporary file; not a picture, and no desktop viewer on
    // this machine (none on the search path): the user is told so and saves it where he says
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", tmp.path().c_str(), 1);
    env.dialogs.Push(foundation::kIdYes);
    chooser.answers = {"D:\\kept.txt"};
    EXPECT_EQ(w->DoCommand(kCmdViewAttachment), 1);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, 22);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 30);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 0);
    const std::string content = "not a picture";
    std::vector<std::uint8_t> reply(66, 0);
    Put16(reply.data(), 2, 40);
    reply[4] = 35;
    testing::Put32(reply.data(), 8 + 42, std::uint32_t(content.size()));
    Send(22, reply);
    std::vector<std::uint8_t> block(10 + content.size(), 0);
    Put16(block.data(), 0, 40);
    Put16(block.data(), 2, 12);
    Put16(block.data(), 8, int(content.size()) | 0x8000);
    std::memcpy(block.data() + 10, content.data(), content.size());
    Send(8, block);
    Send(24, Head(40, 24));
    env.IdleUntil([&] { return !env.app->Transfer().Running(); }, "the download's end");
    env.IdleUntil([&] { return std::filesystem::exists(tmp.path() + "/kept.txt"); }, "the saved attachment");
    EXPECT_EQ(tmp.Get("kept.txt"), content);
    ::setenv("PATH", savedPath.c_str(), 1);
    ASSERT_FALSE(env.dialogs.shown().empty());
    EXPECT_NE(env.dialogs.shown().back().text.find("no program here shows that kind of file"), std::string::npos)
        << env.dialogs.shown().back().text;
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_TRUE(chooser.requests[0].save);
    EXPECT_EQ(chooser.requests[0].initialName, "notes.txt");
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().rfind("tw-", 0), std::string::npos) << "a temporary file stayed";

    // Attach File on a message being written: the chosen file goes up into it
    tmp.Put("up.txt", "attached");
    env.ServerReceive();  // the download's close
    CComposeWindow* r = ReplyWithQuote(0, 0);
    chooser.answers = {"D:\\up.txt"};
    EXPECT_EQ(r->DoCommand(kCmdAttachFile), 1);
    got = Received(1);
    ASSERT_EQ(got[0].code, 21);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 41);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body.data()) + 6 + 11, got[0].body[6 + 10]), "up.txt");
    // a received message takes no files: its window leaves the command to the frame
    chooser.answers = {"D:\\up.txt"};
    EXPECT_EQ(w->DoCommand(kCmdAttachFile), 0);
    EXPECT_TRUE(env.ServerReceive().empty());

    // a file dropped from another program on the envelope of a message being written is attached
    std::vector<std::uint8_t> started(10, 0);
    Put16(started.data(), 0, 1030);  // the upload above is refused: file transfer is free again
    Send(21, started);
    env.IdleUntil([&] { return !env.app->Transfer().Running(); }, "the refused upload");
    tmp.Put("dropped.txt", "dropped");
    foundation::CDiskFile* disk = foundation::NewDiskFile();
    ASSERT_EQ(disk->SetPathC("D:\\dropped.txt"), 0);
    DroppedFile parcel(fw::RegisterFileRef(disk));
    EXPECT_EQ(w->Envelope()->DragTrack(fw::kDragEnter, fw::kDragCopyAllowed, 5, 5, &parcel), fw::kDragNothing)
        << "a received message takes no drops";
    EXPECT_EQ(r->Envelope()->DragTrack(fw::kDragEnter, fw::kDragCopyAllowed, 5, 5, &parcel), fw::kDragCopied);
    EXPECT_EQ(r->Envelope()->DragTrack(fw::kDragDrop, fw::kDragCopyAllowed, 5, 5, &parcel), fw::kDragCopied);
    got = Received(1);
    ASSERT_EQ(got[0].code, 21);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 41);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body.data()) + 6 + 11, got[0].body[6 + 10]),
              "dropped.txt");
    fw::ReleaseFileRef(parcel.id);
    disk->Dispose();

    foundation::SetFileDialogProvider(before);
    if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

TEST_F(MessageWindow, SearchAsksForTheTextAndFindsItInTheBodyThenTheEnvelope) {
    ASSERT_NE(window, nullptr);
    // Cancel searches nothing and keeps the text searched before
    SetLastSearchText("");
    env.dialogs.Push(foundation::kIdCancel, [](foundation::Dialog* d) { d->texts[3] = "bold"; });
    EXPECT_EQ(window->DoCommand(kCmdSearch), 1);
    EXPECT_EQ(LastSearchText(), "");
    // OK: the first hit is selected in the body; Search Next goes on into the envelope's lines
    std::string offered;
    env.dialogs.Push(foundation::kIdOk, [&](foundation::Dialog* d) {
        offered = d->texts[3];
        d->texts[3] = "l";
    });
    EXPECT_EQ(window->DoCommand(kCmdSearch), 1);
    EXPECT_EQ(offered, "");
    EXPECT_EQ(env.dialogs.shown().back().title, "dialog 153");
    std::int32_t start = 0, end = 0;
    window->Body()->Editor().GetOrderedSelection(start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 2));  // "plain"
    EXPECT_EQ(window->DoCommand(kCmdSearchNext), 1);
    window->Body()->Editor().GetOrderedSelection(start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(8, 9));  // "bold"
    const SearchHit hit = window->SearchFor(LastSearchText(), true);
    EXPECT_EQ(hit.where, SearchHit::kEnvelope);  // "From: Alice"
    ASSERT_NE(window->Envelope()->ActiveField(), nullptr);
    EXPECT_EQ(window->Envelope()->ActiveField()->GetID(), kEnvAuthor);
    EXPECT_FALSE(window->SearchFor(LastSearchText(), true).Found());  // nothing further: a beep
    // the next Search offers the text used last
    env.dialogs.Push(foundation::kIdOk, [&](foundation::Dialog* d) { offered = d->texts[3]; });
    EXPECT_EQ(window->DoCommand(kCmdSearch), 1);
    EXPECT_EQ(offered, "l");
    window->Body()->Editor().GetOrderedSelection(start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 2));
    SetLastSearchText("");
}

TEST_F(MessageWindow, AMessageFromASearchResultShowsTheTextSearchedFor) {
    ASSERT_NE(window, nullptr);
    // containers of types 19 (a search result) and 24 (a mailbox)
    for (auto [id, type] : {std::pair<int, int>{7, 19}, {8, 24}}) {
        std::vector<std::uint8_t> notice(34, 0);
        notice[2] = std::uint8_t(type);
        Put16(notice.data(), 4, std::int16_t(id));
        Send(60, notice);
    }
    env.IdleUntil([&] { return env.app->Objects().Find(7) && env.app->Objects().Find(8); }, "the containers");
    SetLastSearchText("rest");
    struct Case {
        std::int16_t parent;
        std::pair<std::int32_t, std::int32_t> selection;
    } cases[] = {{7, {11, 15}}, {8, {0, 0}}, {0, {0, 0}}};
    for (const auto& c : cases) {
        message->SetOpenedFrom(c.parent, 2);
        CMessageWindow* w = Open(*message);
        std::int32_t start = -1, end = -1;
        w->Body()->Editor().GetOrderedSelection(start, end);
        EXPECT_EQ(std::make_pair(start, end), c.selection) << c.parent;
    }
    SetLastSearchText("");
}

TEST_F(MessageWindow, DeleteAsksAndSendsTheRequestForTheItemTheMessageCameFrom) {
    ASSERT_NE(window, nullptr);
    struct Case {
        std::uint32_t flags;
        std::int16_t parent, index;
        int answer;
        bool asked, sent;
    } cases[] = {
        {kStateCanDelete, 5, 3, foundation::kIdOk, true, true},
        {kStateCanDelete, 5, 3, foundation::kIdCancel, true, false},
        {0, 5, 3, foundation::kIdOk, false, false},               // the server lets nobody delete it
        {kStateCanDelete, 0, -1, foundation::kIdOk, false, false},  // opened by the server itself
    };
    for (const auto& c : cases) {
        message->SetStateFlags(c.flags);
        message->SetOpenedFrom(c.parent, c.index);
        EXPECT_EQ(CanDeleteOpened(*message), c.asked);
        const std::size_t shown = env.dialogs.shown().size();
        if (c.asked) env.dialogs.Push(c.answer);
        EXPECT_EQ(window->DoCommand(kCmdDeleteItem), 1);
        EXPECT_EQ(env.dialogs.shown().size(), shown + (c.asked ? 1 : 0));
        if (c.asked) {
            EXPECT_EQ(env.dialogs.shown().back().text, "Do you really want to delete this?");
        }
        if (!c.sent) {
            EXPECT_TRUE(env.ServerReceive().empty());
            continue;
        }
        auto got = Received(1);
        ASSERT_EQ(got[0].code, 11);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 0), c.parent);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 1);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 4), c.index);
    }
}

TEST_F(MessageWindow, ApproveSendsTheItemOnWhenTheServerLetsTheUserApproveIt) {
    ASSERT_NE(window, nullptr);
    message->SetOpenedFrom(5, 3);
    message->SetStateFlags(kStateCanApprove);
    EXPECT_EQ(window->DoCommand(kCmdApproveItem), 1);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kMsgSendRequest);
    ASSERT_GE(got[0].body.size(), 6u);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 4), 0) << "the send flag";
    // a second one waits for the server's answer to the first
    EXPECT_EQ(window->DoCommand(kCmdApproveItem), 1);
    EXPECT_TRUE(env.ServerReceive().empty());
}

// A message received offers every reply (to its sender, to all, to the sender alone, to the
// conference, with a quotation) and a forward; Reply Conference asks for a reply of kind 3.
TEST_F(MessageWindow, AReceivedMessageOffersEveryReply) {
    ASSERT_NE(window, nullptr);
    message->SetOpenedFrom(5, 3);
    fw::CMenuBar bar;
    ASSERT_EQ(bar.LoadMenuBar(), 0);
    bar.DisableAll();
    fw::gMenuBar = &bar;
    window->UpdateMenus();
    fw::gMenuBar = nullptr;
    for (std::int32_t c : {kCmdReply, kCmdReplyAll, kCmdReplySender, kCmdReplyConference, kCmdReplyWithQuote,
                           kCmdForwardItem})
        EXPECT_NE(bar.IsCommandEnabled(std::uint32_t(c)), 0) << c;
    EXPECT_EQ(bar.IsCommandEnabled(kCmdSendItem), 0);
    EXPECT_EQ(window->DoCommand(kCmdReplyConference), 1);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kMsgReplyRequest);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 4), 3) << "the reply's kind";
}

}  // namespace
}  // namespace tw::client

namespace tw::client {
namespace {

TEST(MessageSearch, BodyFirstThenEnvelopeOnwardFromTheLastHit) {
    const std::string body = "plain bold rest, bold again";
    const std::vector<std::string> envelope = {"From: Alice", "To: Bob", "Attachment: bold.gif  1K"};
    using W = SearchHit::Where;
    struct Step {
        const char* text;
        bool onward;
        W where;
        std::int32_t at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a hit in the body", {{"rest", false, W::kBody, 11}}},
        {"a hit in the envelope", {{"Bob", false, W::kEnvelope, 1}}},
        {"none", {{"missing", false, W::kNone, 0}, {"", false, W::kNone, 0}, {"Bold", false, W::kNone, 0}}},
        {"onward through the body and on into the envelope",
         {{"bold", false, W::kBody, 6}, {"bold", true, W::kBody, 17}, {"bold", true, W::kEnvelope, 2},
          {"bold", true, W::kNone, 0}}},
        {"Search starts again from the start", {{"l", false, W::kBody, 1}, {"l", false, W::kBody, 1}}},
        {"the envelope onward from the line after the hit",
         {{"o", false, W::kBody, 7}, {"o", true, W::kBody, 18}, {"o", true, W::kEnvelope, 0},
          {"o", true, W::kEnvelope, 1}, {"o", true, W::kEnvelope, 2}, {"o", true, W::kNone, 0}}},
    };
    for (const auto& c : cases) {
        SearchHit last;
        for (const auto& s : c.steps) {
            const SearchHit hit = FindInMessage(body, envelope, s.text, s.onward ? last : SearchHit{});
            EXPECT_EQ(hit.where, s.where) << c.name << ": " << s.text;
            if (hit.Found()) {
                EXPECT_EQ(hit.at, s.at) << c.name << ": " << s.text;
                EXPECT_EQ(hit.length, std::int32_t(std::string(s.text).size()));
                last = hit;
            }
        }
    }
    // the text kept for the next search holds at most 49 characters
    SetLastSearchText(std::string(60, 'x'));
    EXPECT_EQ(LastSearchText(), std::string(49, 'x'));
    SetLastSearchText("");
}

}  // namespace
}  // namespace tw::client

namespace tw::client {
namespace {

TEST_F(MessageWindow, TheEnvelopeShowsSenderDateSubjectAndNamesTheWindow) {
    ASSERT_NE(window, nullptr);
    // message 32: its item names the subject, the envelope has Alice and a date
    std::vector<std::uint8_t> notice(34, 0);
    notice[2] = 4;
    Put16(notice.data(), 4, 32);
    Send(60, notice);
    auto item = Head(32, kDataItemPart);
    item.resize(kItemNameOffset);
    const std::string subject = "Lunch plans";
    item.push_back(std::uint8_t(subject.size()));
    item.insert(item.end(), subject.begin(), subject.end());
    Send(8, item);
    auto envelope = Head(32, kDataEnvelope);
    envelope.resize(18);
    const std::uint32_t date = 2082844800u + 1700000000u;  // 2023-11-14 22:13 UTC
    std::memcpy(envelope.data() + 8, &date, 4);
    envelope.push_back(5);
    for (char c : std::string("Alice")) envelope.push_back(std::uint8_t(c));
    envelope.insert(envelope.end(), 6, 0);
    Send(8, envelope);
    Send(24, Head(32, 24));
    env.IdleUntil([&] {
        auto* m = dynamic_cast<CMessage*>(env.app->Objects().Find(32));
        return m && m->Complete();
    }, "message 32");
    auto* m = dynamic_cast<CMessage*>(env.app->Objects().Find(32));
    CMessageWindow* w = Open(*m);
    auto text = [&](std::int16_t id) {
        PString p{};
        EXPECT_TRUE(w->Envelope()->FieldPString(id, p, 255, false)) << "field " << id;
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    };
    EXPECT_EQ(text(kEnvAuthor), "Alice");
    EXPECT_EQ(text(kEnvDate), "2023-11-14 22:13");
    EXPECT_EQ(text(kFieldSubject), subject);
    PString title{};
    w->GetTitle(title);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), subject);
    // the split lies below the envelope's last shown field, the body under it
    ASSERT_NE(w->SplitBar(), nullptr);
    const fw::Rect form = w->Envelope()->Bounds(), body = w->Body()->Bounds(), bar = w->SplitBar()->Bounds();
    EXPECT_EQ(form.bottom, bar.top);
    EXPECT_EQ(bar.bottom, body.top);
    fw::Rect subjectField{}, toField{};  // field 9: To
    ASSERT_TRUE(w->Envelope()->Model().GetFieldBounds(kFieldSubject, -1, &subjectField));
    ASSERT_TRUE(w->Envelope()->Model().GetFieldBounds(9, -1, &toField));
    EXPECT_GE(bar.top, subjectField.bottom) << "below the subject's field";
    EXPECT_LT(bar.top, subjectField.bottom + 20);
    // the hidden Cc and Bcc take no room: the subject follows To; Show Bcc opens a row between
    // them and moves the split down with it, and hiding it again puts both back
    EXPECT_LE(subjectField.top - toField.bottom, 4) << "a gap between To and the subject";
    for (bool shown : {true, false}) {
        w->DoCommand(kCmdShowBcc);
        fw::Rect now{};
        ASSERT_TRUE(w->Envelope()->Model().GetFieldBounds(kFieldSubject, -1, &now));
        const fw::Rect split = w->SplitBar()->Bounds();
        if (shown) {
            EXPECT_GE(now.top, subjectField.top + 16) << "the subject below the Bcc row";
            EXPECT_GE(split.top, bar.top + 16) << "the split below the Bcc row";
        } else {
            EXPECT_EQ(now, subjectField) << "the subject back in its place";
            EXPECT_EQ(split, bar) << "the split back in its place";
        }
    }
    // the lines searched after the body name the same
    ASSERT_GE(w->EnvelopeLines().size(), 3u);
    EXPECT_EQ(w->EnvelopeLines()[1], "Date: 2023-11-14 22:13");
}

// The envelope's fields follow the window's width, never narrower than the template made them,
// in a message read as in one being written; the edit open on the subject keeps to its field at
// every size (growing and shrinking, above and below the template's width).
TEST_F(MessageWindow, TheEnvelopesFieldsFollowTheWindowsWidthAndTheOpenEditItsField) {
    ASSERT_NE(window, nullptr);
    CComposeWindow* w = ReplyWithQuote(0, 0);
    for (const std::pair<fw::CWind*, forms::CForm*> shown :
         {std::pair<fw::CWind*, forms::CForm*>{window, window->Envelope()}, {w, w->Envelope()}}) {
        fw::CWind* win = shown.first;
        forms::CForm* form = shown.second;
        const bool writing = win == w;
        SCOPED_TRACE(writing ? "the reply" : "the message read");
        fw::Rect start;
        win->GetBounds(start);
        auto right = [&](std::int32_t id) {
            forms::CBox* box = form->GetRootBox()->FindChildByID(id);
            return box ? box->GetFormBounds().right : -1;
        };
        // narrow: the fields end inside the pane, each keeping 48 pixels at the least
        win->SetBounds(fw::Rect{start.left, start.top, start.left + 200, start.bottom});
        const std::int32_t madeSubject = right(kFieldSubject);
        ASSERT_GT(madeSubject, 100);
        const std::int32_t least = form->GetRootBox()->FindChildByID(kFieldSubject)->GetFormBounds().left + 48;
        fw::CWin* edit = nullptr;
        if (writing) {
            ASSERT_TRUE(form->SelectField(kFieldSubject, 0));
            edit = dynamic_cast<fw::CWin*>(form->Editor());
            ASSERT_NE(edit, nullptr);
        }
        const struct {
            std::int32_t width;
        } widths[] = {{150}, {start.Width()}, {900}, {1300}, {700}, {250}, {200}};
        for (const auto& c : widths) {
            SCOPED_TRACE("width " + std::to_string(c.width));
            win->SetBounds(fw::Rect{start.left, start.top, start.left + c.width, start.bottom});
            const std::int32_t inner = form->Bounds().Width() - fw::Grfx::GetScrollBarWidth();
            const std::int32_t subject = right(kFieldSubject);
            // inside the pane, unless the least width takes it further
            EXPECT_LE(subject, std::max(inner, least));
            EXPECT_GT(subject, inner - 16);
            EXPECT_GE(subject, least);
            EXPECT_EQ(right(9), subject);  // To's column as wide as the subject's
            if (edit) {
                const fw::Rect f = form->GetRootBox()->FindChildByID(kFieldSubject)->GetFormBounds(), e = edit->Bounds();
                EXPECT_GE(e.left, f.left);
                EXPECT_LE(e.right, f.right);
                EXPECT_GE(e.right, f.right - 2);
            }
        }
        EXPECT_EQ(right(kFieldSubject), madeSubject);
    }
}

TEST(MessageSplit, FollowsTheEnvelopeAndTheWindow) {
    struct Case {
        std::int32_t top, bottom;
        EnvelopeExtent e;
        int objType;
        std::int32_t formId, split;
    } cases[] = {
        // a small envelope in a tall window: the split sits under it
        {0, 400, {0, 120, 0, 20, false, false, 0, 20}, 4, 0, 120},
        // written: 2 more, one row less; new and unsent: three rows more
        {0, 400, {0, 120, 1, 20, true, true, 0, 20}, 4, 0, 182},
        // attachments not laid out yet: their rows and 4
        {0, 400, {0, 120, 0, 20, false, false, 2, 16}, 4, 0, 156},
        // an envelope taller than the window: the body keeps a quarter
        {0, 200, {0, 300, 0, 20, false, false, 0, 20}, 4, 0, 150},
        // no envelope area for notes (type 5, type 22 of form 96)
        {0, 400, {0, 120, 0, 20, false, false, 0, 20}, 5, 0, 0},
        {0, 400, {0, 120, 0, 20, false, false, 0, 20}, 22, 96, 0},
        // no field row: at the top
        {0, 400, {0, -1, 0, 20, false, false, 0, 20}, 4, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageSplit(c.top, c.bottom, c.e, c.objType, c.formId), c.split)
            << c.e.lastRowBottom << " in " << c.bottom << ", type " << c.objType;
}

}  // namespace
}  // namespace tw::client

namespace tw::client {
namespace {

TEST_F(MessageWindow, EveryAttachmentRowShows) {
    ASSERT_NE(window, nullptr);
    // two attachment records: both rows show (rows added to a hidden field were hidden)
    for (int row = 0; row < 2; ++row) {
        std::vector<std::uint8_t> att(comm::wire::kAttachmentSize, 0);
        Put16(att.data(), 0, 30);
        Put16(att.data(), 2, kDataAttachment);
        Put16(att.data(), 4, row);
        Put16(att.data(), comm::wire::kAttachmentSizeKB, 1);
        att[comm::wire::kAttachmentName] = 5;
        std::memcpy(att.data() + comm::wire::kAttachmentName + 1, row ? "b.png" : "a.gif", 5);
        Send(8, att);
    }
    env.IdleUntil([&] { return message->Attachments().size() == 2; }, "two attachment records");
    CMessageWindow* w = Open(*message);
    auto* g = static_cast<forms::CGroup*>(w->Envelope()->GetRootBox()->FindChildByID(kEnvAttachments));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetNumChildren(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(g->GetChild(i)->GetFlags() & forms::attr::kHidden) << "row " << i;
        EXPECT_EQ(w->AttachmentAtRow(i), i);
    }
}

}  // namespace
}  // namespace tw::client

namespace tw::client {
namespace {

TEST(Threads, SubjectsOfOneConversationMatchWithoutTheirMarks) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Lunch on Friday", "Re: Lunch on Friday", true},
        {"re: RE:  Lunch on Friday ", "Fwd: Fw: lunch on friday", true},
        {"Lunch on Friday", "Lunch on Saturday", false},
        {"Re:", "Fwd:", false},  // no subject is no conversation
        // the list keeps 29 characters: a reply's mark cuts its subject earlier
        {"The budget for the next quart", "Re: The budget for the next q", true},
        {"Short", "Shorter", false},  // neither was cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameThread(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameThread(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
    EXPECT_EQ(ThreadKey("  Re: FWD: Re: Hello There "), "hello there");
}

}  // namespace
}  // namespace tw::client
