#include "tw/framework/ScreenDialogs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/platform/gfx/Font.h"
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

// The choosers' list: font families, or the custom colours.
constexpr int kChoiceList = 10;
// With this check set, the font chooser lists fixed-pitch families only (the console's).
constexpr int kFixedPitchOnly = 11;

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

void FillChoices(ui::HWND list, int kind, const foundation::Dialog& dialog) {
    auto& ws = ui::WindowSystem::Get();
    auto add = [&](const std::string& s) { ws.SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(s.c_str())); };
    if (kind == -70) {
        auto fixed = dialog.checks.find(kFixedPitchOnly);
        bool fixedOnly = fixed != dialog.checks.end() && fixed->second;
        for (const auto& f : gfx::fonts::Families())
            if (!fixedOnly || (f.pitchAndFamily & 3) == gfx::kFixedPitch) add(f.name);
    } else {
        for (const auto& c : CustomColours()) add(std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]));
    }
}

std::intptr_t GenericProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = ui::WindowSystem::Get();
    auto* st = reinterpret_cast<RunState*>(ws.GetWindowLong(h, ui::GWL_USERDATA));
    if (msg == ui::WM_INITDIALOG) {
        ws.SetWindowLong(h, ui::GWL_USERDATA, lp);
        st = reinterpret_cast<RunState*>(lp);
        gGeneric = h;
        for (auto& [id, text] : st->dialog->texts) ws.SetDlgItemText(h, id, text);
        for (auto& [id, on] : st->dialog->checks) ws.CheckDlgButton(h, id, on);
        if (ui::HWND list = ws.GetDlgItem(h, kChoiceList)) FillChoices(list, st->kind, *st->dialog);
        return 1;
    }
    if (msg == ui::WM_COMMAND && ui::LoWord(wp) == kChoiceList && ui::HiWord(wp) == ui::LBN_SELCHANGE && st) {
        ui::HWND list = ws.GetDlgItem(h, kChoiceList);
        auto i = ws.SendMessage(list, ui::LB_GETCURSEL);
        char text[256] = {};
        if (i < 0 || ws.SendMessage(list, ui::LB_GETTEXTLEN, std::uintptr_t(i)) >= 255) return 1;
        ws.SendMessage(list, ui::LB_GETTEXT, std::uintptr_t(i), reinterpret_cast<std::intptr_t>(text));
        if (st->kind == -70) {
            ws.SetDlgItemText(h, 1, text);
        } else {
            int rgb[3] = {0, 0, 0};
            if (std::sscanf(text, "%d, %d, %d", &rgb[0], &rgb[1], &rgb[2]) == 3)
                for (int k = 0; k < 3; ++k) ws.SetDlgItemText(h, k + 1, std::to_string(rgb[k]));
        }
        return 1;
    }
    if (msg == ui::WM_COMMAND && ui::HiWord(wp) == ui::BN_CLICKED && st) {
        int id = int(ui::LoWord(wp));
        ui::HWND item = ws.GetDlgItem(h, id);
        bool push = !item || (ws.Style(item) & 0xF) <= ui::BS_DEFPUSHBUTTON;
        if (!push) return 0;
        if (id == ui::IDOK) {
            for (auto& [cid, text] : st->dialog->texts) text = ws.GetDlgItemText(h, cid);
            for (auto& [cid, on] : st->dialog->checks) on = ws.IsDlgButtonChecked(h, cid);
            if (st->kind == -57) RememberColour(ws.GetDlgItemText(h, 1), ws.GetDlgItemText(h, 2), ws.GetDlgItemText(h, 3));
        }
        ws.EndDialog(h, id);
        return 1;
    }
    return 0;
}

// A chooser of three fields (red, green, blue; or face, size, style bits).
ui::DialogTemplate ChooserTemplate(const char* caption, const char* const labels[3]) {
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = caption;
    t.cx = 180;
    t.cy = 90;
    for (int i = 0; i < 3; ++i) {
        t.items.push_back({ui::SS_LEFT, 8, std::int16_t(8 + i * 18), 50, 10, 0xFFFF, "STATIC", labels[i]});
        t.items.push_back({0, 60, std::int16_t(6 + i * 18), 110, 12, std::uint16_t(i + 1), "EDIT", ""});
    }
    t.items.push_back({ui::BS_DEFPUSHBUTTON, 60, 68, 50, 14, ui::IDOK, "BUTTON", "OK"});
    t.items.push_back({ui::BS_PUSHBUTTON, 120, 68, 50, 14, ui::IDCANCEL, "BUTTON", "Cancel"});
    // the families or the custom colours to pick from
    t.cx = 300;
    t.items.push_back({ui::LBS_NOTIFY | ui::LBS_HASSTRINGS | ui::WS_VSCROLL | ui::WS_BORDER, 180, 6, 112, 76,
                       std::uint16_t(kChoiceList), "LISTBOX", ""});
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
        static const char* const labels[3] = {"Red", "Green", "Blue"};
        t = ChooserTemplate("Colour", labels);
    } else if (resourceId == -70) {
        static const char* const labels[3] = {"Font", "Size", "Style"};
        t = ChooserTemplate("Font", labels);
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
