// Chats on screen over the headless window system with the fake server: a chat's window shows
// its lines, says what is typed and leaves when closed; an invitation rings and its buttons join
// or decline; New Chat and the entries of chat kinds start chats of their kinds; an extension's
// chat hands messages to its instance, sends what the instance sends and leaves when the
// instance cannot draw; a viewer window draws a picture through the GIF extension and closes
// with alert 4065 when the picture cannot be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "ChatReplies.h"
#include "FakeServer.h"
#include "FrameworkTestUtil.h"
#include "LoggedIn.h"
#include "tw/client/CCXChat.h"
#include "tw/client/CCXPane.h"
#include "tw/client/CCXViewWindow.h"
#include "tw/client/ChatWindows.h"
#include "tw/client/ObjectWindows.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CMenuBar.h"
#include "tw/platform/sound/WaveOut.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/viewers/CCXEngine.h"

namespace tw::client {
namespace {

namespace fw = tw::framework;
namespace ui = tw::platform::ui;
using testing::ClientEnv;
using testing::Counted;
using testing::Data;
using testing::Get16;
using testing::Put16;

constexpr std::int16_t kTestChatCode = 77;  // the chat kind testext_chat serves

std::vector<std::uint8_t> Event(int event, int member, const std::string& text) {
    std::vector<std::uint8_t> b(4, 0);
    Put16(b.data(), 0, event);
    Put16(b.data(), 2, member);
    auto t = Counted(text);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}
// A chat message as the server relays it: its length, then its bytes.
std::vector<std::uint8_t> Message(const std::string& bytes) {
    std::vector<std::uint8_t> b(2 + bytes.size(), 0);
    Put16(b.data(), 0, int(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), b.begin() + 2);
    return b;
}
std::string Text(const std::vector<std::uint8_t>& body, int at, int n) {
    return std::string(body.begin() + at, body.begin() + at + n);
}

class ChatWindows : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TW_SOUND", "record", 1);
        styled::test::UseClientResources();
        fw::test::StartHeadlessFramework();
        testing::LogInAsDave(env);
        if (HasFatalFailure()) return;
        SetObjectViews(&views);
        // the extensions: the chat extension of the host's tests and the GIF viewer
        std::filesystem::create_directories(plugins.path() + "/Plugins");
        std::filesystem::create_symlink(TW_TESTEXT_DIR "/testext_chat.so", plugins.path() + "/Plugins/a_chat.so");
        std::filesystem::create_symlink(TW_PLUGIN_DIR "/gifview.so", plugins.path() + "/Plugins/gifview.so");
        ASSERT_EQ(engine.Start(plugins.path()), 0);
    }
    void TearDown() override {
        CloseChatWindows();
        SetObjectViews(nullptr);
        fw::gMenuBar = nullptr;
        fw::test::StopHeadlessFramework();
        foundation::SetStringModule(nullptr);
        foundation::SetAppResFile(nullptr);
    }
    void Send(int code, const std::vector<std::uint8_t>& body) { env.Reply(code, body, int(body.size())); }
    std::vector<testing::Received> Received(std::size_t n) { return env.ServerReceiveAtLeast(n); }
    // Announces an object of the type as ObjID id with the word at 6, the long at 30 and the
    // window's height (its rectangle's bottom, its top 0); the object made.
    CServerObject* Announce(int type, std::int16_t id, int word6 = 0, std::uint32_t long30 = 0, int height = 0) {
        std::vector<std::uint8_t> notice(36, 0);
        Put16(notice.data(), 2, type);
        Put16(notice.data(), 4, id);
        Put16(notice.data(), 6, word6);
        Put16(notice.data(), 22, std::int16_t(height));
        std::memcpy(notice.data() + 30, &long30, 4);
        Send(60, notice);
        env.IdleUntil([&] { return env.app->Objects().Find(id) != nullptr; }, "the announced object");
        return env.app->Objects().Find(id);
    }
    // The chat's window, once its first member's name came.
    CChatWindow* Window(std::int16_t chat) {
        Send(8, Data(chat, kDataChatMember, 0, Counted("dave")));
        env.IdleUntil([&] { return env.app->Objects().Find(chat) && ChatWindowOf(*env.app->Objects().Find(chat)); },
                      "the chat's window");
        return ChatWindowOf(*env.app->Objects().Find(chat));
    }
    std::string Transcript(CChatWindow* w) {
        char text[2048] = {};
        w->Transcript()->GetData(text, sizeof text);
        return text;
    }
    // Answers request 13 with the ObjID.
    void Created(std::int16_t id) {
        std::vector<std::uint8_t> reply(6, 0);
        Put16(reply.data(), 2, 1);
        Put16(reply.data(), 4, id);
        Send(kMsgCreate, reply);
        env.IdleUntil([&] { return env.app->Objects().Find(id) != nullptr; }, "the new chat");
    }

