// The console in a window: the screen model drawn in a fixed font with a
// caret and scroll bars, typed characters into the type-ahead, selection by
// mouse or marking, copy and paste through the clipboard, and the menu bar
// "MENUBAR" whose commands go to the console.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tw/foundation/Console.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

namespace gfx = tw::platform::gfx;

class ConsoleWindow : public foundation::ConsoleFrontEnd {
public:
    ConsoleWindow();
    ~ConsoleWindow() override;

    void Open(foundation::Console& console) override;
    void Close() override;
    void Echo(unsigned char c, foundation::ConsoleScreen::Effect effect, int blanks) override;
    void Cleared() override;
    void ClearedToEOL() override;
    void MovedCursor(int column, int row) override;
    void Beep() override {}
    void SetTitle(const std::string& title) override;
    void Minimize() override;
    void Maximize() override;
    void PlaceAt(int x, int y) override;
    void SetFont(const std::string& face, int height) override;
    // The font chooser over the window, fixed-pitch families only, showing the current font;
    // false when cancelled or when no face was chosen.
    bool ChooseFont(std::string& face, int& height) override;
    void Flush() override;
    // Closes the active window unless it is the console or the generic dialog, cancels the generic
    // dialog, and types Escape three times, so that menus, drags and boxes end.
    void InteractionTimedOut() override;

    // Called when the menu opens, to set check marks.
    void SetMenuHook(std::function<void(platform::ui::HMENU)> hook) { menuHook_ = std::move(hook); }
    platform::ui::HWND Hwnd() const { return hwnd_; }
    // The font the console is drawn in.
    const gfx::Font& CurrentFont() const { return *font_; }
    // Size of one character cell in pixels.
    int CellWidth() const { return cellW_; }
    int CellHeight() const { return cellH_; }
    // The selection being shown, in buffer coordinates; false when none.
    bool Selection(int sel[4]) const;

    struct Impl;
    friend struct Impl;

private:
    // Makes the font from face_ and height_ (the stock fixed font on a wide screen until one is
    // set) and measures its cell.
    void MakeFont();
    foundation::Console* console_ = nullptr;
    platform::ui::HWND hwnd_ = 0;
    gfx::FontPtr font_;
    std::string face_ = "Courier New";
    int height_ = -12;
    bool fontChosen_ = false;
    int cellW_ = 8, cellH_ = 16;
    int sel_[4] = {0, 0, 0, 0};
    bool dragging_ = false;
    std::function<void(platform::ui::HMENU)> menuHook_;
};

}  // namespace tw::framework
