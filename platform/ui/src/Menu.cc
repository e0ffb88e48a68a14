/*
 * Holds a menu as a tree in which each item owns its submenu, and builds such a tree from a binary
 * template. FromResource checks the header and lets ReadLevel call itself for every nested pop-up;
 * input that is cut short drops the whole tree. Commands are then found by a search through all
 * levels. The label functions split an item's text into visible label, marked letter and key text
 * after the tab, and must agree on how "&" is counted.
 */
#include "tw/platform/ui/Menu.h"

namespace tw::platform::ui {
namespace {

struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    // Reads the high byte first: 0x01 0x02 gives 258. On failure the position stays where it was.
    bool U16(std::uint16_t& v) {
        if (end - p < 2) return false;
        v = std::uint16_t((p[0] << 8) | p[1]);
        p += 2;
        return true;
    }
    // Fails when no terminator comes before the end, so a string cannot run past the data.
    bool CString(std::string& s) {
        const std::uint8_t* q = p;
        while (q < end && *q) ++q;
        if (q == end) return false;
        s.assign(reinterpret_cast<const char*>(p), std::size_t(q - p));
        p = q + 1;
        return true;
    }
};

bool ReadLevel(Reader& r, Menu& menu, int depth) {
    // Bounds the recursion, so nested input cannot exhaust the stack.
    if (depth > 16) return false;
    for (;;) {
        std::uint16_t flags = 0, id = 0;
        std::string text;
        if (!r.U16(flags)) return false;
        bool popup = flags & MF_POPUP;
        // Pop-up entries carry no id in the stream; their text follows the flags directly.
        if (!popup && !r.U16(id)) return false;
        if (!r.CString(text)) return false;
        std::unique_ptr<Menu> sub;
        if (popup) {
            sub = std::make_unique<Menu>(true);
            if (!ReadLevel(r, *sub, depth + 1)) return false;
        }
        // MF_END marks the last entry of a level in the stream and is not kept on the item.
        std::uint32_t kept = flags & ~std::uint32_t(MF_END);
        if (!popup && id == 0 && text.empty()) kept |= MF_SEPARATOR;
        menu.Insert(menu.Count(), kept, popup ? 0 : id, std::move(text), std::move(sub));
        if (flags & MF_END) return true;
    }
}

}  // namespace

std::unique_ptr<Menu> Menu::FromResource(const std::uint8_t* data, std::size_t size) {
    Reader r{data, data + size};
    std::uint16_t version = 0, header = 0;
    if (!r.U16(version) || !r.U16(header)) return nullptr;
    auto bar = std::make_unique<Menu>(false);
    // Nothing after the header is a valid, empty menu bar.
    if (r.p == r.end) return bar;
    if (!ReadLevel(r, *bar, 0)) return nullptr;
    return bar;
}

std::size_t Menu::Insert(std::size_t pos, std::uint32_t flags, std::uint32_t id, std::string text,
                         std::unique_ptr<Menu> sub, std::uintptr_t data) {
    // Any position past the end appends.
    if (pos > items_.size()) pos = items_.size();
    Item item;
    item.flags = flags & ~std::uint32_t(MF_BYPOSITION);
    item.id = id;
    item.text = std::move(text);
    item.sub = std::move(sub);
    item.data = data;
    if (item.sub) item.flags |= MF_POPUP;
    items_.insert(items_.begin() + std::ptrdiff_t(pos), std::move(item));
    return pos;
}

// Hands the submenu to the caller, who destroys it by dropping the result. Null also comes back
// for a plain item.
std::unique_ptr<Menu> Menu::Remove(std::size_t pos) {
    if (pos >= items_.size()) return nullptr;
    auto sub = std::move(items_[pos].sub);
    items_.erase(items_.begin() + std::ptrdiff_t(pos));
    return sub;
}

// Searches depth first. The position belongs to the menu returned, which may be a submenu; items
// that open one do not match by id.
Menu* Menu::FindCommand(std::uint32_t id, std::size_t* pos) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& it = items_[i];
        if (it.sub) {
            if (Menu* m = it.sub->FindCommand(id, pos)) return m;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
            if (pos) *pos = i;
            return this;
        }
    }
    return nullptr;
}

Menu::Item* Menu::Lookup(std::uint32_t which, std::uint32_t flags) {
    if (flags & MF_BYPOSITION) return which < items_.size() ? &items_[which] : nullptr;
    std::size_t pos = 0;
    Menu* m = FindCommand(which, &pos);
    return m ? &m->items_[pos] : nullptr;
}

int Menu::IndexOfSub(const Menu* sub) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].sub.get() == sub) return int(i);
    return -1;
}

std::string Menu::Label(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t') break;
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Counts in characters of Label's result, so that the two can be used together: "Save &As" gives
// 5, the "A" in "Save As". An "&" with nothing after it marks no letter.
int Menu::MnemonicPos(const std::string& text) {
    int pos = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != '\t'; ++i, ++pos) {
        if (text[i] != '&') continue;
        if (i + 1 >= text.size() || text[i + 1] == '\t') return -1;
        if (text[i + 1] != '&') return pos;
        ++i;  // "&&" stands for one "&"
    }
    return -1;
}

int Menu::Mnemonic(const std::string& text) {
    int pos = MnemonicPos(text);
    if (pos < 0) return 0;
    auto c = static_cast<unsigned char>(Label(text)[std::size_t(pos)]);
    // Folds to upper case, the form in which ItemWithMnemonic compares.
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

std::string Menu::KeyText(const std::string& text) {
    auto tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

}  // namespace tw::platform::ui
