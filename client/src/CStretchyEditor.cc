/*
 * A one-line edit box that fits its width to its text and tells its owner how the edit ended.
 * Begin makes and fills the control; DoKey ends the edit on Return or Escape and refits the box
 * after other keys. Once finished_ is set, neither of the owner's callbacks is called again from
 * here.
 */
#include "tw/client/CStretchyEditor.h"

#include <algorithm>

#include "tw/framework/Grfx.h"
#include "tw/platform/ui/UiTypes.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

namespace fw = framework;
namespace ui = platform::ui;

namespace {
constexpr std::int32_t kMargin = 10;  // room for the caret and the border
}  // namespace

int CStretchyEditor::Begin(std::int32_t id, const fw::Rect& rect, fw::CView* parent, fw::CCommandHandler* next,
                           const std::string& text, std::int32_t limit) {
    SetMultiLine(false);
    if (CreateControl(id, rect, parent, next) != 0) return -1;
    LimitText(limit);
    SetData(text.data(), std::int32_t(text.size()));
    ClearModified();
    SelectAll();
    madeTicks_ = fw::gInput.eventTicks;
    Stretch();
    TakeFocus();
    return 0;
}

std::string CStretchyEditor::Text() {
    char buffer[256] = {};
    const std::int32_t n = GetData(buffer, sizeof buffer);
    return std::string(buffer, std::size_t(std::max<std::int32_t>(n, 0)));
}

void CStretchyEditor::Finish(bool commit) {
    if (finished_) return;
    // Set before the callback, so a Finish reached from inside done returns at once.
    finished_ = true;
    if (owner_.done) owner_.done(commit, commit ? Text() : std::string());
}

int CStretchyEditor::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    if (finished_) return 1;
    // the key goes down first; its character, which follows, is left out
    if ((character == 0 && virtualKey == ui::VK_RETURN) || character == '\r') {
        if (character == 0) Finish(true);
        return 1;
    }
    if ((character == 0 && virtualKey == ui::VK_ESCAPE) || character == 27) {
        if (character == 0) Finish(false);
        return 1;
    }
    const int taken = CEditPane::DoKey(character, virtualKey);
    // Handling a key can leave the window gone, so it is measured only while it lives.
    if (fw::WindowAlive(Hwnd())) Stretch();
    return taken;
}

std::intptr_t CStretchyEditor::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    // the second click of the double click whose first click made the editor opens the item
    if ((msg == ui::WM_LBUTTONDOWN || msg == ui::WM_LBUTTONDBLCLK) && !finished_ && owner_.twice) {
        // The shift divides the time by 16 to match madeTicks_: 8000 becomes 500.
        const std::uint32_t now = std::uint32_t(ui::WindowSystem::Get().MessageTime() >> 4);
        if (now - madeTicks_ <= fw::Grfx::GetDblTime()) {
            finished_ = true;
            owner_.twice();
            return 0;
        }
    }
    return CEditPane::WindowProc(msg, wp, lp);
}

void CStretchyEditor::Stretch() {
    const std::string text = Text();
    PushDC();
    const std::int32_t width = fw::Grfx::TextWidth(text.data(), std::int32_t(text.size())) + kMargin;
    PopDC();
    fw::Rect r = Bounds();
    // std::clamp needs low <= high, hence the inner max. With limits 60 and 200, a text 30 wide
    // wants 40 and gets 60; one 75 wide gets 85.
    const std::int32_t wanted = std::clamp(width, minWidth_, std::max(minWidth_, maxWidth_));
    if (r.Width() == wanted) return;
    r.right = r.left + wanted;
    SetBounds(r);
}

}  // namespace tw::client
