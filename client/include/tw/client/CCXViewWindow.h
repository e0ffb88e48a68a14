// Data shown by the viewer extension that takes it, in a window of its own:
// the bytes go to the extension's instance as data parts (part kind 12) as
// they come, the end of data (24) follows, and the window's pane, as large as
// the extension says its contents are, is drawn by the instance. A Draw that
// fails closes the window (with alert 4065 from the engine).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/framework/CWind.h"
#include "tw/viewers/CCXEngine.h"
#include "tw/viewers/CCXOwner.h"

namespace tw::client {

class CCXPane;
class CCXViewWindow;

// The extension object: the instance that holds the data, owned by its window.
class CCXViewer : public viewers::CCXOwner {
public:
    explicit CCXViewer(viewers::CCXEngine& engine) : engine_(engine) {}
    ~CCXViewer() override;

    // Hands a part of the data on; the first part chooses the extension. 0, 2 when no extension
    // takes the data (or its instance cannot be made), or the extension's result.
    Result TakePart(const std::uint8_t* data, std::uint32_t length);
    // All data is in (part 24); 0, 2 without an instance, or the extension's result.
    Result Finish();
    // The contents' size as the extension tells it; false (0 x 0) when unknown.
    bool Bounds(std::uint16_t& width, std::uint16_t& height);
    // The instance goes, and the window closes once the call that asked is over.
    void KillInstance() override;
    // The extension asks for a size: the window's pane follows. 0.
    Result SetBounds(std::int16_t width, std::int16_t height) override;

    viewers::CCXEngine& Engine() const { return engine_; }
    void SetWindow(CCXViewWindow* window) { window_ = window; }

private:
    viewers::CCXEngine& engine_;
    CCXViewWindow* window_ = nullptr;
    bool refused_ = false;
};

class CCXViewWindow : public framework::CWind {
public:
    // The File menu's commands the extension may take.
    enum : std::int32_t { kCmdSave = 5, kCmdSaveAs = 6, kCmdPrint = 9 };
    CCXViewWindow();
    ~CCXViewWindow() override;

    // Makes and opens the window at (left, top) with the title, its pane the size of the viewer's
    // contents (its data complete); 0, or -1 when no window could be made.
    int OpenOn(std::unique_ptr<CCXViewer> viewer, std::int32_t left, std::int32_t top, const std::string& title);
    // Sizes the pane (and the window around it) to width x height.
    void FitTo(std::int32_t width, std::int32_t height);
    CCXPane* Pane() const { return pane_; }
    CCXViewer* Viewer() const { return viewer_.get(); }
    // The bytes the window shows and the name they are saved under by default: Save and Save As
    // write them where the user chooses when the extension does not take the command.
    void KeepData(std::vector<std::uint8_t> data, std::string name);

    // Save (5), Save As (6) and Print (9) go to the extension when its options give it the command
    // (0x1, 0x2, 0x4) and it takes it; else the window saves its bytes itself, or prints its pane.
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;

private:
    // Whether the extension's options give it the command (5, 6 or 9).
    bool ExtensionTakes(std::int32_t command) const;
    // Asks where the bytes go and writes them there (nothing when the user cancels).
    void SaveData();

    std::unique_ptr<CCXViewer> viewer_;
    CCXPane* pane_ = nullptr;
    std::vector<std::uint8_t> data_;
    std::string name_;
};

// Shows data through the extension that takes it, handed on in parts of `part` bytes, in a new
// window at (left, top) that keeps the data to save under the title; the window, or null with the reason in *error (2 no extension takes
// it, 3 its size is unknown, -1 no window).
CCXViewWindow* OpenViewerWindow(viewers::CCXEngine& engine, const std::vector<std::uint8_t>& data,
                                std::int32_t left, std::int32_t top, const std::string& title,
                                std::size_t part = 500, Result* error = nullptr);

}  // namespace tw::client
