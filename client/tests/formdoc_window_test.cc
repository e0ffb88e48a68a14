// The window of a form document over the headless window system with the fake server: the
// form of its template filled by field id, changed fields saved before it closes, delete asking
// first, a list row left invalid keeping it open, and an unsent document asking to be sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "FakeServer.h"
#include "FieldRuns.h"
#include "FrameworkTestUtil.h"
#include "LoggedIn.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/FormDocWindow.h"
#include "tw/framework/CDropTarget.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"

namespace tw::client {
namespace {

namespace fw = tw::framework;
using testing::ClientEnv;
using testing::Get16;
using testing::Put16;
using testing::TakeAlert;
using testing::Entry;
std::vector<std::uint8_t> Text(const std::string& s) { return testing::TextDatum(s); }

std::string FieldText(forms::CForm& form, std::int16_t id) {
    PString p{};
    form.FieldPString(id, p, 255, false);
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

class FormDocWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        styled::test::UseClientResources();
        fw::test::StartHeadlessFramework();
        while (TakeAlert()) {
        }
        testing::LogInAsDave(env);
    }
    void TearDown() override {
        // by the handle kept at opening: a window a test closed is gone and not asked again
        for (const auto& [w, hwnd] : windows)
            if (fw::WindowAlive(hwnd)) w->Dispose();
        fw::test::StopHeadlessFramework();
        foundation::SetStringModule(nullptr);
        foundation::SetAppResFile(nullptr);
    }
    void Send(int code, const std::vector<std::uint8_t>& body) { env.Reply(code, body, int(body.size())); }
    // The server opens a form document of the form as ObjID id, sends the data replies given
    // and ends its data; the document once complete.
    CFormDoc* Opened(std::int16_t id, int form, const std::vector<std::vector<std::uint8_t>>& data) {
        std::vector<std::uint8_t> notice(kOpenReplySize, 0);
        notice[2] = 17;
        Put16(notice.data(), 4, id);
        Put16(notice.data(), 10, form);
        const std::uint32_t flags = kStateEditable | kStateCanDelete;
        std::memcpy(notice.data() + 30, &flags, 4);
        Send(60, notice);
        for (const auto& d : data) Send(8, d);
        std::vector<std::uint8_t> end(8, 0);
        Put16(end.data(), 0, id);
        Put16(end.data(), 2, 24);
        Send(24, end);
        env.IdleUntil([&] {
            auto* d = dynamic_cast<CFormDoc*>(env.app->Objects().Find(id));
            return d && d->Complete();
        }, "the form document's data");
        return dynamic_cast<CFormDoc*>(env.app->Objects().Find(id));
    }
    std::vector<std::uint8_t> Fields(std::int16_t id, const std::vector<std::vector<std::uint8_t>>& entries) {
        const auto run = testing::Run(entries);
        std::vector<std::uint8_t> b(10, 0);
        Put16(b.data(), 0, id);
        Put16(b.data(), 2, kDataFields);
        Put16(b.data(), 8, int(run.size()) | 0x8000);
        b.insert(b.end(), run.begin(), run.end());
        return b;
    }
    CFormDocWindow* Open(CFormDoc& doc) {
        auto* w = new CFormDocWindow();
        EXPECT_EQ(w->OpenOn(doc, fw::Rect{20, 20, 300, 200}), 0);
        windows.emplace_back(w, w->Hwnd());
        return w;
    }
    // Answers each field update received (result 0); the updates, in order.
    std::vector<testing::Received> Updates(std::size_t n) {
        auto got = env.ServerReceiveAtLeast(n);
        for (const auto& m : got)
            if (m.code == kMsgUpdate) Send(kMsgUpdate, {0, 0});
        return got;
    }

