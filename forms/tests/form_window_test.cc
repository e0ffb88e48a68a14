// Form dialogs on the headless window system, driven by keys and clicks as a
// user gives them: focus moves, field editors, OK and Cancel, keyword forms.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "FormWindows.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/FileDialog.h"
#include "tw/forms/CFieldEdit.h"
#include "tw/forms/CIconList.h"
#include "tw/forms/CPictPaneParcel.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"
#include "tw/forms/CKWForm.h"
#include "tw/forms/CListEditor.h"
#include "tw/forms/CNumEdit.h"
#include "tw/forms/CPictPane.h"
#include "tw/forms/CUpDownButton.h"
#include "tw/forms/CValueEdit.h"
#include "tw/framework/CLineBreaks.h"
#include "tw/platform/Clock.h"
#include "tw/platform/Drives.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::forms {
namespace {

using testing::DialogValues;
using testing::ValuesDialog;
using testing::kDialogForm;
namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;

class FormWindows : public ::testing::Test, public testing::FormWindowWorld {
protected:
    void SetUp() override { StartApp(); }
    // Opens the test dialog; the dialog (alive until closed).
    ValuesDialog* Open(DialogValues& values) {
        auto* d = new ValuesDialog(values);
        EXPECT_EQ(d->IFormDialog(kDialogForm), 0);
        Settle();
        return d;
    }
    std::int16_t ActiveId(CForm* f) { return f->ActiveField() ? f->ActiveField()->GetID() : -1; }
    // The text of the open edit, or "<none>".
    static std::string EditorText(CForm* f) {
        auto* e = dynamic_cast<CFieldEdit*>(f->Editor());
        return e ? e->Text() : "<none>";
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
};

// Seconds from 1904-01-01 to a date and time, by python's datetime.
std::int64_t PythonSeconds1904(const char* isoDate) {
    return std::stoll(testing::Shell(std::string("/usr/bin/python3 -c \"import datetime as d; print(int((d.datetime."
                                                 "fromisoformat('") +
                                     isoDate + "') - d.datetime(1904, 1, 1)).total_seconds()))\""));
}

TEST_F(FormWindows, TheKeyboardFillsEveryFieldAndOkHandsTheValuesBack) {
    DialogValues v;
    ValuesDialog* d = Open(v);
    ASSERT_TRUE(WindowOpen(kDialogForm + 1000));
    PString title;
    d->GetTitle(title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Connection");
    CForm* f = d->Form();
    EXPECT_EQ(v.filled, 1);
    EXPECT_EQ(ActiveId(f), 1);
    ASSERT_NE(f->Editor(), nullptr) << "the first field opens its editor";
    EXPECT_EQ(EditorText(f), "news.example");

    testing::FillEveryField(*this);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ActiveId(f), 9);
    EXPECT_EQ(f->Editor(), nullptr);
    Key(ui::VK_RETURN, 13);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(WindowOpen(kDialogForm + 1000)) << "OK closed the dialog";
    EXPECT_EQ(v.returned, 1);
    EXPECT_EQ(v.text, "mail.example");
    EXPECT_EQ(v.longs, testing::FilledValues());
    EXPECT_EQ(testing::FilledValues().at(5), std::int32_t(PythonSeconds1904("2030-06-15 12:30:00")));
}

TEST_F(FormWindows, FocusMovesWrapAndTheDefaultButtonFollowsButtons) {
    DialogValues v;
    ValuesDialog* d = Open(v);
    CForm* f = d->Form();
    struct Step {
        int vk;
        std::uint8_t character;
        bool shift;
        std::int16_t active;
        std::int16_t defaultButton;
    } steps[] = {
        {ui::VK_TAB, 9, true, 11, 11},    // backward from the first field wraps to OK
        {ui::VK_TAB, 9, true, 10, 10},    // Cancel takes the default mark
        {ui::VK_TAB, 9, false, 11, 11},
        {ui::VK_TAB, 9, false, 1, 11},    // a field gives the mark back to OK
        {ui::VK_DOWN, 0, false, 2, 11},   // the nearest field below
        {ui::VK_RIGHT, 0, true, 3, 11},   // Shift+Right moves even where Right would open the editor
        {ui::VK_UP, 0, false, 1, 11},     // numbers open no editor on a focus move: Up moves on
    };
    for (const Step& s : steps) {
        Key(s.vk, s.character, s.shift);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(ActiveId(f), s.active) << s.vk << (s.shift ? " with Shift" : "");
        EXPECT_EQ(f->DefaultButton(), s.defaultButton) << s.vk;
    }
    // Escape is Cancel: the dialog closes without handing anything back.
    Key(ui::VK_ESCAPE, 27);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(WindowOpen(kDialogForm + 1000));
    EXPECT_EQ(v.returned, 0);
}

TEST_F(FormWindows, ANumberOutsideItsRangeKeepsTheEditorOpen) {
    DialogValues v;
    ValuesDialog* d = Open(v);
    CForm* f = d->Form();
    Key(ui::VK_TAB, 9);
    Type("x99999");  // the letter is not taken
    ASSERT_TRUE(Settle());
    auto* num = dynamic_cast<CNumEdit*>(f->Editor());
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(num->Text(), "99999");
    ASSERT_NE(num->SpinButton(), nullptr);
    Key(ui::VK_TAB, 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ActiveId(f), 2) << "the focus stays";
    EXPECT_EQ(f->Editor(), num);
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_NE(dialogs.shown().back().text.find("between 1 and 65535"), std::string::npos) << dialogs.shown().back().text;
    // Return is no key of the number's: OK is pressed through the form only after the value is mended.
    Key(ui::VK_END);
    Key(ui::VK_TAB, 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f->FieldLong(2, 0, false), 65535);
    // Minutes shown, seconds stored: Home takes the minimum, a Ctrl-less Down below it is refused.
    Type("5");
    Key(ui::VK_HOME);
    Key(ui::VK_DOWN);
    Key(ui::VK_TAB, 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f->FieldLong(3, 0, false), 0);
    // The spin buttons: the upper half steps up, the lower half down, a minute each.
    Key(ui::VK_TAB, 9, true);  // back to the minutes
    Type("7");
    ASSERT_TRUE(Settle());
    num = dynamic_cast<CNumEdit*>(f->Editor());
    ASSERT_NE(num, nullptr);
    ASSERT_NE(num->SpinButton(), nullptr);
    const ui::HWND spin = num->SpinButton()->Hwnd();
    for (int y : {3, 13, 13}) {
        Click(spin, 8, y);
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(EditorText(f), "6");
    // A value written by id while the editor is open shows in the editor.
    EXPECT_EQ(f->FieldLong(3, 600, true), 600);
    EXPECT_EQ(EditorText(f), "10");
    Key(ui::VK_TAB, 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f->FieldLong(3, 0, false), 600);
    d->Close();
}

TEST_F(FormWindows, ClicksOpenTheDropDownChooseARowAndToggleBoxes) {
    DialogValues v;
    ValuesDialog* d = Open(v);
    CForm* f = d->Form();
    const ui::HWND pane = f->Hwnd();
    Click(pane, 100, 80);  // the choice field
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ActiveId(f), 4);
    auto* list = dynamic_cast<CListEditor*>(f->Editor());
    ASSERT_NE(list, nullptr) << "a click opens the list";
    EXPECT_EQ(list->Selected(), 1);  // Network
    EXPECT_EQ(ws.ClientToScreen(list->Hwnd(), {0, 0}).y - ws.ClientToScreen(pane, {0, 0}).y, 92)
        << "below the field, 2 pixels under it";
    // The first row, Modem.
    Click(list->Hwnd(), 10, list->GetItemHeight() / 2);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f->Editor(), nullptr);
    EXPECT_EQ(f->FieldLong(4, 0, false), 0);
    Click(pane, 20, 164);  // Remember password
    Click(pane, 135, 184);  // Gateway
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f->FieldLong(7, 0, false), 1);
    EXPECT_EQ(f->FieldLong(9, 0, false), 1);
    Click(pane, 300, 215);  // OK
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(WindowOpen(kDialogForm + 1000));
    EXPECT_EQ(v.longs[4], 0);
}

