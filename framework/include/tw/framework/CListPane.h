// A CEditor around the LISTBOX control: the base of list editors and icon
// lists, and a field's value list, as a child of a form or as a pop-up list
// that ends on Return (command 251) or Escape (255). Items are strings or
// plain 32-bit values (owner-drawn lists); the editor's data is the value
// (or, for strings, the index) of the caret item.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/framework/CEditor.h"
#include "tw/platform/gfx/Font.h"

namespace tw::framework {

// List flags of CListPane::CreateControl.
enum : std::uint32_t {
    kListExtended = 0x01,
    kListMultiple = 0x02,
    kListColumns = 0x08,
    kListStrings = 0x10,
    kListBorder = 0x20,
    kListOwnerDrawn = 0x40,
    kListPopUp = 0x80,
};
// Commands a pop-up list sends its owner: accept (Return) and cancel (Escape).
inline constexpr std::int32_t kCmdAccept = 251;
inline constexpr std::int32_t kCmdCancel = 255;

class CListPane : public CEditor {
public:
    CListPane();
    ~CListPane() override;

    // Clears the pop-up-list-open flag, then disposes of the window.
    void Dispose() override;
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    // A pop-up list refuses (0); others take the focus (1).
    int TakeFocus() override;
    void AdjustScrollBars() override {}
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;
    // WM_DRAWITEM of an item: DrawItem into the item's context as the current port; 1.
    int DrawItem(void* drawItem) override;
    // Selects by value (lists without strings; 2 bytes: the low 16 bits) or by index; answers length.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // The caret item's value (or index) as 2 or 4 bytes; 0 with no caret item or another length.
    std::int32_t GetData(void* buffer, std::int32_t length) override;
    std::int32_t GetDataLength() override { return 4; }
    virtual void DoubleClick(std::int32_t x, std::int32_t y) {}
    // A non-zero answer ends the button-up handling; 0 here.
    virtual int Click(std::int32_t x, std::int32_t y) { return 0; }
    // Byte order over the shorter length; on equality the longer item is greater.
    virtual int CompareItems(const void* a, std::int32_t lengthA, const void* b, std::int32_t lengthB);
    // The control paints the list on the screen; this draws its rows through the drawing layer,
    // for paper and for the text capture: a string list's texts, or each owner-drawn item.
    void Draw(const Rect& r) override;
    // A page of whole rows.
    std::int32_t PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut) override;
    // Draws one owner-drawn item (subclasses); empty here.
    virtual void DrawListItem(bool selected, const Rect& r, std::int32_t index, std::uint32_t itemData) {}

    // Makes the list with the flags' styles; a pop-up list goes to screen coordinates with no
    // parent window and sets the pop-up-list-open flag. 0, or -1 when no window could be made.
    int CreateList(std::uint32_t flags, const Rect& r, CView* parent, CCommandHandler* next, std::int32_t id = 0);

    std::int32_t AddCString(const char* text);
    std::int32_t AddPString(ConstStringPtr text);
    void SetRedraw(bool on);
    void InvalidateItem(std::int32_t index);
    std::int32_t GetTopIndex();
    void SetTopIndex(std::int32_t index);
    void DeleteItem(std::int32_t index);
    void ClearList();
    std::int32_t GetCount();
    // The item's value, 0 for none.
    std::uint32_t GetItemValue(std::int32_t index);
    bool SetItemValue(std::int32_t index, std::uint32_t value);
    std::int32_t GetItemHeight();
    void SetCellSize(std::int32_t width, std::int32_t height);
    // Single selection: the selected index into *out, true when there is one. Multiple: the
    // selected indexes into out (at most maximum), answering their count.
    std::int32_t GetSelection(std::int32_t* out, std::int32_t maximum);
    bool Select(std::int32_t index, bool on);
    // Multiple selection only; false otherwise.
    bool SelectRange(std::int32_t first, std::int32_t last, bool on);
    std::int32_t GetSelCount();
    // Lists without strings: appends items valued by their index up to n items.
    void SetItemCount(std::int32_t n);
    // The item's text, as much as fits with its terminating zero (0 when there is no such item),
    // or for owner-drawn items the 4-byte value; answers the bytes written.
    std::int32_t GetItem(std::int32_t index, void* buffer, std::int32_t maximum);
    // Lists without strings: the item's value (2 or 4 bytes); string lists: appends the text (at most 255).
    std::int32_t AddString(std::int32_t index, const void* data, std::int32_t length);
    std::uint32_t Flags() const { return flags_; }

private:
    bool Multi() const { return (flags_ & (kListExtended | kListMultiple)) != 0; }
    bool Strings() const { return (flags_ & kListStrings) != 0; }
    std::intptr_t ToControl(std::uint32_t msg, std::uintptr_t wp = 0, std::intptr_t lp = 0);

    std::uint32_t flags_ = 0;
    gfx::FontPtr font_;
};

}  // namespace tw::framework