    ClientEnv env;
    std::vector<std::pair<CFormDocWindow*, tw::platform::ui::HWND>> windows;
};

TEST_F(FormDocWindowTest, AUserFormShowsItsFieldsAndSavesWhatChangedBeforeClosing) {
    const std::vector<std::uint8_t> number{0, 14, 0, 0, 0, 5};
    const std::vector<std::uint8_t> check{0, 6, 0, 1};
    CFormDoc* doc = Opened(44, 125, {Fields(44, {Entry(1001, Text("Evans")), Entry(1006, number),
                                                 Entry(1007, check), Entry(8000, {0, 100, 'E', 'r', 'i', 'n'})})});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    ASSERT_NE(w->Form(), nullptr);
    forms::CForm& form = *w->Form();
    // the user form's template, its fields by id
    ASSERT_NE(form.Model().FindBox(1111, 0), nullptr) << "the 'TWft' 125 form";
    EXPECT_EQ(FieldText(form, 1001), "Evans");
    EXPECT_EQ(form.FieldLong(1006, 0, false), 5);
    EXPECT_EQ(form.FieldLong(1007, 0, false), 1);
    EXPECT_EQ(doc->Title(), "Erin");
    // the window's content takes the size of the template's form (612 x 356)
    fw::Rect content;
    w->GetViewRect(content);
    EXPECT_EQ(content.right - content.left, 612);
    EXPECT_EQ(content.bottom - content.top, 356);

    // the user changes two fields: only those go to the server, then the placement
    PString p;
    foundation::CToPStrNCopy(p, "Erin", 255);
    ASSERT_TRUE(form.FieldPString(1002, p, 255, true));
    form.FieldLong(1006, 6, true);
    EXPECT_EQ(w->CanClose(), 1);
    auto got = Updates(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Get16(got[0].body.data(), 2), 1002);
    EXPECT_EQ(Get16(got[1].body.data(), 2), 1006);
    EXPECT_EQ(Get16(got[2].body.data(), 2), kUpdatePlacement);
    env.IdleUntil([&] { return doc->SavesAnswered() == 2; }, "the field updates' answers");
    EXPECT_EQ(doc->SaveFailure(), 0);
    // saved once: a second check sends nothing
    EXPECT_EQ(w->CanClose(), 1);
    EXPECT_TRUE(env.ServerReceive().empty());
    EXPECT_TRUE(env.dialogs.shown().empty());
}

TEST_F(FormDocWindowTest, DeleteAsksFirst) {
    CFormDoc* doc = Opened(45, 125, {});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    env.dialogs.Push(foundation::kIdCancel);
    EXPECT_EQ(w->DoCommand(kCmdFormDelete), 1);
    EXPECT_TRUE(env.ServerReceive().empty());
    env.dialogs.Push(foundation::kIdOk);
    EXPECT_EQ(w->DoCommand(kCmdFormDelete), 1);
    auto got = env.ServerReceiveAtLeast(1);
    EXPECT_EQ(got[0].code, kMsgDelete);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 45);
    ASSERT_EQ(env.dialogs.shown().size(), 2u);
    EXPECT_NE(env.dialogs.shown()[0].text.find("delete"), std::string::npos) << env.dialogs.shown()[0].text;
}

TEST_F(FormDocWindowTest, AListRowLeftInvalidKeepsTheWindowOpen) {
    // a mail list whose members are the rows of field 9
    std::vector<std::uint8_t> names(10, 0);
    Put16(names.data(), 0, 46);
    Put16(names.data(), 2, kDataNames1);
    Put16(names.data(), 8, 1);
    for (int b : {1, 0, 3, int('b'), int('o'), int('b')}) names.push_back(std::uint8_t(b));
    CFormDoc* doc = Opened(46, 118, {names});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    forms::CForm& form = *w->Form();
    forms::CBox* row = form.Model().FindBox(9, 0);
    ASSERT_NE(row, nullptr);
    char text[32] = {};
    row->GetText(text, sizeof text);
    EXPECT_STREQ(text, "bob");
    ASSERT_TRUE(form.SelectField(9, 0));
    EXPECT_EQ(w->FocusedListField(), 9);
    // a row naming nobody the list holds is not valid: the window stays, alert 4052
    form.CloseFieldEditor();
    row->SetText("nobody", 6);
    EXPECT_EQ(form.ValidateField(row), 1);
    EXPECT_FALSE(w->FocusedRowValid());
    EXPECT_EQ(w->CanClose(), 0);
    EXPECT_EQ(TakeAlert(), kAlertBadAddress);
    row->SetText("bob", 3);
    form.ValidateField(row);
    EXPECT_TRUE(w->FocusedRowValid());
    EXPECT_EQ(w->CanClose(), 1);
}