TEST_F(FormWindows, CommandsOpenCommitAndDropTheEditAndAReadOnlyFormKeepsItsValues) {
    DialogValues v;
    ValuesDialog* d = Open(v);
    CForm* f = d->Form();
    auto text = [&] {
        PString p;
        f->FieldPString(1, p, 255, false);
        return std::string(reinterpret_cast<char*>(p + 1), p[0]);
    };
    Type("dropped");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(f->IsModified()) << "the open edit's state";
    EXPECT_EQ(f->DoCommand(255), 1);  // closes without storing
    EXPECT_EQ(f->Editor(), nullptr);
    EXPECT_EQ(text(), "news.example");
    EXPECT_EQ(f->DoCommand(250), 1);  // opens the edit again
    ASSERT_NE(f->Editor(), nullptr);
    Type("kept");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f->DoCommand(251), 1);  // ends the edit, storing
    EXPECT_EQ(f->Editor(), nullptr);
    EXPECT_EQ(text(), "news.examplekept");
    EXPECT_TRUE(f->IsModified());
    f->DoCommand(250);
    f->Undo();
    EXPECT_EQ(f->Editor(), nullptr);
    // Cut and Paste open the edit and work on all of its text.
    f->Cut();
    ASSERT_NE(f->Editor(), nullptr);
    EXPECT_EQ(EditorText(f), "");
    EXPECT_EQ(ws.GetClipboardText(), "news.examplekept");
    f->CloseFieldEditor();
    ws.SetClipboardText("pasted.example");
    f->Paste();
    EXPECT_EQ(EditorText(f), "pasted.example");
    f->CloseFieldEditor();
    EXPECT_EQ(text(), "news.examplekept") << "closed without storing";

    // Display mode 1: the fields are not active, no edit opens and nothing typed reaches them; mode 2 (the
    // form editor's) edits every field.
    f->SetMode(1);
    EXPECT_TRUE(f->SelectField(1, 0));
    EXPECT_EQ(f->Editor(), nullptr);
    Type("zz");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(text(), "news.examplekept");
    f->SetMode(2);
    f->DoCommand(250);
    ASSERT_NE(f->Editor(), nullptr);
    EXPECT_NE(f->Editor()->Editable(), 0);
    Type("2");
    Key(ui::VK_TAB, 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(text(), "news.examplekept2");
    d->Close();
}

