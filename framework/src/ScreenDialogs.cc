#include "tw/framework/ScreenDialogs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CFontMapper.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/Dib.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/gfx/Rop.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"

namespace tw::framework {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
using foundation::BoxButtons;

namespace {

char gSelf[1024];  // the program's file, read before any report needs it
ui::HWND gGeneric = 0;  // the generic dialog showing now

int ButtonsCode(BoxButtons b) {
    switch (b) {
        case BoxButtons::kOk: return 0;
        case BoxButtons::kOkCancel: return 1;
        case BoxButtons::kAbortRetryIgnore: return 2;
        case BoxButtons::kYesNoCancel: return 3;
        case BoxButtons::kYesNo: return 4;
        case BoxButtons::kRetryCancel: return 5;
    }
    return 0;
}

// The answer that keeps the program going when no box can be shown.
int DefaultAnswer(int code) {
    switch (code) {
        case 1: case 3: case 5: return ui::IDCANCEL;
        case 2: return ui::IDABORT;
        case 4: return ui::IDNO;
        default: return ui::IDOK;
    }
}

// Shows the box in a fresh process of the program. Only fork, exec and wait are used, so
// that this may run in a signal handler.
int BoxInChild(const char* title, const char* text, int code) {
    char codeText[4] = {char('0' + code), 0, 0, 0};
    char flag[] = "--tw-box";
    char* argv[] = {gSelf, flag, const_cast<char*>(title), const_cast<char*>(text), codeText, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execv(gSelf, argv);
        _exit(DefaultAnswer(code));
    }
    if (pid < 0) return DefaultAnswer(code);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status)) return DefaultAnswer(code);
    int answer = WEXITSTATUS(status);
    return answer >= ui::IDOK && answer <= ui::IDNO ? answer : DefaultAnswer(code);
}

struct RunState {
    foundation::Dialog* dialog;
    int kind = 0;  // the chooser's resource id (-57 colour, -70 font), 0 for others
};

// The choosers' controls. Their fields 1 to 3 of the provider's dialog are the controls
// kField + 1 to 3 (never the ids of OK and Cancel); the font chooser keeps the style bits
// (field 3) in its style list and underline check instead.
constexpr int kField = 100;
// The choosers' list: font families, or the custom colours.
constexpr int kChoiceList = 150;
constexpr int kSizeList = 151;
constexpr int kStyleList = 152;
constexpr int kUnderline = 153;
// The font chooser's styles, in the order of their bits (1 bold, 2 italic).
const char* const kStyleNames[4] = {"Regular", "Bold", "Italic", "Bold Italic"};
// The sizes the font chooser offers; any other may be typed.
constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

std::vector<std::array<std::uint8_t, 3>>& CustomColours() {
    static std::vector<std::array<std::uint8_t, 3>> colours;
    return colours;
}

// Keeps a chosen colour first among the 16 custom colours (once).
void RememberColour(const std::string& r, const std::string& g, const std::string& b) {
    auto byte = [](const std::string& t) {
        long v = std::strtol(t.c_str(), nullptr, 10);
        return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    std::array<std::uint8_t, 3> c{byte(r), byte(g), byte(b)};
    auto& all = CustomColours();
    all.erase(std::remove(all.begin(), all.end(), c), all.end());
    all.insert(all.begin(), c);
    if (all.size() > 16) all.resize(16);
}

void AddRow(ui::HWND list, const std::string& s) {
    ui::WindowSystem::Get().SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(s.c_str()));
}

// Selects the row that reads text (without regard to case) and shows it; -1 when none does.
void SelectRow(ui::HWND list, const std::string& text) {
    auto& ws = ui::WindowSystem::Get();
    auto i = ws.SendMessage(list, ui::LB_FINDSTRINGEXACT, std::uintptr_t(-1), reinterpret_cast<std::intptr_t>(text.c_str()));
    ws.SendMessage(list, ui::LB_SETCURSEL, std::uintptr_t(i));
    if (i >= 0) ws.SendMessage(list, ui::LB_SETTOPINDEX, std::uintptr_t(i));
}

std::string RowText(ui::HWND list) {
    auto& ws = ui::WindowSystem::Get();
    auto i = ws.SendMessage(list, ui::LB_GETCURSEL);
    char text[256] = {};
    if (i < 0 || ws.SendMessage(list, ui::LB_GETTEXTLEN, std::uintptr_t(i)) >= 255) return "";
    ws.SendMessage(list, ui::LB_GETTEXT, std::uintptr_t(i), reinterpret_cast<std::intptr_t>(text));
    return text;
}

