// A compiled form dialog on a real X server (an Xvfb of the test's own),
// filled by keyboard alone through xdotool; its screenshot (xwd through
// ImageMagick) shows what the form paints headless.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "FormWindows.h"
#include "tw/forms/CFieldEdit.h"
#include "tw/forms/CFormDialog.h"
#include "tw/forms/CIconList.h"
#include "tw/forms/CListEditor.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CStringField.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CPictPane.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CPicture.h"
#include "tw/testsupport/LoopCap.h"
#include "tw/testsupport/XPeers.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/XServerTest.h"

namespace tw::forms {
namespace {

using testing::DialogValues;
using testing::ValuesDialog;
using testing::kDialogForm;
namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace G = tw::framework::Grfx;

// The keyboard as xdotool types it: one xdotool run per text or key (a text takes every word after it).
class XKeys {
public:
    void Type(const std::string& text) { Add("type --delay 15 '" + text + "'"); }
    void Key(int vk, std::uint8_t = 0, bool shift = false) {
        const char* name = vk == ui::VK_TAB ? "Tab" : vk == ui::VK_RETURN ? "Return" : vk == ui::VK_UP ? "Up" : "Down";
        Add(std::string("key ") + (shift ? "shift+" : "") + name);
    }
    const std::string& Command() const { return keys_; }

private:
    void Add(const std::string& what) { keys_ += " && xdotool " + what; }
    std::string keys_;
};

// A screenshot as the X server holds it: width, height and RGB bytes.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    gfx::ColorRef At(int x, int y) const {
        const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.data()) + (std::size_t(y) * width + x) * 3;
        return gfx::Rgb(p[0], p[1], p[2]);
    }
};

bool ParsePpm(const std::string& ppm, Shot* shot) {
    std::string clean;
    std::size_t at = 0;
    for (int lines = 0; lines < 3 && at < ppm.size();) {
        const std::size_t eol = ppm.find('\n', at);
        if (eol == std::string::npos) return false;
        if (ppm[at] != '#') clean += ppm.substr(at, eol - at) + " ", ++lines;
        at = eol + 1;
    }
    int max = 0;
    if (std::sscanf(clean.c_str(), "P6 %d %d %d", &shot->width, &shot->height, &max) != 3 || max != 255) return false;
    shot->rgb = ppm.substr(at);
    return shot->rgb.size() >= std::size_t(shot->width) * std::size_t(shot->height) * 3;
}

class FormOnX : public ui::test::WorldOnX<testing::FormWindowWorld, &testing::FormWindowWorld::StartApp> {
protected:
    void Serve() override { framework::CApp::DrainCommands(); }
};