// A form of a dialog subclass: refuses an empty first field and records its field events.
class CheckingForm : public CForm {
public:
    int ValidateField(CBox* field) override {
        char text[8];
        return field->GetID() != 1 || field->GetText(text, sizeof text) > 0;
    }
    void FieldEvent(CBox* field, const FieldEventRecord& e) override {
        events.push_back(std::to_string(e.kind) + ":" + std::to_string(field ? field->GetID() : 0));
    }
    std::vector<std::string> events;
};

TEST_F(FormWindows, AFormThatRefusesAValueKeepsItsEditorAndHearsEveryFieldEvent) {
    DialogValues v;
    auto* d = new ValuesDialog(v);
    auto* form = new CheckingForm();
    d->SetForm(form);
    ASSERT_EQ(d->IFormDialog(kDialogForm), 0);
    ASSERT_TRUE(Settle());
    form->events.clear();
    Key(ui::VK_DELETE);  // the whole text is selected: the field is emptied
    Key(ui::VK_TAB, 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ActiveId(form), 1) << "the refusal keeps the focus";
    ASSERT_NE(form->Editor(), nullptr);
    Type("x");
    Key(ui::VK_TAB, 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ActiveId(form), 2);
    Click(form->Hwnd(), 20, 164);  // the check box
    ASSERT_TRUE(Settle());
    // The two Tabs as keys (7) on the first field; the form active again (2) as the edit closes; the focus
    // moved by the key (0) to field 2; a press (5) and an activation by the mouse (1) of field 7.
    const std::vector<std::string> want{"7:1", "7:1", "2:1", "0:2", "5:7", "1:7"};
    EXPECT_EQ(form->events, want);
    d->Close();
}

TEST_F(FormWindows, ThePointerOverAFieldShowsItsStatusTextOrItsCommandsHelp) {
    DialogValues v;
    ValuesDialog* d = Open(v);
    CForm* f = d->Form();
    const char help[] = "The server's port";
    ASSERT_EQ(f->Model().FindField(2)->SetProperty(30, help, sizeof help - 1, kTypeLBTextHandle), 0);
    auto move = [&](int x, int y) {
        ws.QueueInput({ui::InputEvent::kMove, ws.ClientToScreen(f->Hwnd(), {x, y})});
        ASSERT_TRUE(Settle());
    };
    app->help.clear();
    move(20, 45);   // field 2
    move(25, 46);   // still field 2: said once
    move(300, 215); // OK
    move(355, 5);   // nothing
    const std::vector<std::string> want{help, "command 100", "command 0"};
    EXPECT_EQ(app->help, want);
    d->Close();
}

