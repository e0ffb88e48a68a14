// The window that writes a new message, over the headless window system with the fake
// server: it is made by request 13 with the envelope of the message's template, addresses go
// in as names the server completes, names come from the directory, Show Bcc shows and hides
// the Bcc rows, and Send writes subject and body before the send, unless a name was refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "FakeServer.h"
#include "FrameworkTestUtil.h"
#include "LoggedIn.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/ComposeWindow.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/ObjectWindows.h"
#include "tw/comm/MessageCodes.h"
#include "tw/comm/ObjectWire.h"
#include "tw/forms/CBox.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CRightMouseMenuBar.h"
#include "tw/foundation/Messages.h"
#include "tw/platform/ui/Menu.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {
namespace {

namespace fw = tw::framework;
namespace ui = tw::platform::ui;
namespace wire = tw::comm::wire;
using testing::ClientEnv;
using testing::Put16;

constexpr std::int16_t kMessageId = 50;

// The code of the alert waiting to be shown (0 none), taken.
Result TakeAlert() {
    int kind = 0;
    Result code = 0;
    PString text;
    return foundation::TakePendingAlert(&kind, &code, text) ? code : 0;
}

class ComposeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        styled::test::UseClientResources();
        fw::test::StartHeadlessFramework();
        previousViews = SetObjectViews(&views);
        testing::LogInAsDave(env);
        if (HasFatalFailure()) return;
        Result result = -2;
        ASSERT_EQ(StartNewMessage(*env.app, env.app->DesktopId(), [&](Result r, CComposeWindow* w) {
            result = r;
            window = w;
        }), 0);
        auto got = Received(1);
        ASSERT_EQ(got[0].code, comm::kMsgCreate);
        EXPECT_EQ(got[0].body[0], 4);  // a message
        std::vector<std::uint8_t> answer(6, 0);
        Put16(answer.data(), 4, kMessageId);
        Send(comm::kMsgCreate, answer);
        env.IdleUntil([&] { return result != -2; }, "the new message");
        ASSERT_EQ(result, 0);
        ASSERT_NE(window, nullptr);
        message = window->Message();
        ASSERT_NE(message, nullptr);
    }
    void TearDown() override {
        if (window && fw::WindowAlive(window->Hwnd())) window->Dispose();
        SetObjectViews(previousViews);
        fw::test::StopHeadlessFramework();
        foundation::SetStringModule(nullptr);
        foundation::SetAppResFile(nullptr);
    }
    void Send(int code, const std::vector<std::uint8_t>& body) { env.Reply(code, body, int(body.size())); }
    std::vector<testing::Received> Received(std::size_t n) { return env.ServerReceiveAtLeast(n); }
    std::string Row(std::int16_t field, std::int32_t row) {
        forms::CBox* list = window->Envelope()->GetRootBox()->FindChildByID(field);
        if (!list || !list->IsGroup() || row >= static_cast<forms::CGroup*>(list)->GetNumChildren()) return "<none>";
        forms::CBox* box = static_cast<forms::CGroup*>(list)->GetChild(row);
        char text[256] = {};
        box->GetText(text, sizeof text);
        return text;
    }
    bool Hidden(std::int16_t field) {
        forms::CBox* box = window->Envelope()->Model().FindField(field);
        return !box || (box->GetFlags() & forms::attr::kHidden);
    }
    // Answers the oldest name insert with result r.
    void AnswerName(std::int16_t r) {
        std::vector<std::uint8_t> answer(6, 0);
        Put16(answer.data(), 0, r);
        Put16(answer.data(), 2, kMessageId);
        const int pending = message->NamesPending();
        Send(comm::kMsgInsertData, answer);
        env.IdleUntil([&] { return message->NamesPending() < pending; }, "the name's answer");
    }

    ClientEnv env;
    WindowedObjects views;
    ObjectViews* previousViews = nullptr;
    CComposeWindow* window = nullptr;
    CMessage* message = nullptr;
};

