// A window that shows text the user reads but does not change: the gateway displays and the
// viewer extensions' debugging windows.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "tw/framework/CWind.h"

namespace tw::framework {
class CEditPane;
}
namespace tw::viewers {
class CCXEngine;
}

namespace tw::client {

class CTextWindow : public framework::CWind {
public:
    // closing, when given, hears that the user closes the window (before it goes).
    explicit CTextWindow(std::function<void()> closing = {}) : closing_(std::move(closing)) {}
    // Makes and opens the window over r with the title, its text in a fixed-pitch font when asked;
    // 0, or -1 when no window could be made.
    int OpenOn(const framework::Rect& r, const std::string& title, bool fixedPitch = false);
    // Shows the text (lines ended by '\n'); with toEnd its last line is in view.
    void Show(const std::string& text, bool toEnd);
    // The user closes it: closing hears of it. 1.
    int CanClose() override;
    // The text shown (lines ended by CR LF).
    std::string Text();

private:
    std::function<void()> closing_;
    framework::CEditPane* text_ = nullptr;
};

// The viewer extensions' debugging windows, one for each instance that asks, shown through the
// engine's show-text hook while this lives.
class ExtensionTextWindows {
public:
    explicit ExtensionTextWindows(viewers::CCXEngine* engine);
    ~ExtensionTextWindows();
    // Shows the instance's text in its window (made when there is none); null text closes it.
    void Show(const void* instance, const std::string& title, const char* text);
    // The instance's window, or null.
    CTextWindow* WindowOf(const void* instance) const;

private:
    viewers::CCXEngine* engine_;
    std::map<const void*, framework::CWind*> windows_;
};

}  // namespace tw::client
