// Types, message numbers, styles and codes of the window layer. The numbers
// are the ones the program's resources and drawing code were written for.
#pragma once

#include <cstdint>
#include <string>

#include "tw/platform/EventLoop.h"
#include "tw/platform/gfx/Geometry.h"

namespace tw::platform::gfx {
class DeviceContext;
}

namespace tw::platform::ui {

using gfx::Point;
using gfx::Rect;
using gfx::Size;

// A window: the event-loop target that carries its messages; 0 is none.
using HWND = platform::WindowHandle;
class Menu;
using HMENU = Menu*;
using WndProc = std::intptr_t (*)(HWND, std::uint32_t, std::uintptr_t, std::intptr_t);

struct MSG {
    HWND hwnd = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::uint64_t time = 0;  // loop clock, ms
    Point pt;                // cursor in screen coordinates when it was queued
};

constexpr std::uint32_t LoWord(std::uintptr_t v) { return std::uint32_t(v & 0xFFFF); }
constexpr std::uint32_t HiWord(std::uintptr_t v) { return std::uint32_t((v >> 16) & 0xFFFF); }
constexpr std::uintptr_t MakeLong(std::uint32_t lo, std::uint32_t hi) {
    return std::uintptr_t((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
// Signed 16-bit coordinates packed in an lParam.
constexpr std::intptr_t MakePoint(std::int32_t x, std::int32_t y) {
    return std::intptr_t(std::uint32_t(x & 0xFFFF) | (std::uint32_t(y & 0xFFFF) << 16));
}
constexpr std::int32_t PointX(std::intptr_t l) { return std::int16_t(l & 0xFFFF); }
constexpr std::int32_t PointY(std::intptr_t l) { return std::int16_t((l >> 16) & 0xFFFF); }

// ---- messages ----
enum : std::uint32_t {
    WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
    WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
    WM_SYSCOLORCHANGE = 0x0015, WM_SHOWWINDOW = 0x0018, WM_WININICHANGE = 0x001A,
    WM_SETCURSOR = 0x0020, WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024,
    WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
    WM_NCPAINT = 0x0085, WM_NCACTIVATE = 0x0086, WM_GETDLGCODE = 0x0087,
    WM_NCMOUSEMOVE = 0x00A0, WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
    WM_INITMENU = 0x0116, WM_INITMENUPOPUP = 0x0117, WM_MENUSELECT = 0x011F,
    WM_ENTERIDLE = 0x0121, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205, WM_CAPTURECHANGED = 0x0215, WM_MDICREATE = 0x0220,
    WM_MDIDESTROY = 0x0221, WM_MDIACTIVATE = 0x0222, WM_MDIRESTORE = 0x0223,
    WM_MDINEXT = 0x0224, WM_MDIMAXIMIZE = 0x0225, WM_MDITILE = 0x0226, WM_MDICASCADE = 0x0227,
    WM_MDIICONARRANGE = 0x0228, WM_MDIGETACTIVE = 0x0229, WM_MDISETMENU = 0x0230,
    WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232, WM_USER = 0x0400,
};

// ---- window styles ----
inline constexpr std::uint32_t
    WS_OVERLAPPED = 0x00000000u, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u,
    WS_MINIMIZE = 0x20000000u, WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u,
    WS_CLIPSIBLINGS = 0x04000000u, WS_CLIPCHILDREN = 0x02000000u, WS_MAXIMIZE = 0x01000000u,
    WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u, WS_CAPTION = 0x00C00000u,
    WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u,
    WS_THICKFRAME = 0x00040000u, WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u,
    WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u, WS_OVERLAPPEDWINDOW = 0x00CF0000u;
inline constexpr std::uint32_t
    WS_EX_DLGMODALFRAME = 0x1, WS_EX_NOPARENTNOTIFY = 0x4, WS_EX_TOPMOST = 0x8,
    WS_EX_MDICHILD = 0x40, WS_EX_TOOLWINDOW = 0x80, WS_EX_WINDOWEDGE = 0x100,
    WS_EX_NOACTIVATE = 0x08000000;

// ShowWindow commands.
enum : int {
    SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9,
};
// System commands (WM_SYSCOMMAND wParam).
enum : std::uint32_t {
    SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
    SC_NEXTWINDOW = 0xF040, SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120,
};
// WM_ACTIVATE states, WM_MOUSEACTIVATE answers, hit-test codes.
enum : int { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : int { MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4 };
enum : int {
    HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTSYSMENU = 3, HTMENU = 5, HTHSCROLL = 6,
    HTVSCROLL = 7, HTMINBUTTON = 8, HTMAXBUTTON = 9, HTBORDER = 18, HTCLOSE = 20,
};
// WM_SIZE kinds.
enum : int { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// Scroll bars and scroll codes.
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3 };
enum : int {
    SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8,
};
// Key-state flags of mouse messages.
enum : std::uint32_t { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8 };
// Virtual keys.
enum : int {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
    VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_HELP = 0x2F, VK_F1 = 0x70, VK_F4 = 0x73, VK_F6 = 0x75, VK_F10 = 0x79, VK_SCROLL = 0x91,
};
// System metrics.
enum : int {
    SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
    SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8,
    SM_CYVTHUMB = 9, SM_CXHTHUMB = 10, SM_CYMENU = 15, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21,
    SM_CXSIZE = 30, SM_CYSIZE = 31, SM_CXFRAME = 32, SM_CYFRAME = 33,
    SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CYSMCAPTION = 51,
};
// Menu item flags (the numbers the menu resources carry, and the calls').
enum : std::uint32_t {
    MF_STRING = 0, MF_ENABLED = 0, MF_UNCHECKED = 0, MF_BYCOMMAND = 0, MF_GRAYED = 0x1,
    MF_DISABLED = 0x2, MF_BITMAP = 0x4, MF_CHECKED = 0x8, MF_POPUP = 0x10,
    MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40, MF_END = 0x80, MF_HILITE = 0x80,
    MF_OWNERDRAW = 0x100, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800, MF_SYSMENU = 0x2000,
};
// TrackPopupMenu flags. TPM_CHOICES tracks a pop-up that is a list of choices (a toolbar box's
// dropped list): the keys start at the checked item, and a typed letter moves to the next item
// that begins with it (the choice is taken with Return or a click), as in a list box.
enum : std::uint32_t { TPM_LEFTALIGN = 0, TPM_RIGHTBUTTON = 2, TPM_RETURNCMD = 0x100, TPM_CHOICES = 0x8000 };
// Button, static and edit styles and notices; dialog answers.
inline constexpr std::uint32_t
    BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3,
    BS_RADIOBUTTON = 4, BS_GROUPBOX = 7, BS_AUTORADIOBUTTON = 9, BS_OWNERDRAW = 0xB, BN_CLICKED = 0,
    SS_LEFT = 0, SS_CENTER = 1, SS_OWNERDRAW = 0xD, SS_TYPEMASK = 0x1F, ES_AUTOHSCROLL = 0x80, EN_CHANGE = 0x300,
    BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BST_UNCHECKED = 0, BST_CHECKED = 1;
// Edit control styles, messages and notices.
inline constexpr std::uint32_t ES_LEFT = 0; inline constexpr std::uint32_t ES_CENTER = 0x1;
inline constexpr std::uint32_t ES_RIGHT = 0x2; inline constexpr std::uint32_t ES_MULTILINE = 0x4;
inline constexpr std::uint32_t ES_PASSWORD = 0x20; inline constexpr std::uint32_t ES_AUTOVSCROLL = 0x40;
inline constexpr std::uint32_t ES_READONLY = 0x800; inline constexpr std::uint32_t ES_WANTRETURN = 0x1000;
inline constexpr std::uint32_t EM_CANUNDO = 0xC6; inline constexpr std::uint32_t EM_UNDO = 0xC7;
inline constexpr std::uint32_t EM_EMPTYUNDOBUFFER = 0xCD;
inline constexpr std::uint32_t EM_GETSEL = 0xB0; inline constexpr std::uint32_t EM_SETSEL = 0xB1;
inline constexpr std::uint32_t EM_SCROLL = 0xB5; inline constexpr std::uint32_t EM_LINESCROLL = 0xB6;
inline constexpr std::uint32_t EM_SCROLLCARET = 0xB7; inline constexpr std::uint32_t EM_GETMODIFY = 0xB8;
inline constexpr std::uint32_t EM_SETMODIFY = 0xB9; inline constexpr std::uint32_t EM_GETLINECOUNT = 0xBA;
inline constexpr std::uint32_t EM_LINEINDEX = 0xBB; inline constexpr std::uint32_t EM_GETHANDLE = 0xBD;
inline constexpr std::uint32_t EM_LINELENGTH = 0xC1; inline constexpr std::uint32_t EM_REPLACESEL = 0xC2;
inline constexpr std::uint32_t EM_GETLINE = 0xC4; inline constexpr std::uint32_t EM_LIMITTEXT = 0xC5;
inline constexpr std::uint32_t EM_LINEFROMCHAR = 0xC9;
inline constexpr std::uint32_t EM_SETPASSWORDCHAR = 0xCC;
inline constexpr std::uint32_t EM_GETFIRSTVISIBLELINE = 0xCE;
inline constexpr std::uint32_t EM_SETREADONLY = 0xCF; inline constexpr std::uint32_t EM_GETLIMITTEXT = 0xD5;
// lp a client point (x low word, y high word): the text offset nearest to it.
inline constexpr std::uint32_t EM_CHARFROMPOS = 0xD7;
inline constexpr std::uint32_t EN_SETFOCUS = 0x100; inline constexpr std::uint32_t EN_KILLFOCUS = 0x200;
inline constexpr std::uint32_t EN_UPDATE = 0x400; inline constexpr std::uint32_t EN_MAXTEXT = 0x501;
inline constexpr std::uint32_t EN_VSCROLL = 0x602;
// Messages every control understands: its font (a gfx::Font* the caller keeps alive) and
// the clipboard commands.
inline constexpr std::uint32_t WM_SETFONT = 0x0030; inline constexpr std::uint32_t WM_GETFONT = 0x0031;
inline constexpr std::uint32_t WM_SETREDRAW = 0x000B; inline constexpr std::uint32_t WM_CUT = 0x0300;
inline constexpr std::uint32_t WM_COPY = 0x0301; inline constexpr std::uint32_t WM_PASTE = 0x0302;
inline constexpr std::uint32_t WM_CLEAR = 0x0303;
// List box styles, messages, answers and notices.
inline constexpr std::uint32_t LBS_NOTIFY = 0x1; inline constexpr std::uint32_t LBS_SORT = 0x2;
inline constexpr std::uint32_t LBS_NOREDRAW = 0x4; inline constexpr std::uint32_t LBS_MULTIPLESEL = 0x8;
inline constexpr std::uint32_t LBS_OWNERDRAWFIXED = 0x10;
inline constexpr std::uint32_t LBS_HASSTRINGS = 0x40; inline constexpr std::uint32_t LBS_MULTICOLUMN = 0x200;
inline constexpr std::uint32_t LBS_EXTENDEDSEL = 0x800;
inline constexpr std::uint32_t LBS_NOINTEGRALHEIGHT = 0x100;
inline constexpr std::uint32_t LB_ADDSTRING = 0x180; inline constexpr std::uint32_t LB_INSERTSTRING = 0x181;
inline constexpr std::uint32_t LB_DELETESTRING = 0x182;
inline constexpr std::uint32_t LB_SELITEMRANGEEX = 0x183;
inline constexpr std::uint32_t LB_RESETCONTENT = 0x184; inline constexpr std::uint32_t LB_SETSEL = 0x185;
inline constexpr std::uint32_t LB_SETCURSEL = 0x186; inline constexpr std::uint32_t LB_GETSEL = 0x187;
inline constexpr std::uint32_t LB_GETCURSEL = 0x188; inline constexpr std::uint32_t LB_GETTEXT = 0x189;
inline constexpr std::uint32_t LB_GETTEXTLEN = 0x18A; inline constexpr std::uint32_t LB_GETCOUNT = 0x18B;
inline constexpr std::uint32_t LB_SELECTSTRING = 0x18C; inline constexpr std::uint32_t LB_GETTOPINDEX = 0x18E;
inline constexpr std::uint32_t LB_FINDSTRING = 0x18F; inline constexpr std::uint32_t LB_GETSELCOUNT = 0x190;
inline constexpr std::uint32_t LB_GETSELITEMS = 0x191; inline constexpr std::uint32_t LB_GETITEMRECT = 0x198;
inline constexpr std::uint32_t LB_GETITEMDATA = 0x199; inline constexpr std::uint32_t LB_SETITEMDATA = 0x19A;
inline constexpr std::uint32_t LB_SELITEMRANGE = 0x19B;
inline constexpr std::uint32_t LB_SETANCHORINDEX = 0x19C;
inline constexpr std::uint32_t LB_GETANCHORINDEX = 0x19D;
inline constexpr std::uint32_t LB_SETCARETINDEX = 0x19E;
inline constexpr std::uint32_t LB_GETCARETINDEX = 0x19F;
inline constexpr std::uint32_t LB_SETITEMHEIGHT = 0x1A0;
inline constexpr std::uint32_t LB_GETITEMHEIGHT = 0x1A1;
inline constexpr std::uint32_t LB_FINDSTRINGEXACT = 0x1A2;
inline constexpr std::uint32_t LB_SETTOPINDEX = 0x197;
inline constexpr std::uint32_t LB_SETCOLUMNWIDTH = 0x195; inline constexpr std::uint32_t LBN_SELCHANGE = 1;
inline constexpr std::uint32_t LBN_DBLCLK = 2; inline constexpr std::uint32_t LBN_SELCANCEL = 3;
inline constexpr std::uint32_t LBN_SETFOCUS = 4; inline constexpr std::uint32_t LBN_KILLFOCUS = 5;
// Standard clipboard formats. Text is Windows-1252 (terminated, as it is put); bitmaps are
// packed device-independent bitmaps; a file list is its paths, each ended by a zero byte,
// and a further zero. Registered formats take numbers from 0xC000 up.
inline constexpr std::uint32_t CF_TEXT = 1; inline constexpr std::uint32_t CF_BITMAP = 2;
inline constexpr std::uint32_t CF_OEMTEXT = 7; inline constexpr std::uint32_t CF_DIB = 8;
inline constexpr std::uint32_t CF_UNICODETEXT = 13; inline constexpr std::uint32_t CF_HDROP = 15;
inline constexpr std::uint32_t kFirstRegisteredFormat = 0xC000;
// LB_ERR and LB_ERRSPACE as message answers.
inline constexpr std::intptr_t LB_ERR = -1;
inline constexpr std::intptr_t LB_ERRSPACE = -2;
inline constexpr std::uint32_t ODT_LISTBOX = 2; inline constexpr std::uint32_t ODA_DRAWENTIRE = 1;
inline constexpr std::uint32_t ODT_BUTTON = 4; inline constexpr std::uint32_t ODT_STATIC = 5;
inline constexpr std::uint32_t ODA_SELECT = 2; inline constexpr std::uint32_t ODA_FOCUS = 4;
inline constexpr std::uint32_t ODS_FOCUS = 0x10;
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
// Get/SetWindowLong indexes.
enum : int { GWL_WNDPROC = -4, GWL_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_USERDATA = -21 };

// The creation record WM_NCCREATE and WM_CREATE carry in lParam.
struct CreateStruct {
    void* createParams = nullptr;
    HMENU menu = nullptr;
    HWND parent = 0;
    Rect rect;  // in the parent's client coordinates (screen for top-level windows)
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::string name;
    std::string className;
};

// What the MDI client is created with (CreateStruct::createParams).
struct ClientCreateStruct {
    HMENU windowMenu = nullptr;
    std::uint32_t idFirstChild = 0;
};

// WM_MDICREATE's record (lParam).
struct MdiCreateStruct {
    std::string className;
    std::string title;
    Rect rect;  // in the MDI client's coordinates; an empty one takes a default place
    std::uint32_t style = 0;
    std::intptr_t lParam = 0;
};

struct PaintStruct {
    Rect paint;   // in client coordinates
    // The part whose content the program changed (InvalidateRect, ScrollWindow) since the last
    // paint, in client coordinates: a window that keeps its drawing redraws at least this.
    Rect changed;
    bool erase = false;
    gfx::DeviceContext* dc = nullptr;  // the paint's own DC, which EndPaint ends
};

struct MinMaxInfo {
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

struct MeasureItemStruct {
    std::uint32_t ctlType = 0;
    std::uint32_t ctlId = 0;
    std::uint32_t itemId = 0;
    std::uint32_t itemWidth = 0;
    std::uint32_t itemHeight = 0;
    std::uintptr_t itemData = 0;
};

struct DrawItemStruct {
    std::uint32_t ctlType = 0;  // 1: a menu item, 2: a list box item, 4: a button, 5: a static
    std::uint32_t ctlId = 0;
    std::uint32_t itemAction = 0;
    std::uint32_t itemId = 0;
    std::uint32_t itemState = 0;  // 1 selected, 2 grayed, 8 checked
    HWND hwndItem = 0;
    void* hdc = nullptr;          // the gfx::DeviceContext to draw into
    Rect rcItem;
    std::uintptr_t itemData = 0;
};
enum : std::uint32_t { ODT_MENU = 1, ODS_SELECTED = 1, ODS_GRAYED = 2, ODS_CHECKED = 8 };

}  // namespace tw::platform::ui