TEST_F(ComposeWindowTest, TheEnvelopeIsTheMessagesTemplateAndTakesAddresses) {
    // the message's template: To shown, Bcc hidden until asked for, an empty row to type into
    ASSERT_NE(window->Envelope(), nullptr);
    EXPECT_FALSE(Hidden(kFieldTo));
    EXPECT_TRUE(Hidden(kFieldBcc));
    EXPECT_TRUE(Hidden(29));
    EXPECT_EQ(Row(kFieldTo, 0), "");
    PString status{};
    window->Envelope()->FieldPString(kFieldStatus, status, 255, false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(status + 1), status[0]), "Unsent Message");
    EXPECT_TRUE(message->Composing());

    // a name added to Cc takes the empty row and leaves a new one; the server hears of it
    ASSERT_EQ(window->AddAddress(kFieldCc, "carol"), 0);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, comm::kMsgInsertData);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), kMessageId);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), kDataNames2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body.data() + 13), got[0].body[12]), "carol");
    EXPECT_EQ(Row(kFieldCc, 0), "carol");
    EXPECT_EQ(Row(kFieldCc, 1), "");
    AnswerName(0);
    ASSERT_EQ(message->Names(kDataNames2).size(), 1u);
    // names go where the envelope's focus is, else To; other fields take none
    EXPECT_EQ(window->CurrentAddressField(), kFieldTo);
    EXPECT_EQ(window->AddAddress(kFieldSubject, "x"), 1017);
    EXPECT_EQ(window->AddAddress(kFieldTo, ""), 1017);

    // Show Bcc twice: shown, then as before; the menu entry says what it will do
    fw::CMenuBar bar;
    ASSERT_EQ(bar.LoadMenuBar(), 0);
    fw::gMenuBar = &bar;
    for (bool shown : {true, false}) {
        EXPECT_EQ(window->DoCommand(kCmdShowBcc), 1);
        EXPECT_EQ(window->BccShown(), shown);
        EXPECT_EQ(Hidden(kFieldBcc), !shown);
        EXPECT_EQ(Hidden(29), !shown);
        bar.DisableAll();
        window->UpdateMenus();
        PString text;
        bar.GetCommandText(kCmdShowBcc, text, sizeof text);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), shown ? "Hide &Bcc" : "Show &Bcc");
        EXPECT_EQ(bar.IsCommandEnabled(kCmdShowBcc), 1);
    }
    fw::gMenuBar = nullptr;
}

// An accepted To row edited is one recipient changed, not a second one: the old name leaves the
// message (request 11 with the list as its kind, its position as the index), the new one goes in;
// a row cleared (Delete) takes its name off; a name the message has is not inserted again.
TEST_F(ComposeWindowTest, AnEditedOrClearedRowChangesTheRecipient) {
    ASSERT_EQ(window->AddAddress(kFieldTo, "bob"), 0);
    Received(1);
    AnswerName(0);
    ASSERT_EQ(window->AddAddress(kFieldTo, "dave"), 0);
    Received(1);
    AnswerName(0);
    auto* to = static_cast<forms::CGroup*>(window->Envelope()->GetRootBox()->FindChildByID(kFieldTo));
    ASSERT_NE(to, nullptr);
    // bob's row becomes carol's
    to->GetChild(0)->SetText("carol", 5);
    ASSERT_EQ(window->Envelope()->ValidateField(to->GetChild(0)), 1);
    auto got = Received(2);
    ASSERT_EQ(got[0].code, comm::kMsgDelete);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), kMessageId);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), kDataNames1);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 4), 0);
    ASSERT_EQ(got[1].code, comm::kMsgInsertData);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[1].body.data() + 13), got[1].body[12]), "carol");
    std::vector<std::uint8_t> removed(6, 0);
    Put16(removed.data(), 2, kMessageId);
    Send(comm::kMsgDelete, removed);
    AnswerName(0);
    auto names = [&] {
        std::vector<std::string> out;
        for (const ListName& n : message->Names(kDataNames1)) out.push_back(n.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"dave", "carol"}));
    // dave's row cleared: dave leaves, nothing goes in
    to->GetChild(1)->SetText("", 0);
    ASSERT_EQ(window->Envelope()->ValidateField(to->GetChild(1)), 1);
    got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, comm::kMsgDelete);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 4), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"carol"}));
    // leaving carol's row unchanged sends nothing
    ASSERT_EQ(window->Envelope()->ValidateField(to->GetChild(0)), 1);
    EXPECT_TRUE(env.ServerReceive().empty());
    EXPECT_EQ(TakeAlert(), 0);
}