TEST_F(FormOnX, ADialogFilledByKeyboardShowsWhatItPaintsAndHandsEveryValueBack) {
    DialogValues v;
    auto* d = new ValuesDialog(v);
    ASSERT_EQ(d->IFormDialog(kDialogForm), 0);
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; }))
        << "the dialog did not open with its first field in edit";

    // Centred on the frame's client area.
    const ui::HWND frame = world->app->Frame()->Hwnd();
    const ui::Rect fc = ws.GetClientRect(frame);
    const ui::Point fo = ws.ClientToScreen(frame, {0, 0});
    const ui::Rect dc = ws.GetClientRect(d->Hwnd());
    const ui::Point dorg = ws.ClientToScreen(d->Hwnd(), {0, 0});
    EXPECT_LE(std::abs((dorg.x + dc.Width() / 2) - (fo.x + fc.Width() / 2)), 1);
    EXPECT_LE(std::abs((dorg.y + dc.Height() / 2) - (fo.y + fc.Height() / 2)), 1);

    // Keyboard alone, into the frame's X window.
    const unsigned long xid = display->XWindowOf(frame);
    ASSERT_NE(xid, 0u);
    XKeys keys;
    testing::FillEveryField(keys);
    const ui::Rect fr = ws.GetWindowRect(frame);
    const std::string out = Run("xdotool mousemove " + std::to_string(fr.left + 5) + " " +
                                std::to_string(fr.bottom - 5) + keys.Command() + " && echo typed");
    ASSERT_NE(out.find("typed"), std::string::npos) << out;
    auto active = [&] { return form->ActiveField() ? form->ActiveField()->GetID() : -1; };
    ASSERT_TRUE(Until([&] { return active() == 9 && form->Editor() == nullptr && form->FieldLong(9, 0, false) == 1; }))
        << "the keys did not reach the last radio button (field " << active() << ")";
    ws.PumpPending();
    display->Sync();

    // The screen shows the form as it paints headless: a fresh tree of the same resource with the values
    // the keyboard left, its focus mark on the last field.
    Shot shot;
    const std::string ppm = Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- -depth 8 ppm:-");
    ASSERT_TRUE(ParsePpm(ppm, &shot)) << ppm.substr(0, 40);
    CFormModel fresh;
    ASSERT_EQ(fresh.LoadFromResource(foundation::ModuleTypeForCode(0x54576674), kDialogForm, false), 0);
    PString text;
    ASSERT_TRUE(form->FieldPString(1, text, 255, false));
    fresh.FieldPString(1, text, 255, true);
    for (std::int16_t id = 2; id <= 9; ++id) fresh.FieldLong(id, form->FieldLong(id, 0, false), true);
    fresh.SetActiveField(fresh.FindField(9));
    const Rect rb = fresh.Root()->GetBounds();
    auto surface = std::make_shared<gfx::Surface>(rb.Width(), rb.Height(), 32);
    {
        gfx::DeviceContext dcx(surface);
        // The drawing state every window starts its painting with.
        framework::gDC = &dcx;
        dcx.SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
        dcx.SetBkMode(gfx::kTransparent);
        dcx.SetBkColor(G::GetColorByNumber(30));
        dcx.SetTextColor(G::GetColorByNumber(31));
        G::UseFont(1, 0, 0);
        fresh.Root()->Paint();
        fresh.FindField(9)->Dim();
        framework::gDC = nullptr;
    }
    const ui::Point po = ws.ClientToScreen(form->Hwnd(), {0, 0});
    const int ox = po.x - fr.left, oy = po.y - fr.top;
    ASSERT_LE(ox + rb.Width(), shot.width);
    ASSERT_LE(oy + rb.Height(), shot.height);
    long differing = 0;
    for (int y = 0; y < rb.Height(); ++y)
        for (int x = 0; x < rb.Width(); ++x) differing += shot.At(ox + x, oy + y) != surface->GetColor(x, y);
    EXPECT_EQ(differing, 0);
    // The screenshot stays for a look when it differs (in the working folder), or in the folder
    // TW_KEEP_SHOTS names.
    const char* shots = std::getenv("TW_KEEP_SHOTS");
    if (differing || shots) {
        const std::string keep = std::string(shots ? shots : ".") + "/tw_form_dialog_" + std::to_string(getpid()) + ".ppm";
        if (FILE* f = std::fopen(keep.c_str(), "wb")) {
            std::fwrite(ppm.data(), 1, ppm.size(), f);
            std::fclose(f);
            std::fprintf(stderr, "screenshot: %s\n", keep.c_str());
        }
    }

    // Return on the default button: OK hands every value back and closes the dialog.
    Run("xdotool key Return");
    ASSERT_TRUE(Until([&] { return v.returned == 1; })) << "OK did not hand the values back";
    EXPECT_FALSE(testing::FormWindowWorld::WindowOpen(kDialogForm + 1000));
    EXPECT_EQ(v.text, "mail.example");
    EXPECT_EQ(v.longs, testing::FilledValues());
}