// The faces the font chooser offers: the program's font table in its order (so that the names
// the text's fonts carry are there to choose), or the installed families without one.
std::vector<gfx::FontFamily> FontChoices() {
    CFontMapper* mapper = GlobalFontMapper();
    if (!mapper) return gfx::fonts::Families();
    std::vector<gfx::FontFamily> out;
    std::uint8_t name[32] = {};
    std::uint8_t flag = 0;
    for (std::int32_t i = 0; mapper->GetByIndex(i, name, &flag); ++i)
        out.push_back(gfx::FontFamily{std::string(reinterpret_cast<const char*>(name + 1), name[0]), flag});
    return out;
}

void FillChoices(ui::HWND h, int kind, const foundation::Dialog& dialog) {
    auto& ws = ui::WindowSystem::Get();
    ui::HWND list = ws.GetDlgItem(h, kChoiceList);
    auto text = [&](int id) {
        auto it = dialog.texts.find(id);
        return it == dialog.texts.end() ? std::string() : it->second;
    };
    if (kind == -70) {
        auto fixed = dialog.checks.find(kFontChooserFixedPitchOnly);
        bool fixedOnly = fixed != dialog.checks.end() && fixed->second;
        for (const auto& f : FontChoices())
            if (!fixedOnly || (f.pitchAndFamily & 3) == gfx::kFixedPitch) AddRow(list, f.name);
        SelectRow(list, text(1));
        ui::HWND sizes = ws.GetDlgItem(h, kSizeList);
        for (int n : kSizes) AddRow(sizes, std::to_string(n));
        SelectRow(sizes, text(2));
        ui::HWND styles = ws.GetDlgItem(h, kStyleList);
        for (const char* n : kStyleNames) AddRow(styles, n);
        long bits = std::strtol(text(3).c_str(), nullptr, 10);
        ws.SendMessage(styles, ui::LB_SETCURSEL, std::uintptr_t(bits & 3));
        ws.CheckDlgButton(h, kUnderline, (bits & 4) ? 1 : 0);
    } else {
        for (const auto& c : CustomColours()) AddRow(list, std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]));
    }
}

// The first text field among the dialog's first controls in tab order (the first and five more)
// takes the focus with all its text selected, so typing replaces what it offers.
void FocusFirstField(ui::HWND dialog) {
    auto& ws = ui::WindowSystem::Get();
    auto kids = ws.Children(dialog);
    std::reverse(kids.begin(), kids.end());  // the order of creation is the order of Tab
    for (std::size_t i = 0; i < kids.size() && i <= 5; ++i) {
        std::string cls = ws.ClassName(kids[i]);
        for (char& c : cls) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (cls != "EDIT") continue;
        ws.SetFocus(kids[i]);
        ws.SendMessage(kids[i], ui::EM_SETSEL, 0, -1);
        return;
    }
}