// Tab walks To (its empty row), Cc, the subject and on to the body; Shift+Tab from the body
// comes back to the subject; a Tab into a field selects nothing of a name.
TEST_F(ComposeWindowTest, TabWalksTheFieldsAndTheBody) {
    ASSERT_EQ(window->AddAddress(kFieldTo, "bob"), 0);
    Received(1);
    AnswerName(0);
    forms::CForm* form = window->Envelope();
    form->SelectField(kFieldTo, 1);
    auto at = [&] {
        forms::CBox* f = form->ActiveField();
        forms::CGroup* g = f ? f->GetParent() : nullptr;
        return g && g->GetID() != 0 ? std::int32_t(g->GetID()) : f ? std::int32_t(f->GetID()) : -1;
    };
    ASSERT_EQ(at(), kFieldTo);
    const auto tab = [&](bool shift) {
        fw::gInput.shift = shift;
        form->DoKey(9, 9);
        fw::gInput.shift = false;
    };
    tab(false);
    EXPECT_EQ(at(), kFieldCc);
    tab(false);
    EXPECT_EQ(at(), kFieldSubject);
    tab(false);
    EXPECT_EQ(platform::ui::WindowSystem::Get().GetFocus(), window->Body()->Hwnd());
    // the Tab's own character is not text in the body
    window->Body()->DoKey(9, 0);
    EXPECT_EQ(window->Body()->Editor().Store().nText(), 0);
    fw::gInput.shift = true;
    window->Body()->DoKey(0, 9);
    fw::gInput.shift = false;
    EXPECT_EQ(at(), kFieldSubject);
    // bob's row is not a stop: Shift+Tab from Cc goes to the To field's empty row
    tab(true);
    EXPECT_EQ(at(), kFieldCc);
    tab(true);
    EXPECT_EQ(at(), kFieldTo);
    EXPECT_EQ(Row(kFieldTo, 0), "bob");
}

TEST_F(ComposeWindowTest, NamesComeFromTheDirectory) {
    EXPECT_EQ(window->DoCommand(kCmdPickNames), 1);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, comm::kMsgDirectoryList);
    const std::int16_t listId = 61;
    std::vector<std::uint8_t> opened(4, 0);
    Put16(opened.data(), 2, listId);
    Send(comm::kMsgDirectoryList, opened);
    env.IdleUntil([&] { return env.app->Objects().Find(listId) != nullptr; }, "the directory list");
    const struct {
        const char* userId;
        const char* first;
        const char* last;
    } people[] = {{"bob", "Bob", "Baker"}, {"eve", "", "Evans"}};
    for (const auto& p : people) {
        std::vector<std::uint8_t> entry(wire::kDirEntrySize, 0);
        Put16(entry.data(), wire::kHeadObjId, listId);
        Put16(entry.data(), wire::kHeadType, wire::kDirectoryEntry);
        auto put = [&](int at, const char* s) {
            entry[std::size_t(at)] = std::uint8_t(std::strlen(s));
            std::memcpy(entry.data() + at + 1, s, std::strlen(s));
        };
        put(wire::kDirEntryUserId, p.userId);
        put(wire::kDirEntryFirst, p.first);
        put(wire::kDirEntryLast, p.last);
        Send(comm::kMsgData, entry);
    }
    std::vector<std::uint8_t> end(8, 0);
    Put16(end.data(), 0, listId);
    Send(comm::kMsgEndOfData, end);
    env.IdleUntil([&] { return window->Names()->GetCount() == 2; }, "the names beside the envelope");
    // the list filled the picker and opened no window of its own
    EXPECT_EQ(views.WindowOf(*env.app->Objects().Find(listId)), nullptr);
    // a double click on Eve adds her user id to To
    window->Names()->Select(1, true);
    window->Names()->DoubleClick(0, 0);
    got = Received(1);
    ASSERT_EQ(got[0].code, comm::kMsgInsertData);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), kDataNames1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body.data() + 13), got[0].body[12]), "eve");
    EXPECT_EQ(Row(kFieldTo, 0), "eve");
}