TEST_F(FormOnX, AFormBeingEditedMovesAFieldAndTakesAnIconByMouse) {
    constexpr std::uint32_t kCicn = 0x6369636E;
    const std::vector<std::int16_t> icons{11009, 11016, 11018, 11019, 11020};
    for (std::int16_t id : icons)
        if (const std::string* bytes = world->compiler.Find(foundation::ModuleTypeForCode(kCicn), id))
            world->images.byId[{kCicn, id}] = framework::Bytes(bytes->begin(), bytes->end());
    CIconList::SetIconIdsForTest(icons);
    struct Restore {
        ~Restore() { CIconList::SetIconIdsForTest({}); }
    } restore;
    auto* d = new CFormDialog();
    ASSERT_EQ(d->IFormDialog(8), 0);  // the form of dialog.r made to be edited
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; }))
        << "the dialog did not open";
    form->CloseFieldEditor();
    form->SetMode(2);
    CBox* text = form->Model().FindField(1);
    auto* icon = static_cast<CResField*>(form->Model().FindField(2));
    const Rect was = text->GetBounds();
    auto at = [&](int x, int y) {
        const ui::Point p = ws.ClientToScreen(form->Hwnd(), {x, y});
        return std::to_string(p.x) + " " + std::to_string(p.y);
    };

    // The text field, pressed and moved by 60 across and 150 down; the motion behind the press
    // stays queued for the loop the press starts, and the outcome is awaited below.
    std::string drag = "xdotool mousemove " + at(50, 19) + " mousedown 1";
    for (int i = 1; i <= 6; ++i) drag += " mousemove " + at(50 + 10 * i, 19 + 25 * i);
    drag += " mouseup 1 && echo dragged";
    ASSERT_NE(Run(drag).find("dragged"), std::string::npos);
    ASSERT_TRUE(Until([&] { return text->GetBounds().top != was.top; })) << "the field did not move";
    EXPECT_EQ(text->GetBounds(), (Rect{was.left + 60, was.top + 150, was.right + 60, was.bottom + 150}));

    // The icon field opens the grid of icons; a click on the fourth cell chooses 11019.
    ASSERT_NE(Run("xdotool mousemove " + at(26, 56) + " click 1 && echo clicked").find("clicked"), std::string::npos);
    ASSERT_TRUE(Until([&] { return dynamic_cast<CIconList*>(form->Editor()) != nullptr; })) << "no icon grid";
    auto* grid = static_cast<CIconList*>(form->Editor());
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(grid->Hwnd()); }));
    ws.UpdateWindow(grid->Hwnd());
    display->Sync();
    const unsigned long xid = display->XWindowOf(ws.TopLevelOf(form->Hwnd()));
    const char* shots = std::getenv("TW_KEEP_SHOTS");
    const std::string keep = std::string(shots ? shots : ".") + "/tw_form_editing_" + std::to_string(getpid()) + ".png";
    Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- " + keep);
    std::fprintf(stderr, "screenshot: %s\n", keep.c_str());
    const ui::Point cell = ws.ClientToScreen(grid->Hwnd(), {CIconList::kCell * 3 + 20, 20});
    ASSERT_NE(Run("xdotool mousemove " + std::to_string(cell.x) + " " + std::to_string(cell.y) + " click 1 && echo chosen")
                  .find("chosen"),
              std::string::npos);
    ASSERT_TRUE(Until([&] { return form->Editor() == nullptr; })) << "the grid did not close";
    EXPECT_EQ(icon->ResourceID(), 11019);
    if (!shots) std::remove(keep.c_str());
    d->Close();
}


// The dialog of form 9 counting the presses of its button (command 300).
class PressCounter : public CFormDialog {
public:
    int DoCommand(std::int32_t command) override {
        if (command != 300) return CFormDialog::DoCommand(command);
        ++presses;
        return 1;
    }
    int presses = 0;
};

// A shell loop that takes the screen into shot until the area (x, y, w, h) differs from (or, with
// same, equals) that area of the picture base: the moment the program drew what a step waits for.
// It gives up after about 10 s and leaves the last picture, which the test's checks then judge.
std::string AwaitArea(const std::string& base, const std::string& shot, int x, int y, int w, int h, bool same) {
    const std::string crop = " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                             std::to_string(y) + " +repage -depth 8 rgb:- | md5sum";
    return "want=$(convert '" + base + "'" + crop + ") && for i in $(seq 200); do import -window root '" + shot +
           "' && got=$(convert '" + shot + "'" + crop + ") && [ \"$got\" " + (same ? "=" : "!=") +
           " \"$want\" ] && break; sleep 0.05; done";
}

