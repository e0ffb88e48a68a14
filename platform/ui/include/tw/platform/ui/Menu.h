// A menu: a bar, a pull-down or a pop-up; items are commands, separators or
// submenus, each with flags (grayed, checked, owner-drawn, column breaks).
// A submenu belongs to the item that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tw/platform/ui/UiTypes.h"

namespace tw::platform::ui {

class Menu {
public:
    struct Item {
        std::uint32_t flags = 0;    // MF_* bits
        std::uint32_t id = 0;       // command; 0 for separators and submenus
        std::string text;           // Windows-1252, "&" marks the key letter, "\t" the key text
        std::unique_ptr<Menu> sub;  // the submenu of an MF_POPUP item
        std::uintptr_t data = 0;    // item data of owner-drawn items
    };

    explicit Menu(bool popup = true) : popup_(popup) {}

    // A menu from resource data of type 4 (big-endian: u16 0, u16 0, then
    // items of u16 flags, u16 id unless a popup, C-string text). Returns
    // null when the data ends early or nests more than 16 levels.
    static std::unique_ptr<Menu> FromResource(const std::uint8_t* data, std::size_t size);

    bool IsPopup() const { return popup_; }
    std::size_t Count() const { return items_.size(); }
    Item& At(std::size_t pos) { return items_[pos]; }
    const Item& At(std::size_t pos) const { return items_[pos]; }

    // Inserts an item at pos (at the end when pos is past it); a popup item
    // takes ownership of sub. Returns the position.
    std::size_t Insert(std::size_t pos, std::uint32_t flags, std::uint32_t id, std::string text,
                       std::unique_ptr<Menu> sub = nullptr, std::uintptr_t data = 0);
    // Removes the item at pos and returns its submenu (null when none or out of range).
    std::unique_ptr<Menu> Remove(std::size_t pos);

    // Depth-first search for the item of a command. Returns the menu that
    // holds it and its position there; null when there is none.
    Menu* FindCommand(std::uint32_t id, std::size_t* pos);
    // The item given by command (flags without MF_BYPOSITION) or by position; null when missing.
    Item* Lookup(std::uint32_t which, std::uint32_t flags);
    // The position of a submenu among this menu's items; -1 when it is not one of them.
    int IndexOfSub(const Menu* sub) const;

    // Display text without "&" and without the key text after a tab.
    static std::string Label(const std::string& text);
    // The key text after a tab; empty when none.
    static std::string KeyText(const std::string& text);
    // The letter after the first single "&", upper case; 0 when the text marks none.
    static int Mnemonic(const std::string& text);
    // Where the marked letter stands in Label(text); -1 when the text marks none.
    static int MnemonicPos(const std::string& text);

private:
    bool popup_;
    std::vector<Item> items_;
};

}  // namespace tw::platform::ui