TEST_F(FormWindows, PrintedBandsEndAboveTheFirstBoxTheyWouldCut) {
    DialogValues v;
    ValuesDialog* d = Open(v);
    CForm* f = d->Form();
    struct Case {
        Rect band;
        std::int32_t bottom;
        bool last;
    } cases[] = {
        {{0, 0, 400, 100}, 90, false},    // the date field (100 to 118) would be cut: the band ends at 90
        {{0, 90, 400, 150}, 146, false},  // the period ends at 146
        {{0, 146, 400, 300}, 229, true},  // the buttons end the form
        {{0, 0, 400, 5}, 5, false},       // no box fits: the band as it is
    };
    for (const Case& c : cases) {
        std::int32_t more = 0;
        EXPECT_EQ(f->PrintPage(c.band, false, &more), c.bottom) << c.band.top;
        EXPECT_EQ(more == -1, c.last) << c.band.top;
    }
    EXPECT_FALSE(f->Printing());
    d->Close();
}

TEST_F(FormWindows, APicturePaneShowsItsPictureAtTheOrigin) {
    // A red picture of 20 x 10 from ppmtopict, moved to (top 50, left 80): its frame, its clip region and
    // the destination of its bitmap (the first, second and last picture rectangles; the bitmap's own
    // bounds and source stay).
    tw::testing::TempFolder tmp;
    const std::string file = tmp / "red.pict";
    ASSERT_EQ(std::system(("ppmmake red 20 10 | ppmtopict > " + file + " 2>/dev/null").c_str()), 0);
    std::string pict = tmp.Get("red.pict").substr(512);
    const std::string at0 = testing::Unhex("00000000000a0014"), moved = testing::Unhex("00320050003c0064");
    std::vector<std::size_t> places;
    for (std::size_t i = pict.find(at0); i != std::string::npos; i = pict.find(at0, i + 1)) places.push_back(i);
    ASSERT_EQ(places.size(), 5u) << "frame, clip, bounds, source, destination";
    for (std::size_t k : {0, 1, 4}) pict.replace(places[k], 8, moved);
    LBHandle h = 0;
    ASSERT_EQ(foundation::PtrToHand(pict.data(), &h, std::uint32_t(pict.size())), 0);
    EXPECT_EQ(GetPictFrame(h), (Rect{80, 50, 100, 60}));

    DialogValues v;
    ValuesDialog* d = Open(v);
    auto* pane = new CPictPane();
    ASSERT_EQ(pane->SetFrame(5, Rect{0, 0, 120, 80}, d, d), 0);
    LBHandle first = 0;
    ASSERT_EQ(foundation::PtrToHand(pict.data(), &first, 12), 0);
    pane->SetPictureHandle(first);  // freed when the next one comes
    pane->SetPictureHandle(h);
    Rect content;
    pane->GetContentRect(content);
    EXPECT_EQ(content, (Rect{0, 0, 20, 10}));
    auto surface = std::make_shared<gfx::Surface>(120, 80, 32);
    surface->Clear(surface->ValueOfColor(gfx::Rgb(255, 255, 255)));
    gfx::DeviceContext dc(surface);
    framework::gDC = &dc;
    pane->Draw(Rect{0, 0, 120, 80});
    framework::gDC = nullptr;
    EXPECT_EQ(surface->GetColor(0, 0), gfx::Rgb(255, 0, 0));
    EXPECT_EQ(surface->GetColor(19, 9), gfx::Rgb(255, 0, 0));
    EXPECT_EQ(surface->GetColor(20, 10), gfx::Rgb(255, 255, 255));
    EXPECT_EQ(surface->GetColor(85, 55), gfx::Rgb(255, 255, 255)) << "not at the frame's own place";

    // A picture object given to the pane is drawn from then on instead of the handle, which stays.
    auto blue = std::make_shared<gfx::Surface>(30, 15, 32);
    blue->Clear(blue->ValueOfColor(gfx::Rgb(0, 0, 255)));
    auto shown = std::make_unique<framework::CPicture>();
    shown->SetBitmap(blue);
    pane->SetPicture(std::move(shown));
    pane->GetContentRect(content);
    EXPECT_EQ(content, (Rect{0, 0, 30, 15}));
    EXPECT_EQ(pane->PictureHandle(), h);
    surface->Clear(surface->ValueOfColor(gfx::Rgb(255, 255, 255)));
    framework::gDC = &dc;
    pane->Draw(Rect{0, 0, 120, 80});
    framework::gDC = nullptr;
    EXPECT_EQ(surface->GetColor(0, 0), gfx::Rgb(0, 0, 255));
    EXPECT_EQ(surface->GetColor(29, 14), gfx::Rgb(0, 0, 255));
    EXPECT_EQ(surface->GetColor(30, 15), gfx::Rgb(255, 255, 255));
    LBHandle shortOne = 0;
    ASSERT_EQ(foundation::PtrToHand("\0\1\0", &shortOne, 3), 0);
    EXPECT_TRUE(GetPictFrame(shortOne).IsEmpty());
    foundation::DisposeHandle(&shortOne);
    d->Close();
}

