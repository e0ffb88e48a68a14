/*
 * Keeps a table of font names, each with two numbers and a flag, and finds entries by name or by
 * either number. Init places two fixed entries and appends the installed families; AddFont adds or
 * updates single entries later. Names hold their length in byte 0, are cut to 31 characters and
 * compare without regard to case. Sorting and removal reorder the table, so an index is good until
 * the next such call, while the numbers stay with their names.
 */
#include "tw/framework/CFontMapper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tw/foundation/Shell.h"
#include "tw/platform/gfx/Font.h"

namespace tw::framework {

namespace {

// Used in place of malloc when set. Its memory is released with std::free, so it must come from a
// matching allocator.
void* (*gAlloc)(std::size_t) = nullptr;

FontMapEntry* Allocate(std::int32_t n) {
    std::size_t bytes = std::size_t(std::max(n, 1)) * sizeof(FontMapEntry);
    return static_cast<FontMapEntry*>(gAlloc ? gAlloc(bytes) : std::malloc(bytes));
}

void SetName(FontMapEntry& e, const unsigned char* text, std::size_t n) {
    n = std::min<std::size_t>(n, 31);
    std::memset(e.name, 0, sizeof e.name);
    e.name[0] = std::uint8_t(n);
    std::memcpy(e.name + 1, text, n);
}

bool SameName(const unsigned char* a, const unsigned char* b) {
    if (!a || !b || a[0] != b[0]) return false;
    for (int i = 1; i <= a[0]; ++i)
        if (std::tolower(a[i]) != std::tolower(b[i])) return false;
    return true;
}

// When one name begins the other, the shorter sorts first: "Arial" comes before "Arial Black".
int CompareNames(const unsigned char* a, const unsigned char* b) {
    int n = std::min(a[0], b[0]);
    for (int i = 1; i <= n; ++i) {
        int ca = std::tolower(a[i]), cb = std::tolower(b[i]);
        if (ca != cb) return ca - cb;
    }
    return int(a[0]) - int(b[0]);
}

void CopyName(const FontMapEntry& e, StringPtr out) {
    if (out) std::memcpy(out, e.name, std::size_t(e.name[0]) + 1);
}

}  // namespace

void CFontMapper::SetAllocatorForTest(void* (*alloc)(std::size_t)) { gAlloc = alloc; }

CFontMapper::CFontMapper() {
    entries_ = Allocate(75);
    capacity_ = entries_ ? 75 : 0;
}

CFontMapper::~CFontMapper() { std::free(entries_); }

// Fails when the constructor got no memory. The counter starts at 2 so that enumeration writes
// behind the fixed entries.
int CFontMapper::Init() {
    if (!entries_) return 0;
    SetName(entries_[0], reinterpret_cast<const unsigned char*>("MS Sans Serif"), 13);
    entries_[0].first = 0;
    entries_[0].second = 0;
    entries_[0].flag = 0;
    char face[32] = {};
    tw::foundation::GetAppIniString("TWSetup", "Face", "Arial", face, sizeof face);
    SetName(entries_[1], reinterpret_cast<const unsigned char*>(face), std::strlen(face));
    entries_[1].first = 1;
    entries_[1].second = 1;
    entries_[1].flag = 0;
    count_ = 2;
    enum_.counter = 2;
    EnumerateLocalFonts();  // a failed growth keeps the two fixed entries
    count_ = enum_.counter;
    return 1;
}

// Needs the two fixed entries at indexes 0 and 1, as Init leaves them, to skip families with the
// same names.
int CFontMapper::EnumerateLocalFonts() {
    std::vector<tw::platform::gfx::FontFamily> families = tw::platform::gfx::fonts::Families();
    // Counting round: room for every family.
    std::int32_t total = enum_.counter + std::int32_t(families.size());
    // Grow adds to the capacity: with 75 entries, a counter of 2 and 100 families, total is 102
    // and the capacity becomes 177.
    if (capacity_ < total && !Grow(total)) return 0;
    enum_.entries = entries_;
    for (const auto& f : families) {
        unsigned char name[32];
        std::size_t n = std::min<std::size_t>(f.name.size(), 31);
        name[0] = std::uint8_t(n);
        std::memcpy(name + 1, f.name.data(), n);
        if (SameName(name, entries_[0].name) || SameName(name, entries_[1].name)) continue;
        if (enum_.counter >= capacity_) break;
        FontMapEntry& e = enum_.entries[enum_.counter];
        SetName(e, name + 1, n);
        ++enum_.counter;
        // Taken after the counter moved, so the family at index 2 gets number 3. The second number
        // stays -1, which the lookups also return for a missing font.
        e.first = enum_.counter;
        e.second = -1;
        e.flag = f.pitchAndFamily;
    }
    count_ = std::max(count_, enum_.counter);
    return 1;
}

// Adds n entries, or 25 when n is not positive, and refuses to pass 1 << 20 in total. The old
// table is freed after the new one exists, so a failure leaves it usable.
int CFontMapper::Grow(std::int32_t n) {
    if (n <= 0) n = 25;
    if (std::int64_t(capacity_) + n > 1 << 20) return 0;
    FontMapEntry* bigger = Allocate(capacity_ + n);
    if (!bigger) return 0;
    if (entries_ && count_ > 0) std::memcpy(bigger, entries_, std::size_t(count_) * sizeof(FontMapEntry));
    // During enumeration the counter can run ahead of count_, and the entries it covers have to be
    // kept as well.
    if (entries_ && enum_.counter > count_)
        std::memcpy(bigger, entries_, std::size_t(enum_.counter) * sizeof(FontMapEntry));
    std::free(entries_);
    entries_ = bigger;
    enum_.entries = bigger;
    capacity_ += n;
    return 1;
}

// The second number comes before the first in the parameters. A known name has its numbers and
// flag replaced; a new one is appended, growing the table if it is full.
int CFontMapper::AddFont(ConstStringPtr name, std::int32_t second, std::int32_t first, std::uint8_t flag) {
    if (!name) return 0;
    std::int32_t i = FindByName(name);
    if (i < 0) {
        if (count_ >= capacity_ && !Grow(0)) return 0;
        i = count_++;
        SetName(entries_[i], name + 1, name[0]);
    }
    entries_[i].first = first;
    entries_[i].second = second;
    entries_[i].flag = flag;
    return 1;
}

std::int32_t CFontMapper::FindByName(ConstStringPtr name) const {
    unsigned char cut[32];
    if (!name) return -1;
    // Cut as SetName cuts, or a longer name would not match its stored entry.
    std::size_t n = std::min<std::size_t>(name[0], 31);
    cut[0] = std::uint8_t(n);
    std::memcpy(cut + 1, name + 1, n);
    for (std::int32_t i = 0; i < count_; ++i)
        if (SameName(entries_[i].name, cut)) return i;
    return -1;
}

std::int32_t CFontMapper::FindIndex(int selector, std::int32_t number) const {
    for (std::int32_t i = 0; i < count_; ++i)
        if ((selector == kFirst ? entries_[i].first : entries_[i].second) == number) return i;
    return -1;
}

std::int32_t CFontMapper::GetNumberAt(int selector, std::int32_t index) const {
    if (index < 0 || index >= count_) return -1;
    return selector == kFirst ? entries_[index].first : entries_[index].second;
}

std::int32_t CFontMapper::GetFontNumber(int selector, ConstStringPtr name) const {
    std::int32_t i = FindByName(name);
    return i < 0 ? -1 : GetNumberAt(selector, i);
}

int CFontMapper::GetByIndex(std::int32_t index, StringPtr nameOut, std::uint8_t* flagOut) const {
    if (index < 0 || index >= count_) return 0;
    CopyName(entries_[index], nameOut);
    if (flagOut) *flagOut = entries_[index].flag;
    return 1;
}

int CFontMapper::GetFontName(int selector, std::int32_t number, StringPtr nameOut, std::uint8_t* flagOut) const {
    // A failed search gives -1, which GetByIndex rejects.
    return GetByIndex(FindIndex(selector, number), nameOut, flagOut);
}

std::int32_t CFontMapper::MapFontNumber(std::int32_t number) const {
    std::int32_t i = FindIndex(kSecond, number);
    return i < 0 ? -1 : entries_[i].first;
}

std::int32_t CFontMapper::MapToSecond(std::int32_t number) const {
    std::int32_t i = FindIndex(kFirst, number);
    return i < 0 ? -1 : entries_[i].second;
}

namespace {
// The last entry fills the gap, so order is lost: removing index 1 from A, B, C, D leaves A, D, C.
void RemoveAt(FontMapEntry* entries, std::int32_t& count, std::int32_t i) {
    entries[i] = entries[count - 1];
    --count;
}
}  // namespace

int CFontMapper::RemoveByName(ConstStringPtr name) {
    std::int32_t i = FindByName(name);
    if (i < 0) return 0;
    RemoveAt(entries_, count_, i);
    return 1;
}

int CFontMapper::RemoveByNumber(int selector, std::int32_t number) {
    std::int32_t i = FindIndex(selector, number);
    if (i < 0) return 0;
    RemoveAt(entries_, count_, i);
    return 1;
}

// The callback ends the walk by returning 1; other results continue it.
void CFontMapper::ForEach(int (*fn)(FontMapEntry*, std::int32_t, std::int32_t, void*), void* context) {
    for (std::int32_t i = 0; i < count_; ++i)
        if (fn(&entries_[i], entries_[i].first, entries_[i].second, context) == 1) return;
}

void CFontMapper::Sort() {
    std::stable_sort(entries_, entries_ + count_,
                     [](const FontMapEntry& a, const FontMapEntry& b) { return CompareNames(a.name, b.name) < 0; });
}

// The menu must already hold item 4000, which the first entry takes over. Later items are 4000
// plus the first number, so numbers 0, 1 and 3 give 4000, 4001 and 4003.
void CFontMapper::BuildFontMenu(FontMenuTarget& menu) const {
    std::int32_t previous = 4000;
    for (std::int32_t i = 0; i < count_; ++i) {
        std::string text(reinterpret_cast<const char*>(entries_[i].name + 1), entries_[i].name[0]);
        std::int32_t id = 4000 + entries_[i].first;
        if (i == 0) {
            menu.SetItemText(4000, text.c_str());
            // The item keeps its font's own number, so that every later font finds the one it
            // follows and the font numbered 0 does not meet a second item 4000.
            if (id != 4000) menu.RenumberItem(4000, id);
        } else
            menu.InsertItemAfter(previous, id, text.c_str());
        previous = id;
    }
}

}  // namespace tw::framework