// The window's picture on the screen, as ImageMagick reads it: RGB bytes of the area.
std::string Area(const std::string& png, int x, int y, int w, int h, const std::function<std::string(const std::string&)>& run) {
    return run("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
               "+" + std::to_string(y) + " +repage -depth 8 rgb:- | od -An -tx1 -v | tr -d ' \\n'");
}

TEST_F(FormOnX, AButtonRunsOnlyWhenReleasedOverItAndShowsItselfPressedMeanwhile) {
    auto* d = new PressCounter();
    ASSERT_EQ(d->IFormDialog(9), 0);
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; })) << "the dialog did not open";
    auto at = [&](int x, int y) {
        const ui::Point p = ws.ClientToScreen(form->Hwnd(), {x, y});
        return std::to_string(p.x) + " " + std::to_string(p.y);
    };
    const char* shots = std::getenv("TW_KEEP_SHOTS");
    const std::string dir = shots ? shots : ".";
    const std::string pid = std::to_string(getpid());
    const std::string held = dir + "/tw_button_held_" + pid + ".png", off = dir + "/tw_button_off_" + pid + ".png",
                      after = dir + "/tw_button_after_" + pid + ".png", before = dir + "/tw_button_before_" + pid + ".png";
    const ui::Point b = ws.ClientToScreen(form->Hwnd(), {10, 80});
    ws.PumpPending();
    display->Sync();
    Run("import -window root " + before);
    // Pressed, the screen taken once the button shows it; slid off, taken again once it shows
    // that; released off the button: nothing runs. The press gives the button the focus, whose
    // frame stays round it, so the button's face inside the frame tells pressed from not.
    ASSERT_NE(Run("xdotool mousemove " + at(60, 92) + " mousedown 1 && " +
                  AwaitArea(before, held, b.x + 4, b.y + 4, 92, 16, false) + " && xdotool mousemove " + at(60, 180) +
                  " && " + AwaitArea(before, off, b.x + 4, b.y + 4, 92, 16, true) +
                  " && xdotool mouseup 1 && echo released")
                  .find("released"),
              std::string::npos);
    ASSERT_TRUE(Until([&] { return form->ActiveField() && form->ActiveField()->GetID() == 3; }));
    ASSERT_TRUE(Until([&] { return !framework::CApp::PendingCommands(); }));
    EXPECT_EQ(d->presses, 0) << "a press released off the button ran it";
    ws.PumpPending();
    display->Sync();
    Run("import -window root " + after);
    auto run = [&](const std::string& c) { return Run(c); };
    const std::string pressed = Area(held, b.x, b.y, 100, 24, run), slid = Area(off, b.x, b.y, 100, 24, run),
                      released = Area(after, b.x, b.y, 100, 24, run);
    ASSERT_EQ(pressed.size(), 100u * 24 * 3 * 2);
    EXPECT_TRUE(pressed != slid) << "no pressed look while held: " << held << " " << off;
    EXPECT_EQ(Area(off, b.x + 4, b.y + 4, 92, 16, run), Area(before, b.x + 4, b.y + 4, 92, 16, run))
        << "the button's face did not come back up when the mouse slid off: " << before << " " << off;
    EXPECT_TRUE(slid == released) << "the button did not come back up when the mouse slid off: " << off << " " << after;

    // Pressed and released over it: it runs once.
    ASSERT_NE(Run("xdotool mousemove " + at(60, 92) + " mousedown 1 && xdotool mouseup 1 && echo clicked")
                  .find("clicked"),
              std::string::npos);
    ASSERT_TRUE(Until([&] { return d->presses == 1; })) << "a press released over the button did not run it";
    // The space key: shown pressed a moment, then run.
    ASSERT_NE(Run("xdotool key space && echo spaced").find("spaced"), std::string::npos);
    ASSERT_TRUE(Until([&] { return d->presses == 2; })) << "the space key did not run the button";
    EXPECT_EQ(d->presses, 2);
    if (!shots && !HasFailure())
        for (const auto& f : {held, off, after, before}) std::remove(f.c_str());
    d->Close();
}