// Rows added to a list above the field being edited move the field down, and its open editor with it.
TEST_F(FormWindows, AnOpenEditorGoesWithItsFieldWhenRowsAboveItAreAdded) {
    auto* d = new CFormDialog();
    ASSERT_EQ(d->IFormDialog(11), 0);
    ASSERT_TRUE(Settle());
    CForm* form = d->Form();
    CBox* below = form->Model().FindField(2);
    ASSERT_NE(below, nullptr);
    Click(form->Hwnd(), 20, 43);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(ActiveId(form), 2);
    auto* edit = dynamic_cast<CFieldEdit*>(form->Editor());
    ASSERT_NE(edit, nullptr);
    const Rect fieldBefore = below->GetFormBounds(), editBefore = edit->Bounds();
    for (const char* name : {"\x05" "alice", "\x03" "bob", "\x05" "carol"})
        ASSERT_EQ(form->AddListRow(9, reinterpret_cast<ConstStringPtr>(name), -1), 0);
    ASSERT_TRUE(Settle());
    const Rect fieldAfter = below->GetFormBounds(), editAfter = edit->Bounds();
    EXPECT_EQ(fieldAfter.top - fieldBefore.top, 40) << "three rows of 20 where the list held one row's height";
    EXPECT_EQ(form->Editor(), edit);
    EXPECT_EQ(editAfter.top - editBefore.top, fieldAfter.top - fieldBefore.top);
    EXPECT_EQ(editAfter.left, editBefore.left);
    EXPECT_EQ(EditorText(form), "below");
    d->Close();
}

