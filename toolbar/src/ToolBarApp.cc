/*
 * Runs the application's toolbars, status bar and desk layout, and keeps the user's preferences
 * file. Startup opens that file, builds the status bar and then runs the toggle commands where the
 * saved switches differ from what is shown. At idle time the current handler's menu update is run
 * against a memory menu bar, whose result sets the toolbar buttons. Opening, closing or moving a
 * toolbar and showing or hiding the status bar end in LayoutDesk, which gives the desk the space
 * left over.
 */
#include "tw/toolbar/ToolBarApp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "tw/foundation/Assert.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/CRezFmt.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CForm.h"
#include "tw/framework/CFontMapper.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/Home.h"
#include "tw/platform/HostFiles.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/toolbar/CStatusBar.h"
#include "tw/toolbar/MemoryMenuBar.h"
#include "tw/toolbar/TBCustomizeDlg.h"
#include "tw/toolbar/ToolBarEntry.h"
#include "tw/toolbar/ToolBarForm.h"

namespace tw::toolbar {

namespace G = tw::framework::Grfx;
namespace ui = tw::platform::ui;
using framework::Rect;

namespace {
constexpr std::uint32_t kPrefsType = 0x54577073;  // 'TWps'
ui::WindowSystem& Ws() { return ui::WindowSystem::Get(); }
}  // namespace

// Null when there is no application object or when it is of another class.
ToolBarApp* TheToolBarApp() { return dynamic_cast<ToolBarApp*>(framework::gApp); }

ToolBarApp::ToolBarApp() = default;

// The order matters. The switches are written while the toolbars are still open, since an empty
// list would be saved as a hidden toolbar. The toolbars close before the preferences file does,
// because a changed one saves itself on closing.
ToolBarApp::~ToolBarApp() {
    WritePrefs();
    while (!toolbars_.empty()) {
        // The entry leaves the list before it is destroyed: its destructor lays the frame out
        // again and must not be found there.
        std::unique_ptr<ToolBarEntry> e = std::move(toolbars_.front());
        toolbars_.erase(toolbars_.begin());
    }
    if (TBCustomizeDlg* d = TBCustomizeDlg::Current()) d->Dispose();
    delete memoryBar_;
    memoryBar_ = nullptr;
    if (statusBar_) {
        CStatusBar* s = statusBar_;
        statusBar_ = nullptr;
        s->Dispose();
    }
    ClosePrefsFile();
    // Taken out only if still this object's own, so that a source installed by others stays in
    // place.
    if (G::Resources() == &chainResources_) G::SetResources(nullptr);
    if (G::MouseInputSource() == &mouse_) G::SetMouseInput(nullptr);
}

void ToolBarApp::ClosePrefsFile() {
    if (!prefs_) return;
    // The shared pointer is cleared first, so that it is not left naming a deleted file.
    if (foundation::GetPrefsResFile() == prefs_) foundation::SetPrefsResFile(nullptr);
    delete prefs_;
    prefs_ = nullptr;
}

// Returns 0, the code of the step that failed, or 4701 when a bar cannot be allocated.
int ToolBarApp::IToolBarApp(const char* title) {
    // The drawing layer reads the resource chain and the window system's mouse, unless given others.
    if (!G::Resources()) G::SetResources(&chainResources_);
    if (!G::MouseInputSource()) G::SetMouseInput(&mouse_);
    // Without a preferences file (6006) the program runs on, with the program's own layout.
    if (int rc = IApp(title); rc != 0 && rc != 6006) return rc;
    // The font menu from the program's font table, so that the font lists have their names.
    if (framework::gMenuBar && framework::GlobalFontMapper()) {
        // Turns the font mapper's calls, made with C strings, into edits of the menu bar, which
        // takes Pascal strings.
        struct Target : framework::FontMenuTarget {
            static void Pascal(const char* text, PString& p) {
                p[0] = std::uint8_t(std::min<std::size_t>(std::strlen(text), 255));
                std::memcpy(p + 1, text, p[0]);
            }
            void SetItemText(std::int32_t id, const char* text) override {
                PString p;
                Pascal(text, p);
                framework::gMenuBar->SetCommandText(std::uint32_t(id), p);
            }
            void InsertItemAfter(std::int32_t after, std::int32_t id, const char* text) override {
                PString p;
                Pascal(text, p);
                framework::gMenuBar->AppendMenuItem(p, std::uint32_t(id), std::uint32_t(after));
            }
            void RenumberItem(std::int32_t from, std::int32_t to) override {
                framework::gMenuBar->SetCommandId(std::uint32_t(from), std::uint32_t(to));
            }
        } target;
        PString probe;
        // Item 4000 serves as the probe: a menu bar without a text for it gets no font menu.
        framework::gMenuBar->GetCommandText(4000, probe, sizeof probe);
        if (probe[0]) framework::GlobalFontMapper()->BuildFontMenu(target);
    }
    memoryBar_ = new (std::nothrow) MemoryMenuBar(framework::gMenuBar);
    statusBar_ = new (std::nothrow) CStatusBar();
    if (!memoryBar_ || !statusBar_) return 4701;
    if (Result rc = statusBar_->CreateStatusBar(Frame())) {
        // The pointer is cleared as well, so that the visibility test and the destructor pass over
        // the failed bar.
        statusBar_->Dispose();
        statusBar_ = nullptr;
        return rc;
    }
    // Without saved switches a first run shows the 3-D look, the main toolbar and the status bar.
    std::uint32_t flags = kPrefs3D | kPrefsToolBar | kPrefsStatusBar;
    if (prefs_) {
        // The value is big-endian, as WritePrefs stores it. A record that does not yield 4 bytes
        // leaves the defaults in force.
        if (LBHandle h = prefs_->GetResource(kPrefsType, 1)) {
            std::uint8_t be[4] = {};
            std::uint32_t n = 4;
            if (foundation::GetHandleData(h, be, &n) == 0 && n == 4)
                flags = std::uint32_t(be[0]) << 24 | std::uint32_t(be[1]) << 16 | std::uint32_t(be[2]) << 8 | be[3];
        }
    }
    G::Set3DLook(flags & kPrefs3D);
    // Commands 650 and 652 toggle, so each runs only where the wanted and the present state
    // differ. With the flag set and no toolbar open, the test is true against false, and 650 opens
    // the toolbar.
    if (bool(flags & kPrefsToolBar) != !toolbars_.empty()) DoCommand(650);
    if (bool(flags & kPrefsStatusBar) != IsStatusBarVisible()) DoCommand(652);
    LayoutDesk();
    return 0;
}

// Tries the user's file, makes a new one if that is missing or damaged, and tries again. When this
// file cannot be had the result is 6006, which IToolBarApp accepts, and the run goes on without
// preferences.
int ToolBarApp::OpenPrefsFile() {
    if (int rc = CApp::OpenPrefsFile()) return rc;
    PString name{};
    foundation::GetIndString(name, 161, 2);
    // The file name comes from a string list and is cut to 20 characters; without one the file is
    // PREFS.twd in the installation home.
    std::string leaf(reinterpret_cast<const char*>(name + 1), std::min<int>(name[0], 20));
    if (leaf.empty()) leaf = "PREFS";
    const std::string linuxPath = tw::platform::InstallationHome() + "/" + leaf + ".twd";
    std::string host;
    if (!tw::platform::HostPathFromLinux(linuxPath, host)) return 6006;
    // Opens the file at a host path as the preferences, or makes a new resource file there; either
    // way it holds the toolbar layout.
    auto open = [&](const std::string& at, bool create) -> Result {
        auto* file = new foundation::CDiskFile();
        if (file->SetPathC(at.c_str()) != 0) {
            file->Dispose();
            return 6006;
        }
        foundation::CFile* f = file;
        auto* rez = new foundation::CRezFmt();
        const Result rc = create ? rez->CreateResFile(&f, FourCC("TWde"), FourCC("TWdf")) : rez->OpenResFile(&f, 0);
        // The disk file is passed by address, and it is disposed of here only if the resource file
        // has left it in f.
        if (f) f->Dispose();
        if (rc != 0) {
            delete rez;
            return rc;
        }
        // Set for the temporary file too, which is why a successful creation is followed by
        // ClosePrefsFile.
        prefs_ = rez;
        // A file without the toolbar layout gets a copy of the program's own.
        if (prefs_->GetResourceSize(kToolBarType, 1) < 0) {
            foundation::CResFile* app = foundation::GetAppResFile();
            LBHandle h = app ? app->TakeResource(kToolBarType, 1) : 0;
            if (!h) foundation::AssertFailed("h != NULL", "TBAPP", __LINE__);
            // Once added, the handle belongs to the resource file; it is disposed of here only
            // when adding fails.
            if (h && prefs_->AddResource(h, kToolBarType, 1, nullptr) != 0) foundation::DisposeHandle(&h);
            if (Result c = prefs_->UpdateResFile()) foundation::DebugPrintf("ToolBarApp::OpenPrefsFile Commit: %d\n", int(c));
        }
        return 0;
    };
    Result rc = open(host, false);
    if (rc == foundation::kFileErrNotFound || rc == foundation::kFileErrEOF || rc == foundation::kResErrBadMap) {
        // Missing or damaged: a complete new file is made beside it and renamed into place, so that
        // another client starting from this home never finds half a file. A file that is there but
        // cannot be opened (another client holds it, or it may not be written) is left alone.
        const std::string tempLinux = linuxPath + ".~" + std::to_string(::getpid());
        std::string temp;
        // Clears away a leftover of the same name, which an earlier process with this process id
        // may have left.
        tw::platform::HostDeleteFile(tempLinux);
        if (tw::platform::HostPathFromLinux(tempLinux, temp) && open(temp, true) == 0) {
            // The complete file is closed before the rename, and then opened again under its final
            // name.
            ClosePrefsFile();
            // Only a damaged file is deleted. If the file was missing, one that is there by now
            // was made by another client and must stay.
            if (rc != foundation::kFileErrNotFound) tw::platform::HostDeleteFile(linuxPath);
            // Another client may have made it in the meantime; then its file is the one to open.
            tw::platform::HostRename(tempLinux, linuxPath);
            // Removes the temporary file if the rename did not take it.
            tw::platform::HostDeleteFile(tempLinux);
        }
        rc = open(host, false);
    }
    if (rc != 0) {
        foundation::DebugPrintf("ToolBarApp::OpenPrefsFile: %d, no preferences this run\n", int(rc));
        return 6006;
    }
    // Registered only after the final open has worked, so the temporary file is not handed out as
    // the preferences.
    foundation::SetPrefsResFile(prefs_);
    return 0;
}

// The toolbar switch stands for any open toolbar, whatever its id.
std::uint32_t ToolBarApp::PrefsFlags() const {
    return (G::Get3DLook() ? kPrefs3D : 0) | (toolbars_.empty() ? 0 : kPrefsToolBar) |
           (IsStatusBarVisible() ? kPrefsStatusBar : 0);
}

void ToolBarApp::WritePrefs() {
    if (!prefs_ || prefsWritten_) return;
    // Dispose and the destructor both call this. Marking it first means that the later call, when
    // the bars may be gone, does not overwrite the switches, and also that a failed write is not
    // tried again.
    prefsWritten_ = true;
    const std::uint32_t v = PrefsFlags();
    // High byte first: the value 5 is stored as 00 00 00 05.
    const std::uint8_t be[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    if (prefs_->GetResourceSize(kPrefsType, 1) >= 0) prefs_->RemoveResource(kPrefsType, 1);
    LBHandle n = 0;
    Result rc = foundation::PtrToHand(be, &n, 4);
    if (rc == 0 && (rc = prefs_->AddResource(n, kPrefsType, 1, nullptr)) != 0) foundation::DisposeHandle(&n);
    if (rc == 0) rc = prefs_->UpdateResFile();
    if (rc != 0) foundation::DebugPrintf("ToolBarApp::Dispose Commit: %d\n", int(rc));
}

void ToolBarApp::Dispose() {
    // Written before the base class starts to take things down, because the flags depend on the
    // open toolbars and on a visible status bar.
    WritePrefs();
    CCommandHandler::Dispose();
}

int ToolBarApp::DoCommand(std::int32_t command) {
    switch (command) {
        case 650:
            if (toolbars_.empty()) OpenToolBar(1);
            else CloseToolBar(1);
            return 1;
        // There must be a toolbar to customise, so one is opened first. The update comes after the
        // dialog, when customisation mode is on, and shows the buttons as enabled.
        case 651:
            if (toolbars_.empty()) OpenToolBar(1);
            TBCustomizeDlg::OpenCustomizeDialog();
            UpdateToolBars();
            return 1;
        case 652:
            if (IsStatusBarVisible()) HideStatusBar();
            else ShowStatusBar();
            return 1;
        default:
            return CApp::DoCommand(command);
    }
}

void ToolBarApp::UpdateMenus() {
    // During UpdateToolBars this is the memory bar, so the same calls also set the state of
    // toolbar buttons for these commands.
    if (framework::gMenuBar) {
        framework::gMenuBar->EnableCommand(652);
        framework::gMenuBar->EnableCommand(650);
        framework::gMenuBar->EnableCommand(651);
        if (IsStatusBarVisible()) framework::gMenuBar->CheckCommand(652);
        if (!toolbars_.empty()) framework::gMenuBar->CheckCommand(650);
    }
    CApp::UpdateMenus();
}

int ToolBarApp::IdleInterval() {
    // While customising, the buttons stay enabled and need no idle update.
    if (!CustomizeMode()) UpdateToolBars();
    return 60;
}

void ToolBarApp::UpdateToolBars() {
    if (CustomizeMode()) {
        for (auto& e : toolbars_) e->UpdateButtons(nullptr);
        return;
    }
    if (!framework::gCurrentHandler || toolbars_.empty() || TBCustomizeDlg::Current() || !memoryBar_) return;
    // Handlers report to the global menu bar, so the memory bar takes its place for one update and
    // the real one is put back before the buttons are set. It is cleared first, so that a command
    // that no handler enables in this pass shows as disabled.
    framework::CMenuBar* saved = framework::gMenuBar;
    framework::gMenuBar = memoryBar_;
    memoryBar_->DisableAll();
    framework::gCurrentHandler->UpdateMenus();
    framework::gMenuBar = saved;
    for (auto& e : toolbars_) e->UpdateButtons(memoryBar_);
}

// Shows a command's help line in the dialog's hint, in the status bar or in both. With neither
// there, the command is not remembered, so its line can still appear once one of them is shown.
void ToolBarApp::ShowCommandHelp(std::int32_t command, std::int32_t value) {
    if (command == helpCommand_) return;
    const bool hint = TBCustomizeDlg::Current() != nullptr;
    if (!hint && !IsStatusBarVisible()) return;
    helpCommand_ = command;
    std::int32_t c = command;
    // With the top bit set, the low 24 bits hold the number, and 141 and 142 use the help lines of
    // 641 and 642.
    if (std::uint32_t(c) & 0x80000000u) {
        const std::int32_t low = c & 0xFFFFFF;
        c = low == 141 ? 641 : low == 142 ? 642 : low;
    } else {
        c &= 0xFFFFFF;
    }
    // Help lines lie in string lists of 16, counted from 1. Command 650 gives 23050, which is list
    // 1440, string 11.
    PString text{};
    // a command without a help line (a font, a connection document) shows none
    if (c > 0) foundation::GetIndStringPascal(text, (c + 22400) / 16, (c + 22400) % 16 + 1, sizeof text);
    if (hint) TBCustomizeDlg::SetHint(text);
    if (IsStatusBarVisible()) statusBar_->SetStatusText(text);
}

void ToolBarApp::ShowStatusText(ConstStringPtr text, std::int32_t value) {
    if (TBCustomizeDlg::Current()) TBCustomizeDlg::SetHint(text);
    if (!IsStatusBarVisible()) return;
    const std::uint8_t n = text ? text[0] : 0;
    ConstStringPtr now = statusBar_->GetStatusText();
    if (n == now[0] && (n == 0 || std::memcmp(now + 1, text + 1, n) == 0)) return;
    statusBar_->SetStatusText(text ? text : reinterpret_cast<ConstStringPtr>("\0"));
    // This text belongs to no command. Forgetting the last command and the help box lets the next
    // help line replace it, even if it is the same command as before.
    helpCommand_ = 0;
    forms::CForm::ForgetHelpBox();
}

ToolBarEntry* ToolBarApp::FindToolBar(std::int16_t id) const {
    for (const auto& e : toolbars_)
        if (e->GetToolBarId() == id) return e.get();
    return nullptr;
}

void ToolBarApp::OpenToolBar(std::int16_t id) {
    if (FindToolBar(id)) return;
    // Listed before its window is made, because creating it lays out the frame and LayoutDesk
    // looks the toolbar up in this list.
    toolbars_.insert(toolbars_.begin(), std::make_unique<ToolBarEntry>(id));
    ToolBarEntry* e = toolbars_.front().get();
    framework::DeskTop* desk = Frame() ? Frame()->Desk() : nullptr;
    // Hidden while the frame is rearranged, so that the steps in between are not painted.
    if (desk) Ws().ShowWindow(desk->Hwnd(), ui::SW_HIDE);
    if (!e->CreateFromResource(id)) CloseToolBar(1);
    if (desk) Ws().ShowWindow(desk->Hwnd(), ui::SW_SHOW);
    LayoutDesk();
}

void ToolBarApp::CloseToolBar(std::int16_t id) {
    for (auto it = toolbars_.begin(); it != toolbars_.end(); ++it)
        if ((*it)->GetToolBarId() == id) {
            // Out of the list before it is destroyed; otherwise the layout made by its destructor
            // would still reserve its space.
            std::unique_ptr<ToolBarEntry> e = std::move(*it);
            toolbars_.erase(it);
            e.reset();
            break;
        }
    LayoutDesk();
}

void ToolBarApp::PlaceToolBar(std::int16_t id, int style, int position) {
    ToolBarEntry* e = FindToolBar(id);
    // A toolbar that is not open is left alone, and its stored settings do not change.
    if (!e) return;
    framework::DeskTop* desk = Frame() ? Frame()->Desk() : nullptr;
    if (desk) Ws().ShowWindow(desk->Hwnd(), ui::SW_HIDE);
    e->ChangeTo(style, position);
    if (desk) Ws().ShowWindow(desk->Hwnd(), ui::SW_SHOW);
    LayoutDesk();
}

void ToolBarApp::GetToolBarRect(std::int16_t id, Rect& r) const {
    // The rectangle stays empty when the toolbar is not open.
    r = Rect{};
    if (ToolBarEntry* e = FindToolBar(id)) e->GetBounds(r);
}

void ToolBarApp::GetToolBarDock(std::int16_t id, int* style, int* position) const {
    if (ToolBarEntry* e = FindToolBar(id)) {
        *style = e->Style();
        *position = e->Position();
        return;
    }
    // A closed toolbar answers from its resource, where 5 and 6 mean that nothing is stored, so
    // callers must expect them.
    ReadToolBarSettings(id, style, position);
}

void ToolBarApp::SaveToolBars(std::int16_t id) {
    for (auto& e : toolbars_)
        if (id == 0 || e->GetToolBarId() == id) e->Save();
}

bool ToolBarApp::IsStatusBarVisible() const { return statusBar_ && statusBar_->Hwnd() && Ws().IsWindowVisible(statusBar_->Hwnd()); }

void ToolBarApp::GetStatusBarRect(Rect& r) const {
    r = Rect{};
    if (IsStatusBarVisible()) r = statusBar_->Bounds();
}

void ToolBarApp::HideStatusBar() { ShowStatusBar(false); }
void ToolBarApp::ShowStatusBar() { ShowStatusBar(true); }

void ToolBarApp::ShowStatusBar(bool show) {
    if (!statusBar_) return;
    // The window changes first, because the docked rectangle and the desk layout below both depend
    // on whether the bar is showing.
    Ws().ShowWindow(statusBar_->Hwnd(), show ? ui::SW_SHOW : ui::SW_HIDE);
    if (framework::gMenuBar) show ? framework::gMenuBar->CheckCommand(652) : framework::gMenuBar->UncheckCommand(652);
    // A docked main toolbar's side runs down to the status bar, or to the frame's bottom.
    if (ToolBarEntry* e = FindToolBar(1); e && e->Position() != kFloating) {
        Rect r;
        // Worked out again for the same style and position, as the space above the status bar has
        // just changed.
        ToolBarEntry::DockedRect(r, e->Style(), e->Position());
        e->SetBounds(r);
    }
    LayoutDesk();
    if (show) statusBar_->Update();
}

// Starts from the frame's client area and takes off the main toolbar's side and the status bar,
// each with one more unit as a gap. A client of 800 by 600 with a top toolbar 35 high and a status
// bar 20 high leaves the desk 0,36 to 800,579. Does nothing without a frame or a desk.
void ToolBarApp::LayoutDesk() {
    if (!Frame() || !Frame()->Desk()) return;
    const ui::Rect c = Ws().GetClientRect(Frame()->Hwnd());
    Rect d{0, 0, c.right, c.bottom};
    if (ToolBarEntry* e = FindToolBar(1)) {
        Rect t;
        e->GetBounds(t);
        // A floating toolbar lies outside the frame's layout and takes no space from the desk.
        switch (e->Position()) {
            case kTop: d.top += t.Height() + 1; break;
            case kBottom: d.bottom -= t.Height() + 1; break;
            case kLeft: d.left += t.Width() + 1; break;
            case kRight: d.right -= t.Width() + 1; break;
            default: break;
        }
    }
    // One unit stays free at the bottom even when the status bar is hidden.
    d.bottom -= IsStatusBarVisible() ? statusBar_->Height() + 1 : 1;
    Frame()->Desk()->SetBounds(d);
}

// Unlike LayoutDesk, this leaves toolbars and gaps out of account: the desk gets the client area
// less the height of a visible status bar.
void ToolBarApp::LayoutDeskForStatusBar() {
    if (!Frame() || !Frame()->Desk()) return;
    const ui::Rect c = Ws().GetClientRect(Frame()->Hwnd());
    const std::int32_t sb = IsStatusBarVisible() ? statusBar_->Height() : 0;
    Frame()->Desk()->SetBounds(Rect{0, 0, c.right, c.bottom - sb});
}

}  // namespace tw::toolbar
