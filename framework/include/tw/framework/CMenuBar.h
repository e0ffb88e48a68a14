// The program's menu bar: loaded from the menu resource "MenuBar", attached
// to the frame window, its items addressed by command wherever they sit;
// and the user's colour menu (section "Colours" of the program's INI file),
// whose items the frame draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

namespace ui = tw::platform::ui;

// One colour of the colour menu.
struct ColourEntry {
    char name[15] = {};
    std::uint8_t red = 0, green = 0, blue = 0, spare = 0;
};

class CMenuBar : public foundation::CRoot {
public:
    CMenuBar();
    ~CMenuBar() override;

    // Enables the item; 1 when it exists.
    virtual int EnableCommand(std::uint32_t command);
    // Greys the item; 1 when it exists.
    virtual int DisableCommand(std::uint32_t command);
    // 1 when the item is not greyed, and 1 when there is no such item.
    virtual int IsCommandEnabled(std::uint32_t command);
    // Enables every item of the menu that holds the command.
    virtual void EnableCommandMenu(std::uint32_t command);
    virtual void CheckCommand(std::uint32_t command);
    virtual void UncheckCommand(std::uint32_t command);
    // Greys and unchecks every leaf item of the application's menus.
    virtual void DisableAll();

    // Loads the menu resource "MenuBar" from the resource chain; 0, or -1 when it is missing or malformed.
    int LoadMenuBar();
    // Takes a menu from type-4 resource data; 0, or -1 when malformed.
    int LoadMenuBarFrom(const std::uint8_t* data, std::size_t size);
    // Remembers the window and makes the bar its menu.
    void SetWindowMenu(ui::HWND window);
    ui::HMENU Menu() const { return menu_; }
    ui::HWND Window() const { return window_; }

    // The item's text as a Pascal string (empty when missing), at most size - 1 characters.
    void GetCommandText(std::uint32_t command, StringPtr dest, int size);
    // Renames the item (at most 255 characters).
    void SetCommandText(std::uint32_t command, ConstStringPtr text);
    // Renames the item with string index of list, keeping its check mark and its greyed and
    // disabled state; a missing string leaves the item as it is.
    void SetCommandIndString(std::uint32_t command, int list, int index);
    // The same for the item of the command anywhere in menu (a bar, a pull-down or a pop-up).
    static void SetItemIndString(ui::HMENU menu, std::uint32_t command, int list, int index);
    static void SetItemText(ui::HMENU menu, std::uint32_t command, ConstStringPtr text);
    // Gives the item the command `to`; nothing when the item is missing.
    void SetCommandId(std::uint32_t command, std::uint32_t to);
    // Inserts a new item after (Append) or before (Insert) the anchor; renames it when the
    // anchor is the new command; prints a not-found line when the anchor is missing.
    void AppendMenuItem(ConstStringPtr text, std::uint32_t command, std::uint32_t anchor);
    void InsertMenuItem(ConstStringPtr text, std::uint32_t command, std::uint32_t anchor);
    void AppendOwnerDrawItem(std::uintptr_t data, std::uint32_t command, std::uint32_t anchor);
    // The item takes the text "-" and every item after it in its menu goes; 1.
    int DeleteCommand(std::uint32_t command);
    // Inserts the first submenu of menu resource id after the application's menus, once; 0 when
    // it is in the bar (also when it already was), -1 when the resource is missing or holds no submenu.
    int InsertSubMenu(std::int32_t resourceId);
    // Removes the inserted submenu; -1 when there is none.
    int RemoveSubMenu();
    // Positions of the application's own top-level menus.
    void GetAppMenuRange(int* first, int* last) const;

    // Reads the colour table (default colours without a "Colours" section of iniFile) and
    // adds owner-drawn items 6000 + i before command 57.
    void LoadColourMenu(const char* iniFile);
    // The command of the first colour whose red, green and blue equal the colour's three low bytes; 0 when none.
    std::uint32_t FindColourCommand(std::uint32_t rgb) const;
    std::uint32_t LastColourCommand() const { return 5999 + std::uint32_t(colours_.size()); }
    const std::vector<ColourEntry>& Colours() const { return colours_; }

    // Items per column: the screen height over the menu bar height.
    static int ItemsPerColumn();

protected:
    // Reads the menu and the colour table of other (a bar that keeps its states elsewhere).
    void ShareMenuOf(const CMenuBar& other) {
        menu_ = other.menu_;
        colours_ = other.colours_;
    }

private:
    void Insert(bool after, const std::string& text, std::uint32_t flags, std::uint32_t command,
                std::uint32_t anchor, std::uintptr_t data, const char* who);

    ui::HMENU menu_ = nullptr;
    ui::HWND window_ = 0;
    int insertedAt_ = 0;
    std::vector<ColourEntry> colours_;
};

}  // namespace tw::framework