TEST_F(FormWindows, DatesAndPeriodsReadWhatTheyShow) {
    struct Case {
        const char* text;
        bool ok;
    } dates[] = {{"1904-01-01 00:00:00", true}, {"2040-02-06 06:28:15", true}, {"2040-02-06 06:28:16", false},
                 {"1999-02-29", false},         {"2000-02-29 23:59", true},    {"2000-13-01", false},
                 {"yesterday", false},          {"2001-01-01 24:00", false}};
    for (const auto& c : dates) {
        const auto got = ParseDateText(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        if (got && c.ok) {
            std::string iso = c.text;
            if (iso.size() == 10) iso += " 00:00:00";
            else if (iso.size() == 16) iso += ":00";
            EXPECT_EQ(std::int64_t(*got), PythonSeconds1904(iso.c_str())) << c.text;
            EXPECT_EQ(ParseDateText(DateEditText(*got)), got) << "round trip of " << c.text;
        }
    }
    struct Period {
        const char* text;
        std::optional<std::int32_t> seconds;
    } periods[] = {{"1 days 01:01:01", 90061}, {"01:01:01", 3661}, {"90", 90},       {"-0:01:00", -60},
                   {"3 days", 259200},          {"1:60:00", {}},    {"abc", {}},      {"99999 days", {}},
                   {"2 days 3", {}}};
    for (const auto& p : periods) EXPECT_EQ(ParsePeriodText(p.text), p.seconds) << p.text;
    // What a period field shows reads back as its value.
    for (std::int32_t s : {0, 59, 3661, 90061, 1000000}) EXPECT_EQ(ParsePeriodText(PeriodText(s)), s) << s;
}

// The form of dialog.r made to be edited: the icons are the client's first toolbar icons.
class FormEditing : public FormWindows {
protected:
    static constexpr std::int16_t kEditingForm = 8;
    void SetUp() override {
        FormWindows::SetUp();
        for (std::int16_t id : kIcons)
            if (const std::string* d = compiler.Find(foundation::ModuleTypeForCode(kCicn), id))
                images.byId[{kCicn, id}] = framework::Bytes(d->begin(), d->end());
        CIconList::SetIconIdsForTest({kIcons.begin(), kIcons.end()});
        dialog = new CFormDialog();
        ASSERT_EQ(dialog->IFormDialog(kEditingForm), 0);
        ASSERT_TRUE(Settle());
        form = dialog->Form();
        pane = form->Hwnd();
    }
    void TearDown() override { CIconList::SetIconIdsForTest({}); }
    // A click away from the fields: an open editor closes.
    void Away() {
        Click(pane, 300, 200);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(form->Editor(), nullptr);
    }
    // A press at from, moves on the way, a rest at to and the release there (pane coordinates). Each poll
    // of the mouse reads one event: the loops that follow the mouse read the moves one by one.
    void Drag(ui::Point from, ui::Point to) {
        const ui::Point a = ws.ClientToScreen(pane, from), b = ws.ClientToScreen(pane, to);
        ws.QueueInput({ui::InputEvent::kMove, a});
        ws.QueueInput({ui::InputEvent::kButtonDown, a, 0, 0, 0, 1000});
        for (int i = 1; i <= 8; ++i)
            ws.QueueInput({ui::InputEvent::kMove, {a.x + (b.x - a.x) * i / 8, a.y + (b.y - a.y) * i / 8}});
        for (int i = 0; i < 4; ++i) ws.QueueInput({ui::InputEvent::kMove, b});
        ws.QueueInput({ui::InputEvent::kButtonUp, b});
        ASSERT_TRUE(Settle());
    }
    static constexpr std::uint32_t kCicn = 0x6369636E;
    static constexpr std::array<std::int16_t, 5> kIcons{11009, 11016, 11018, 11019, 11020};
    CFormDialog* dialog = nullptr;
    CForm* form = nullptr;
    ui::HWND pane{};
};

TEST_F(FormEditing, TheIconChooserGivesIconFieldsAndInFormEditingButtonsTheirIcon) {
    struct Case {
        const char* name;
        int mode;
        ui::Point at;     // a click on the field
        std::int16_t id;  // the field
        int downs;        // Down keys in the grid before Return
        bool opens;
        std::int16_t icon;  // the field's icon afterwards
    } cases[] = {
        {"an icon field", 0, {20, 50}, 2, 2, true, 11018},
        {"an icon field again, unchanged", 0, {20, 50}, 2, 0, true, 11018},
        {"a button, editing the form", 2, {100, 55}, 3, 3, true, 11020},
        {"an icon field, editing the form", 2, {20, 50}, 2, 1, true, 11019},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->SetMode(c.mode);
        Click(pane, c.at.x, c.at.y);
        ASSERT_TRUE(Settle());
        auto* grid = dynamic_cast<CIconList*>(form->Editor());
        ASSERT_EQ(grid != nullptr, c.opens);
        ASSERT_EQ(grid->GetCount(), std::int32_t(kIcons.size()));
        CBox* field = form->Model().FindField(c.id);
        const auto before = std::int16_t(field->GetBoxType() == code::kButton ? static_cast<CButton*>(field)->ResourceID()
                                                                                : static_cast<CResField*>(field)->ResourceID());
        const Choice* selected = grid->Row(grid->Selected());
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->value, before) << "the grid opens on the field's icon";
        for (int i = 0; i < c.downs; ++i) Key(ui::VK_DOWN);
        Key(ui::VK_RETURN, 13);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(form->Editor(), nullptr);
        const auto after = std::int16_t(field->GetBoxType() == code::kButton ? static_cast<CButton*>(field)->ResourceID()
                                                                               : static_cast<CResField*>(field)->ResourceID());
        EXPECT_EQ(after, c.icon);
    }
    // outside form-editing a button has no chooser: its press is the button's own
    form->SetMode(0);
    form->SetActiveField(form->Model().FindField(3), fieldevent::kSelectedByProgram);
    form->CreateEdit();
    EXPECT_EQ(form->Editor(), nullptr);
    // a negative id selects the icon of its positive id
    std::int32_t minus = -11016;
    auto* grid = new CIconList();
    ASSERT_EQ(grid->CreateNextToField(form, form->Model().FindField(2), Rect{10, 40, 42, 72}), 0);
    EXPECT_EQ(grid->SetData(&minus, 4), 4);
    EXPECT_EQ(grid->Selected(), 1);
    EXPECT_EQ(grid->SetData(&minus, 3), 0);
    grid->Dispose();
}