    ClientEnv env;
    WindowedObjects views;
    tw::testing::TempFolder plugins;
    viewers::CCXEngine engine;
};

TEST_F(ChatWindows, AChatShowsItsLinesSaysTheEntryAndLeavesWhenClosed) {
    ASSERT_NE(Announce(kObjTypeChat, 50), nullptr);
    CChatWindow* w = Window(50);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ExtensionPane(), nullptr);
    Send(8, Data(50, kDataChatMember, 1, Counted("bob")));
    Send(8, Data(50, kDataChatEvent, 0, Event(kChatJoined, 1, "")));
    Send(8, Data(50, kDataChatEvent, 0, Event(kChatSaid, 1, "hello")));
    env.IdleUntil([&] { return Transcript(w).find("hello") != std::string::npos; }, "the line in the transcript");
    EXPECT_EQ(Transcript(w), "bob joined\r\nbob: hello");

    // Return says the line and empties the entry; an empty line says nothing
    w->Entry()->SetData("hi all", 6);
    EXPECT_EQ(w->Entry()->DoKey('\r', 0), 1);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kMsgChatText);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 50);
    EXPECT_EQ(Text(got[0].body, 5, got[0].body[4]), "hi all");
    EXPECT_EQ(w->Entry()->GetDataLength(), 0);
    w->Entry()->DoKey('\r', 0);
    EXPECT_TRUE(env.ServerReceive().empty());

    // closing the window leaves: the chat closes on the server, then the object goes
    EXPECT_EQ(w->CanClose(), 1);
    w->Dispose();
    got = Received(1);
    ASSERT_EQ(got[0].code, kMsgClose);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 50);
    // what was on its way still reaches the chat, but opens no window again
    Send(8, Data(50, kDataChatEvent, 0, Event(kChatSaid, 1, "late")));
    env.IdleUntil([&] { return dynamic_cast<CChat*>(env.app->Objects().Find(50))->Lines().size() == 3; },
                  "the late line");
    EXPECT_EQ(ChatWindowOf(*env.app->Objects().Find(50)), nullptr);
    std::vector<std::uint8_t> closed(4, 0);
    Put16(closed.data(), 2, 50);
    Send(kMsgClose, closed);
    env.IdleUntil([&] { return env.app->Objects().Find(50) == nullptr; }, "the chat to go");
}