TEST_F(FormDocWindowTest, AnUnsentDocumentAsksToBeSent) {
    // the header: date, counts, kind and flags, no author, a second date, the options: not sent
    // (0x08) and asking to be sent (0x40)
    std::vector<std::uint8_t> header(18, 0);
    Put16(header.data(), 0, 47);
    Put16(header.data(), 2, kDataEnvelope);
    header.push_back(0);
    for (int b : {0, 0, 0, 0, 0x08, 0x40}) header.push_back(std::uint8_t(b));
    CFormDoc* doc = Opened(47, 125, {header});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    EXPECT_EQ(FieldText(*w->Form(), 2).rfind("Unsent", 0), 0u) << FieldText(*w->Form(), 2);
    // Cancel keeps it, No closes it unsent, Yes sends it (request 26 for itself) and closes
    env.dialogs.Push(foundation::kIdCancel);
    EXPECT_EQ(w->CanClose(), 0);
    Updates(1);  // the placement
    env.dialogs.Push(foundation::kIdNo);
    EXPECT_EQ(w->CanClose(), 1);
    EXPECT_TRUE(env.ServerReceive().empty());
    env.dialogs.Push(foundation::kIdYes);
    EXPECT_EQ(w->CanClose(), 1);
    auto got = env.ServerReceiveAtLeast(1);
    EXPECT_EQ(got[0].code, kMsgSendRequest);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 47);
    EXPECT_EQ(Get16(got[0].body.data(), 2), -1);
    EXPECT_EQ(Get16(got[0].body.data(), 4), 0);
    ASSERT_EQ(env.dialogs.shown().size(), 3u);
}

TEST_F(FormDocWindowTest, AFormTheProgramLacksShowsOnThePlainDocument) {
    CFormDoc* doc = Opened(48, 3000, {});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    ASSERT_NE(w->Form(), nullptr);
    EXPECT_NE(w->Form()->Model().FindBox(kFieldName, 0), nullptr) << "the 'TWft' 95 form";
    EXPECT_EQ(w->Form()->Model().FindBox(1001, 0), nullptr);
}

TEST_F(FormDocWindowTest, AnAccountRequestNamesTheUserUnlessTheServerDid) {
    // form 90 without a name: the user logged in asks
    CFormDoc* doc = Opened(49, 90, {});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    EXPECT_EQ(FieldText(*w->Form(), 1000), "dave");
    // with the name the server keeps, that name
    CFormDoc* named = Opened(50, 90, {Fields(50, {Entry(1000, Text("Dave Smith"))})});
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(FieldText(*Open(*named)->Form(), 1000), "Dave Smith");
}

TEST_F(FormDocWindowTest, TheAccountRequestsOkFillsWhatTheUserLeftEmptyAndSavesIt) {
    env.app->SetSettingsPath("/somewhere/home.tws");
    CFormDoc* doc = Opened(51, 90, {Fields(51, {Entry(1001, Text("office.tws"))})});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    env.ServerReceive();
    const auto hwnd = w->Hwnd();  // the window is gone after OK
    // OK (command 4): the settings the user gave stay; user id and password take the login's, and
    // the window closes saving the fields that changed (the name the client put in among them)
    EXPECT_EQ(w->DoCommand(4), 1);
    EXPECT_FALSE(fw::WindowAlive(hwnd));
    std::vector<std::string> saved;
    for (const auto& m : Updates(3)) {
        if (m.code != kMsgUpdate || Get16(m.body.data(), 2) < 1000) continue;  // not the placement
        const std::string bytes(m.body.begin(), m.body.end());
        const int id = Get16(m.body.data(), 2);
        saved.push_back(std::to_string(id) + (bytes.find(id == 1452 ? "dave" : id == 1453 ? "pw" : "dave") !=
                                                       std::string::npos ? "+" : "-"));
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{"1000+", "1452+", "1453+"}));
}

