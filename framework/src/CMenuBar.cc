/*
 * Holds the application's menu bar and changes it while the program runs. The bar comes from a
 * menu resource or a byte block, and most methods then find an item by its command number in the
 * tree under menu_. Item changes from text, owner-drawn colours and anchors all go through Insert.
 * GetAppMenuRange decides which top-level menus belong to the application, and both DisableAll and
 * InsertSubMenu rely on it. The colour table and its menu items share one order, so that a command
 * number less 6000 is an index into colours_.
 */
#include "tw/framework/CMenuBar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/platform/Profile.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {


using ui::WindowSystem;

namespace {

// Used when the settings give no colours. The order fixes the commands: Black becomes 6000 and
// Brown 6008.
constexpr ColourEntry kDefaultColours[] = {
    {"Black", 0, 0, 0, 0},       {"Gray", 85, 85, 85, 0},   {"Green", 0, 102, 0, 0},
    {"Yellow", 255, 255, 0, 0},  {"Orange", 255, 102, 0, 0}, {"Red", 221, 0, 0, 0},
    {"Magenta", 255, 0, 204, 0}, {"Blue", 0, 0, 204, 0},    {"Brown", 102, 51, 0, 0},
};

// A Pascal string keeps its length in the first byte: "\x07MenuBar" gives the seven letters after
// it. Null gives an empty string.
std::string FromP(ConstStringPtr p) { return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : ""; }

// Copies the block out, so that the caller can release the resource before it uses the bytes.
std::vector<std::uint8_t> HandleBytes(LBHandle h) {
    std::vector<std::uint8_t> out(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(out.size());
    if (!out.empty() && foundation::GetHandleData(h, out.data(), &cap) != 0) out.clear();
    out.resize(cap);
    return out;
}

// The leaf items of a menu tree, depth first.
void ForEachLeaf(ui::Menu& m, const std::function<void(ui::Menu::Item&)>& fn) {
    for (std::size_t i = 0; i < m.Count(); ++i) {
        ui::Menu::Item& it = m.At(i);
        // An item with a submenu is not passed to fn itself; only the items below it are.
        if (it.sub) ForEachLeaf(*it.sub, fn);
        else if (!(it.flags & ui::MF_SEPARATOR)) fn(it);
    }
}

}  // namespace

CMenuBar::CMenuBar() = default;
CMenuBar::~CMenuBar() = default;

int CMenuBar::ItemsPerColumn() {
    auto& ws = WindowSystem::Get();
    // How many menu lines fit on the screen, at least 1 because Insert divides by it. A screen
    // 1080 high with lines of 20 gives 54.
    return std::max(1, ws.Metric(ui::SM_CYSCREEN) / ws.Metric(ui::SM_CYMENU));
}

int CMenuBar::EnableCommand(std::uint32_t command) {
    // EnableMenuItem returns a negative value for a command that is not in the menu, so 1 means
    // found, not changed. DisableCommand works the same way.
    return WindowSystem::Get().EnableMenuItem(menu_, command, ui::MF_ENABLED) >= 0 ? 1 : 0;
}

int CMenuBar::DisableCommand(std::uint32_t command) {
    return WindowSystem::Get().EnableMenuItem(menu_, command, ui::MF_GRAYED) >= 0 ? 1 : 0;
}

int CMenuBar::IsCommandEnabled(std::uint32_t command) {
    std::uint32_t s = WindowSystem::Get().GetMenuState(menu_, command, ui::MF_BYCOMMAND);
    // A command that is not in the menu gives 0xFFFFFFFF and counts as enabled, so a missing item
    // does not block its command.
    return (s == 0xFFFFFFFFu || !(s & (ui::MF_GRAYED | ui::MF_DISABLED))) ? 1 : 0;
}

// Enables all the items of the menu that holds the command, not just the command itself. Items in
// deeper submenus keep their state.
void CMenuBar::EnableCommandMenu(std::uint32_t command) {
    if (!menu_) return;
    ui::Menu* holder = menu_->FindCommand(command, nullptr);
    if (!holder) return;
    for (std::size_t i = 0; i < holder->Count(); ++i) holder->At(i).flags &= ~std::uint32_t(ui::MF_GRAYED | ui::MF_DISABLED);
}

void CMenuBar::CheckCommand(std::uint32_t command) { WindowSystem::Get().CheckMenuItem(menu_, command, ui::MF_CHECKED); }
void CMenuBar::UncheckCommand(std::uint32_t command) { WindowSystem::Get().CheckMenuItem(menu_, command, 0); }

// Greys and unchecks the leaf items of the application's menus, giving UpdateMenus a known start.
// The last menu on the bar is outside the range and stays usable, while a menu added by
// InsertSubMenu falls inside it.
void CMenuBar::DisableAll() {
    if (!menu_) return;
    int first = 0, last = -1;
    GetAppMenuRange(&first, &last);
    for (int i = first; i <= last && std::size_t(i) < menu_->Count(); ++i) {
        ui::Menu::Item& top = menu_->At(std::size_t(i));
        // A top-level entry without a submenu is left as it is.
        if (!top.sub) continue;
        ForEachLeaf(*top.sub, [](ui::Menu::Item& it) { it.flags = (it.flags | ui::MF_GRAYED) & ~std::uint32_t(ui::MF_CHECKED); });
    }
}

// On failure menu_ keeps its former value, so a caller can try another source, as the frame does
// with its fallback bar.
int CMenuBar::LoadMenuBarFrom(const std::uint8_t* data, std::size_t size) {
    ui::HMENU m = WindowSystem::Get().LoadMenu(data, size);
    if (!m) return -1;
    menu_ = m;
    return 0;
}

int CMenuBar::LoadMenuBar() {
    LBHandle h = foundation::GetNamedResource(4, reinterpret_cast<ConstStringPtr>("\x07MenuBar"));
    // The name is tried in both spellings before giving up with -1.
    if (!h) h = foundation::GetNamedResource(4, reinterpret_cast<ConstStringPtr>("\x07MENUBAR"));
    if (!h) return -1;
    auto bytes = HandleBytes(h);
    foundation::ReleaseResource(h);
    return LoadMenuBarFrom(bytes.data(), bytes.size());
}

// Call after a successful load, since menu_ is handed over as it is now. The window is kept for
// the later DrawMenuBar calls.
void CMenuBar::SetWindowMenu(ui::HWND window) {
    window_ = window;
    WindowSystem::Get().SetMenu(window, menu_);
}

void CMenuBar::GetCommandText(std::uint32_t command, StringPtr dest, int size) {
    dest[0] = 0;
    ui::Menu::Item* it = menu_ ? menu_->Lookup(command, 0) : nullptr;
    if (!it) return;
    // The result is a Pascal string, so one byte of size goes to the length, which cannot exceed
    // 255. A text of 300 characters with size 64 is cut to 63. Sizes 0 and 1 give an empty string,
    // yet dest must hold at least one byte.
    std::size_t n = std::min<std::size_t>({it->text.size(), std::size_t(std::max(0, size - 1)), 255});
    dest[0] = std::uint8_t(n);
    std::memcpy(dest + 1, it->text.data(), n);
}

void CMenuBar::SetCommandText(std::uint32_t command, ConstStringPtr text) { SetItemText(menu_, command, text); }

void CMenuBar::SetCommandIndString(std::uint32_t command, int list, int index) {
    SetItemIndString(menu_, command, list, index);
}

void CMenuBar::SetItemText(ui::HMENU menu, std::uint32_t command, ConstStringPtr text) {
    // only the text changes: the flags (check mark, greyed, disabled) and the item data stay
    ui::Menu::Item* it = menu && text ? menu->Lookup(command, 0) : nullptr;
    if (it) it->text = FromP(text);
}

void CMenuBar::SetItemIndString(ui::HMENU menu, std::uint32_t command, int list, int index) {
    PString text;
    // If the string is not found the item keeps its old text and the failure is only logged.
    if (!foundation::GetIndStringPascal(text, list, index, sizeof text)) {
        foundation::DebugPrintf("Menu text STR#%d:%d not found\n", list, index);
        return;
    }
    SetItemText(menu, command, text);
}

// Once this has run the item answers to the new number, and later calls must use that one.
void CMenuBar::SetCommandId(std::uint32_t command, std::uint32_t to) {
    ui::Menu::Item* it = menu_ ? menu_->Lookup(command, 0) : nullptr;
    if (it) it->id = to;
}

// Places an item next to the anchor command, after or before it. An anchor that is not in the menu
// changes nothing and is logged under the name in who.
void CMenuBar::Insert(bool after, const std::string& text, std::uint32_t flags, std::uint32_t command,
                      std::uint32_t anchor, std::uintptr_t data, const char* who) {
    std::size_t pos = 0;
    ui::Menu* holder = menu_ ? menu_->FindCommand(anchor, &pos) : nullptr;
    if (!holder) {
        foundation::DebugPrintf("%s cmd %ld not found\n", who, long(anchor));
        return;
    }
    // With the anchor's own number the item is rewritten in place. Owner-draw is cleared before
    // the new flags go in, so a plain text can replace an owner-drawn item, while check mark and
    // greying stay.
    if (anchor == command) {
        ui::Menu::Item& it = holder->At(pos);
        it.text = text;
        it.flags = (it.flags & ~std::uint32_t(ui::MF_OWNERDRAW)) | flags;
        it.data = data;
        return;
    }
    // Starts a new column when the menu already holds a whole number of full ones: with 54 lines
    // to a column, the 55th item gets the break. The count is that of the whole menu, wherever the
    // item goes.
    if (holder->Count() % std::size_t(ItemsPerColumn()) == 0 && holder->Count() > 0) flags |= ui::MF_MENUBREAK;
    holder->Insert(after ? pos + 1 : pos, flags, command, text, nullptr, data);
}

void CMenuBar::AppendMenuItem(ConstStringPtr text, std::uint32_t command, std::uint32_t anchor) {
    Insert(true, FromP(text), 0, command, anchor, 0, "AppendMenuItem");
}

void CMenuBar::InsertMenuItem(ConstStringPtr text, std::uint32_t command, std::uint32_t anchor) {
    Insert(false, FromP(text), 0, command, anchor, 0, "InsertMenuItem");
}

void CMenuBar::AppendOwnerDrawItem(std::uintptr_t data, std::uint32_t command, std::uint32_t anchor) {
    Insert(false, "", ui::MF_OWNERDRAW, command, anchor, data, "AppendMenuItem");
}

int CMenuBar::DeleteCommand(std::uint32_t command) {
    std::size_t pos = 0;
    ui::Menu* holder = menu_ ? menu_->FindCommand(command, &pos) : nullptr;
    if (!holder) return 1;
    holder->At(pos).text.assign(1, '-');
    while (holder->Count() > pos + 1) holder->Remove(holder->Count() - 1);
    return 1;
}

int CMenuBar::InsertSubMenu(std::int32_t resourceId) {
    // One extra menu at a time: while one is in place a further call returns 0 and leaves it
    // there, whatever resourceId says.
    if (insertedAt_) return 0;
    if (!menu_) return -1;
    LBHandle h = foundation::GetResource(4, resourceId);
    if (!h) return -1;
    auto bytes = HandleBytes(h);
    foundation::ReleaseResource(h);
    auto loaded = ui::Menu::FromResource(bytes.data(), bytes.size());
    // The resource must hold at least one entry, and the first must be a popup, since that is the
    // menu taken from it.
    if (!loaded || loaded->Count() == 0 || !loaded->At(0).sub) return -1;
    int first = 0, last = 0;
    GetAppMenuRange(&first, &last);
    std::string title = loaded->At(0).text.substr(0, 79);
    // One past the application's last menu, which puts the new one just before the bar's final
    // menu.
    std::size_t at = std::size_t(last + 1);
    menu_->Insert(at, ui::MF_POPUP, 0, title, std::move(loaded->At(0).sub));
    // Stored one higher than the position, so that 0 can mean that nothing is inserted.
    // RemoveSubMenu takes the 1 off again.
    insertedAt_ = int(at) + 1;
    WindowSystem::Get().DrawMenuBar(window_);
    return 0;
}

int CMenuBar::RemoveSubMenu() {
    if (!insertedAt_ || !menu_) return -1;
    menu_->Remove(std::size_t(insertedAt_ - 1));
    insertedAt_ = 0;
    WindowSystem::Get().DrawMenuBar(window_);
    return 0;
}

void CMenuBar::GetAppMenuRange(int* first, int* last) const {
    int count = menu_ ? int(menu_->Count()) : 0;
    // When an MDI child is maximised its system menu becomes the first entry of the bar, and the
    // range has to step around the added entries. A bar of 5 gives 0 to 3; with four entries
    // added, 9 gives 1 to 4. An empty bar gives a last below first, so loops do not run.
    bool maximised = count > 0 && (menu_->At(0).flags & ui::MF_SYSMENU);
    *first = maximised ? 1 : 0;
    *last = maximised ? count - 5 : count - 2;
}

void CMenuBar::LoadColourMenu(const char* iniFile) {
    colours_.clear();
    std::vector<char> keys(4096);
    // A null key asks for the names of all keys in the section, each ended by a zero, with one
    // more zero after the last.
    std::uint32_t n = iniFile && *iniFile ? platform::GetPrivateProfileString("Colours", nullptr, "", keys.data(),
                                                                          std::uint32_t(keys.size()), iniFile)
                                          : 0;
    // The defaults apply only if the section gives no keys at all. Keys whose values are all
    // rejected leave the table empty.
    if (n == 0) {
        colours_.assign(std::begin(kDefaultColours), std::end(kDefaultColours));
    } else {
        // Takes at most 35 colours. Rejected lines do not count towards that.
        for (const char* k = keys.data(); *k && colours_.size() < 35; k += std::strlen(k) + 1) {
            char value[256];
            platform::GetPrivateProfileString("Colours", k, "", value, sizeof value, iniFile);
            std::string v = value;
            // A value has the form name,red,green,blue. In "Teal,0,128,128" the commas are at 4, 6
            // and 10, so red is "0" and green "128".
            auto c1 = v.find(','), c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
            auto c3 = c2 == std::string::npos ? c2 : v.find(',', c2 + 1);
            if (c3 == std::string::npos) continue;  // fewer than three commas
            // Each number is read from at most three characters and kept within 0-255.
            auto num = [](const std::string& s) {
                // Text that is no number gives 0, "999" becomes 255 and "-5" becomes 0.
                int x = std::atoi(s.substr(0, 3).c_str());
                return std::uint8_t(std::clamp(x, 0, 255));
            };
            ColourEntry e;
            std::string name = v.substr(0, std::min<std::size_t>(c1, 14));
            std::memcpy(e.name, name.data(), name.size());
            e.red = num(v.substr(c1 + 1, c2 - c1 - 1));
            e.green = num(v.substr(c2 + 1, c3 - c2 - 1));
            e.blue = num(v.substr(c3 + 1));
            colours_.push_back(e);
        }
    }
    // Each item goes in directly before command 57, so the items end up in table order. The index
    // travels along as item data.
    for (std::size_t i = 0; i < colours_.size(); ++i) AppendOwnerDrawItem(i, 6000 + std::uint32_t(i), 57);
}

// Red is in the lowest byte of rgb. With the default table 0xCC0000 is Blue and gives 6007. Of two
// equal colours the first wins, and 0 means no match.
std::uint32_t CMenuBar::FindColourCommand(std::uint32_t rgb) const {
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        const ColourEntry& e = colours_[i];
        if (e.red == (rgb & 0xFF) && e.green == ((rgb >> 8) & 0xFF) && e.blue == ((rgb >> 16) & 0xFF))
            return 6000 + std::uint32_t(i);
    }
    return 0;
}

}  // namespace tw::framework
