/*
 * Stores text as three resizable handles: the characters, a table of runs that each start at an
 * offset and name a style, and a table of styles counted by the runs that use them. The run table
 * holds one record more than nRuns_, an end mark whose StartCh is the text length, so a run's end
 * is the next record's start. Edits change the characters, then shift, split or drop runs, then
 * merge neighbours of equal style, and tell the observer last, when the tables agree again.
 */
#include "tw/styled/CStyledText.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "HandleBytes.h"
#include "tw/foundation/Handles.h"
#include "tw/styled/Diagnostics.h"

namespace tw::styled {

namespace fd = tw::foundation;

namespace {
constexpr std::int32_t kInitialCapacity = 255;
// Run records hold the style index as a signed 16-bit number, so the table cannot grow past this.
constexpr std::int32_t kMaxStyles = 0x7FFF;
}  // namespace

// Returns s with the attributes named in mask replaced. For a toggle, with.Face says which bits
// may change and toggleBits gives their new values. A size delta is clamped and takes precedence
// over an absolute size, which is used as given.
StyleRec ModifyStyle(const StyleRec& s, const StyleRec& with, int mask, std::uint16_t toggleBits) {
    StyleRec out = s;
    if (mask & kMaskFont) out.Font = with.Font;
    if (mask & kMaskFace) {
        if (mask & kMaskFaceToggle)
            out.Face = std::uint16_t((out.Face & ~with.Face) | (toggleBits & with.Face));
        else if (mask & kMaskFaceLook)
            out.Face = std::uint16_t((out.Face & ~kFaceLookBits) | (with.Face & kFaceLookBits));
        else
            out.Face = with.Face;
    }
    if (mask & kMaskSizeDelta) {
        int size = int(out.Size) + int(with.Size);
        out.Size = std::int16_t(std::clamp(size, int(kMinSize), int(kMaxSize)));
    } else if (mask & kMaskSize) {
        out.Size = with.Size;
    }
    if (mask & kMaskColour) {
        out.r = with.r; out.g = with.g; out.b = with.b; out.spare = with.spare;
    }
    return out;
}

CStyledText::CStyledText() {
    hText_ = fd::NewHandle(kInitialCapacity);
    textCapacity_ = hText_ ? kInitialCapacity : 0;
    // One empty run and the end mark; even an empty text has a run, whose style is the one typing
    // starts in.
    RunRec runs[2] = {{0, 0}, {0, 0}};
    fd::PtrToHand(runs, &hRuns_, sizeof runs);
    nRuns_ = hRuns_ ? 1 : 0;
    runCapacity_ = hRuns_ ? 2 : 0;
    StyleRec first = MakeStyle(1, 0, 10);
    // One count is for run 0. The other belongs to no run and keeps slot 0 from being reused,
    // since RunStyle falls back on style 0.
    first.RefCount = 2;
    fd::PtrToHand(&first, &hStyles_, sizeof first);
    nStyles_ = hStyles_ ? 1 : 0;
}

CStyledText::~CStyledText() {
    if (hText_) fd::DisposeHandle(&hText_);
    if (hRuns_) fd::DisposeHandle(&hRuns_);
    if (hStyles_) fd::DisposeHandle(&hStyles_);
}

const char* CStyledText::Text() const { return static_cast<const char*>(HandleAddress(hText_)); }
const RunRec* CStyledText::Runs() const { return static_cast<const RunRec*>(HandleAddress(hRuns_)); }
const StyleRec* CStyledText::Styles() const { return static_cast<const StyleRec*>(HandleAddress(hStyles_)); }
RunRec* CStyledText::MutableRuns() { return static_cast<RunRec*>(HandleAddress(hRuns_)); }
StyleRec* CStyledText::MutableStyles() { return static_cast<StyleRec*>(HandleAddress(hStyles_)); }

const StyleRec& CStyledText::RunStyle(std::int32_t i) const {
    const StyleRec* styles = Styles();
    std::int32_t idx = (i >= 0 && i < nRuns_) ? Runs()[i].StyleIdx : 0;
    if (idx < 0 || idx >= nStyles_) idx = 0;
    return styles[idx];
}

// The end of the text, like an offset outside it, takes the style of the last run.
const StyleRec& CStyledText::StyleAt(std::int32_t offset) const {
    std::int32_t i = FindRunIndex(offset);
    if (i >= nRuns_ || i < 0) i = nRuns_ - 1;
    return RunStyle(i);
}

// Out-of-range offsets are clamped, start first; a range with end before start gives an empty
// string.
std::string CStyledText::Substring(std::int32_t start, std::int32_t end) const {
    start = std::clamp(start, 0, nText_);
    end = std::clamp(end, start, nText_);
    return std::string(Text() + start, end - start);
}

// Returns nRuns_, the index of the end mark, for the end of the text and -1 outside it. In an
// empty text offset 0 is the end, so callers must be ready for an index that is not a run.
std::int32_t CStyledText::FindRunIndex(std::int32_t offset) const {
    if (offset == nText_) return nRuns_;
    if (offset < 0 || offset > nText_) return -1;
    const RunRec* runs = Runs();
    // The last run whose StartCh <= offset.
    std::int32_t lo = 0, hi = nRuns_ - 1;
    while (lo < hi) {
        // Rounding up matters: with lo 0 and hi 1, rounding down would pick 0 again and never
        // finish.
        std::int32_t mid = (lo + hi + 1) / 2;
        if (runs[mid].StartCh <= offset) lo = mid; else hi = mid - 1;
    }
    return lo;
}

// The last run that starts strictly before offset, or run 0. With runs at 0, 5 and 9, offset 5
// gives run 0 here, but run 1 from FindRunIndex.
std::int32_t CStyledText::FindRunIndexBefore(std::int32_t offset) const {
    const RunRec* runs = Runs();
    std::int32_t lo = 0, hi = nRuns_ - 1;
    while (lo < hi) {
        std::int32_t mid = (lo + hi + 1) / 2;
        if (runs[mid].StartCh < offset) lo = mid; else hi = mid - 1;
    }
    return lo;
}

std::int32_t CStyledText::AddStyleRef(std::int32_t index, int delta) {
    if (index < 0 || index >= nStyles_) return -1;
    StyleRec* styles = MutableStyles();
    if (delta < 0 && !TW_STYLED_CHECK(styles[index].RefCount > 0, "styles[index].RefCount>0")) return -1;
    styles[index].RefCount = std::int16_t(styles[index].RefCount + delta);
    return styles[index].RefCount;
}

// Makes room and sets the count only; the records, the end mark and the style counts are the
// caller's to fill in.
Result CStyledText::SetRunCount(std::int32_t n) {
    if (Result rc = GrowRuns(n - nRuns_)) return rc;
    nRuns_ = n;
    return 0;
}

// Returns 1 on success and 0 on failure, the reverse of the Result methods. The new text joins the
// run before it: with runs at 0 and 5, three characters inserted at 5 belong to the first run and
// the second then starts at 8.
int CStyledText::InsertTextAt(std::int32_t AtOffset, const char* text, std::int32_t len) {
    if (!IsValid()) return 0;
    if (!TW_STYLED_CHECK(AtOffset >= 0, "AtOffset>=0") || !TW_STYLED_CHECK(AtOffset <= nText_, "AtOffset<=nText")) return 0;
    if (len < 1 || !text || std::int64_t(nText_) + len > kMaxText) return 0;
    if (std::int64_t(nText_) + len > textCapacity_) {
        // 255 bytes of room, or an eighth of the text when that is more: a long import grows the
        // handle a bounded number of times.
        std::int64_t room = std::max<std::int64_t>(255, nText_ / 8);
        // With 250 characters and 20 more to insert, 270 exceeds the first 255, and the handle
        // grows to 270 + 255 = 525.
        std::int64_t want = std::min<std::int64_t>(std::int64_t(nText_) + len + room, kMaxText);
        if (capacityLimit_ && want > capacityLimit_) return 0;
        if (fd::SetHandleSize(hText_, std::uint32_t(want))) return 0;
        textCapacity_ = std::int32_t(want);
    }
    char* p = static_cast<char*>(HandleAddress(hText_));
    if (!p) return 0;
    std::memmove(p + AtOffset + len, p + AtOffset, nText_ - AtOffset);
    std::memcpy(p + AtOffset, text, len);
    nText_ += len;
    RunRec* runs = MutableRuns();
    // Run 0 is left out because it must start at 0, so text inserted at the very front joins it.
    for (std::int32_t i = std::max(FindRunIndexBefore(AtOffset), 1); i < nRuns_; ++i)
        if (runs[i].StartCh >= AtOffset) runs[i].StartCh += len;
    runs[nRuns_].StartCh = nText_;
    if (observer_) observer_->TextInserted(AtOffset, len, InStyledInsertion());
    return 1;
}

void CStyledText::ReleaseRun(const RunRec& run) { AddStyleRef(run.StyleIdx, -1); }

// Drops each run from from to to that has the same style as the last run kept, and releases its
// style count. Comparing indexes is enough because FindOrAddStyle gives equal styles one slot.
// With styles 4, 4, 7 the second run goes and the third moves into its place.
void CStyledText::MergeRuns(std::int32_t from, std::int32_t to) {
    // Neighbours outside [from, to] differ already; the tail moves down once.
    RunRec* runs = MutableRuns();
    std::int32_t out = std::max(from, 1);
    std::int32_t i = out;
    const std::int32_t last = std::min(to, nRuns_ - 1);
    for (; i <= last; ++i) {
        if (runs[i].StyleIdx == runs[out - 1].StyleIdx) {
            ReleaseRun(runs[i]);
            continue;
        }
        runs[out++] = runs[i];
    }
    if (out < i) {
        // The extra record in the count is the end mark.
        std::memmove(runs + out, runs + i, (nRuns_ - i + 1) * sizeof(RunRec));
        nRuns_ -= i - out;
    }
}

Result CStyledText::DeleteTextAt(std::int32_t at, std::int32_t nDelete) {
    if (!IsValid()) return kErrRefused;
    std::int64_t EndOffset = std::int64_t(at) + nDelete;
    if (!TW_STYLED_CHECK(at >= 0, "AtOffset>=0") || !TW_STYLED_CHECK(nDelete > 0, "nDelete>0") ||
        !TW_STYLED_CHECK(EndOffset <= nText_, "EndOffset <= nText"))
        return kErrRefused;
    std::int32_t end = std::int32_t(EndOffset);
    char* p = static_cast<char*>(HandleAddress(hText_));
    std::memmove(p + at, p + end, nText_ - end);
    nText_ -= nDelete;

    // Each surviving character keeps its style: runs wholly inside the range go, a run cut at the
    // range's end keeps its style from the range's start on. When every run goes, run 0 stays
    // (its style is the one the empty text types in).
    RunRec* runs = MutableRuns();
    // The end mark still holds the length before the deletion, while nText_ has already been
    // reduced.
    const bool all = at == 0 && end == runs[nRuns_].StartCh;
    const std::int32_t firstTouched = FindRunIndexBefore(at);  // runs before it stay as they are
    std::int32_t out = firstTouched;
    // With runs at 0, 5 and 9 in 12 characters, deleting 4 at offset 3 keeps all three: the
    // second, cut at its front, starts at 3 and the third moves to 5. Writing in place works
    // because out never passes i, so the next record is still unchanged when its start is read.
    for (std::int32_t i = firstTouched; i < nRuns_; ++i) {
        RunRec r = runs[i];
        std::int32_t e = runs[i + 1].StartCh;
        if (all && i == 0) {
            runs[out++] = r;
            continue;
        }
        if (r.StartCh >= at && e <= end) {
            ReleaseRun(r);
            continue;
        }
        if (r.StartCh >= end) r.StartCh -= nDelete;
        else if (r.StartCh > at) r.StartCh = at;
        runs[out++] = r;
    }
    runs[0].StartCh = 0;
    runs[out] = {nText_, 0};
    nRuns_ = out;
    std::int32_t at_run = FindRunIndexBefore(at);
    // Only runs that now meet at the cut can have become equal neighbours, as when the middle one
    // of three runs goes and the outer two share a style.
    MergeRuns(at_run, at_run + 2);
    if (observer_) observer_->TextDeleted(at, nDelete, InStyledInsertion());
    return 0;
}

// Reserves room for that many more runs plus the end mark without changing nRuns_. With one run
// and capacity 2, asking for 2 more needs 4 records and allocates 10.
Result CStyledText::GrowRuns(std::int32_t records) {
    // The handle keeps room beyond the end mark, grown by a quarter at a time, so that
    // building a long text costs no copy of the run table per run.
    const std::int64_t want = std::int64_t(nRuns_) + 1 + std::max(records, 0);
    if (want <= runCapacity_) return 0;
    std::int64_t cap = std::max<std::int64_t>(want, runCapacity_ + runCapacity_ / 4 + 8);
    if (Result rc = fd::SetHandleSize(hRuns_, std::uint32_t(cap * sizeof(RunRec)))) return rc;
    runCapacity_ = std::int32_t(cap);
    return 0;
}

// Moves one run's reference from its present style to the modified one. StyleIndex is both input
// and output; on success the new slot has been counted for the run, on failure index and count are
// as before.
Result CStyledText::FindOrAddStyle(std::int16_t& StyleIndex, const StyleRec& style, int mask) {
    if (StyleIndex < 0 || StyleIndex >= nStyles_) {
        ConsolePrintf("Warning StyleIndex>=nStyles\n");
        return -1;
    }
    // A copy, because the slot may be given to another style below.
    const StyleRec old = Styles()[StyleIndex];
    // The first run of the range decides for all of them. If its face has bit 1 and bit 1 is
    // toggled, the bit is cleared in every run, including runs with other faces, instead of being
    // flipped run by run.
    if ((mask & kMaskFaceToggle) && !toggleTaken_) {
        toggleBits_ = std::uint16_t((old.Face & 0xFF) ^ style.Face);
        toggleTaken_ = true;
    }
    StyleRec wanted = ModifyStyle(old, style, mask, toggleBits_);
    // Released before the search, so a style that no other run uses frees its slot for the new one
    // and the table need not grow.
    AddStyleRef(StyleIndex, -1);
    StyleRec* styles = MutableStyles();
    std::int32_t freeSlot = -1;
    for (std::int32_t i = 0; i < nStyles_; ++i) {
        if (styles[i].RefCount == 0) {
            freeSlot = i;
            continue;
        }
        if (CompareStyles(styles[i], wanted) == 0) {
            styles[i].RefCount++;
            StyleIndex = std::int16_t(i);
            return 0;
        }
    }
    if (freeSlot < 0) {
        Result rc = nStyles_ >= kMaxStyles ? kErrTooManyStyles
                                           : fd::SetHandleSize(hStyles_, std::uint32_t(nStyles_ + 1) * sizeof(StyleRec));
        if (rc) {
            AddStyleRef(StyleIndex, +1);  // the run keeps its old style
            return rc;
        }
        freeSlot = nStyles_++;
        // Resizing the handle can move the records, so their address is taken again.
        styles = MutableStyles();
    }
    wanted.RefCount = 1;
    styles[freeSlot] = wanted;
    StyleIndex = std::int16_t(freeSlot);
    return 0;
}

// Splits runs so that the range starts and ends on run boundaries, restyles the runs between, then
// merges. In a single run of 10 characters, styling 3 to 6 gives runs at 0, 3 and 6. If a style
// cannot be added, the runs already changed stay changed, and merging and the notice still take
// place.
Result CStyledText::SetStyleRange(std::int32_t start, std::int32_t end, const StyleRec& style, int mask) {
    if (!IsValid()) return kErrRefused;
    if (start >= end) return 0;
    if (!TW_STYLED_CHECK(start >= 0, "start>=0") || !TW_STYLED_CHECK(end <= nText_, "end<=nText")) return kErrRefused;
    // Room for the two splits first, so that a failure changes nothing.
    if (Result rc = GrowRuns(2)) return rc;
    auto split = [&](std::int32_t at) {
        std::int32_t i = FindRunIndex(at);
        RunRec* runs = MutableRuns();
        if (i < nRuns_ && runs[i].StartCh != at) {
            // Moves the records behind run i up by one, end mark included.
            std::memmove(runs + i + 2, runs + i + 1, (nRuns_ - i) * sizeof(RunRec));
            runs[i + 1] = {at, runs[i].StyleIdx};
            // Two runs now name this style, so it is counted once more.
            AddStyleRef(runs[i].StyleIdx, +1);
            nRuns_++;
            return i + 1;
        }
        return i;
    };
    std::int32_t first = split(start);
    std::int32_t last = split(end) - 1;  // the run that ends at `end`
    toggleTaken_ = false;
    Result rc = 0;
    for (std::int32_t i = first; i <= last; ++i) {
        std::int16_t idx = MutableRuns()[i].StyleIdx;
        rc = FindOrAddStyle(idx, style, mask);
        if (rc) break;
        MutableRuns()[i].StyleIdx = idx;
    }
    MergeRuns(first, last + 2);
    if (observer_) observer_->StyleChanged(start, end, InStyledInsertion());
    return rc;
}

// Opens a series of styled insertions, each of which must start where the previous one ended. A
// series cannot be nested.
Result CStyledText::BeginInsertStyle(std::int32_t AtOffset) {
    if (!TW_STYLED_CHECK(insertStyleBegan_ == 0, "InsertStyleBegan==0")) return kErrRefused;
    if (!TW_STYLED_CHECK(AtOffset >= 0 && AtOffset <= nText_, "AtOffset<=nText")) return kErrRefused;
    insertStyleBegan_ = 1;
    insertStyleStart_ = InsertStyleEndOffset_ = AtOffset;
    return 0;
}

Result CStyledText::InsertTextWithStyle(std::int32_t AtOffset, const char* text, std::int32_t len,
                                        const StyleRec& style) {
    if (insertStyleBegan_ && !TW_STYLED_CHECK(AtOffset == InsertStyleEndOffset_, "AtOffset==InsertStyleEndOffset")) return kErrRefused;
    if (len <= 0) return 0;
    // Any refusal by InsertTextAt, not just a failed allocation, is reported as lack of memory.
    if (!InsertTextAt(AtOffset, text, len)) return fd::kErrHandleNoMemory;
    if (insertStyleBegan_) InsertStyleEndOffset_ += len;
    // The text is already in when its style is set; if that fails, it stays in the style of the
    // run it joined.
    return SetStyleRange(AtOffset, AtOffset + len, style, kMaskAll);
}

Result CStyledText::InsertStyledRun(std::int32_t at, const char* text, std::int32_t len, std::int16_t font,
                                    std::uint16_t face, std::int16_t size, std::uint32_t colour) {
    StyleRec s = MakeStyle(font, face, size, std::uint8_t(colour), std::uint8_t(colour >> 8),
                           std::uint8_t(colour >> 16));
    return InsertTextWithStyle(at, text, len, s);
}

Result CStyledText::EndInsertStyle() {
    if (!TW_STYLED_CHECK(insertStyleBegan_ != 0, "InsertStyleBegan!=0")) return kErrRefused;
    insertStyleBegan_ = 0;
    // Reports the series as one range: begun at 4, with insertions of 3 and 5 characters, it
    // covers 4 to 12.
    if (observer_) observer_->StyleChanged(insertStyleStart_, InsertStyleEndOffset_, false);
    return 0;
}

}  // namespace tw::styled