TEST_F(ChatWindows, AnInvitationRingsAndItsButtonsJoinOrDecline) {
    // the box is as high as the invitation's window says, 150 when it says 0, and never too low
    // for its buttons (0 for the height: at least that)
    struct Case {
        int button;
        std::uint32_t kind;
        bool joins;
        int height, shown;
    } cases[] = {{ui::IDOK, 0, true, 0, 150},
                 {ui::IDOK, kTestChatCode, true, 220, 220},
                 {ui::IDCANCEL, 0, false, 12, 0}};
    std::int16_t id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "button " << c.button << " kind " << c.kind << " height " << c.height);
        auto& played = platform::sound::WaveOut::Recorded();
        const std::size_t before = played.size();
        auto* invitation = dynamic_cast<CInviteChat*>(Announce(15, id, -1, c.kind, c.height));
        ASSERT_NE(invitation, nullptr);
        EXPECT_EQ(invitation->ChatObjectType(), c.kind);
        std::vector<std::uint8_t> details(24 + 1 + 4, 0);
        auto inviter = Counted("anne");
        std::copy(inviter.begin(), inviter.end(), details.begin());
        auto name = Counted("Team");
        std::copy(name.begin(), name.end(), details.begin() + 24);
        Send(8, Data(id, kDataChatInvitation, 0, details));
        env.IdleUntil([&] { return InvitationBoxOf(*invitation) != 0; }, "the invitation's box");
        auto box = ui::HWND(InvitationBoxOf(*invitation));
        auto& ws = ui::WindowSystem::Get();
        EXPECT_EQ(ws.GetDlgItemText(box, 101), "anne invites you to the chat \"Team\".");
        if (c.shown) {
            EXPECT_EQ(ws.GetWindowRect(box).Height(), c.shown);
        }
        for (int button : {ui::IDOK, ui::IDCANCEL})
            EXPECT_LE(ws.GetRelativeRect(ws.GetDlgItem(box, button)).bottom, ws.GetClientRect(box).bottom);
        // sound 132 rang: 0.3 s of 8-bit samples at 11025 Hz
        ASSERT_EQ(played.size(), before + 1);
        EXPECT_EQ(played.back().format.samplesPerSec, 11025u);
        EXPECT_EQ(played.back().format.bitsPerSample, 8);
        EXPECT_EQ(played.back().samples.size(), 3307u);

        ws.SendMessage(box, ui::WM_COMMAND, std::uintptr_t(c.button), 0);
        EXPECT_FALSE(ws.IsWindow(box));
        auto got = Received(c.joins ? 2 : 1);
        std::size_t at = 0;
        if (c.joins) {
            // the chat opens through the invitation, its kind as the index
            ASSERT_EQ(got[0].code, kMsgOpen);
            EXPECT_EQ(Get16(got[0].body.data(), 0), id);
            EXPECT_EQ(Get16(got[0].body.data(), 2), std::int16_t(c.kind));
            at = 1;
        }
        ASSERT_EQ(got.size(), at + 1);
        EXPECT_EQ(got[at].code, kMsgClose);
        EXPECT_EQ(Get16(got[at].body.data(), 0), id);
        if (c.joins) {
            std::vector<std::uint8_t> open(kOpenReplySize, 0);
            open[2] = kObjTypeChat;
            Put16(open.data(), 4, std::int16_t(id + 1));
            Put16(open.data(), 6, std::int16_t(c.kind));
            Send(kMsgOpen, open);
            env.IdleUntil([&] { return env.app->Objects().Find(id + 1) != nullptr; }, "the chat");
            auto* chat = env.app->Objects().Find(id + 1);
            EXPECT_EQ(dynamic_cast<CCXChat*>(chat) != nullptr, c.kind != 0);
            CChatWindow* w = Window(std::int16_t(id + 1));
            ASSERT_NE(w, nullptr);
            PString title;
            w->GetTitle(title);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), "Chat: Team");
        }
        id = std::int16_t(id + 2);
    }
}

TEST_F(ChatWindows, NewChatAndTheChatKindsEntriesStartChatsOfTheirKinds) {
    // the chat extension's entry follows New Chat, its number as the command
    fw::CMenuBar bar;
    ASSERT_EQ(bar.LoadMenuBar(), 0);
    fw::gMenuBar = &bar;
    AddChatKindMenus(engine);
    const viewers::CCXExt* ext = engine.FindByCode(kTestChatCode);
    ASSERT_NE(ext, nullptr);
    PString text;
    bar.GetCommandText(std::uint32_t(ext->Number()), text, sizeof text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "TestExt");
    std::size_t position = 0, next = 0;
    ui::Menu* menu = bar.Menu()->FindCommand(kCmdNewChat, &position);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(bar.Menu()->FindCommand(std::uint32_t(ext->Number()), &next), menu);
    EXPECT_EQ(next, position + 1);

    struct Case {
        std::int32_t command;
        std::int16_t kind;
        std::int16_t id;
    } cases[] = {{kCmdNewChat, 0, 51}, {ext->Number(), kTestChatCode, 52}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        env.dialogs.Push(foundation::kIdOk, [](foundation::Dialog* d) { d->texts[3] = "Team"; });
        EXPECT_TRUE(RunChatCommand(*env.app, c.command));
        auto got = Received(1);
        ASSERT_EQ(got[0].code, kMsgCreate);
        EXPECT_EQ(got[0].body[0], kObjTypeChat);
        EXPECT_EQ(Text(got[0].body, 2, got[0].body[1]), "Team");
        EXPECT_EQ(Get16(got[0].body.data(), 30), c.kind);
        Created(c.id);
        auto* chat = dynamic_cast<CChat*>(env.app->Objects().Find(c.id));
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->Kind(), c.kind);
        auto* cx = dynamic_cast<CCXChat*>(chat);
        EXPECT_EQ(cx != nullptr, c.kind != 0);
        if (cx) { EXPECT_NE(cx->Instance(), nullptr); }
        CChatWindow* w = Window(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->ExtensionPane() != nullptr, c.kind != 0);
    }
    // a cancelled name starts nothing
    env.dialogs.Push(foundation::kIdCancel);
    EXPECT_TRUE(RunChatCommand(*env.app, kCmdNewChat));
    EXPECT_TRUE(env.ServerReceive().empty());
    EXPECT_FALSE(RunChatCommand(*env.app, 10));
}