TEST_F(ComposeWindowTest, SendWritesSubjectAndBodyUnlessANameWasRefused) {
    ASSERT_EQ(window->AddAddress(kFieldTo, "nobody"), 0);
    Received(1);
    AnswerName(1003);
    ASSERT_NE(TakeAlert(), 0);  // the refusal itself
    // a refused name keeps the message: alert 4052, nothing sent
    EXPECT_EQ(window->SendMessage(), kAlertBadAddress);
    EXPECT_EQ(TakeAlert(), kAlertBadAddress);
    EXPECT_TRUE(env.ServerReceive().empty());
    EXPECT_FALSE(message->Sent());

    // with the row corrected the message goes: subject (field 7), body, then the send
    forms::CBox* row = static_cast<forms::CGroup*>(window->Envelope()->GetRootBox()->FindChildByID(kFieldTo))->GetChild(0);
    ASSERT_NE(row, nullptr);
    row->SetText("bob", 3);
    ASSERT_EQ(window->Envelope()->ValidateField(row), 1);
    Received(1);
    AnswerName(0);
    PString subject;
    std::memcpy(subject, "\x05Lunch", 6);
    window->Envelope()->FieldPString(kFieldSubject, subject, 255, true);
    ASSERT_TRUE(window->Body()->Editor().InsertText("At one?", 7));
    EXPECT_EQ(window->DoCommand(kCmdSendItem), 1);
    auto got = Received(3);
    ASSERT_EQ(got[0].code, comm::kMsgUpdate);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), kMessageId);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), kFieldSubject);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body.data() + 13), got[0].body[12]), "Lunch");
    std::size_t at = 1;
    std::string written;
    for (; at < got.size() && got[at].code == comm::kMsgInsertData; ++at)
        written.append(reinterpret_cast<const char*>(got[at].body.data() + 12),
                       std::size_t(testing::Get16(got[at].body.data(), 10)));
    EXPECT_EQ(written.substr(0, 7), "At one?");
    if (at == got.size()) got = Received(1), at = 0;
    EXPECT_EQ(got[at].code, kMsgSendRequest);
    // sent once the server says so; read-only meanwhile
    EXPECT_FALSE(message->Sent());
    EXPECT_FALSE(window->Body()->Editor().IsEditable());
    // the subject's answer is the document's own, not a reply nobody asked for; the window and
    // the document take the subject
    std::vector<std::uint8_t> answer(2, 0);
    Send(comm::kMsgUpdate, answer);
    env.IdleUntil([&] { return message->SavesAnswered() == 1; }, "the subject's answer");
    EXPECT_EQ(TakeAlert(), 0);
    EXPECT_EQ(message->Subject(), "Lunch");
    PString title{};
    window->GetTitle(title);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), "Lunch");
    Send(kMsgSendRequest, answer);
    env.IdleUntil([&] { return message->Sent(); }, "the send's answer");
    EXPECT_FALSE(window->Body()->Editor().IsEditable());
    EXPECT_EQ(TakeAlert(), 0);
}