// An owner-drawn item shows the bitmap resource of its own id, anded into its rectangle (white
// leaves the dialog's face, black draws); an item without one stays blank.
void DrawItemPicture(const ui::DrawItemStruct& dis) {
    auto* dc = static_cast<gfx::DeviceContext*>(dis.hdc);
    if (!dc) return;
    LBHandle h = foundation::GetResource(2, std::int32_t(dis.ctlId));
    if (!h) return;
    std::vector<std::uint8_t> bytes(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(bytes.size());
    const bool read = bytes.empty() || foundation::GetHandleData(h, bytes.data(), &cap) == 0;
    foundation::ReleaseResource(h);
    if (!read) return;
    bytes.resize(cap);
    std::optional<gfx::Surface> picture = gfx::PackedDibToSurface(bytes);
    if (!picture) return;
    gfx::DeviceContext source(std::make_shared<gfx::Surface>(std::move(*picture)));
    dc->BitBlt(dis.rcItem.left, dis.rcItem.top, dis.rcItem.Width(), dis.rcItem.Height(), &source, 0, 0, gfx::kSrcAnd);
}

std::intptr_t GenericProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = ui::WindowSystem::Get();
    auto* st = reinterpret_cast<RunState*>(ws.GetWindowLong(h, ui::GWL_USERDATA));
    // a chooser's field k is control kField + k; a resource dialog's item is its own id
    auto control = [&](int id) { return st && st->kind ? kField + id : id; };
    if (msg == ui::WM_INITDIALOG) {
        ws.SetWindowLong(h, ui::GWL_USERDATA, lp);
        st = reinterpret_cast<RunState*>(lp);
        gGeneric = h;
        for (auto& [id, text] : st->dialog->texts) ws.SetDlgItemText(h, control(id), text);
        for (auto& [id, on] : st->dialog->checks) ws.CheckDlgButton(h, control(id), on);
        for (auto& [id, most] : st->dialog->limits)
            if (ui::HWND item = ws.GetDlgItem(h, control(id))) ws.SendMessage(item, ui::EM_LIMITTEXT, std::uintptr_t(most));
        if (st->kind) FillChoices(h, st->kind, *st->dialog);
        FocusFirstField(h);
        return 1;
    }
    if (msg == ui::WM_DRAWITEM && lp && st && !st->kind) {
        DrawItemPicture(*reinterpret_cast<const ui::DrawItemStruct*>(lp));
        return 1;
    }
    if (msg == ui::WM_COMMAND && ui::HiWord(wp) == ui::LBN_SELCHANGE && st && st->kind) {
        const int id = int(ui::LoWord(wp));
        const std::string text = RowText(ws.GetDlgItem(h, id));
        if (text.empty()) return 1;
        if (id == kChoiceList && st->kind == -70) {
            ws.SetDlgItemText(h, control(1), text);
        } else if (id == kSizeList) {
            ws.SetDlgItemText(h, control(2), text);
        } else if (id == kChoiceList) {
            int rgb[3] = {0, 0, 0};
            if (std::sscanf(text.c_str(), "%d, %d, %d", &rgb[0], &rgb[1], &rgb[2]) == 3)
                for (int k = 0; k < 3; ++k) ws.SetDlgItemText(h, control(k + 1), std::to_string(rgb[k]));
        }
        return 1;
    }
    if (msg == ui::WM_COMMAND && ui::HiWord(wp) == ui::LBN_DBLCLK && st && st->kind) {
        // a double click on a row chooses it
        ws.SendMessage(h, ui::WM_COMMAND, ui::MakeLong(ui::IDOK, ui::BN_CLICKED), 0);
        return 1;
    }
    if (msg == ui::WM_COMMAND && ui::HiWord(wp) == ui::BN_CLICKED && st) {
        int id = int(ui::LoWord(wp));
        ui::HWND item = ws.GetDlgItem(h, id);
        bool push = !item || (ws.Style(item) & 0xF) <= ui::BS_DEFPUSHBUTTON;
        if (!push) return 0;
        if (id == ui::IDOK) {
            for (auto& [cid, text] : st->dialog->texts)
                if (st->kind != -70 || cid != 3) text = ws.GetDlgItemText(h, control(cid));
            for (auto& [cid, on] : st->dialog->checks)
                if (ws.GetDlgItem(h, control(cid))) on = ws.IsDlgButtonChecked(h, control(cid));
            if (st->kind == -70) {
                auto style = ws.SendMessage(ws.GetDlgItem(h, kStyleList), ui::LB_GETCURSEL);
                int bits = int(style < 0 ? 0 : style & 3) | (ws.IsDlgButtonChecked(h, kUnderline) ? 4 : 0);
                st->dialog->texts[3] = std::to_string(bits);
            }
            if (st->kind == -57)
                RememberColour(ws.GetDlgItemText(h, control(1)), ws.GetDlgItemText(h, control(2)),
                               ws.GetDlgItemText(h, control(3)));
        }
        ws.EndDialog(h, id);
        return 1;
    }
    return 0;
}

// The colour chooser: red, green and blue fields, the custom colours to pick from.
ui::DialogTemplate ColourTemplate() {
    static const char* const labels[3] = {"&Red:", "&Green:", "&Blue:"};
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = "Colour";
    t.cx = 300;
    t.cy = 90;
    for (int i = 0; i < 3; ++i) {
        t.items.push_back({ui::SS_LEFT, 8, std::int16_t(8 + i * 18), 50, 10, 0xFFFF, "STATIC", labels[i]});
        t.items.push_back({0, 60, std::int16_t(6 + i * 18), 110, 12, std::uint16_t(kField + i + 1), "EDIT", ""});
    }
    t.items.push_back({ui::BS_DEFPUSHBUTTON, 60, 68, 50, 14, ui::IDOK, "BUTTON", "OK"});
    t.items.push_back({ui::BS_PUSHBUTTON, 120, 68, 50, 14, ui::IDCANCEL, "BUTTON", "Cancel"});
    t.items.push_back({ui::LBS_NOTIFY | ui::LBS_HASSTRINGS | ui::WS_VSCROLL | ui::WS_BORDER, 180, 6, 112, 76,
                       std::uint16_t(kChoiceList), "LISTBOX", ""});
    return t;
}