TEST_F(FormDocWindowTest, DisplayModeCommandsAndGetInfo) {
    CFormDoc* doc = Opened(53, 125, {});
    ASSERT_NE(doc, nullptr);
    CFormDocWindow* w = Open(*doc);
    ASSERT_TRUE(doc->Editable());
    struct Case {
        std::int32_t command;
        std::int32_t mode;
    } cases[] = {{166, 1}, {161, 0}, {339, 1}, {161, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(w->DoCommand(c.command), 1) << c.command;
        EXPECT_EQ(w->Form()->GetMode(), c.mode) << c.command;
        EXPECT_EQ(w->Form()->Editable(), c.mode == 0) << c.command;
    }
    env.dialogs.Push(foundation::kIdOk);
    EXPECT_EQ(w->DoCommand(143), 1);
    const std::string info = DocumentInfoText(*doc);
    EXPECT_NE(info.find("Size: 0K"), std::string::npos) << info;
    EXPECT_NE(info.find("Status: Open for changes"), std::string::npos) << info;
}

TEST_F(FormDocWindowTest, ADraggedRowIsTakenByAnotherNameListOfADocumentThatMayChange) {
    auto names = [](std::int16_t id, const std::string& name) {
        std::vector<std::uint8_t> b(10, 0);
        Put16(b.data(), 0, id);
        Put16(b.data(), 2, kDataNames1);
        Put16(b.data(), 8, 1);
        b.insert(b.end(), {1, 0, std::uint8_t(name.size())});
        b.insert(b.end(), name.begin(), name.end());
        return b;
    };
    CFormDoc* source = Opened(71, 118, {names(71, "Bob")});
    CFormDoc* target = Opened(72, 118, {names(72, "Carol")});
    ASSERT_TRUE(source && target);
    CFormDocWindow* to = Open(*target);
    CFormDocWindow* self = Open(*source);
    // where the list's first row lies in the form's coordinates
    auto rowAt = [](CFormDocWindow& w) {
        forms::CBox* row = w.Form()->Model().FindBox(9, 0);
        const fw::Rect b = row->GetFormBounds(), root = w.Form()->GetRootBox()->GetBounds();
        return std::pair{root.left + (b.left + b.right) / 2, root.top + (b.top + b.bottom) / 2};
    };
    std::unique_ptr<fw::CParcel> parcel(MakeRowParcel(*source, 9, 0, "Bob"));
    ASSERT_NE(parcel, nullptr);
    std::string record;
    ASSERT_TRUE(fw::ReadParcelData(parcel.get(), kRowDragTypes[1], record));
    EXPECT_EQ(Get16(reinterpret_cast<const std::uint8_t*>(record.data()), 2), 71);
    env.ServerReceive();
    // onto its own list: refused; onto the other document's list: the name goes to the server
    auto [sx, sy] = rowAt(*self);
    EXPECT_EQ(self->Form()->DragTrack(fw::kDragDrop, fw::kDragCopyAllowed, sx, sy, parcel.get()), fw::kDragNothing);
    auto [tx, ty] = rowAt(*to);
    EXPECT_EQ(to->Form()->DragTrack(fw::kDragWithin, fw::kDragCopyAllowed, tx, ty, parcel.get()), fw::kDragCopied);
    EXPECT_EQ(to->Form()->DragTrack(fw::kDragDrop, fw::kDragCopyAllowed, tx, ty, parcel.get()), fw::kDragCopied);
    auto got = env.ServerReceiveAtLeast(1);
    EXPECT_EQ(got[0].code, kMsgInsertData);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 72);
    EXPECT_EQ(target->NamesPending(), 1);
    // a document that may not change neither gives nor takes rows
    auto* ro = Opened(73, 118, {names(73, "Dan")});
    ASSERT_NE(ro, nullptr);
    const std::uint8_t readOnly[] = {0, 14, 0, 0, 0x02, 0x00};  // form flags 0x200
    ro->ApplyFieldData(kFieldFormFlags, 0, readOnly, sizeof readOnly);
    ASSERT_FALSE(ro->Editable());
    EXPECT_EQ(MakeRowParcel(*ro, 9, 0, "Dan"), nullptr);
}

}  // namespace
}  // namespace tw::client