TEST_F(FormOnX, AProtectedFieldGivesItsTextToNoClipboard) {
    auto* d = new CFormDialog();
    ASSERT_EQ(d->IFormDialog(9), 0);
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; })) << "the dialog did not open";
    ASSERT_EQ(form->ActiveField()->GetID(), 1);  // the protected field, its text selected in its editor
    ws.SetClipboardText("before");
    auto clipboard = [&] { return Run("xclip -o -selection clipboard"); };
    ASSERT_EQ(clipboard(), "before");
    // Every key that copies or cuts, and the Copy and Cut commands: the clipboard and the text stay.
    Run("xdotool key ctrl+c key ctrl+Insert key ctrl+x key shift+Delete && echo keyed");
    ASSERT_TRUE(Until([&] { return !ws.InputPending(); }));
    form->Editor()->DoCommand(19);
    form->Editor()->DoCommand(18);
    EXPECT_EQ(clipboard(), "before");
    // The menu offers neither Copy nor Cut, with the editor open and without it.
    struct MenuRecord : framework::CMenuBar {
        std::map<std::uint32_t, bool> enabled;
        int EnableCommand(std::uint32_t c) override { return enabled[c] = true; }
        int DisableCommand(std::uint32_t c) override { return !(enabled[c] = false); }
    } menu;
    framework::gMenuBar = &menu;
    form->Editor()->UpdateMenus();
    EXPECT_EQ(menu.enabled.count(19), 1u);
    EXPECT_FALSE(menu.enabled[19] || menu.enabled[18]);
    form->CloseFieldEditor();
    menu.enabled.clear();
    form->UpdateMenus();
    EXPECT_EQ(menu.enabled.count(19), 1u);
    EXPECT_FALSE(menu.enabled[19] || menu.enabled[18]);
    framework::gMenuBar = nullptr;
    form->DoCommand(19);
    form->DoCommand(18);
    EXPECT_EQ(clipboard(), "before");
    PString text;
    ASSERT_TRUE(form->FieldPString(1, text, 255, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "secret-text");
    // The open field next to it copies as usual.
    const ui::Point p = ws.ClientToScreen(form->Hwnd(), {100, 49});
    Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    ASSERT_TRUE(Until([&] { return form->ActiveField()->GetID() == 2 && form->Editor() != nullptr; }));
    Run("xdotool key ctrl+a key ctrl+c");
    ASSERT_TRUE(Until([&] { return ws.GetClipboardText() == "open-text"; })) << ws.GetClipboardText();
    EXPECT_EQ(clipboard(), "open-text");
    d->Close();
}


// A value written by the field's id while the user edits that field goes into the open editor:
// ending the edit keeps it, and the value the editor held before is not written back.
TEST_F(FormOnX, AValueWrittenByIdUnderAnOpenEditorIsKept) {
    auto text = [](CForm* form) {
        PString t;
        EXPECT_TRUE(form->FieldPString(2, t, 255, false));
        return std::string(reinterpret_cast<char*>(t + 1), t[0]);
    };
    auto number = [](CForm* form) { return std::to_string(form->FieldLong(2, 0, false)); };
    const struct {
        const char* what;
        std::int16_t dialog;  // field 2 of it: 9 a text, 7 a number
        ui::Point at;         // a point of field 2
        std::function<void(CFormModel&)> write;
        std::function<std::string(CForm*)> read;
        const char* kept;
    } cases[] = {
        {"data", 9, {100, 49}, [](CFormModel& m) { EXPECT_EQ(m.SetOrAddFieldData(2, "written", 7, 0, false), 0); },
         text, "written"},
        {"number", 7, {45, 49}, [](CFormModel& m) { m.FieldLong(2, 42, true); }, number, "42"},
        {"bits", 7, {45, 49}, [](CFormModel& m) {
             std::uint32_t mask = 1;
             m.FieldBits(2, 2, &mask, true, 0);
         }, number, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* d = new CFormDialog();
        ASSERT_EQ(d->IFormDialog(c.dialog), 0);
        CForm* form = d->Form();
        ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; })) << "the dialog did not open";
        const ui::Point p = ws.ClientToScreen(form->Hwnd(), c.at);
        Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
        ASSERT_TRUE(Until([&] { return form->ActiveField()->GetID() == 2 && form->Editor() != nullptr; }));
        c.write(form->Model());
        form->EndFieldEdit();
        EXPECT_EQ(c.read(form), c.kept);
        d->Close();
    }
}