// A send the server refuses (no recipient: 1077; a timeout alike) is told, and leaves the message
// unsent and open to be mended: envelope and body writable, Send enabled again.
TEST_F(ComposeWindowTest, ARefusedSendLeavesTheMessageUnsentAndWritable) {
    ASSERT_TRUE(window->Body()->Editor().InsertText("Hello", 5));
    EXPECT_EQ(window->DoCommand(kCmdSendItem), 1);
    auto got = Received(2);
    EXPECT_EQ(got.back().code, kMsgSendRequest);
    EXPECT_FALSE(window->Body()->Editor().IsEditable());
    std::vector<std::uint8_t> refused(2, 0);
    Put16(refused.data(), 0, 1077);
    Send(kMsgSendRequest, refused);
    env.IdleUntil([&] { return !message->RequestOutstanding(); }, "the send's answer");
    EXPECT_EQ(TakeAlert(), 1077);
    EXPECT_FALSE(message->Sent());
    EXPECT_TRUE(window->Body()->Editor().IsEditable());
    EXPECT_TRUE(window->Envelope()->Editable());
    // the next Send goes again
    EXPECT_EQ(window->DoCommand(kCmdSendItem), 1);
    got = Received(2);
    EXPECT_EQ(got.back().code, kMsgSendRequest);
}

// A subject longer than a message keeps (81 characters; 240 would go as a long text) is not
// cut or lost: the alert says so, nothing is sent and the field still holds it. One of 81 goes.
TEST_F(ComposeWindowTest, ASubjectTooLongStaysInItsFieldAndNothingIsSent) {
    ASSERT_EQ(window->AddAddress(kFieldTo, "bob"), 0);
    Received(1);
    AnswerName(0);
    for (std::size_t length : {82u, 240u}) {
        const std::string text(length, 's');
        PString subject{std::uint8_t(length)};
        std::memcpy(subject + 1, text.data(), length);
        window->Envelope()->FieldPString(kFieldSubject, subject, 255, true);
        EXPECT_EQ(window->DoCommand(kCmdSendItem), 1);
        EXPECT_EQ(TakeAlert(), kAlertSubjectTooLong) << length;
        EXPECT_TRUE(env.ServerReceive().empty()) << length;
        EXPECT_FALSE(message->Sent());
        PString kept{};
        window->Envelope()->FieldPString(kFieldSubject, kept, 255, false);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept + 1), kept[0]), text);
    }
    const std::string text(81, 's');
    PString subject{81};
    std::memcpy(subject + 1, text.data(), 81);
    window->Envelope()->FieldPString(kFieldSubject, subject, 255, true);
    EXPECT_EQ(window->DoCommand(kCmdSendItem), 1);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, comm::kMsgUpdate);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body.data() + 13), got[0].body[12]), text);
}

// A form field's text of 229 characters or more goes as the update's length byte, its text
// after it as the field's data (request 10), not refused as too large.
TEST_F(ComposeWindowTest, ALongFieldTextGoesAsTheFieldsData) {
    FieldValue v;
    v.text = std::string(240, 'f');
    ASSERT_EQ(message->SaveField(1005, 0, kFldText, v), 0);
    auto got = Received(2);
    ASSERT_EQ(got[0].code, comm::kMsgUpdate);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 1005);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 8), 3);
    EXPECT_EQ(got[0].body[12], 240);
    ASSERT_EQ(got[1].code, comm::kMsgInsertData);
    EXPECT_EQ(testing::Get16(got[1].body.data(), 2), 1005);
    EXPECT_EQ(testing::Get16(got[1].body.data(), 10), 240);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[1].body.data() + 12), 240), v.text);
    // a refusal of the data is told
    std::vector<std::uint8_t> answer(6, 0);
    Put16(answer.data(), 0, 1020);
    Put16(answer.data(), 2, kMessageId);
    Send(comm::kMsgInsertData, answer);
    Result alert = 0;
    env.IdleUntil([&] { return (alert = TakeAlert()) != 0; }, "the refusal's alert");
    EXPECT_EQ(alert, 1020);
}