// The font chooser: the face with the installed families, the style with an underline
// check, the size with the usual sizes; OK and Cancel.
ui::DialogTemplate FontTemplate() {
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = "Font";
    t.cx = 330;
    t.cy = 150;
    const std::uint32_t list = ui::LBS_NOTIFY | ui::LBS_HASSTRINGS | ui::WS_VSCROLL | ui::WS_BORDER;
    // the order of the items is the order of Tab
    t.items.push_back({ui::SS_LEFT, 8, 6, 120, 10, 0xFFFF, "STATIC", "&Font:"});
    t.items.push_back({0, 8, 17, 130, 12, std::uint16_t(kField + 1), "EDIT", ""});
    t.items.push_back({list, 8, 31, 130, 92, std::uint16_t(kChoiceList), "LISTBOX", ""});
    t.items.push_back({ui::SS_LEFT, 146, 6, 80, 10, 0xFFFF, "STATIC", "Font st&yle:"});
    t.items.push_back({list, 146, 17, 80, 54, std::uint16_t(kStyleList), "LISTBOX", ""});
    t.items.push_back({ui::BS_AUTOCHECKBOX, 146, 76, 80, 12, std::uint16_t(kUnderline), "BUTTON", "&Underline"});
    t.items.push_back({ui::SS_LEFT, 234, 6, 40, 10, 0xFFFF, "STATIC", "&Size:"});
    t.items.push_back({0, 234, 17, 36, 12, std::uint16_t(kField + 2), "EDIT", ""});
    t.items.push_back({list, 234, 31, 36, 92, std::uint16_t(kSizeList), "LISTBOX", ""});
    t.items.push_back({ui::BS_DEFPUSHBUTTON, 278, 17, 44, 14, ui::IDOK, "BUTTON", "OK"});
    t.items.push_back({ui::BS_PUSHBUTTON, 278, 35, 44, 14, ui::IDCANCEL, "BUTTON", "Cancel"});
    return t;
}

}  // namespace

ScreenDialogs::ScreenDialogs() {
    ssize_t n = readlink("/proc/self/exe", gSelf, sizeof gSelf - 1);
    gSelf[n > 0 ? n : 0] = 0;
}

int ScreenDialogs::MessageBox(const std::string& title, const std::string& text, BoxButtons buttons,
                              foundation::BoxIcon) {
    int code = ButtonsCode(buttons);
    if (foundation::ReportDepth() > 0 && gSelf[0]) return BoxInChild(title.c_str(), text.c_str(), code);
    auto& ws = ui::WindowSystem::Get();
    return ws.MessageBox(ws.GetActiveWindow(), text, title, code);
}

int ScreenDialogs::RunDialog(int resourceId, foundation::Dialog& dialog) {
    std::optional<ui::DialogTemplate> t;
    if (resourceId == -57) {
        t = ColourTemplate();
    } else if (resourceId == -70) {
        t = FontTemplate();
    } else {
        t = LoadDialogTemplate(resourceId);
    }
    if (!t) return -1;
    auto& ws = ui::WindowSystem::Get();
    RunState st{&dialog, resourceId == -57 || resourceId == -70 ? resourceId : 0};
    const ui::HWND outer = gGeneric;  // a generic dialog may open from another
    int answer = int(ws.DialogBox(*t, ws.GetActiveWindow(), GenericProc, reinterpret_cast<std::intptr_t>(&st)));
    gGeneric = outer;
    return answer;
}

ui::HWND CurrentGenericDialog() { return ui::WindowSystem::Get().IsWindow(gGeneric) ? gGeneric : 0; }

std::optional<ui::DialogTemplate> LoadDialogTemplate(int resourceId) {
    LBHandle h = foundation::GetResource(5, resourceId);
    if (!h) return std::nullopt;
    std::vector<std::uint8_t> bytes(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(bytes.size());
    foundation::GetHandleData(h, bytes.data(), &cap);
    foundation::ReleaseResource(h);
    return ui::DialogTemplate::Parse(bytes.data(), cap);
}

void RunBoxProcessIfAsked(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], "--tw-box") != 0) return;
    int code = std::atoi(argv[4]);
    std::unique_ptr<ui::XDisplay> display;
    if (std::getenv("DISPLAY")) display = ui::XDisplay::Open();
    int answer = ui::WindowSystem::Get().MessageBox(0, argv[3], argv[2], code);
    display.reset();
    std::_Exit(answer);
}

}  // namespace tw::framework