TEST_F(FormEditing, FieldsMoveByDragWhileTheFormIsEditedAndPicturesDragToPictureFields) {
    // the application made the process's line-break tables at start-up: text is single-byte without the setting
    ASSERT_NE(framework::LineBreaks(), nullptr);
    EXPECT_FALSE(framework::LineBreaks()->ShiftJIS());
    CBox* text = form->Model().FindField(1);
    const Rect was = text->GetBounds();
    Away();
    Drag({50, 19}, {90, 119});
    EXPECT_EQ(text->GetBounds(), was) << "a form that is not being edited keeps its layout";
    form->SetMode(2);
    Away();
    Drag({50, 19}, {90, 119});
    EXPECT_EQ(text->GetBounds(), (Rect{was.left + 40, was.top + 100, was.right + 40, was.bottom + 100}));
    EXPECT_TRUE(form->IsModified());
    EXPECT_EQ(form->Editor(), nullptr) << "a moved field is not edited";
    Away();
    Drag({100, 119}, {100, 119});  // a press that does not move leaves it where it is
    EXPECT_EQ(text->GetBounds().top, was.top + 100);

    // the picture of field 4 dragged onto field 5, which had none
    form->SetMode(0);
    auto* from = static_cast<CPictField*>(form->Model().FindField(4));
    auto* to = static_cast<CPictField*>(form->Model().FindField(5));
    ASSERT_FALSE(to->HasPicture());
    Drag({185, 65}, {255, 65});
    ASSERT_TRUE(to->HasPicture());
    EXPECT_EQ(foundation::GetHandleSize(to->Picture()), foundation::GetHandleSize(from->Picture()));
    EXPECT_EQ(to->PictureFrame(), from->PictureFrame());

    // what a picture parcel answers
    CPictPaneParcel parcel(from->Picture(), from);
    EXPECT_EQ(parcel.GetData(0, 0, framework::kParcelPicture), 0);
    EXPECT_EQ(parcel.GetData(0, 0, framework::kParcelText), framework::kParcelNoData);
    EXPECT_EQ(parcel.GetData(1, 0, framework::kParcelPicture), framework::kParcelNoItem);
    framework::ParcelFrame frame;
    EXPECT_EQ(parcel.GetFrame(0, frame), 0);
    EXPECT_EQ(frame.frame, (Rect{0, 0, 16, 16}));
    EXPECT_EQ(frame.type, framework::kParcelPicture);
    EXPECT_EQ(parcel.GetFrame(1, frame), framework::kParcelNoItem);
    dialog->Close();
}

class KeywordFormWindow : public FormWindows {
protected:
    void SetUp() override {
        FormWindows::SetUp();
        platform::ResetDriveTable();
        platform::SetDriveRoot(3, tmp.path(), platform::kDriveFixed, "DISK");
        ASSERT_EQ(file.SetPathC("D:\\CONN.INI"), 0);
    }
    void TearDown() override { platform::ResetDriveTable(); }
    tw::testing::TempFolder tmp;
    foundation::CDiskFile file;
};

const KWEntry kLink[] = {
    {"SERVER", kKWString, 0, 1}, {"PORT", kKWShort, 0, 2}, {"WAIT", kKWLong, 0, 3}, {"VIA", kKWShort, 0, 4},
    {"", 0, 0, 0},
};
const KWEntry* const kLinkTable[] = {kLink, nullptr};