// The document's subject: its head from its own item (part 27), the rest from the tail (9); the
// title follows it.
TEST_F(ComposeWindowTest, TheSubjectIsTheItemsHeadAndTheTail) {
    const std::string subject = "A subject that runs past the item's twenty-nine";
    std::vector<std::uint8_t> item(8 + 89, 0);
    Put16(item.data(), 0, kMessageId);
    Put16(item.data(), 2, kDataItemPart);
    item[kItemNameOffset] = 29;
    std::memcpy(item.data() + kItemNameOffset + 1, subject.data(), 29);
    Send(comm::kMsgData, item);
    std::vector<std::uint8_t> tail(9 + subject.size() - 29, 0);
    Put16(tail.data(), 0, kMessageId);
    Put16(tail.data(), 2, kDataSubjectTail);
    tail[8] = std::uint8_t(subject.size() - 29);
    std::memcpy(tail.data() + 9, subject.data() + 29, subject.size() - 29);
    Send(comm::kMsgData, tail);
    env.IdleUntil([&] { return message->Subject().size() == subject.size(); }, "the subject's tail");
    EXPECT_EQ(message->Subject(), subject);
    EXPECT_EQ(message->Title(), subject);
}

// Closed unsent (No to the question), the message keeps what was written: the name still being
// typed in its To row, the subject and the body go to the server, and nothing is sent. A send
// later writes the body in place of the one kept, so the server holds it once.
TEST_F(ComposeWindowTest, KeptUnsentItKeepsWhatWasWrittenAndASendLaterReplacesTheBody) {
    forms::CForm* form = window->Envelope();
    ASSERT_TRUE(form->SelectField(kFieldTo, 0));
    ASSERT_NE(form->Editor(), nullptr);
    for (char c : std::string("bob")) form->Editor()->DoKey(std::uint8_t(c), 0);
    PString subject;
    std::memcpy(subject, "\x05Lunch", 6);
    form->FieldPString(kFieldSubject, subject, 255, true);
    ASSERT_TRUE(window->Body()->Editor().InsertText("At one?", 7));
    EXPECT_TRUE(env.ServerReceive().empty());

    // What reached the server until the body's text is whole (and a send, with `send`).
    struct Seen {
        std::vector<std::string> names;
        std::string subject, text;
        std::size_t textDeleted = 0, runsDeleted = 0, runs = 0;
        bool sent = false, deletesFirst = true;
    };
    auto read = [&](const std::string& text, bool send) {
        Seen seen;
        bool inserted = false;
        env.IdleUntil([&] {
            for (const auto& m : env.ServerReceive()) {
                const std::uint8_t* b = m.body.data();
                EXPECT_EQ(testing::Get16(b, 0), kMessageId) << m.code;
                const int part = testing::Get16(b, 2);
                if (m.code == comm::kMsgDelete) {
                    EXPECT_TRUE(part == kDataBody || part == kDataStyles) << part;
                    (part == kDataBody ? seen.textDeleted : seen.runsDeleted) += std::uint16_t(testing::Get16(b, 4));
                    if (inserted) seen.deletesFirst = false;
                } else if (m.code == comm::kMsgInsertData && part == kDataNames1) {
                    seen.names.emplace_back(reinterpret_cast<const char*>(b + 13), b[12]);
                } else if (m.code == comm::kMsgInsertData && part == kDataBody) {
                    inserted = true;
                    seen.text.append(reinterpret_cast<const char*>(b + 12), std::size_t(testing::Get16(b, 10)));
                } else if (m.code == comm::kMsgInsertData && part == kDataStyles) {
                    inserted = true;
                    seen.runs += std::size_t(testing::Get16(b, 10));
                } else if (m.code == comm::kMsgUpdate && part == kFieldSubject) {
                    seen.subject.assign(reinterpret_cast<const char*>(b + 13), b[12]);
                } else if (m.code == kMsgSendRequest) {
                    seen.sent = true;
                } else {
                    ADD_FAILURE() << "request " << m.code << " of kind " << part;
                }
            }
            return seen.text.size() >= text.size() && (!send || seen.sent);
        }, "the message written");
        EXPECT_EQ(seen.text, text);
        EXPECT_TRUE(seen.deletesFirst);
        return seen;
    };

    env.dialogs.Push(foundation::kIdNo);
    EXPECT_EQ(window->CanClose(), 1);
    const Seen kept = read("At one?", false);
    EXPECT_EQ(kept.names, (std::vector<std::string>{"bob"}));
    EXPECT_EQ(kept.subject, "Lunch");
    EXPECT_EQ(kept.textDeleted, 0u);  // a new message: the server kept no body yet
    EXPECT_FALSE(kept.sent);
    EXPECT_FALSE(message->Sent());
    AnswerName(0);
    EXPECT_EQ(TakeAlert(), 0);

    // written on and sent: what was kept is taken away first, the subject is not sent again
    window->Body()->Editor().SetSelection(7, 7);
    ASSERT_TRUE(window->Body()->Editor().InsertText(" Or two?", 8));
    EXPECT_EQ(window->DoCommand(kCmdSendItem), 1);
    const Seen sent = read("At one? Or two?", true);
    EXPECT_EQ(sent.textDeleted, 7u);
    EXPECT_EQ(sent.runsDeleted, kept.runs);
    EXPECT_TRUE(sent.subject.empty());
    EXPECT_TRUE(sent.names.empty());
    EXPECT_TRUE(sent.sent);
}

