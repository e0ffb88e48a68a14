/*
 * Breaks styled text into lines and keeps them as a table of start offsets and boxes, redoing only
 * the part an edit can affect. Edits adjust the old starts and widen one changed range;
 * RecalcLines then lays out lines from just before that range until a new line starts where an old
 * one does, and splices them in. An insert shifts later starts lazily through shiftBy_ and
 * shiftFrom_, so starts have to be read through LineStart, LineAt or Lines. The offset and
 * position queries read the table as it stands, so pending changes must be laid out first.
 */
#include "tw/styled/CLineLayout.h"

#include <algorithm>
#include <cstring>

#include "HandleBytes.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/CLineBreaks.h"
#include "tw/styled/CharSteps.h"
#include "tw/styled/Diagnostics.h"

namespace tw::styled {

namespace fd = tw::foundation;

namespace {
constexpr std::int32_t kInitialLines = 2;
constexpr std::int32_t kLineGrowth = 20;
// Longest stretch handed to one Fit call: 5000 characters go in steps of 2048, 2048 and 904, and
// measuring stops at the first step that does not fit.
constexpr std::int32_t kMeasureStep = 2048;
}  // namespace

CLineLayout::CLineLayout(const CStyledText& store, TextMeasurer& measurer) : store_(store), measurer_(measurer) {
    hLines_ = fd::NewHandleClear(kInitialLines * sizeof(LineRec));
    capacity_ = hLines_ ? kInitialLines : 0;
    WidenChangedRange(0, store_.nText());
}

CLineLayout::~CLineLayout() {
    if (hLines_) fd::DisposeHandle(&hLines_);
}

// Breaks depend on the width, so the table is emptied rather than patched, and the deferred shift
// goes with it. resume_ is cleared by hand because WidenChangedRange clears it only when the start
// moves down.
void CLineLayout::SetTextArea(std::int32_t left, std::int32_t right) {
    left_ = left;
    right_ = std::max(right, left);
    nLines_ = 0;
    shiftBy_ = 0;
    resume_ = false;
    WidenChangedRange(0, store_.nText());
}

void CLineLayout::SetLineBreaks(const tw::framework::CLineBreaks* breaks) {
    breaks_ = breaks;
    SetTextArea(left_, right_);
}

bool CLineLayout::DoubleByte() const { return breaks_ && breaks_->ShiftJIS(); }

// True when a line may end just before offset `at`, which is never so at the text's two ends. A
// space or tab allows a break in any text; a break between two double-byte characters also needs
// entries in the Shift-JIS tables.
bool CLineLayout::BreakAllowed(std::int32_t at) const {
    const char* t = store_.Text();
    const std::int32_t n = store_.nText();
    if (at <= 0 || at >= n) return false;
    if (t[at - 1] == ' ' || t[at - 1] == '\t') return true;
    if (!DoubleByte() || (!breaks_->LeadCount() && !breaks_->TrailCount())) return false;
    const std::int32_t before = PrevCharStart(t, n, at, true);
    // a single-byte character on either side holds the line together: such words break at spaces only
    if (!IsDoubleByteAt(t, n, before, true) || !IsDoubleByteAt(t, n, at, true)) return false;
    return !breaks_->Holds(CharCodeAt(t, n, before, true), CharCodeAt(t, n, at, true));
}

const LineRec* CLineLayout::Raw() const { return static_cast<const LineRec*>(HandleAddress(hLines_)); }

void CLineLayout::Settle() const {
    if (!shiftBy_) return;
    auto* lines = static_cast<LineRec*>(HandleAddress(hLines_));
    for (std::int32_t i = shiftFrom_; i < nLines_; ++i) lines[i].Offs += shiftBy_;
    shiftBy_ = 0;
}

const LineRec* CLineLayout::Lines() const {
    Settle();
    return Raw();
}

std::int32_t CLineLayout::LineStart(std::int32_t line) const {
    std::int32_t o = Raw()[line].Offs;
    return line >= shiftFrom_ ? o + shiftBy_ : o;
}

LineRec CLineLayout::LineAt(std::int32_t line) const {
    LineRec r = Raw()[line];
    r.Offs = LineStart(line);
    return r;
}

void CLineLayout::ResetChangedRange() {
    changedStart_ = kNoChange;
    changedEnd_ = 0;
    pending_ = false;
    resume_ = false;
}

// Only lowers the start and raises the end, so several edits merge into one range. A change ahead
// of the point where a layout paused cancels resume_, and the next RecalcLines backs up to the
// changed word again.
void CLineLayout::WidenChangedRange(std::int32_t start, std::int32_t end) {
    if (start < changedStart_) {
        changedStart_ = start;
        resume_ = false;
    }
    changedEnd_ = std::max(changedEnd_, end);
    pending_ = true;
}

// With lines at 0, 10 and 20, inserting 3 characters at 10 gives lo 2: the line at 10 keeps its
// start and takes in the new text, and only 20 becomes 23.
void CLineLayout::TextInserted(std::int32_t at, std::int32_t len) {
    // The first line that starts after `at`.
    std::int32_t lo = 0, hi = nLines_;
    while (lo < hi) {
        std::int32_t mid = (lo + hi) / 2;
        if (LineStart(mid) > at) hi = mid; else lo = mid + 1;
    }
    // Only one shift can be pending, from one line on: another insert in the same line just adds
    // to shiftBy_, while one elsewhere settles the old shift first.
    if (shiftBy_ && lo != shiftFrom_) Settle();
    if (!shiftBy_) shiftFrom_ = lo;
    shiftBy_ += len;
    if (pending_) {
        if (changedStart_ != kNoChange && changedStart_ > at) changedStart_ += len;
        if (changedEnd_ > at) changedEnd_ += len;
    }
    WidenChangedRange(at, at + len);
}

void CLineLayout::TextDeleted(std::int32_t at, std::int32_t len) {
    Settle();
    auto* lines = static_cast<LineRec*>(HandleAddress(hLines_));
    std::int32_t out = 0;
    for (std::int32_t i = 0; i < nLines_; ++i) {
        LineRec r = lines[i];
        if (r.Offs > at && r.Offs <= at + len) continue;  // its start is gone
        if (r.Offs > at + len) r.Offs -= len;
        lines[out++] = r;
    }
    nLines_ = out;
    auto shift = [&](std::int32_t v) { return v > at + len ? v - len : std::min(v, at); };
    if (pending_) {
        if (changedStart_ != kNoChange) changedStart_ = shift(changedStart_);
        changedEnd_ = shift(changedEnd_);
    }
    WidenChangedRange(at, at);
}

// The largest ascent and descent may come from different runs: ascent 12 of height 15 beside
// ascent 10 of height 16 gives 12 + 6 = 18. The first run counts even for an empty line, which
// gets its height from it. Another style may be left selected, so ComputeLine calls this only when
// its measuring is done.
void CLineLayout::LineMetrics(std::int32_t start, std::int32_t end, Computed& c) {
    std::int32_t asc = 0, desc = 0;
    std::int32_t first = store_.FindRunIndex(start);
    if (first < 0 || first >= store_.nRuns()) first = store_.nRuns() - 1;
    const RunRec* runs = store_.Runs();
    for (std::int32_t i = first; i < store_.nRuns(); ++i) {
        if (i > first && runs[i].StartCh >= end) break;
        measurer_.Select(store_.RunStyle(i));
        std::int32_t h = 0, a = 0;
        measurer_.Metrics(h, a);
        asc = std::max(asc, a);
        desc = std::max(desc, h - a);
    }
    c.asc = asc;
    c.height = asc + desc;
}

// Walks the runs, cutting each into tabs, carriage returns and stretches of plain text. lastBreak
// is kept across runs, so a word that changes style halfway can still move down whole. The last
// run's end is read from the record after it, which the store has to keep.
CLineLayout::Computed CLineLayout::ComputeLine(std::int32_t start) {
    Computed c;
    const std::int32_t n = store_.nText();
    const char* t = store_.Text();
    const RunRec* runs = store_.Runs();
    const std::int32_t width = right_ - left_;
    c.next = n;
    std::int32_t x = 0, pos = start, lastBreak = -1;
    std::int32_t ri = store_.FindRunIndex(pos);
    for (; pos < n && ri < store_.nRuns(); ++ri) {
        const std::int32_t re = runs[ri + 1].StartCh;
        if (!TW_STYLED_CHECK(re > pos, "pRunRec<pEndRunRec")) break;
        measurer_.Select(store_.RunStyle(ri));
        while (pos < re) {
            char ch = t[pos];
            if (ch == '\t') {
                // A tab is not tested against the width. If its stop lies beyond the right edge,
                // room is negative for the text after it, nothing fits, and the line breaks just
                // after the tab.
                x = NextTabStop(x);
                lastBreak = ++pos;
                continue;
            }
            if (ch == '\r') {
                ++pos;
                if (pos < n && t[pos] == '\n') ++pos;
                c.next = pos;
                c.endsWithCR = true;
                LineMetrics(start, c.next, c);
                return c;
            }
            std::int32_t q = pos;
            while (q < re && t[q] != '\t' && t[q] != '\r') ++q;
            // room goes in as the space left and comes back less what the text took: width 100 and
            // x 30 give 70, a stretch of 25 leaves 45, and x becomes 55.
            std::int32_t room = width - x, b = 0;
            if (LBStyledLineBreak(start, pos, q, lastBreak, room, b)) {
                c.next = b;
                LineMetrics(start, c.next, c);
                return c;
            }
            x = width - room;
            pos = q;
        }
    }
    c.next = n;
    LineMetrics(start, std::max(c.next, start), c);
    return c;
}

bool CLineLayout::LBStyledLineBreak(std::int32_t textStart, std::int32_t pieceStart, std::int32_t textEnd,
                                    std::int32_t& lastBreak, std::int32_t& widthInOut, std::int32_t& breakOut) {
    const std::int32_t n = store_.nText();
    if (!TW_STYLED_CHECK(textEnd >= textStart, "textEnd>=textStart") ||
        !TW_STYLED_CHECK(textEnd <= n, "textEnd<=nText") || pieceStart < textStart || pieceStart > textEnd ||
        textStart < 0) {
        ConsolePrintf("Parameter error in LBStyledLineBreak\n");
        // A safe break: inside the text, past the line's start.
        breakOut = std::clamp(textStart + 1, 1, std::max(n, 1));
        breakOut = std::min(breakOut, n);
        return true;
    }
    const char* t = store_.Text();
    const bool dbcs = DoubleByte();
    for (std::int32_t p = pieceStart; p < textEnd;) {
        std::int32_t k = std::min(textEnd - p, kMeasureStep), used = 0;
        if (dbcs && p + k < textEnd) {  // a piece never ends inside a character
            k = SnapToChar(t, n, p + k, true) - p;
            if (k <= 0) k = NextCharEnd(t, n, p, true) - p;
        }
        std::int32_t fit = measurer_.Fit(t + p, k, widthInOut, used);
        TW_STYLED_CHECK(p + fit <= textEnd, "TextOffset<=textEnd");
        if (fit >= k) {  // all of it fits: no break here
            // Breaks passed on the way are noted, since a later stretch that overflows may hold
            // none itself. The end of the step is tested separately, as the loop stops short of
            // it.
            for (std::int32_t j = p; j < p + k; j = NextCharEnd(t, n, j, dbcs))
                if (j > textStart && BreakAllowed(j)) lastBreak = j;
            if (p + k < n && BreakAllowed(p + k)) lastBreak = p + k;
            widthInOut -= used;
            p += k;
            continue;
        }
        // In "one two three" with 9 characters fitting, offset 9 follows a 't' and is refused;
        // offset 8 follows a space and becomes the break, so "three" starts the next line.
        const std::int32_t fitPoint = SnapToChar(t, n, p + fit, dbcs);
        std::int32_t b = -1;
        // back from the fit point, whole characters at a time, to the first place a line may end
        for (std::int32_t j = fitPoint; j > p && j > textStart; j = PrevCharStart(t, n, j, dbcs))
            if (BreakAllowed(j)) {
                b = j;
                break;
            }
        if (b < 0 && lastBreak > textStart) b = lastBreak;  // the last allowed break of the line
        if (b < 0 && p > textStart) b = p;                   // the line holds text: break before this piece
        if (b < 0) {                                         // an empty line takes what fits, at least one character
            b = fitPoint;
            // Without this, a first character wider than the area would give a break at textStart,
            // and RecalcLines would lay out the same offset again and again.
            if (b <= textStart) b = NextCharEnd(t, n, textStart, dbcs);
        }
        breakOut = b;
        return true;
    }
    return false;
}

// Grows in steps until two records are spare: 21 lines need 23, so a capacity of 22 becomes 42.
// lineLimit_, when not 0, caps the capacity rather than the lines in use.
Result CLineLayout::Reserve(std::int32_t records) {
    if (records + 2 <= capacity_) return 0;
    std::int32_t cap = capacity_;
    while (records + 2 > cap) cap += kLineGrowth;
    if (lineLimit_ && cap > lineLimit_) return fd::kErrHandleNoMemory;
    if (Result rc = fd::SetHandleSize(hLines_, std::uint32_t(cap) * sizeof(LineRec))) return rc;
    auto* p = static_cast<char*>(HandleAddress(hLines_));
    std::memset(p + capacity_ * sizeof(LineRec), 0, (cap - capacity_) * sizeof(LineRec));
    capacity_ = cap;
    return 0;
}

// Stops after `budget` lines if the layout is not done by then. So 0 does not mean finished: while
// pending_ is set, the caller has to call again. On an error the old lines and the changed range
// both stay, and a later call can retry.
Result CLineLayout::RecalcLines(std::int32_t budget) {
    if (!pending_) return 0;
    if (!hLines_) return fd::kErrInvalidHandle;
    const std::int32_t nText = store_.nText();
    const std::int32_t s = std::clamp(changedStart_, 0, nText);
    const std::int32_t e = std::clamp(changedEnd_, 0, nText);
    const std::int32_t nOld = nLines_;
    auto firstAfter = [&](std::int32_t from, std::int32_t offset) {  // first old line at or after `from` with Offs > offset
        std::int32_t lo = from, hi = nOld;
        while (lo < hi) {
            std::int32_t mid = (lo + hi) / 2;
            if (LineStart(mid) > offset) hi = mid; else lo = mid + 1;
        }
        return lo;
    };
    // Layout starts on the line before the one that holds the start of the changed word: a
    // changed word (which may span lines) can move up onto that line. A paused layout goes on
    // where it stopped.
    std::int32_t from = s;
    // With lines of "aaa bbb ccc" at 0, 4 and 8 and a character inserted at 9, from walks back to
    // 8, firstAfter gives 3, L becomes 2 and then 1, and layout starts at offset 4.
    if (!resume_) {
        const char* t = store_.Text();
        while (from > 0 && t[from - 1] != ' ' && t[from - 1] != '\t' && t[from - 1] != '\r') --from;
    }
    std::int32_t L = std::max(firstAfter(0, from) - 1, 0);
    if (!resume_ && L > 0) --L;
    if (L > nOld) L = nOld;
    // The spliced lines are written with their final starts: earlier deferred lines settle first.
    if (shiftBy_ && shiftFrom_ < L) Settle();
    const LineRec* old = Raw();
    std::int32_t off = L < nOld ? LineStart(L) : 0;
    if (L == 0) off = 0;
    std::int32_t y = L > 0 ? old[L - 1].bottom : 0;

    std::vector<LineRec> fresh;
    std::int32_t oldEnd = nOld;  // old lines [L, oldEnd) are replaced
    std::int32_t dy = 0;
    bool paused = false;
    for (;;) {
        Computed c = ComputeLine(off);
        LineRec r;
        r.Offs = off;
        r.top = y;
        r.left = left_;
        r.bottom = y + c.height;
        r.right = right_;
        r.asc = std::int16_t(c.asc);
        fresh.push_back(r);
        y = r.bottom;
        ++storedLines;
        // Text ending in a carriage return gets one more, empty line: for "abc\r" the line at 0
        // has next 4, and as 0 < 4 the loop goes round again for a line at 4, which ends it.
        if (c.next >= nText && !(c.endsWithCR && off < nText)) break;  // the last line
        const std::int32_t next = c.next;
        // Up to e the text may differ from what the old lines were built on, so an equal start
        // proves nothing. Past it the breaks depend only on where a line starts, so one shared
        // start means the rest of the old table still holds.
        if (next > e) {
            std::int32_t k = firstAfter(L, next - 1);
            if (k < nOld && LineStart(k) == next) {  // the new lines meet the old ones again
                oldEnd = k;
                dy = y - old[k].top;
                break;
            }
        }
        if (std::int32_t(fresh.size()) >= budget) {
            // Pause: a line starting where the next call goes on, the old lines after it kept.
            LineRec mark = r;
            // The mark has no height and is replaced by the next call, which finds it by its
            // start. dy stays 0, so the old lines after it keep their boxes until layout gets
            // there.
            mark.Offs = next;
            mark.top = mark.bottom = y;
            mark.asc = 0;
            fresh.push_back(mark);
            oldEnd = firstAfter(L, next);
            paused = true;
            off = next;
            break;
        }
        off = next;
    }
    // Splice the new lines in; a table that cannot grow stays as it was.
    const std::int32_t replaced = oldEnd - L;
    const std::int32_t count = nOld - replaced + std::int32_t(fresh.size());
    std::vector<LineRec> before;
    for (std::int32_t i = L; i < oldEnd; ++i) before.push_back(LineAt(i));
    const std::int32_t oldBottom = nOld ? old[nOld - 1].bottom : 0;
    if (Result rc = Reserve(count)) return rc;
    // Fetched again, since growing the handle may have moved the block; `old` must not be used
    // from here on.
    auto* lines = static_cast<LineRec*>(HandleAddress(hLines_));
    if (L + std::int32_t(fresh.size()) != oldEnd)
        std::memmove(lines + L + fresh.size(), lines + oldEnd, (nOld - oldEnd) * sizeof(LineRec));
    std::memcpy(lines + L, fresh.data(), fresh.size() * sizeof(LineRec));
    const std::int32_t tail = L + std::int32_t(fresh.size());
    if (dy)
        for (std::int32_t i = tail; i < count; ++i) {
            lines[i].top += dy;
            lines[i].bottom += dy;
        }
    nLines_ = count;
    // The deferred shift stays with the old lines after the splice.
    if (shiftBy_) shiftFrom_ = shiftFrom_ <= oldEnd ? tail : shiftFrom_ + (tail - oldEnd);
    InvalidateChangedLines(before, L, tail, dy != 0, oldBottom, s, paused ? off : e);
    if (paused) {
        // Set directly, as WidenChangedRange can only lower the start. resume_ makes the next call
        // go on from this offset instead of backing up a word and a line.
        changedStart_ = off;
        changedEnd_ = std::max(changedEnd_, off);
        resume_ = true;
        return 0;
    }
    ResetChangedRange();
    return 0;
}

Result CLineLayout::RelayoutAll() {
    nLines_ = 0;
    shiftBy_ = 0;
    changedStart_ = 0;
    changedEnd_ = store_.nText();
    pending_ = true;
    resume_ = false;
    Result rc = RecalcLines(kFullBudget);
    while (!rc && pending_) rc = RecalcLines(kFullBudget);
    return rc;
}

void CLineLayout::InvalidateChangedLines(const std::vector<LineRec>& before, std::int32_t from, std::int32_t tail,
                                         bool tailMoved, std::int32_t oldBottom, std::int32_t start,
                                         std::int32_t end) {
    if (!sink_) return;
    const LineRec* lines = Raw();
    // Recomputed lines: those whose record changed, or that show changed text.
    for (std::int32_t i = from; i < tail; ++i) {
        const LineRec& r = lines[i];
        const std::size_t k = std::size_t(i - from);
        bool same = k < before.size() && before[k].Offs == r.Offs && before[k].top == r.top &&
                    before[k].left == r.left && before[k].bottom == r.bottom && before[k].right == r.right;
        bool touched = r.Offs <= end && LineEnd(i) >= start;
        if (!same || touched) sink_->InvalRect(r.left, r.top, r.right, r.bottom);
    }
    // Lines below that moved, and the area that lines which are gone leave.
    const std::int32_t newBottom = nLines_ ? lines[nLines_ - 1].bottom : 0;
    // One rectangle reaches down to the lower of the two bottoms, so text that grew shorter also
    // clears the area it left.
    if (tailMoved && tail < nLines_)
        sink_->InvalRect(left_, lines[tail].top, right_, std::max(newBottom, oldBottom));
    else if (oldBottom > newBottom)
        sink_->InvalRect(left_, newBottom, right_, oldBottom);
}

std::int32_t CLineLayout::LineEnd(std::int32_t line) const {
    if (line + 1 < nLines_) return LineStart(line + 1);
    return store_.nText();
}

std::int32_t CLineLayout::LineOfOffset(std::int32_t offset, bool lineEnd) const {
    if (nLines_ == 0) return 0;
    std::int32_t lo = 0, hi = nLines_ - 1;
    while (lo < hi) {
        std::int32_t mid = (lo + hi + 1) / 2;
        if (LineStart(mid) <= offset) lo = mid; else hi = mid - 1;
    }
    // Lines of the same start (an empty last line after a CR) show the offset on the last of them.
    if (lineEnd && lo > 0 && LineStart(lo) == offset) {
        const char* t = store_.Text();
        bool afterCR = offset > 0 && (t[offset - 1] == '\r' || (t[offset - 1] == '\n' && offset > 1 && t[offset - 2] == '\r'));
        if (!afterCR) --lo;
    }
    return lo;
}

std::int32_t CLineLayout::LineAtY(std::int32_t y) const {
    const LineRec* lines = Raw();
    if (nLines_ == 0) return 0;
    for (std::int32_t i = 0; i < nLines_; ++i)
        if (y < lines[i].bottom) return i;
    return nLines_ - 1;
}

std::int32_t CLineLayout::TotalHeight() const { return nLines_ ? Raw()[nLines_ - 1].bottom : 0; }

std::int32_t CLineLayout::XOfOffset(std::int32_t line, std::int32_t offset) {
    if (line < 0 || line >= nLines_) return left_;
    const char* t = store_.Text();
    const RunRec* runs = store_.Runs();
    std::int32_t pos = LineStart(line), x = 0;
    offset = SnapToChar(t, store_.nText(), std::min(offset, LineEnd(line)), DoubleByte());
    for (std::int32_t ri = store_.FindRunIndex(pos); pos < offset && ri < store_.nRuns(); ++ri) {
        measurer_.Select(store_.RunStyle(ri));
        std::int32_t re = std::min(std::int32_t(runs[ri + 1].StartCh), offset);
        while (pos < re) {
            if (t[pos] == '\t') {
                x = NextTabStop(x);
                ++pos;
            } else if (t[pos] == '\r') {
                ++pos;
            } else {
                std::int32_t q = pos;
                while (q < re && t[q] != '\t' && t[q] != '\r') ++q;
                x += measurer_.Width(t + pos, q - pos);
                pos = q;
            }
        }
    }
    return left_ + x;
}

// Turns a position into the nearest character boundary on the line. lineEnd comes back true only
// past the end of a line that has another after it: the offset is then also the next line's start,
// and handing the flag to LineOfOffset keeps it on a wrapped line.
std::int32_t CLineLayout::OffsetAtX(std::int32_t line, std::int32_t X, bool& lineEnd) {
    lineEnd = false;
    if (line < 0 || line >= nLines_) return 0;
    const char* t = store_.Text();
    const RunRec* runs = store_.Runs();
    const std::int32_t end = LineEnd(line);
    const std::int32_t target = X - left_;
    std::int32_t pos = LineStart(line), x = 0;
    for (std::int32_t ri = store_.FindRunIndex(pos); pos < end && ri < store_.nRuns(); ++ri) {
        measurer_.Select(store_.RunStyle(ri));
        std::int32_t re = std::min(std::int32_t(runs[ri + 1].StartCh), end);
        while (pos < re) {
            if (t[pos] == '\r') return pos;
            if (t[pos] == '\t') {
                std::int32_t nx = NextTabStop(x);
                if (target < (x + nx) / 2) return pos;
                x = nx;
                ++pos;
                continue;
            }
            std::int32_t q = pos;
            while (q < re && t[q] != '\t' && t[q] != '\r') ++q;
            std::int32_t used = 0;
            std::int32_t fit = measurer_.Fit(t + pos, q - pos, target - x, used);
            if (fit < q - pos) {
                const bool dbcs = DoubleByte();
                const std::int32_t at = SnapToChar(t, store_.nText(), pos + fit, dbcs);
                const std::int32_t next = NextCharEnd(t, store_.nText(), at, dbcs);
                const std::int32_t before = measurer_.Width(t + pos, at - pos);
                const std::int32_t w = measurer_.Width(t + at, next - at);
                // A character 10 wide starting at 40 is passed only beyond its middle: target 46
                // leaves 6 > 5 and gives next, while 45 leaves 5 and gives at.
                return target - x - before > w / 2 ? next : at;
            }
            x += used;
            pos = q;
        }
    }
    lineEnd = line + 1 < nLines_;
    return end;
}

}  // namespace tw::styled
