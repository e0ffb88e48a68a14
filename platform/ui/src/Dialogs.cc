// Dialogs from templates, their controls (push buttons, check boxes, static
// text), modal runs and message boxes.
#include <algorithm>

#include "WsImpl.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/Display.h"

namespace tw::platform::ui {
namespace {

WindowSystem& Ws() { return WindowSystem::Get(); }
Win* W(HWND h) { return Ws().impl().W(h); }

// Dialog units to pixels for the 8-point dialog font.
int DuX(int v) { return v * 3 / 2; }
// The division drops the fraction: a button 14 units high is 14 * 13 / 8 = 22 pixels, and its 44
// units of width give 66.
int DuY(int v) { return v * 13 / 8; }

// The message carries the control's id in the low word, the code in the high word and the
// control's handle as lParam. A window without a parent tells nobody.
void NotifyParent(HWND h, std::uint32_t code) {
    Win* w = W(h);
    if (w && w->parent) Ws().SendMessage(w->parent, WM_COMMAND, MakeLong(std::uint32_t(w->id), code), std::intptr_t(h));
}

// An owner-drawn button or static: its parent draws it (WM_DRAWITEM) into the control's context.
void DrawByParent(HWND h, std::uint32_t type, std::uint32_t state) {
    WindowSystem& ws = Ws();
    Win* w = W(h);
    PaintStruct ps;
    gfx::DeviceContext* dc = ws.BeginPaint(h, ps);
    DrawItemStruct dis;
    dis.ctlType = type;
    dis.ctlId = std::uint32_t(w->id);
    dis.itemAction = ODA_DRAWENTIRE;
    // The caller passes only what it knows itself, such as pressed; disabled and focused are
    // worked out here, the same way for buttons and statics.
    dis.itemState = state | (ws.IsWindowEnabled(h) ? 0u : std::uint32_t(ODS_GRAYED)) |
                    (ws.GetFocus() == h ? std::uint32_t(ODS_FOCUS) : 0u);
    dis.hwndItem = h;
    dis.hdc = dc;
    dis.rcItem = ws.GetClientRect(h);
    // The face colour goes down first, so whatever the parent leaves undrawn still looks like the
    // dialog around it.
    FillColor(*dc, dis.rcItem, gfx::kColorBtnFace);
    // The parent may select its own colours, fonts or modes; saving and restoring the context
    // keeps them from outlasting its drawing.
    int saved = dc->SaveDC();
    if (HWND parent = w->parent) ws.SendMessage(parent, WM_DRAWITEM, std::uintptr_t(w->id), reinterpret_cast<std::intptr_t>(&dis));
    dc->RestoreDC(saved);
    // The parent's handler can destroy the control while it draws. Painting is closed only if the
    // window still exists, and w is not read again after the message.
    if (ws.IsWindow(h)) ws.EndPaint(h, ps);
}

// The dialog's default push button id (IDOK when none is marked).
int DefaultButton(HWND dialog) {
    for (HWND c : Ws().Children(dialog)) {
        Win* cw = W(c);
        // The low four bits of a button's style are a number, its kind, and not separate flags, so
        // they are masked out and compared whole. The first match in the order of Children wins.
        if (cw->cls == "BUTTON" && (cw->style & 0xF) == BS_DEFPUSHBUTTON) return int(cw->id);
    }
    return IDOK;
}

// Gives the focus to the next (or previous) control with a tab stop.
void MoveFocus(HWND dialog, bool back) {
    auto kids = Ws().Children(dialog);
    std::reverse(kids.begin(), kids.end());  // creation order
    // Hidden and disabled controls are left out here, so the arithmetic below runs only over
    // controls that can take the focus.
    std::vector<HWND> stops;
    for (HWND c : kids)
        if ((W(c)->style & WS_TABSTOP) && Ws().IsWindowEnabled(c) && (W(c)->style & WS_VISIBLE)) stops.push_back(c);
    if (stops.empty()) return;
    auto it = std::find(stops.begin(), stops.end(), Ws().GetFocus());
    std::size_t i = it == stops.end() ? 0 : std::size_t(it - stops.begin());
    std::size_t n = stops.size();
    // Adding n before subtracting keeps the unsigned index from going below zero: with three
    // stops, back from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 0. When the focus is
    // on none of the stops, both directions go to the first one.
    i = it == stops.end() ? 0 : (back ? (i + n - 1) % n : (i + 1) % n);
    Ws().SetFocus(stops[i]);
}

// Alt with a letter or digit: the control whose text marks it. A push button is pressed, a
// check box or radio button clicked, a label gives the focus to the next control that takes it.
bool MnemonicKey(HWND dialog, int vk) {
    // For digits and capital letters the virtual key code equals the character, which is what lets
    // vk be compared with the mnemonic below.
    if (!((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))) return false;
    auto kids = Ws().Children(dialog);
    std::reverse(kids.begin(), kids.end());  // creation order
    for (std::size_t i = 0; i < kids.size(); ++i) {
        Win* c = W(kids[i]);
        // A control that is disabled or hidden does not use up the key: the search goes on, and a
        // later control with the same letter can still take it.
        if (!c || Menu::Mnemonic(c->text) != vk || !Ws().IsWindowEnabled(kids[i]) || !(c->style & WS_VISIBLE)) continue;
        if (c->cls == "BUTTON") {
            // Kinds up to BS_DEFPUSHBUTTON are the plain push buttons. The dialog gets their
            // command directly, without the focus moving. The other kinds are sent a space key
            // instead, so that ButtonProc changes their check mark before it tells the parent.
            if ((c->style & 0xF) <= BS_DEFPUSHBUTTON)
                Ws().SendMessage(dialog, WM_COMMAND, MakeLong(std::uint32_t(c->id), BN_CLICKED), std::intptr_t(kids[i]));
            else
                Ws().SendMessage(kids[i], WM_KEYDOWN, VK_SPACE, 0);
            return true;
        }
        if (c->cls == "STATIC") {
            // Only controls made after the label are tried, so a template has to list a label
            // before its field. If none of them fits, the outer loop carries on looking for
            // another control with that letter.
            for (std::size_t k = i + 1; k < kids.size(); ++k)
                if ((W(kids[k])->style & WS_TABSTOP) && Ws().IsWindowEnabled(kids[k])) {
                    Ws().SetFocus(kids[k]);
                    return true;
                }
        }
    }
    return false;
}

// Keys every dialog understands; true when the message was taken.
bool DialogKey(HWND dialog, const MSG& m) {
    if (m.message == WM_SYSKEYDOWN || m.message == WM_SYSCHAR) {
        // The caller's loop also sees messages for other windows; those are refused, so the caller
        // dispatches them as usual.
        if (m.hwnd != dialog && !Ws().IsChild(dialog, m.hwnd)) return false;
        // Alt with a character is the dialog's own: it never reaches a menu behind it.
        return m.message == WM_SYSCHAR || MnemonicKey(dialog, int(m.wParam));
    }
    if (m.message != WM_KEYDOWN && m.message != WM_CHAR) return false;
    if (m.hwnd != dialog && !Ws().IsChild(dialog, m.hwnd)) return false;
    // Return, Escape and Tab do their work as key-downs below. Their characters are swallowed
    // here, because a multi-line edit would otherwise insert a line break or a tab.
    if (m.message == WM_CHAR) return m.wParam == '\r' || m.wParam == 27 || m.wParam == '\t';
    switch (int(m.wParam)) {
        case VK_RETURN: {
            int id = DefaultButton(dialog);
            // A push button that has the focus takes Return in place of the default one. With the
            // focus in an edit or on a check box, the default button's id stays.
            Win* f = W(Ws().GetFocus());
            if (f && f->cls == "BUTTON" && (f->style & 0xF) <= BS_DEFPUSHBUTTON) id = int(f->id);
            Ws().SendMessage(dialog, WM_COMMAND, MakeLong(std::uint32_t(id), BN_CLICKED), 0);
            return true;
        }
        case VK_ESCAPE:
            // Escape sends Cancel whether or not the dialog has such a button, so a dialog
            // procedure must expect the id IDCANCEL even without one.
            Ws().SendMessage(dialog, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), 0);
            return true;
        case VK_TAB: {
            MoveFocus(dialog, Ws().GetKeyState(VK_SHIFT) != 0);
            // an edit that Tab comes to has its whole text selected, so that what is typed replaces it
            const HWND to = Ws().GetFocus();
            // The end of -1 stands for the end of the text in EM_SETSEL, so the length need not be
            // asked for first.
            if (Win* f = W(to); f && f->cls == "EDIT") Ws().SendMessage(to, EM_SETSEL, 0, -1);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// The window procedure behind each dialog. The dialog's own procedure sees a message first, and
// what it does not take gets the behaviour below. CreateDialog sets dlgProc only after the
// controls are made, so messages sent before that go straight to the switch.
std::intptr_t DialogWindowProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    WindowSystem& ws = Ws();
    Win* w = W(h);
    if (!w) return 0;
    if (w->dlgProc && msg != WM_NCCREATE && msg != WM_NCPAINT && msg != WM_PAINT) {
        // A nonzero answer means the message is dealt with. The sender gets 1 and not the value
        // itself, so a dialog procedure cannot hand back a result this way.
        if (w->dlgProc(h, msg, wp, lp)) return msg == WM_INITDIALOG ? 1 : 1;
        // The dialog procedure may have destroyed the window, in which case there is nothing left
        // for the default handling to work on.
        if (!W(h)) return 0;
    }
    switch (msg) {
        case WM_CLOSE:
            // Closing is turned into a Cancel command and posted, so it runs after the current
            // message. Nothing is destroyed here: the dialog procedure decides, usually by calling
            // EndDialog.
            ws.PostMessage(h, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), 0);
            return 0;
        case WM_SETFOCUS:
            // The dialog passes the focus on to a control. It is not one of its own stops, so
            // MoveFocus finds no current place and picks the first.
            MoveFocus(h, false);
            return 0;
        default:
            return ws.DefWindowProc(h, msg, wp, lp);
    }
}

std::intptr_t ButtonProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    WindowSystem& ws = Ws();
    Win* w = W(h);
    if (!w) return 0;
    std::uint32_t kind = w->style & 0xF;
    // One path for mouse, space key and mnemonic. The check state changes before the parent is
    // told, so a parent that asks for it while handling BN_CLICKED reads the new value. Telling
    // the parent comes last because its handler may destroy this button.
    auto click = [&] {
        if (kind == BS_AUTOCHECKBOX) w->check = !w->check;
        if (kind == BS_AUTORADIOBUTTON) {
            // All automatic radio buttons of one parent form a single group, whatever lies between
            // them. The sweep clears this button too, which is why its own mark is set afterwards.
            for (HWND s : ws.Children(w->parent))
                if (W(s)->cls == "BUTTON" && (W(s)->style & 0xF) == BS_AUTORADIOBUTTON) W(s)->check = 0;
            w->check = 1;
        }
        ws.InvalidateRect(h, nullptr, true);
        NotifyParent(h, BN_CLICKED);
    };
    switch (msg) {
        case WM_PAINT: {
            // DrawByParent begins and ends the painting itself, so this branch leaves before the
            // BeginPaint below.
            if (kind == BS_OWNERDRAW) {
                DrawByParent(h, ODT_BUTTON, w->pressed ? std::uint32_t(ODS_SELECTED) : 0u);
                return 0;
            }
            PaintStruct ps;
            gfx::DeviceContext* dc = ws.BeginPaint(h, ps);
            Rect r = ws.GetClientRect(h);
            dc->SetBkMode(gfx::kTransparent);
            dc->SetTextColor(gfx::GetSysColor(ws.IsWindowEnabled(h) ? gfx::kColorBtnText : gfx::kColorGrayText));
            std::string label = Menu::Label(w->text);
            if (kind <= BS_DEFPUSHBUTTON) {
                Draw3dBox(*dc, r, w->pressed);
                // The same outline marks the default button and whichever push button has the
                // focus.
                if (kind == BS_DEFPUSHBUTTON || ws.GetFocus() == h)
                    dc->FrameRect(r, gfx::Brush{gfx::BrushStyle::kSolid, 0, nullptr});
                Rect t = r;
                dc->DrawText(label, t, gfx::kDtCenter | gfx::kDtVCenter | gfx::kDtSingleLine);
            } else if (kind == BS_GROUPBOX) {
                FillColor(*dc, r, gfx::kColorBtnFace);
                // The frame starts 7 pixels down so that its top edge runs behind the caption,
                // which is written from r.top. The opaque background set next makes the caption
                // blot out the line it crosses.
                dc->FrameRect(Rect{r.left, r.top + 7, r.right, r.bottom},
                              gfx::Brush{gfx::BrushStyle::kSolid, gfx::GetSysColor(gfx::kColorBtnShadow), nullptr});
                dc->SetBkMode(gfx::kOpaque);
                dc->SetBkColor(gfx::GetSysColor(gfx::kColorBtnFace));
                dc->TextOut(r.left + 8, r.top, label);
            } else {
                FillColor(*dc, r, gfx::kColorBtnFace);
                int cy = r.Height() / 2;
                // A box 13 pixels square around the middle: in a client area 20 high, cy is 10 and
                // the box runs from 4 to 17. The label starts at 18, five pixels to its right.
                Rect box{0, cy - 6, 13, cy + 7};
                Draw3dBox(*dc, box, true);
                FillColor(*dc, box.Inset(2, 2), gfx::kColorWindow);
                if (w->check) FillColor(*dc, box.Inset(4, 4), gfx::kColorWindowText);
                dc->TextOut(18, cy - 8, label);
            }
            ws.EndPaint(h, ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            w->pressed = true;
            // With the capture, the release comes here even when the mouse has left the button;
            // otherwise pressed would stay set and the button would keep looking pushed in.
            ws.SetCapture(h);
            ws.SetFocus(h);
            ws.InvalidateRect(h, nullptr, true);
            return 0;
        case WM_LBUTTONUP: {
            // The state is read and cleared before anything else runs. A release counts as a click
            // only if the press began on this button and the mouse is still over it, so dragging
            // off cancels.
            bool was = w->pressed;
            w->pressed = false;
            if (ws.GetCapture() == h) ws.ReleaseCapture();
            ws.InvalidateRect(h, nullptr, true);
            if (was && ws.GetClientRect(h).Contains(PointX(lp), PointY(lp))) click();
            return 0;
        }
        case WM_KEYDOWN:
            if (int(wp) == VK_SPACE) click();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            ws.InvalidateRect(h, nullptr, true);
            return 0;
        case BM_GETCHECK:
            return w->check;
        case BM_SETCHECK:
            // The value is kept as given and BM_GETCHECK returns it unchanged, but painting only
            // tells zero from nonzero.
            w->check = int(wp);
            ws.InvalidateRect(h, nullptr, true);
            return 0;
        case WM_GETDLGCODE:
            return 0;
        default:
            return ws.DefWindowProc(h, msg, wp, lp);
    }
}

std::intptr_t StaticProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    WindowSystem& ws = Ws();
    Win* w = W(h);
    if (!w) return 0;
    // The static's type is a masked value like the button kind, and DrawByParent does its own
    // BeginPaint and EndPaint.
    if (msg == WM_PAINT && (w->style & SS_TYPEMASK) == SS_OWNERDRAW) {
        DrawByParent(h, ODT_STATIC, 0);
        return 0;
    }
    if (msg == WM_PAINT) {
        PaintStruct ps;
        gfx::DeviceContext* dc = ws.BeginPaint(h, ps);
        Rect r = ws.GetClientRect(h);
        FillColor(*dc, r, gfx::kColorBtnFace);
        dc->SetBkMode(gfx::kTransparent);
        dc->SetTextColor(gfx::GetSysColor(gfx::kColorWindowText));
        dc->DrawText(Menu::Label(w->text), r, gfx::kDtWordBreak | ((w->style & SS_CENTER) ? gfx::kDtCenter : 0));
        ws.EndPaint(h, ps);
        return 0;
    }
    if (msg == WM_SETTEXT) {
        // The default handling comes first, so the repaint that follows is asked for after the
        // text was handed over, and the default result is still what the sender gets.
        std::intptr_t r = ws.DefWindowProc(h, msg, wp, lp);
        ws.InvalidateRect(h, nullptr, true);
        return r;
    }
    return ws.DefWindowProc(h, msg, wp, lp);
}

// Builds the dialog hidden: first the frame, then the controls, then the dialog procedure and its
// WM_INITDIALOG, and only then is it shown. That order lets WM_INITDIALOG find all the controls
// and fill them before the user sees anything. Answers 0 if the dialog did not survive its own
// creation.
HWND WindowSystem::CreateDialog(const DialogTemplate& t, HWND owner, DlgProc proc, std::intptr_t param) {
    Rect client{0, 0, DuX(t.cx), DuY(t.cy)};
    // The template's own WS_VISIBLE would show the dialog before its controls exist, and WS_CHILD
    // does not go with the popup style, so both are removed.
    std::uint32_t style = (t.style & ~std::uint32_t(WS_CHILD | WS_VISIBLE)) | WS_POPUP | WS_CLIPCHILDREN;
    if (!(style & (WS_BORDER | WS_DLGFRAME))) style |= WS_CAPTION;
    // The template gives the size of the client area; the borders and caption are added around it.
    Rect outer = AdjustWindowRect(client, style, false, 0);
    Rect area = owner && IsWindow(owner) ? GetWindowRect(TopLevelOf(owner)) : ScreenRect();
    // Centred over the owner's top-level window, or on the screen without an owner: an owner 800
    // wide at x 100 puts a dialog 300 wide at 100 + 500 / 2 = 350. The clamps below keep only the
    // left and top edges on the screen.
    int x = area.left + (area.Width() - outer.Width()) / 2, y = area.top + (area.Height() - outer.Height()) / 2;
    x = std::max(0, x);
    y = std::max(0, y);
    Rect place{x, y, x + outer.Width(), y + outer.Height()};
    // made as the owner's, so that the screen knows whose it is from the start
    HWND h = CreateWindowEx(WS_EX_DLGMODALFRAME, kDialogClass, t.caption, style, place,
                            owner && IsWindow(owner) ? owner : 0, 0);
    if (!h) return 0;
    Win* w = d_->W(h);
    w->owner = owner ? TopLevelOf(owner) : 0;
    for (const auto& item : t.items) {
        // The far edges are converted from the sum of position and size, not added up from rounded
        // parts, so controls that touch in dialog units touch in pixels. With x and cx both 3, the
        // right edge is 6 * 3 / 2 = 9, while 4 + 4 would give 8.
        Rect r{DuX(item.x), DuY(item.y), DuX(item.x + item.cx), DuY(item.y + item.cy)};
        std::uint32_t cs = (item.style | WS_CHILD | WS_VISIBLE);
        // These classes can be reached with Tab even if the template did not ask for it;
        // MoveFocus, MnemonicKey and the first focus all depend on the style.
        if (item.className == "BUTTON" || item.className == "EDIT" || item.className == "LISTBOX") cs |= WS_TABSTOP;
        CreateWindowEx(0, item.className, item.text, cs, r, h, item.id);
    }
    // Looked up again, since creating the controls ran other window procedures in between.
    w = d_->W(h);
    if (!w) return 0;
    w->dlgProc = proc;
    if (proc && proc(h, WM_INITDIALOG, 0, param)) {
        // the first control with a tab stop gets the focus when the dialog shows
    }
    // WM_INITDIALOG may already have closed the dialog, as EndDialog destroys one that is not
    // marked modal, so the handle is tested before and after showing.
    if (IsWindow(h)) ShowWindow(h, SW_SHOW);
    return IsWindow(h) ? h : 0;
}

// Runs the dialog with a message loop of its own and returns what EndDialog was given. The result
// is -1 when the dialog could not be made, was destroyed by other means, or the loop ended without
// an answer.
std::intptr_t WindowSystem::DialogBox(const DialogTemplate& t, HWND owner, DlgProc proc, std::intptr_t param) {
    HWND top = owner ? TopLevelOf(owner) : 0;
    // Remembered so that only an owner disabled by this call is enabled again. With a box opened
    // from a dialog whose owner was already disabled, the outer call keeps its owner as it was.
    bool ownerWasEnabled = top && IsWindowEnabled(top);
    if (ownerWasEnabled) EnableWindow(top, false);
    HWND h = CreateDialog(t, owner, proc, param);
    std::intptr_t result = -1;
    if (h) {
        d_->W(h)->modal = true;
        MSG m;
        for (;;) {
            // Fetched anew on each round, because any message dispatched below can destroy the
            // dialog.
            Win* w = d_->W(h);
            if (!w) break;
            if (w->ended) {
                result = w->result;
                break;
            }
            if (!PeekMessage(m, true)) {
                // The queue is empty: wait on the display for more and look again.
                if (display_ && display_->Wait()) continue;
                break;  // headless: nobody is left to answer
            }
            if (m.message == WM_QUIT) {
                // The quit request is put back for the outer loop, which would otherwise never
                // learn that the program is to end.
                PostQuitMessage(int(m.wParam));
                break;
            }
            if (DialogKey(h, m)) continue;
            TranslateMessage(m);
            DispatchMessage(m);
        }
        if (IsWindow(h)) DestroyWindow(h);
    }
    if (ownerWasEnabled && IsWindow(top)) {
        EnableWindow(top, true);
        SetActiveWindow(top);
    }
    return result;
}

// For dialogs without a loop of their own: the program's loop offers each message here first. True
// means that the message has been handled or already dispatched, so the caller must not dispatch
// it again.
bool WindowSystem::IsDialogMessage(HWND dialog, const MSG& m) {
    Win* w = d_->W(dialog);
    if (!w || w->cls != kDialogClass || (m.hwnd != dialog && !IsChild(dialog, m.hwnd))) return false;
    if (DialogKey(dialog, m)) return true;
    // the dialog's other messages are its own too: a key goes to its control, never to the
    // program's accelerators (Ctrl+A selects the text of the field, not the window's)
    TranslateMessage(m);
    DispatchMessage(m);
    return true;
}

bool WindowSystem::EndDialog(HWND dialog, std::intptr_t result) {
    Win* w = d_->W(dialog);
    if (!w || w->cls != kDialogClass) return false;
    // A modal dialog is only marked here. The loop in DialogBox still has to read the result from
    // the window and destroys it afterwards; a modeless one has no such loop and goes at once.
    w->ended = true;
    w->result = result;
    if (!w->modal) DestroyWindow(dialog);
    return true;
}

std::string WindowSystem::GetDlgItemText(HWND dialog, int id) const { return GetWindowText(GetDlgItem(dialog, id)); }

void WindowSystem::SetDlgItemText(HWND dialog, int id, const std::string& text) {
    if (HWND c = GetDlgItem(dialog, id)) SetWindowText(c, text);
}

void WindowSystem::CheckDlgButton(HWND dialog, int id, int state) {
    if (HWND c = GetDlgItem(dialog, id)) SendMessage(c, BM_SETCHECK, std::uintptr_t(state), 0);
}

int WindowSystem::IsDlgButtonChecked(HWND dialog, int id) const {
    HWND c = GetDlgItem(dialog, id);
    return c ? d_->W(c)->check : 0;
}

MessageBoxSize MeasureMessageBox(const std::string& text, int buttons, const Rect& screen) {
    // dialog units from pixels, rounded up (the template's units are 3/2 and 13/8 of a pixel)
    auto duX = [](int px) { return (px * 2 + 2) / 3; };
    // Rounding up keeps the box from being too small once converted back: 22 pixels give (176 +
    // 12) / 13 = 14 units, and DuY turns 14 into 22 again.
    auto duY = [](int px) { return (px * 8 + 12) / 13; };
    // the text keeps its own lines up to a width that leaves the screen a margin, and wraps past it
    const int widest = std::max(240, std::min(560, screen.Width() - 80));
    // The surface of one pixel is never shown; it only gives a context with which to measure text.
    gfx::DeviceContext probe(std::make_shared<gfx::Surface>(1, 1, 32));
    const std::string label = Menu::Label(text);
    int lineWidth = 0;
    // The bound includes the size itself, so an empty text still makes one pass. The last line
    // sets at to size + 1, which ends the loop.
    for (std::size_t at = 0; at <= label.size();) {
        std::size_t end = label.find('\n', at);
        if (end == std::string::npos) end = label.size();
        std::string line = label.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lineWidth = std::max(lineWidth, probe.GetTextExtent(line).cx);
        at = end + 1;
    }
    // the buttons' row (50 units each) and a box of a usual width at the least
    const int least = std::max(buttons * 50 + 10, 160);
    MessageBoxSize size;
    // The 16 units are the text's margins of 8 on each side. A longest line of 300 pixels gives
    // duX(304) = 203 units and a width of 219; a short text falls back to the least width.
    size.width = std::max(least, duX(std::min(lineWidth, widest) + 4) + 16);
    // The text is measured at the width the static will really have, here 203 * 3 / 2 = 304
    // pixels, so that the height allows for the wrapping that will take place.
    Rect r{0, 0, (size.width - 16) * 3 / 2, 0};
    probe.DrawText(label, r, gfx::kDtWordBreak | gfx::kDtCalcRect);
    // a text taller than the screen leaves room for the caption and the buttons
    const int tallest = std::max(2, duY(screen.Height() - 140));
    size.textHeight = std::clamp(duY(r.Height() + 2), 9, tallest);
    return size;
}

namespace {
// The id of the clicked button becomes the result. Return, Escape and closing the window arrive as
// the same kind of command, so this one test covers them too.
std::intptr_t BoxProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        Ws().EndDialog(h, LoWord(wp));
        return 1;
    }
    return 0;
}
}  // namespace