TEST_F(FormOnX, AChoiceIsMadeInOnePressDraggedIntoItsList) {
    auto* d = new CFormDialog();
    ASSERT_EQ(d->IFormDialog(9), 0);
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; })) << "the dialog did not open";
    auto* choice = static_cast<CEnum*>(form->Model().FindField(4));
    std::int32_t pipe = -1;
    for (const Choice& c : choice->Rows())
        if (c.name == "Pipe") pipe = c.value;
    ASSERT_NE(pipe, -1);
    ASSERT_NE(choice->GetLong(), pipe);
    auto screen = [&](ui::HWND h, int x, int y) {
        const ui::Point p = ws.ClientToScreen(h, {x, y});
        return std::to_string(p.x) + " " + std::to_string(p.y);
    };
    // A click (pressed and released on the field) opens the list and leaves it open: where its rows lie.
    Run("xdotool mousemove " + screen(form->Hwnd(), 100, 140) + " click 1");
    ASSERT_TRUE(Until([&] { return dynamic_cast<CListEditor*>(form->Editor()) != nullptr; })) << "no list";
    auto* list = static_cast<CListEditor*>(form->Editor());
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(list->Hwnd()); }));
    const std::int32_t row = list->GetItemHeight();
    const std::string onPipe = screen(list->Hwnd(), 40, 3 * row + row / 2);
    Run("xdotool key Escape");
    ASSERT_TRUE(Until([&] { return form->Editor() == nullptr; })) << "Escape did not close the list";
    EXPECT_NE(choice->GetLong(), pipe);
    // One press on the field, dragged down the list and released on "Pipe": chosen, the list gone.
    std::string drag = "xdotool mousemove " + screen(form->Hwnd(), 100, 140) + " mousedown 1";
    drag += " mousemove " + screen(form->Hwnd(), 100, 170) + " mousemove " + onPipe + " mouseup 1 && echo chosen";
    ASSERT_NE(Run(drag).find("chosen"), std::string::npos);
    ASSERT_TRUE(Until([&] { return form->Editor() == nullptr; })) << "the list did not close on the release";
    EXPECT_EQ(choice->GetLong(), pipe);
    d->Close();
}


TEST_F(FormOnX, AChoiceListTheFormCannotHoldDropsDownWholeOverTheScreen) {
    auto* d = new CFormDialog();
    ASSERT_EQ(d->IFormDialog(10), 0);
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; })) << "the dialog did not open";
    auto* choice = static_cast<CEnum*>(form->Model().FindField(2));
    auto screen = [&](ui::HWND h, int x, int y) {
        const ui::Point p = ws.ClientToScreen(h, {x, y});
        return std::to_string(p.x) + " " + std::to_string(p.y);
    };
    Run("xdotool mousemove " + screen(form->Hwnd(), 100, 42) + " click 1");
    ASSERT_TRUE(Until([&] { return dynamic_cast<CListEditor*>(form->Editor()) != nullptr; })) << "no list";
    auto* list = static_cast<CListEditor*>(form->Editor());
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(list->Hwnd()); }));
    EXPECT_TRUE(list->Flags() & framework::kListPopUp);
    // below the field, past the dialog's bottom, every row shown
    const ui::Rect shown = ws.GetWindowRect(list->Hwnd());
    const ui::Rect dialog = ws.GetWindowRect(d->Hwnd());
    const ui::Point field = ws.ClientToScreen(form->Hwnd(), {10, 52});
    EXPECT_GT(shown.top, field.y);
    EXPECT_GT(shown.bottom, dialog.bottom);
    EXPECT_GE(ws.GetClientRect(list->Hwnd()).Height(), 8 * list->GetItemHeight());
    const char* shots = std::getenv("TW_KEEP_SHOTS");
    const std::string shot = std::string(shots ? shots : ".") + "/tw_popup_list_" + std::to_string(getpid()) + ".png";
    ws.PumpPending();
    display->Sync();
    Run("import -window root " + shot);
    // the last row, below the dialog, chosen by a click
    const std::int32_t row = list->GetItemHeight();
    Run("xdotool mousemove " + screen(list->Hwnd(), 40, 7 * row + row / 2) + " click 1");
    ASSERT_TRUE(Until([&] { return form->Editor() != list; })) << "the list did not close on the click";
    EXPECT_EQ(choice->GetLong(), 7);
    if (!shots && !HasFailure()) std::remove(shot.c_str());
    d->Close();
}


