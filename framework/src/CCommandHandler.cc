/*
 * Passes commands, keys and menu updates along a chain of handlers, and turns the standard edit
 * and text commands into calls such as Cut or SetTextStyle. DoCommand answers the numbers it knows
 * and hands the rest to next_, until a handler claims them or the chain ends with 0.
 * EnableCommands works the other way: it shows a style as check marks in gMenuBar and stores it in
 * gCurrentStyle, where the size, colour and font choosers find their starting values. Commands
 * enter at gCurrentHandler, so Dispose moves it off a handler that is going away.
 */
#include "tw/framework/CCommandHandler.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/foundation/DialogProvider.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CFontMapper.h"
#include "tw/framework/CMenuBar.h"
#include "tw/platform/ui/UiTypes.h"
#include "GrfxState.h"
#include "tw/platform/ui/Menu.h"

namespace tw::framework {

CCommandHandler* gCurrentHandler = nullptr;
CApp* gApp = nullptr;
CMenuBar* gMenuBar = nullptr;
TextStyle gCurrentStyle;
InputState gInput;

// True when the present press follows the last release closely in time and place, and that release
// came no earlier than the first press. With a release at (100, 200), a press at (104, 197) counts
// and one at (105, 200) does not.
bool SecondPress(std::uint32_t firstPressTicks) {
    constexpr std::int32_t kNear = 4;  // pixels a hand may drift between the two clicks
    const InputState& in = gInput;
    return !in.rightButton && in.lastUpTicks >= firstPressTicks &&
           in.eventTicks - in.lastUpTicks <= Grfx::GetDblTime() && std::abs(in.downX - in.lastUpX) <= kNear &&
           std::abs(in.downY - in.lastUpY) <= kNear;
}

namespace {
CCommandHandler* AppHandler() { return gApp; }

// The font number of a face name in the program's font mapper (selector 1); 0 when unknown.
std::int32_t FontNumberOf(const std::string& name) {
    CFontMapper* m = Grfx::detail::MapperSlot();
    // A Pascal string has one length byte, so a name over 255 characters cannot be passed on and
    // counts as unknown.
    if (!m || name.size() > 255) return 0;
    std::uint8_t p[256];
    p[0] = std::uint8_t(name.size());
    std::memcpy(p + 1, name.data(), name.size());
    std::int32_t n = m->GetFontNumber(CFontMapper::kFirst, p);
    return n < 0 ? 0 : n;
}

std::string FontNameOf(std::int32_t number) {
    CFontMapper* m = Grfx::detail::MapperSlot();
    std::uint8_t p[256] = {0};
    std::uint8_t flag = 0;
    // Only a result of 1 counts as found; otherwise the name is empty, and so is the face field in
    // ChooseFont.
    if (!m || m->GetFontName(CFontMapper::kFirst, number, p, &flag) != 1) return {};
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
}  // namespace

void CCommandHandler::Dispose() {
    if (gCurrentHandler == this) gCurrentHandler = next_ ? next_ : AppHandler();
    // Still true when the application itself is disposed of without a next handler, because
    // AppHandler then returns this same object.
    if (gCurrentHandler == this) gCurrentHandler = nullptr;
    CRoot::Dispose();
}

int CCommandHandler::PassCommand(std::int32_t command) { return next_ ? next_->DoCommand(command) : 0; }

bool CCommandHandler::IsCurrent() const { return gCurrentHandler == this; }

// A default for handlers without idle work; CApp::Idle does not use the result.
int CCommandHandler::Idle() { return 60; }

void CCommandHandler::UpdateMenus() {
    if (next_) next_->UpdateMenus();
}

std::int32_t CCommandHandler::PassNotify(std::int32_t a, std::int32_t b, std::int32_t c) {
    return next_ ? next_->PassNotify(a, b, c) : 0;
}

// Returns the number typed, or 0 on cancel, so a caller cannot tell a typed 0 from a cancel.
long AskNumber(long initial) {
    struct Ctx {
        long value;
    } ctx{initial};
    int r = foundation::RunModalDialog(
        133,
        [](foundation::Dialog* d, std::intptr_t user, int init) {
            auto* c = reinterpret_cast<Ctx*>(user);
            if (init) foundation::DlgItemInt(d, 3, c->value, 1);
            else c->value = foundation::DlgItemInt(d, 3, 0, 0);
        },
        reinterpret_cast<std::intptr_t>(&ctx));
    return r == foundation::kIdCancel ? 0 : ctx.value;
}

// Returns 1 and rewrites rgb only on OK. Entries are clamped to a byte: 300 becomes 255, -5
// becomes 0, and text without a number becomes 0.
int ChooseColour(std::uint8_t rgb[3]) {
    // The colour chooser is a dialog of the provider: items 1-3 hold red, green and blue.
    foundation::Dialog d;
    for (int i = 0; i < 3; ++i) d.texts[i + 1] = std::to_string(rgb[i]);
    int r = foundation::CurrentDialogProvider().RunDialog(-57, d);
    if (r != foundation::kIdOk) return 0;
    for (int i = 0; i < 3; ++i) {
        long v = std::strtol(d.texts[i + 1].c_str(), nullptr, 10);
        rgb[i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return 1;
}

// Returns 1 for a command handled here, even if its dialog was cancelled, and otherwise what the
// rest of the chain returns. The first argument of SetTextStyle names the fields of style that
// count.
int CCommandHandler::DoCommand(std::int32_t command) {
    TextStyle style{};  // every field the mask does not name is zero
    switch (command) {
        case 16: Undo(); return 1;
        case 18: Cut(); return 1;
        case 19: Copy(); return 1;
        case 20: Paste(); return 1;
        case 21: Clear(); return 1;
        case 23: SelectAll(); return 1;
        case 30: style.style = 0; SetTextStyle(kStyleBits, &style); return 1;
        case 31: style.style = 1; SetTextStyle(kStyleOneBit, &style); return 1;
        case 32: style.style = 2; SetTextStyle(kStyleOneBit, &style); return 1;
        case 33: style.style = 4; SetTextStyle(kStyleOneBit, &style); return 1;
        case 36: style.style = 0x20; SetTextStyle(kStyleOneBit, &style); return 1;
        case 54: style.size = -3; SetTextStyle(kStyleRelativeSize, &style); return 1;
        case 55: style.size = 3; SetTextStyle(kStyleRelativeSize, &style); return 1;
        case 56: {
            long n = AskNumber(gCurrentStyle.size);
            // The range test also rejects the 0 of a cancelled dialog. A size of 12 comes back in
            // as command 5012, the same path a size chosen from the menu takes.
            if (n >= 1 && n <= 999) DoCommand(std::int32_t(5000 + n));
            return 1;
        }
        case 57: {
            std::uint8_t rgb[3] = {gCurrentStyle.red, gCurrentStyle.green, gCurrentStyle.blue};
            if (ChooseColour(rgb)) {
                style.red = rgb[0], style.green = rgb[1], style.blue = rgb[2];
                SetTextStyle(kStyleColour, &style);
            }
            return 1;
        }
        case 70:
        case 74:
            ChooseFont();
            return 1;
        default: break;
    }
    if (command >= 5001 && command <= 5998) {
        style.size = std::int16_t(command - 5000);
        SetTextStyle(kStyleSize, &style);
        return 1;
    }
    // The test against 6000 comes first, so a negative command never reaches the unsigned
    // comparison. Command 6002 takes the third colour, index 2.
    if (gMenuBar && command >= 6000 && std::uint32_t(command) <= gMenuBar->LastColourCommand()) {
        const ColourEntry& e = gMenuBar->Colours()[std::size_t(command - 6000)];
        style.red = e.red, style.green = e.green, style.blue = e.blue;
        SetTextStyle(kStyleColour, &style);
        return 1;
    }
    if (command >= 4000 && command <= 4998) {
        std::uint8_t text[256];
        text[0] = 0;
        // The menu item's text supplies the face name, which the font mapper turns into a number.
        // Without a menu bar, or with an empty text, the style stays as it is.
        if (gMenuBar) gMenuBar->GetCommandText(std::uint32_t(command), text, 256);
        if (text[0]) {
            std::string name(reinterpret_cast<const char*>(text + 1), text[0]);
            style.font = std::int16_t(FontNumberOf(name));
            SetTextStyle(kStyleFont, &style);
        }
        return 1;
    }
    return PassCommand(command);
}

void CCommandHandler::ChooseFont() {
    // The font chooser is a dialog of the provider: item 1 the face, 2 the size, 3 the style bits.
    foundation::Dialog d;
    d.texts[1] = FontNameOf(gCurrentStyle.font);
    d.texts[2] = std::to_string(gCurrentStyle.size);
    // Only the bits 1, 2 and 4 go through this dialog: a style of 0x25 is shown as 5, and the
    // answer is masked the same way.
    d.texts[3] = std::to_string(gCurrentStyle.style & 7);
    if (foundation::CurrentDialogProvider().RunDialog(-70, d) != foundation::kIdOk) return;
    TextStyle style{};
    style.font = std::int16_t(FontNumberOf(d.texts[1]));
    long size = std::strtol(d.texts[2].c_str(), nullptr, 10);
    // Clamped before the narrowing to 16 bits, so 0 becomes 1 and 1200 becomes 999.
    style.size = std::int16_t(size < 1 ? 1 : size > 999 ? 999 : size);
    style.style = std::uint8_t(std::strtol(d.texts[3].c_str(), nullptr, 10) & 7);
    SetTextStyle(kStyleFontBitsSize, &style);
}

int CCommandHandler::DoKey(std::uint8_t character, std::uint8_t vk) {
    int command = 0;
    switch (vk) {
        case ui::VK_PRIOR: command = 86; break;
        case ui::VK_NEXT: command = 87; break;
        case ui::VK_END: command = 89; break;
        case ui::VK_HOME: command = 88; break;
        default: break;
    }
    // With ctrl down the number is 8 higher: Home gives 88 and ctrl with Home gives 96. Other keys
    // go up the chain as keys.
    if (command) return DoCommand(gInput.ctrl ? command + 8 : command);
    return next_ ? next_->DoKey(character, vk) : 0;
}

// Meant to run during UpdateMenus, after the marks were cleared by DisableAll or on a fresh popup.
// It writes to the bar that gMenuBar points at, which is the popup during CApp::RightMouseMenu.
void CCommandHandler::EnableCommands(TextStyle style) {
    if (!gMenuBar) {
        // The style is kept even without a menu bar, because the choosers start from it.
        gCurrentStyle = style;
        return;
    }
    gMenuBar->EnableCommand(70);
    for (std::uint32_t c : {30u, 54u, 6000u, 4000u}) gMenuBar->EnableCommandMenu(c);
    // Style bits add up, so 3 checks both 31 and 32, while 30 is checked only when no bit is set.
    if (style.style == 0) {
        gMenuBar->CheckCommand(30);
    } else {
        if (style.style & 1) gMenuBar->CheckCommand(31);
        if (style.style & 2) gMenuBar->CheckCommand(32);
        if (style.style & 4) gMenuBar->CheckCommand(33);
        if (style.style & 0x20) gMenuBar->CheckCommand(36);
        if (style.style & 8) gMenuBar->CheckCommand(34);
    }
    gCurrentStyle = style;
    std::uint32_t sizeCmd = 5000 + std::uint32_t(style.size);
    // A size with its own menu item gets the mark there, such as 5012 for 12; another size marks
    // 56, the command that asks for a number.
    if (gMenuBar->Menu() && gMenuBar->Menu()->FindCommand(sizeCmd, nullptr)) gMenuBar->CheckCommand(sizeCmd);
    else gMenuBar->CheckCommand(56);
    gMenuBar->CheckCommand(4000 + std::uint32_t(style.font));
    // Red sits in the lowest byte: red 255, green 128 and blue 0 pack to 0x0080FF. A result of 0
    // means no menu colour matches, and the mark goes to 57, the colour chooser.
    std::uint32_t colour = gMenuBar->FindColourCommand(std::uint32_t(style.red) | (std::uint32_t(style.green) << 8) |
                                                      (std::uint32_t(style.blue) << 16));
    gMenuBar->CheckCommand(colour ? colour : 57);
}

}  // namespace tw::framework