TEST_F(ChatWindows, AnExtensionsChatHandsOnMessagesSendsItsDataAndLeavesWhenItCannotDraw) {
    auto* chat = dynamic_cast<CCXChat*>(Announce(kObjTypeChat, 70, kTestChatCode));
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->Instance(), nullptr);
    CChatWindow* w = Window(70);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->ExtensionPane(), nullptr);

    // a message of another member reaches the instance; the chat's own data does not
    Send(8, Data(70, 1001, 3, Message("hello")));
    env.IdleUntil([&] { return chat->MessagesIn() == 1; }, "the message at the instance");
    Send(8, Data(70, kDataChatEvent, 0, Event(kChatSaid, 0, "Shh")));
    env.IdleUntil([&] { return chat->Lines().size() == 1; }, "the line");
    EXPECT_EQ(chat->MessagesIn(), 1);
    // what the instance sends goes to every member: an insert of its data type
    Send(8, Data(70, 1001, 3, Message("Spin")));
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kMsgInsertData);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 70);
    EXPECT_EQ(Get16(got[0].body.data(), 2), 1012);
    EXPECT_EQ(Get16(got[0].body.data(), 10), 4);
    EXPECT_EQ(Text(got[0].body, 12, 4), "Spin");
    // the instance asks to invite: the user names whom
    env.dialogs.Push(foundation::kIdOk, [](foundation::Dialog* d) { d->texts[3] = "carol"; });
    Send(8, Data(70, 1001, 4, Message("I")));
    got = Received(1);
    ASSERT_EQ(got[0].code, kMsgInsertData);
    EXPECT_EQ(Get16(got[0].body.data(), 2), kDataChatInvitee);
    EXPECT_EQ(Text(got[0].body, 13, 5), "carol");
    // the chat's own data types are refused to the instance
    EXPECT_EQ(chat->SendData(-1, reinterpret_cast<const std::uint8_t*>("x"), 1, 0, 0), kCXErrRefused);
    EXPECT_EQ(chat->SendData(1001, reinterpret_cast<const std::uint8_t*>("x"), 600, 0, 0), 1017);

    // after an 'F' the instance cannot draw: alert 4065, and the chat is left
    Send(8, Data(70, 1001, 5, Message("F")));
    env.IdleUntil([&] { return chat->MessagesIn() == 4; }, "the failing message");
    while (foundation::TakePendingAlert(nullptr, nullptr, nullptr)) {
    }
    w->ExtensionPane()->InvalidateAll();
    w->ExtensionPane()->Update();
    EXPECT_EQ(w->ExtensionPane()->DrawFailures(), 1);
    EXPECT_EQ(chat->Instance(), nullptr);
    int kind = 0;
    Result code = 0;
    PString parameter;
    ASSERT_TRUE(foundation::TakePendingAlert(&kind, &code, parameter));
    EXPECT_EQ(kind, 4064);
    EXPECT_EQ(code, 4065);
    got = Received(1);
    ASSERT_EQ(got[0].code, kMsgClose);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 70);

    // a kind no extension serves: no chat is made, the user is told, and the chat closes again
    std::vector<std::uint8_t> notice(36, 0);
    Put16(notice.data(), 2, kObjTypeChat);
    Put16(notice.data(), 4, 80);
    Put16(notice.data(), 6, 99);
    Send(60, notice);
    got = Received(1);
    ASSERT_EQ(got[0].code, kMsgClose);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 80);
    EXPECT_EQ(env.app->Objects().Find(80), nullptr);
    ASSERT_TRUE(foundation::TakePendingAlert(&kind, &code, parameter));
    EXPECT_EQ(code, kCXErrNotLoaded);
}