TEST_F(KeywordFormWindow, AKeywordDocumentEditedInAFormIsSavedWithItsOtherLines) {
    tmp.Put("CONN.INI", "; settings of the link\r\n[Other]\r\nSERVER = \"elsewhere\"\r\n[Link]\r\n"
                        "SERVER = \"old.example\"\r\nPORT = 119\r\nKEEP = yes\r\nWAIT = 3600\r\n");
    auto* form = new CKWForm();
    ASSERT_EQ(form->IKWFormFromFile(&file, kDialogForm, kLinkTable, "Link"), 0);
    ASSERT_TRUE(Settle());
    PString title;
    form->GetTitle(title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "CONN.INI");
    EXPECT_EQ(EditorText(form->Form()), "old.example");
    Type("new.example");
    Key(ui::VK_TAB, 9);
    Type("8119");
    Key(ui::VK_TAB, 9);
    Key(ui::VK_TAB, 9, true);  // back to the port
    Type("7");                 // replaces it
    Key(ui::VK_TAB, 9);
    Type("2");       // 2 minutes: 120 seconds
    Key(ui::VK_RETURN, 13);  // dropped by the number's editor
    Key(ui::VK_TAB, 9);
    Key(ui::VK_RETURN, 13);  // OK
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(WindowOpen(kDialogForm + 1000));
    const std::string check = testing::Shell(
        "/usr/bin/python3 -c \"import configparser; c = configparser.ConfigParser(comment_prefixes=(';',)); "
        "c.read('" + tmp.path() + "/CONN.INI'); l = c['Link']; "
        "print(l['server'], l['port'], l['wait'], l['via'], l['keep'], c['Other']['server'])\"");
    EXPECT_EQ(check, "\"new.example\" 7 120 3 yes \"elsewhere\"");
    EXPECT_EQ(tmp.Get("CONN.INI").substr(0, 24), "; settings of the link\r\n");
}

TEST_F(KeywordFormWindow, SaveAsWritesTheEditedDocumentToTheChosenPlaceAndLeavesTheOldFile) {
    const std::string original = "; kept\r\n[Link]\r\nSERVER = \"old.example\"\r\nKEEP = yes\r\n";
    tmp.Put("CONN.INI", original);
    foundation::ScriptedFileDialog chooser;
    chooser.answers = {"", "D:\\COPY.INI"};  // cancelled first, then a new file
    foundation::FileDialogProvider* before = foundation::SetFileDialogProvider(&chooser);
    auto* form = new CKWForm();
    ASSERT_EQ(form->IKWFormFromFile(&file, kDialogForm, kLinkTable, "Link"), 0);
    ASSERT_TRUE(Settle());
    Type("new.example");
    Key(ui::VK_TAB, 9);
    EXPECT_EQ(form->DoCommand(6), 1);  // cancelled: nothing happens
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(WindowOpen(kDialogForm + 1000));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/COPY.INI"));
    EXPECT_EQ(form->DoCommand(6), 1);
    ASSERT_TRUE(Settle());
    foundation::SetFileDialogProvider(before);
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_TRUE(chooser.requests[1].save);
    EXPECT_FALSE(WindowOpen(kDialogForm + 1000)) << "saved as OK does";
    EXPECT_EQ(tmp.Get("CONN.INI"), original);
    const std::string check = testing::Shell(
        "/usr/bin/python3 -c \"import configparser; c = configparser.ConfigParser(comment_prefixes=(';',)); "
        "c.read('" + tmp.path() + "/COPY.INI'); l = c['Link']; print(l['server'], l['keep'])\"");
    EXPECT_EQ(check, "\"new.example\" yes");
}

TEST_F(KeywordFormWindow, AFormThatCannotBeBuiltLeavesTheTextWithTheCaller) {
    LBHandle text = 0;
    ASSERT_EQ(foundation::PtrToHand("PORT = 1\0", &text, 9), 0);
    const std::int32_t live = foundation::CRoot::LiveCount();
    auto* form = new CKWForm();
    EXPECT_EQ(form->IKWForm(&text, 99, kLinkTable, nullptr), -1);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(foundation::GetHandleSize(text), 9u) << "the text comes back whole, terminator and all";
    EXPECT_FALSE(WindowOpen(99 + 1000)) << "no half-made window";
    EXPECT_EQ(foundation::CRoot::LiveCount(), live) << "the dialog disposed of itself";
    foundation::DisposeHandle(&text);
}

}  // namespace
}  // namespace tw::forms