// The number of framework windows titled "Picture".
int PictureWindows() {
    int n = 0;
    framework::ForEachWindow([](framework::CWin* w, std::intptr_t v) -> int {
        PString t{};
        w->GetTitle(t);
        if (std::string(reinterpret_cast<char*>(t + 1), t[0]) == "Picture") ++*reinterpret_cast<int*>(v);
        return 0;
    }, reinterpret_cast<std::intptr_t>(&n));
    return n;
}

TEST_F(FormOnX, APictureFieldOpensItsPictureInAWindowOfItsOwn) {
    auto* d = new CFormDialog();
    ASSERT_EQ(d->IFormDialog(8), 0);
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; })) << "the dialog did not open";
    auto twice = [&](int x, int y) {
        const ui::Point p = ws.ClientToScreen(form->Hwnd(), {x, y});
        return Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) +
                   " click --repeat 2 --delay 80 1 && echo clicked");
    };
    // The form's own picture: a double click opens it.
    ASSERT_NE(twice(185, 65).find("clicked"), std::string::npos);
    ASSERT_TRUE(Until([&] { return PictureWindows() == 1; })) << "no picture window";
    if (const char* shots = std::getenv("TW_KEEP_SHOTS")) {
        ws.PaintPending();
        Run("import -window root " + std::string(shots) + "/tw_picture_window_" + std::to_string(getpid()) + ".png");
    }
    // A picture dropped on the other field (key 101) shows there, and opens no window.
    const std::string dropped = testing::Unhex("000c000000000010001000ff");
    ASSERT_EQ(form->Model().FindField(5)->AddExtraData(101, dropped.data(), std::uint32_t(dropped.size())), 0);
    ASSERT_NE(twice(255, 65).find("clicked"), std::string::npos);
    ASSERT_TRUE(Until([&] { return form->ActiveField() && form->ActiveField()->GetID() == 5; }));
    ASSERT_TRUE(Until([&] { return !ws.InputPending() && !framework::CApp::PendingCommands(); }));
    EXPECT_EQ(PictureWindows(), 1);
    d->Close();
}


TEST_F(FormOnX, APictureFieldCopiesClearsAndPastesThroughTheClipboard) {
    auto* d = new CFormDialog();
    ASSERT_EQ(d->IFormDialog(8), 0);
    CForm* form = d->Form();
    ASSERT_TRUE(Until([&] { return ws.GetActiveWindow() != 0 && form->Editor() != nullptr; })) << "the dialog did not open";
    auto* picture = static_cast<CPictField*>(form->Model().FindField(4));
    const ui::Point p = ws.ClientToScreen(form->Hwnd(), {185, 65});
    Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    ASSERT_TRUE(Until([&] { return form->ActiveField() == picture; }));
    const char* keep = std::getenv("TW_KEEP_SHOTS");
    const std::string dir = keep ? keep : ".";
    const std::string copied = dir + "/tw_copied_" + std::to_string(getpid()) + ".png",
                      offered = dir + "/tw_offered_" + std::to_string(getpid()) + ".png";
    // Edit > Clear: the picture goes.
    EXPECT_EQ(form->DoCommand(21), 1);
    EXPECT_FALSE(picture->HasPicture());
    // Edit > Paste of a picture another program offers: 20 x 10, red.
    Run("convert -size 20x10 xc:red " + offered + " && xclip -selection clipboard -t image/png -i " + offered + " > /dev/null 2>&1");
    ASSERT_TRUE(Until([&] { return ws.IsClipboardFormatAvailable(ui::CF_BITMAP); })) << "no picture offered";
    EXPECT_EQ(form->DoCommand(20), 1);
    ASSERT_TRUE(picture->HasPicture());
    EXPECT_EQ(picture->PictureFrame().Width(), 20);
    EXPECT_EQ(picture->PictureFrame().Height(), 10);
    // Edit > Copy: other programs read it as a PNG again, as it came in
    EXPECT_EQ(form->DoCommand(19), 1);
    EXPECT_EQ(Run("xclip -o -selection clipboard -t image/png > " + copied + " && convert " + copied +
                  " -format '%w %h %[pixel:p{3,3}]' info:"),
              "20 10 srgb(255,0,0)");
    if (!keep) {
        std::remove(copied.c_str());
        std::remove(offered.c_str());
    }
    d->Close();
}