class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fw::test::StartHeadlessFramework();
        std::filesystem::create_directories(plugins.path() + "/Plugins");
        std::filesystem::create_symlink(TW_PLUGIN_DIR "/gifview.so", plugins.path() + "/Plugins/gifview.so");
        ASSERT_EQ(engine.Start(plugins.path()), 0);
    }
    void TearDown() override {
        // by handle: a window that closed itself is gone with its object
        for (ui::HWND h : windows)
            if (fw::CWin* w = fw::WindowAlive(h) ? fw::LookupWindow(h) : nullptr) w->Dispose();
        fw::test::StopHeadlessFramework();
    }
    // A GIF made by ImageMagick.
    std::vector<std::uint8_t> Gif(const std::string& args) {
        int status = 0;
        std::string out = tw::testing::RunCommand("convert " + args + " gif:- 2>/dev/null", &status);
        EXPECT_EQ(status, 0) << "ImageMagick made no GIF";
        return std::vector<std::uint8_t>(out.begin(), out.end());
    }
    std::vector<ui::HWND> windows;
    tw::testing::TempFolder plugins;
    viewers::CCXEngine engine;
};

TEST_F(ViewerWindow, APictureFillsItsPaneAndAPictureThatCannotBeDrawnClosesItsWindow) {
    Result r = -9;
    CCXViewWindow* w = OpenViewerWindow(engine, Gif("-size 40x30 xc:red"), 10, 10, "Picture", 7, &r);
    ASSERT_NE(w, nullptr);
    windows.push_back(w->Hwnd());
    EXPECT_EQ(r, 0);
    auto& ws = ui::WindowSystem::Get();
    ui::Rect pane = ws.GetClientRect(w->Pane()->Hwnd());
    EXPECT_EQ(pane.right - pane.left, 40);
    EXPECT_EQ(pane.bottom - pane.top, 30);
    const ui::Point origin = ws.ClientToScreen(w->Pane()->Hwnd(), ui::Point{0, 0});
    pane = ui::Rect{origin.x, origin.y, origin.x + 40, origin.y + 30};
    w->Pane()->Update();
    platform::gfx::Surface screen = ws.Snapshot();
    EXPECT_EQ(screen.GetPixel(pane.left + 20, pane.top + 15) & 0xFFFFFF, 0xFF0000u);

    // data no extension takes opens nothing
    EXPECT_EQ(OpenViewerWindow(engine, std::vector<std::uint8_t>(20, 'x'), 10, 10, "Nothing", 7, &r), nullptr);
    EXPECT_EQ(r, 2);

    // a picture of 40 x 30 whose image claims 10000 x 10000 pixels: Draw fails, alert 4065, and
    // the window closes
    const std::vector<std::uint8_t> huge = {'G', 'I', 'F', '8', '9', 'a', 40, 0, 30, 0, 0x80, 0, 0,
                                            0, 0, 0, 255, 255, 255,
                                            ',', 0, 0, 0, 0, 0x10, 0x27, 0x10, 0x27, 0, 2, 0, ';'};
    CCXViewWindow* b = OpenViewerWindow(engine, huge, 10, 10, "Broken", 500, &r);
    ASSERT_NE(b, nullptr);
    windows.push_back(b->Hwnd());
    while (foundation::TakePendingAlert(nullptr, nullptr, nullptr)) {
    }
    b->Pane()->Update();
    int kind = 0;
    Result code = 0;
    PString parameter;
    ASSERT_TRUE(foundation::TakePendingAlert(&kind, &code, parameter));
    EXPECT_EQ(code, 4065);
    EXPECT_EQ(b->Viewer()->Instance(), nullptr);
    const ui::HWND gone = b->Hwnd();
    ws.PumpPending();
    EXPECT_FALSE(fw::WindowAlive(gone));
}

}  // namespace
}  // namespace tw::client