// The envelope's column (the To list and its rows, Cc, the subject) follows the window's width:
// wider or narrower than the template, it reaches the envelope pane's right less a small margin,
// inside its scroll bar, so the names list beside the pane covers none of it. The edit open on a To
// row keeps to its row at every size, maximised and restored too.
TEST_F(ComposeWindowTest, TheEnvelopesFieldsFollowTheWindowsWidth) {
    forms::CForm* form = window->Envelope();
    // the template's right edges, from a form built from it afresh
    auto* fresh = new forms::CForm();
    ASSERT_EQ(LoadDocumentForm(*fresh, 1901, fw::Rect{0, 0, 200, 100}, window, window, 0, 0, true), 0);
    auto rights = [](forms::CForm& f) {
        forms::CPaneBox* root = f.GetRootBox();
        std::vector<std::int32_t> r;
        for (std::int32_t id : {std::int32_t(kFieldTo), std::int32_t(kFieldCc), std::int32_t(kFieldSubject)}) {
            forms::CBox* box = root->FindChildByID(id);
            r.push_back(box ? box->GetFormBounds().right : -1);
            if (box && box->IsGroup() && static_cast<forms::CGroup*>(box)->GetNumChildren() > 0)
                r.push_back(static_cast<forms::CGroup*>(box)->GetChild(0)->GetFormBounds().right);
        }
        return r;
    };
    for (std::int16_t f : {kFieldTo, kFieldCc}) fresh->AddListRow(f, reinterpret_cast<ConstStringPtr>("\0"), -1);
    const std::vector<std::int32_t> made = rights(*fresh);
    ASSERT_EQ(made.size(), 5u);
    const std::int32_t templateRight = *std::max_element(made.begin(), made.end());
    ASSERT_GT(templateRight, 100);
    fresh->Dispose();

    ASSERT_TRUE(form->SelectField(kFieldTo, 0));
    auto* edit = dynamic_cast<fw::CWin*>(form->Editor());
    ASSERT_NE(edit, nullptr);
    fw::Rect start;
    window->GetBounds(start);
    const std::vector<std::int32_t> before = rights(*form);
    auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const std::int32_t inner = form->Bounds().Width() - fw::Grfx::GetScrollBarWidth();
        const std::vector<std::int32_t> now = rights(*form);
        ASSERT_EQ(now.size(), made.size());
        // wider or narrower than the template, the fields end inside the envelope's pane
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_LE(now[i], inner) << "box " << i;
            EXPECT_GT(now[i], inner - 16) << "box " << i;
        }
        // the open edit lies over its row, inside the row's frame
        forms::CBox* row = static_cast<forms::CGroup*>(form->GetRootBox()->FindChildByID(kFieldTo))->GetChild(0);
        const fw::Rect r = row->GetFormBounds(), e = edit->Bounds();
        EXPECT_GE(e.left, r.left);
        EXPECT_LE(e.right, r.right);
        EXPECT_GE(e.right, r.right - 2);
        EXPECT_GE(e.top, r.top);
        EXPECT_LE(e.bottom, r.bottom);
    };
    const struct {
        std::int32_t width;
    } widths[] = {{300}, {start.Width()}, {900}, {1400}, {500}, {1100}, {start.Width()}};
    for (const auto& w : widths) {
        window->SetBounds(fw::Rect{start.left, start.top, start.left + w.width, start.bottom});
        check("width " + std::to_string(w.width));
    }
    EXPECT_EQ(rights(*form), before);
    auto& ws = ui::WindowSystem::Get();
    ws.ShowWindow(window->Hwnd(), ui::SW_SHOWMAXIMIZED);
    check("maximised");
    EXPECT_GT(rights(*form)[0], before[0]);
    ws.ShowWindow(window->Hwnd(), ui::SW_RESTORE);
    check("restored");
    EXPECT_EQ(rights(*form), before);
    EXPECT_EQ(form->Editor(), static_cast<fw::CEditor*>(dynamic_cast<fw::CEditPane*>(edit)));
}