TEST_F(FormOnX, APictureShownAsABitmapIsDraggedOutToAnotherProgramAsAPngFile) {
    // A picture as a viewer draws it: 40 x 30, red, with a blue square from (10, 10) to (29, 19).
    auto bitmap = std::make_shared<gfx::Surface>(40, 30, 32);
    bitmap->Clear(bitmap->ValueOfColor(gfx::Rgb(255, 0, 0)));
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x) bitmap->SetPixel(x, y, bitmap->ValueOfColor(gfx::Rgb(0, 0, 255)));
    auto shown = std::make_unique<framework::CPicture>();
    shown->SetBitmap(bitmap);
    auto* w = new CPictPaneWindow();
    PString title;
    foundation::CToPStrNCopy(title, "photo.gif", 255);
    ASSERT_EQ(w->OpenOn(Rect{60, 60, 60, 60}, title, std::move(shown), 0), 0);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(w->Pane()->Hwnd()); }));
    // The other program: a GTK window that takes drops (python3-gi), away from ours.
    ui::test::BackgroundPeer peer(server.name(), "/usr/bin/python3 " TW_SOURCE_DIR
                                                 "/framework/tests/gtk_dnd_peer.py 600 100 target");
    ASSERT_TRUE(peer.WaitFor("ready")) << peer.Output();
    const ui::Point from = ws.ClientToScreen(w->Pane()->Hwnd(), {20, 15});
    auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    // Pressed on the picture and carried onto the GTK window, where it is let go.
    std::string drag = "xdotool mousemove " + at(from.x, from.y) + " mousedown 1";
    for (int i = 1; i <= 8; ++i) drag += " mousemove " + at(from.x + (680 - from.x) * i / 8, from.y + (160 - from.y) * i / 8);
    drag += " mousemove 685 162 mouseup 1";
    ui::test::BackgroundPeer pointer(server.name(), drag);
    {
        tw::testing::LoopCap cap(60, "the drag of the picture onto the GTK window");
        ASSERT_TRUE(Until([&] { return peer.Output().find("uris ") != std::string::npos; }, 60))
            << "nothing arrived: " << peer.Output();
    }
    // It arrives as a PNG file, the picture as it was shown.
    const std::string out = peer.Output();
    const std::size_t uri = out.find("uris file://");
    ASSERT_NE(uri, std::string::npos) << out;
    const std::string path = out.substr(uri + 12, out.find_first_of(" \n", uri + 12) - (uri + 12));
    EXPECT_EQ(path.substr(path.size() - 12), "/Picture.png") << path;
    EXPECT_EQ(Run("convert '" + path + "' -format '%w %h %[pixel:p{2,2}] %[pixel:p{20,15}]' info:"),
              "40 30 srgb(255,0,0) srgb(0,0,255)");
    if (const char* shots = std::getenv("TW_KEEP_SHOTS"))
        Run("cp '" + path + "' " + std::string(shots) + "/tw_dragged_picture_" + std::to_string(getpid()) + ".png");
    w->Close();
}

}  // namespace
}  // namespace tw::forms
