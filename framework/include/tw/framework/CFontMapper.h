// The font mapper: font numbers of the program and of documents against
// installed face names. One global mapper holds the installed fonts; local
// mappers translate a document's own font numbers into global ones.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"

namespace tw::framework {

// One entry, stored back to back in the entry array.
struct TW_PACKED FontMapEntry {
    unsigned char name[32];  // Pascal string, at most 31 characters
    std::int32_t first;      // the program's font number
    std::int32_t second;     // a foreign number, -1 when none
    std::uint8_t flag;       // pitch-and-family byte of the face (0 for the fixed entries)
};
TW_ASSERT_SIZE(FontMapEntry, 41);

// What BuildFontMenu does to the application's menu bar.
class FontMenuTarget {
public:
    virtual ~FontMenuTarget() = default;
    // Replaces the text of the existing item `id`.
    virtual void SetItemText(std::int32_t id, const char* text) = 0;
    // Adds an item `id` after the item `afterId`.
    virtual void InsertItemAfter(std::int32_t afterId, std::int32_t id, const char* text) = 0;
    // Gives the existing item `fromId` the command `toId`.
    virtual void RenumberItem(std::int32_t fromId, std::int32_t toId) = 0;
};

class CFontMapper : public tw::foundation::CRoot {
public:
    // Selector of the number a call looks at: 1 the first number, any other value the second.
    static constexpr int kFirst = 1;
    static constexpr int kSecond = 2;

    CFontMapper();
    ~CFontMapper() override;
    CFontMapper(const CFontMapper&) = delete;
    CFontMapper& operator=(const CFontMapper&) = delete;

    // Fills entry 0 "MS Sans Serif" (0, 0), entry 1 the INI face (default "Arial", (1, 1)) and the
    // installed fonts; 1, or 0 when the array was not allocated at construction.
    int Init();
    // Appends the installed families not named like entries 0 and 1 (any case), numbered 3, 4, ...
    // after the counter; 1, or 0 when the array cannot grow.
    virtual int EnumerateLocalFonts();
    // Replaces the numbers and flag of the entry of that face (any case) or appends one; 1, or 0 when the array cannot grow.
    int AddFont(ConstStringPtr name, std::int32_t second, std::int32_t first, std::uint8_t flag);
    // The chosen number of the entry of that face, else -1.
    std::int32_t GetFontNumber(int selector, ConstStringPtr name) const;
    // Copies the name (and flag, when flagOut is given) of the first entry whose chosen number is `number`; 1 if found, else 0.
    int GetFontName(int selector, std::int32_t number, StringPtr nameOut, std::uint8_t* flagOut) const;
    // The same for the entry at `index`; 0 beyond the last.
    int GetByIndex(std::int32_t index, StringPtr nameOut, std::uint8_t* flagOut) const;
    // Index of the first entry whose chosen number is `number`, else -1.
    std::int32_t FindIndex(int selector, std::int32_t number) const;
    // Index of the entry of that face (any case), else -1.
    std::int32_t FindByName(ConstStringPtr name) const;
    // The chosen number at an index; -1 beyond the last.
    std::int32_t GetNumberAt(int selector, std::int32_t index) const;
    // The first number of the entry whose second number is `number`, else -1.
    std::int32_t MapFontNumber(std::int32_t number) const;
    // The second number of the entry whose first number is `number`, else -1.
    std::int32_t MapToSecond(std::int32_t number) const;
    // Removes the entry; the last entry moves into its place. 1 if removed, else 0.
    int RemoveByName(ConstStringPtr name);
    int RemoveByNumber(int selector, std::int32_t number);
    // Calls fn(entry, first, second, context) for each entry in order until it answers 1.
    void ForEach(int (*fn)(FontMapEntry* entry, std::int32_t first, std::int32_t second, void* context), void* context);
    // Sorts the entries by face name without regard to case; numbers stay with their names.
    void Sort();
    // Makes room for n more entries (25 when n is 0); 1, or 0 when memory runs out (table unchanged).
    int Grow(std::int32_t n);
    // Fills the font menu: the first entry renames item 4000, each later one follows the previous as 4000 + its number.
    void BuildFontMenu(FontMenuTarget& menu) const;

    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return capacity_; }
    const FontMapEntry* Entries() const { return entries_; }

    // Replaces the allocator of the entry array (tests make growth fail); null restores the heap.
    static void SetAllocatorForTest(void* (*alloc)(std::size_t));

private:
    FontMapEntry* entries_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
    // The record the enumeration passes along: the counter and the entry array.
    struct EnumRecord {
        std::int32_t counter = 0;
        FontMapEntry* entries = nullptr;
    } enum_;
};

// The program's one font mapper (made by the drawing layer), or null.
CFontMapper* GlobalFontMapper();

}  // namespace tw::framework
