// The application class of a program with toolbars and a status bar: a
// memory menu bar that the ordinary enabling round fills to decide which
// toolbar buttons are enabled and pressed, the toolbars, the status bar with
// each command's help, the desk laid out between them, and the switches kept
// in the user's preferences file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tw/framework/CApp.h"
#include "tw/framework/WindowMouse.h"
#include "tw/toolbar/ChainResources.h"

namespace tw::foundation {
class CRezFmt;
}

namespace tw::toolbar {

class CStatusBar;
class MemoryMenuBar;
class ToolBarEntry;

// Bits of 'TWps' 1: the 3-D look, the toolbar shown, the status bar shown.
inline constexpr std::uint32_t kPrefs3D = 1, kPrefsToolBar = 2, kPrefsStatusBar = 4;

class ToolBarApp : public framework::CApp {
public:
    ToolBarApp();
    // Writes the switches, closes every toolbar (changed ones are saved) and the preferences file.
    ~ToolBarApp() override;

    // IApp, the memory menu bar and the status bar, then the switches of 'TWps' 1 applied (all on when the
    // file has none); 0, the frame's code, 4701 without memory, or the status bar's code.
    int IToolBarApp(const char* title);
    // Writes the switches, then disposes of the application.
    void Dispose() override;
    // 650 shows or hides toolbar 1, 651 opens customisation, 652 shows or hides the status bar; 1.
    int DoCommand(std::int32_t command) override;
    // Enables 650-652 and checks the shown ones, then the base.
    void UpdateMenus() override;
    // The help text of the command (string command + 22400) to the status bar and the customisation hint.
    void ShowCommandHelp(std::int32_t command, std::int32_t value) override;
    void ShowStatusText(ConstStringPtr text, std::int32_t value) override;
    // Refreshes the toolbars unless customising; 60.
    int IdleInterval() override;
    // Opens (or creates) "<program>.twd" in the installation home as the preferences file and gives it a
    // copy of the program's 'TWtb' 1 when it has none; 0, or 6006 when there can be none.
    int OpenPrefsFile() override;

    ToolBarEntry* FindToolBar(std::int16_t id) const;
    // Shows toolbar id (nothing when shown); a toolbar 1 that cannot be built is closed again.
    void OpenToolBar(std::int16_t id);
    void CloseToolBar(std::int16_t id);
    void PlaceToolBar(std::int16_t id, int style, int position);
    void GetToolBarRect(std::int16_t id, framework::Rect& r) const;
    // The entry's style and position, else those of its resource.
    void GetToolBarDock(std::int16_t id, int* style, int* position) const;
    // Saves toolbar id, or every toolbar for 0.
    void SaveToolBars(std::int16_t id);
    const std::vector<std::unique_ptr<ToolBarEntry>>& ToolBars() const { return toolbars_; }

    bool IsStatusBarVisible() const;
    // The status bar's rectangle in the frame, empty when hidden.
    void GetStatusBarRect(framework::Rect& r) const;
    void HideStatusBar();
    void ShowStatusBar();
    // The desk between a docked toolbar 1 and the status bar.
    void LayoutDesk();
    // The desk in the frame less the status bar's height.
    void LayoutDeskForStatusBar();
    // The enabling round into the memory menu bar, then every toolbar's buttons from it.
    void UpdateToolBars();
    // The switches as 'TWps' 1 holds them.
    std::uint32_t PrefsFlags() const;
    // Writes 'TWps' 1; nothing without a preferences file.
    void WritePrefs();

    MemoryMenuBar* MemoryBar() const { return memoryBar_; }
    CStatusBar* StatusBar() const { return statusBar_; }
    std::int32_t HelpCommand() const { return helpCommand_; }

private:
    void ClosePrefsFile();
    void ShowStatusBar(bool show);

    MemoryMenuBar* memoryBar_ = nullptr;
    CStatusBar* statusBar_ = nullptr;
    std::vector<std::unique_ptr<ToolBarEntry>> toolbars_;  // newest first
    std::int32_t helpCommand_ = 0;
    foundation::CRezFmt* prefs_ = nullptr;
    ChainResources chainResources_;
    framework::WindowMouse mouse_;
    bool prefsWritten_ = false;
};

// The application when it is a ToolBarApp, else null.
ToolBarApp* TheToolBarApp();

}  // namespace tw::toolbar