int WindowSystem::MessageBox(HWND owner, const std::string& text, const std::string& caption, int buttons) {
    // The position of a row is its code in buttons, so rows must not change places. Within a row
    // the order is the order on the screen, and the first entry becomes the default button.
    static const std::vector<std::pair<int, const char*>> sets[] = {
        {{IDOK, "OK"}},
        {{IDOK, "OK"}, {IDCANCEL, "Cancel"}},
        {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}},
        {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}},
        {{IDYES, "&Yes"}, {IDNO, "&No"}},
        {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}},
    };
    // Only the low four bits choose the set; values above 5 end up at the last row, Retry and
    // Cancel.
    const auto& set = sets[std::clamp(buttons & 0xF, 0, 5)];
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.caption = caption;
    const MessageBoxSize size = MeasureMessageBox(text, int(set.size()), ScreenRect());
    const std::int16_t width = std::int16_t(size.width), textH = std::int16_t(size.textHeight);
    t.cx = width;
    // The 36 units are 8 above the text, 8 between text and buttons, 14 for the buttons and 6
    // below them.
    t.cy = std::int16_t(textH + 36);
    t.items.push_back({SS_LEFT, 8, 8, std::int16_t(width - 16), textH, 0xFFFF, "STATIC", text});
    // Each button is 44 wide with a gap of 6, and the last gap does not count, hence the + 6. Two
    // buttons in a width of 160 start at (160 - 100 + 6) / 2 = 33 and end at 127, leaving 33 on
    // the right as well.
    int x = (width - int(set.size()) * 50 + 6) / 2;
    bool first = true;
    for (auto [id, label] : set) {
        t.items.push_back({first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, std::int16_t(x), std::int16_t(textH + 16), 44, 14,
                           std::uint16_t(id), "BUTTON", label});
        first = false;
        x += 50;
    }
    std::intptr_t r = DialogBox(t, owner, BoxProc, 0);
    // The result can be one that no button has: -1 from DialogBox, or IDCANCEL from Escape. For a
    // Yes and No box Escape is then answered as IDNO, and a box with only OK falls through to
    // IDOK.
    bool offered = std::any_of(set.begin(), set.end(), [&](const auto& b) { return b.first == r; });
    if (!offered) {
        // Nobody answered, or the box was closed (Cancel on a box without one): the choice that
        // keeps the program going.
        for (auto [id, label] : set)
            if (id == IDCANCEL || id == IDNO || id == IDABORT) return id;
        return set.front().first;
    }
    return int(r);
}

}  // namespace tw::platform::ui