// A menu item renamed from the program's strings keeps its check mark and its greyed and disabled
// state; a string that is missing leaves the item as it was; an item of a pop-up is renamed there
// alone.
TEST(MenuTexts, ARenameFromTheStringsKeepsTheItemsStateAndAMissingStringChangesNothing) {
    styled::test::UseClientResources();
    fw::CMenuBar bar;
    ASSERT_EQ(bar.LoadMenuBar(), 0);
    auto text = [](ui::HMENU menu) {
        ui::Menu::Item* it = menu->Lookup(kCmdShowBcc, 0);
        return it ? it->text : std::string("<none>");
    };
    const std::uint32_t states[] = {ui::MF_CHECKED, ui::MF_GRAYED, ui::MF_GRAYED | ui::MF_DISABLED | ui::MF_CHECKED, 0u};
    for (std::uint32_t flags : states) {
        SCOPED_TRACE(flags);
        bar.Menu()->Lookup(kCmdShowBcc, 0)->flags = flags;
        bar.SetCommandIndString(kCmdShowBcc, kStringsBcc, BccMenuIndex(true));
        EXPECT_EQ(text(bar.Menu()), "Hide &Bcc");
        EXPECT_EQ(bar.Menu()->Lookup(kCmdShowBcc, 0)->flags, flags);
        bar.SetCommandIndString(kCmdShowBcc, kStringsBcc, 15);  // no such string
        EXPECT_EQ(text(bar.Menu()), "Hide &Bcc");
        bar.SetCommandIndString(kCmdShowBcc, kStringsBcc, BccMenuIndex(false));
        EXPECT_EQ(text(bar.Menu()), "Show &Bcc");
        EXPECT_EQ(bar.Menu()->Lookup(kCmdShowBcc, 0)->flags, flags);
    }
    fw::CRightMouseMenuBar popup;
    ASSERT_EQ(popup.Init(&bar), 0);
    popup.EnableCommand(kCmdShowBcc);
    fw::CMenuBar::SetItemIndString(popup.Popup(), kCmdShowBcc, kStringsBcc, BccMenuIndex(true));
    EXPECT_EQ(text(popup.Popup()), "Hide &Bcc");
    EXPECT_EQ(text(bar.Menu()), "Show &Bcc");
    fw::CMenuBar::SetItemText(popup.Popup(), kCmdShowBcc, reinterpret_cast<ConstStringPtr>("\x04" "&Bcc"));
    EXPECT_EQ(text(popup.Popup()), "&Bcc");
    fw::CMenuBar::SetItemText(popup.Popup(), 4321, reinterpret_cast<ConstStringPtr>("\x01" "x"));  // not there
    EXPECT_EQ(popup.Popup()->Lookup(4321, 0), nullptr);
    foundation::SetStringModule(nullptr);
    foundation::SetAppResFile(nullptr);
}

}  // namespace
}  // namespace tw::client
