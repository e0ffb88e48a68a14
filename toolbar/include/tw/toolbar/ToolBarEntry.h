// One shown toolbar of the application: its style, its position and either
// its docked form in the frame window or its floating window.
#pragma once

#include <cstdint>

#include "tw/framework/Rects.h"

namespace tw::toolbar {

class FloatingToolBar;
class ToolBarForm;

// Position (property 29) and style (31) of 'TWtb' id; 6 and 5 for what the resource does not say.
// False when there is no such resource.
bool ReadToolBarSettings(std::int16_t id, int* style, int* position);
// The same from a toolbar stream's bytes; false when they cannot be loaded.
bool ParseToolBarSettings(const void* bytes, std::uint32_t length, int* style, int* position);

class ToolBarEntry {
public:
    explicit ToolBarEntry(std::int16_t id) : id_(id) {}
    // Closes the toolbar (a changed one is saved) and lays the frame out again.
    ~ToolBarEntry();
    ToolBarEntry(const ToolBarEntry&) = delete;
    ToolBarEntry& operator=(const ToolBarEntry&) = delete;

    // Makes the toolbar's window (style 5 and position 6 keep the current ones): a floating window, or a
    // docked form in the frame. False when it cannot be made.
    bool Create(int style, int position);
    // Create with the settings of 'TWtb' id, then a frame layout.
    bool CreateFromResource(std::int16_t id);
    // Moves and restyles: docked to docked keeps the form, any other move builds the window anew.
    void ChangeTo(int style, int position);
    void SetStyle(int style) { ChangeTo(style, 6); }
    void SetPosition(int position) { ChangeTo(5, position); }
    // Saves the form; 1 when done or nothing to do, 0 on failure.
    int Save();
    // The buttons from bar (null: all enabled).
    void UpdateButtons(class MemoryMenuBar* bar);
    // The bounds of the docked form (frame coordinates) or of the floating window (screen).
    void GetBounds(framework::Rect& r) const;
    void SetBounds(const framework::Rect& r);
    // The docked rectangle of a style and position in the frame's client area above the status bar.
    static void DockedRect(framework::Rect& r, int style, int position);

    std::int16_t GetToolBarId() const { return id_; }
    int Style() const { return style_; }
    int Position() const { return position_; }
    // The toolbar's form: the docked one or the floating window's; null when none.
    ToolBarForm* Form() const;
    FloatingToolBar* Window() const { return window_; }

private:
    void Destroy();

    std::int16_t id_;
    int style_ = 0;
    int position_ = 0;
    ToolBarForm* form_ = nullptr;
    FloatingToolBar* window_ = nullptr;
};

}  // namespace tw::toolbar
