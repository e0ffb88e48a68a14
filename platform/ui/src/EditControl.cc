// The EDIT control: one line or many (hard breaks are CR LF; a multi-line
// control without ES_AUTOHSCROLL wraps at its width), password, alignment,
// read-only, the modify flag, a text limit, selection by keys and mouse,
// line scrolling with its scroll bar, the clipboard commands and a font.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "WsImpl.h"
#include "tw/platform/gfx/System.h"

namespace tw::platform::ui {
namespace {

WindowSystem& Ws() { return WindowSystem::Get(); }

constexpr int kMarginX = 2;
constexpr int kMarginY = 1;
// Holds until EM_LIMITTEXT sets another limit.
constexpr std::size_t kDefaultLimit = 30000;

// One line as displayed, given as a range of positions in the window's text. A wrapped paragraph
// has several, and each of them starts where the one before it ended.
struct Line {
    std::size_t start = 0;
    std::size_t length = 0;  // without the break
};

// The state of one edit control, kept in its window's control member. The text itself is not here
// but in the window, so whoever changes that text must also bring lines, anchor and caret up to
// date.
struct EditData {
    // Byte positions in the text. The anchor is the end that stays put and the caret the end that
    // moves, so the anchor may be the larger; equal values mean that nothing is selected.
    std::size_t anchor = 0, caret = 0;
    bool modified = false;
    std::size_t limit = kDefaultLimit;
    int firstLine = 0;
    // How many pixels the text is shifted to the left; only controls that do not wrap change it
    // while scrolling to the caret.
    int xOffset = 0;
    gfx::Font* font = nullptr;
    char passwordChar = '*';
    bool redraw = true;
    bool dragging = false;
    bool vBar = false;  // asked for at creation (an empty range hides the bar)
    // one level of undo: the text before the last change (a run of typing counts as one);
    // undoing swaps it in, so undoing again redoes
    bool canUndo = false;
    std::string undoText;
    std::size_t undoAnchor = 0, undoCaret = 0;
    bool typing = false;  // the last change typed a character at the caret
    // layout
    std::vector<Line> lines;
    // The lines are a cache, good only while this is set and layoutWidth matches. Changes to the
    // text, font or password character do not show in the width, so they must clear the flag or go
    // through Reflow.
    bool layoutValid = false;
    int layoutWidth = -1;
};

// The state is made on first use, so any message may be the first to arrive. The cast relies on
// nothing but this function filling control for an EDIT window.
EditData& Data(Win& w) {
    if (!w.control) w.control = std::make_shared<EditData>();
    return *static_cast<EditData*>(w.control.get());
}

// The alias of an empty shared pointer never deletes the font it points to. The font therefore has
// to outlive its use here, or be replaced with WM_SETFONT first.
gfx::FontPtr FontOf(const EditData& d) {
    // The caller owns the font it gave (as with any font handle): no ownership here.
    return d.font ? gfx::FontPtr(gfx::FontPtr(), d.font) : gfx::Font::System();
}

bool Multi(const Win& w) { return (w.style & ES_MULTILINE) != 0; }
// The wrapping style matters only in a multi-line control; a single line is never wrapped.
bool Wraps(const Win& w) { return Multi(w) && !(w.style & ES_AUTOHSCROLL); }

void Notify(Win& w, std::uint32_t code) {
    if (w.parent) Ws().SendMessage(w.parent, WM_COMMAND, MakeLong(std::uint32_t(w.id), code), std::intptr_t(w.h));
}

// Width of one character at pen position x (tabs go to the next stop).
int CharWidth(const gfx::Font& f, std::uint8_t ch, int x) {
    if (ch == '\t') {
        // The width of a tab depends on where it starts: with an average character width of 6 the
        // stops are 48 apart, and a tab at 50 is 48 - 2 = 46 wide, ending at 96. Widths must
        // therefore be summed from the start of the line.
        int stop = std::max(1, f.Metrics().aveCharWidth * 8);
        return stop - x % stop;
    }
    return f.GlyphOf(ch).advance;
}

std::string Shown(const Win& w, const EditData& d, std::size_t start, std::size_t length) {
    if (w.style & ES_PASSWORD) return std::string(length, d.passwordChar);
    return w.text.substr(start, length);
}

int TextWidth(const Win& w, const EditData& d, const gfx::Font& f, std::size_t start, std::size_t length) {
    int x = 0;
    std::string s = Shown(w, d, start, length);
    for (unsigned char ch : s) x += CharWidth(f, ch, x);
    return x;
}

// Never less than 1, because WrapParagraphs takes a width of 0 to mean no wrapping.
int ClientWidth(const Win& w) { return std::max(1, Ws().GetClientRect(w.h).Width() - 2 * kMarginX); }

// The lines of the paragraphs from `from` (a paragraph's start) through the paragraph that
// ends at `to` (its break or the text's end), wrapped at width (0: no wrapping).
void WrapParagraphs(const Win& w, const EditData& d, std::size_t from, std::size_t to, int width, std::vector<Line>& out) {
    const std::string& t = w.text;
    gfx::FontPtr font = FontOf(d);
    std::size_t pos = from;
    for (;;) {
        std::size_t end = t.find("\r\n", pos);
        std::size_t paraEnd = end == std::string::npos ? t.size() : end;
        // An empty paragraph still makes a line of length 0, so the caret has a place on it. Text
        // that ends in a break gets such a line at its end.
        if (!width || pos == paraEnd) {
            out.push_back({pos, paraEnd - pos});
        } else {
            std::size_t start = pos;
            while (start < paraEnd) {
                int x = 0;
                std::size_t i = start, lastBreak = std::string::npos;
                while (i < paraEnd) {
                    auto ch = std::uint8_t((w.style & ES_PASSWORD) ? d.passwordChar : t[i]);
                    int cw = CharWidth(*font, ch, x);
                    // The test for i > start puts at least one character on each line, so the loop
                    // advances even in a control narrower than a character. A space may hang over
                    // the edge and does not begin the next line.
                    if (x + cw > width && i > start && t[i] != ' ') break;
                    x += cw;
                    if (t[i] == ' ' || t[i] == '\t') lastBreak = i + 1;
                    ++i;
                }
                // Goes back to just after the last space or tab; a word too long for a line is cut
                // where it stopped fitting. With room for eight equal characters, "hello world"
                // stops at 8, goes back to 6 and makes "hello " and "world".
                if (i < paraEnd && lastBreak != std::string::npos && lastBreak > start) i = lastBreak;
                out.push_back({start, i - start});
                start = i;
            }
        }
        if (end == std::string::npos || paraEnd >= to) break;
        // Steps over the CR LF, which belongs to no line.
        pos = end + 2;
    }
}

// Brings the lines up to date, or returns at once if they already are, so callers can use it
// freely before they read d.lines. Afterwards there is at least one line, even for an empty text.
void Layout(Win& w, EditData& d) {
    int width = Wraps(w) ? ClientWidth(w) : 0;
    if (d.layoutValid && d.layoutWidth == width) return;
    d.lines.clear();
    d.layoutWidth = width;
    d.layoutValid = true;
    if (!Multi(w)) {
        d.lines.push_back({0, w.text.size()});
        return;
    }
    WrapParagraphs(w, d, 0, w.text.size(), width, d.lines);
}

// For changes that Layout cannot notice by itself: a new text, font or password character.
void Relayout(Win& w, EditData& d) {
    d.layoutValid = false;
    Layout(w, d);
}

// The index of the first line that starts after pos.
std::size_t LineAfter(const EditData& d, std::size_t pos) {
    // The lines are sorted by start, so a binary search will do, and the line that holds pos is
    // the one before the result. A position where a paragraph wraps counts as the start of the
    // later line.
    return std::size_t(std::upper_bound(d.lines.begin(), d.lines.end(), pos,
                                        [](std::size_t p, const Line& l) { return p < l.start; }) -
                       d.lines.begin());
}

// After [s, s + removed) became `inserted` characters: rewraps only the paragraphs touched and
// moves the lines after them. Answers the first line that changed and whether the number of
// lines stayed the same.
struct Reflowed {
    int first = 0;     // the first line that changed
    int count = 0;     // lines made for the touched paragraphs
    bool same = false;  // as many lines as before
};
// Must run after the text has changed but while d.lines still describes the old text. It finds the
// touched paragraphs in both, wraps them anew and puts the new lines in place of the old. Where
// that is not possible it lays out everything and returns a count of 0, which Replace takes as a
// sign to repaint all.
Reflowed Reflow(Win& w, EditData& d, std::size_t s, std::size_t removed, std::size_t inserted) {
    if (!d.layoutValid || !Multi(w)) {
        Relayout(w, d);
        return {};
    }
    const std::string& t = w.text;
    std::size_t paraStart = 0;
    if (s >= 2) {
        // Searching from s - 2 finds only a break that lies entirely before s, so the paragraph
        // starts at or before the change.
        std::size_t brk = t.rfind("\r\n", s - 2);
        if (brk != std::string::npos) paraStart = brk + 2;
    }
    // a CR just before s may have lost or found its LF: start at that line's paragraph
    std::size_t endFind = t.find("\r\n", s + inserted > 0 ? s + inserted - 1 : 0);
    std::size_t paraEndNew = endFind == std::string::npos ? t.size() : endFind;
    // The same paragraph end in the positions of the old text, which d.lines still uses: with 3
    // characters removed and 1 inserted, a new end of 20 was 22.
    std::size_t paraEndOld = paraEndNew + removed - inserted;
    std::size_t a = LineAfter(d, paraStart);
    a = a > 0 ? a - 1 : 0;
    while (a > 0 && d.lines[a].start > paraStart) --a;
    // If no old line starts exactly at the paragraph, old and new lines cannot be joined there,
    // and a full layout takes over.
    if (d.lines.empty() || d.lines[a].start != paraStart) {
        Relayout(w, d);
        return {};
    }
    // The old lines from a up to, but not including, b belong to the touched paragraphs and are
    // replaced below.
    std::size_t b = LineAfter(d, paraEndOld);
    std::vector<Line> fresh;
    // Uses the width of the existing layout, because the lines that are kept were wrapped at that
    // width.
    WrapParagraphs(w, d, paraStart, paraEndNew, d.layoutWidth, fresh);
    // Signed, since the text may have become shorter. The lines after the change only move; their
    // lengths stay the same.
    long delta = long(inserted) - long(removed);
    for (std::size_t i = b; i < d.lines.size(); ++i) d.lines[i].start = std::size_t(long(d.lines[i].start) + delta);
    bool same = fresh.size() == b - a;
    d.lines.erase(d.lines.begin() + long(a), d.lines.begin() + long(b));
    d.lines.insert(d.lines.begin() + long(a), fresh.begin(), fresh.end());
    return {int(a), int(fresh.size()), same};
}

// Answers the displayed line of a position, laying out first so that the search does not run on
// old lines.
int LineOf(Win& w, EditData& d, std::size_t pos) {
    Layout(w, d);
    std::size_t after = LineAfter(d, pos);
    return after > 0 ? int(after - 1) : 0;
}

int LineHeight(const EditData& d) { return std::max(1, FontOf(d)->Metrics().height); }

int VisibleLines(Win& w, EditData& d) {
    // Counts whole lines, but at least one: a client area 50 high with lines of 13 gives (50 - 1)
    // / 13 = 3. Paging and scrolling rely on the result not being 0.
    return std::max(1, (Ws().GetClientRect(w.h).Height() - kMarginY) / LineHeight(d));
}

void UpdateScrollBar(Win& w, EditData& d) {
    if (!d.vBar) return;
    Layout(w, d);
    // The highest value for the first line that still fills the view: 10 lines with 4 visible give
    // a range of 0 to 6.
    int maxFirst = std::max(0, int(d.lines.size()) - VisibleLines(w, d));
    Ws().SetScrollRange(w.h, SB_VERT, 0, maxFirst, false);
    Ws().SetScrollPos(w.h, SB_VERT, d.firstLine, true);
}

void Changed(Win& w, EditData& d) {
    if (d.redraw) Ws().InvalidateRect(w.h, nullptr, true);
    UpdateScrollBar(w, d);
}

// Keeps the caret's line (and, on one line, its column) in view.
void ScrollToCaret(Win& w, EditData& d) {
    Layout(w, d);
    int line = LineOf(w, d, d.caret);
    int visible = VisibleLines(w, d);
    if (line < d.firstLine) d.firstLine = line;
    if (line >= d.firstLine + visible) d.firstLine = line - visible + 1;
    if (!Multi(w) || !Wraps(w)) {
        gfx::FontPtr f = FontOf(d);
        const Line& l = d.lines[std::size_t(line)];
        int x = TextWidth(w, d, *f, l.start, d.caret - l.start);
        int width = ClientWidth(w);
        // A sideways scroll jumps a third of the width past the caret, so typing at the edge does
        // not shift the text with each character. At a width of 90, a caret at 200 gives an offset
        // of 200 - 90 + 30 = 140 and appears at 60.
        if (x < d.xOffset) d.xOffset = std::max(0, x - width / 3);
        if (x > d.xOffset + width - 1) d.xOffset = x - width + width / 3;
    }
    UpdateScrollBar(w, d);
}

// The selection in text order, with the end not included, whichever way it was made.
std::pair<std::size_t, std::size_t> Sel(const EditData& d) {
    return {std::min(d.anchor, d.caret), std::max(d.anchor, d.caret)};
}

// Sets both ends, clamped to the text, and repaints, but does not scroll; callers that want the
// caret in view call ScrollToCaret afterwards.
void SetSel(Win& w, EditData& d, std::size_t a, std::size_t c) {
    d.typing = false;  // a new place ends a run of typing
    d.anchor = std::min(a, w.text.size());
    d.caret = std::min(c, w.text.size());
    // never inside a CR LF pair
    auto fix = [&](std::size_t& p) {
        // A position between the two characters moves in front of the CR: in "a\r\nb" position 2
        // becomes 1. Otherwise an edit there could leave half a break behind.
        if (p > 0 && p < w.text.size() && w.text[p - 1] == '\r' && w.text[p] == '\n') --p;
    };
    fix(d.anchor);
    fix(d.caret);
    if (d.redraw) Ws().InvalidateRect(w.h, nullptr, true);
}

// Replaces the selection with text (made to fit the limit); false when nothing could change.
bool Replace(Win& w, EditData& d, std::string text, bool byUser, bool typed = false) {
    auto [s, e] = Sel(d);
    // a run of typing (and backspacing over what it typed) undoes as one
    if (!(typed && d.typing && (s == e || e - s <= 2))) {
        // The snapshot is taken before anything changes. It is skipped while a run of typing goes
        // on, so the text from before the run stays the one to return to.
        d.undoText = w.text;
        d.undoAnchor = d.anchor;
        d.undoCaret = d.caret;
        d.canUndo = true;
    }
    d.typing = typed;
    if (!Multi(w)) {
        // one line keeps the text up to its first break
        std::size_t cut = text.find_first_of("\r\n");
        if (cut != std::string::npos) text.resize(cut);
    }
    // The selected text gives its room back, as it is about to go. The inner min keeps the
    // unsigned subtraction from wrapping when the text is already over a limit that was lowered
    // later: a limit of 10 with 11 characters kept leaves 0.
    std::size_t room = d.limit - std::min(d.limit, w.text.size() - (e - s));
    bool clipped = text.size() > room;
    if (clipped) {
        text.resize(room);
        // The cut may have fallen between CR and LF; a CR alone is no line break here, so it is
        // dropped too.
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    if (s == e && text.empty()) {
        if (clipped) Notify(w, EN_MAXTEXT);
        return false;
    }
    w.text.replace(s, e - s, text);
    d.anchor = d.caret = s + text.size();
    d.modified = true;
    int firstBefore = d.firstLine, xBefore = d.xOffset;
    // Has to follow the text change directly, before anything that reads the lines: Reflow needs
    // the old lines, while ScrollToCaret needs the new ones.
    Reflowed r = Reflow(w, d, s, e - s, text.size());
    ScrollToCaret(w, d);
    if (d.redraw) {
        // only the lines that changed are drawn again, unless the text scrolled
        Rect client = Ws().GetClientRect(w.h);
        int lh = LineHeight(d);
        if (!Multi(w) || d.firstLine != firstBefore || d.xOffset != xBefore || r.count == 0) {
            Ws().InvalidateRect(w.h, nullptr, true);
        } else {
            int top = kMarginY + (r.first - d.firstLine) * lh;
            Rect dirty{0, std::max(0, top), client.right, r.same ? top + r.count * lh : client.bottom};
            if (dirty.bottom > dirty.top) Ws().InvalidateRect(w.h, &dirty, true);
        }
    }
    UpdateScrollBar(w, d);
    // The parent also hears of the limit when part of the text did fit.
    if (clipped) Notify(w, EN_MAXTEXT);
    // Changes made by the program through EM_REPLACESEL skip these two, so a parent that edits the
    // text is not called back about its own change.
    if (byUser) {
        Notify(w, EN_UPDATE);
        Notify(w, EN_CHANGE);
    }
    return true;
}

// The position in a line nearest to x pixels from its start.
std::size_t PosInLine(const Win& w, const EditData& d, const gfx::Font& f, const Line& l, int x) {
    int cx = 0;
    std::string s = Shown(w, d, l.start, l.length);
    for (std::size_t i = 0; i < s.size(); ++i) {
        int cw = CharWidth(f, std::uint8_t(s[i]), cx);
        // The middle of a character decides: for one 10 wide that starts at 20, x 24 gives the
        // place before it and x 25 the place after it. Anything past the last character gives the
        // end of the line.
        if (x < cx + cw / 2) return l.start + i;
        cx += cw;
    }
    return l.start + l.length;
}

std::size_t PosFromPoint(Win& w, EditData& d, Point p) {
    Layout(w, d);
    int line = d.firstLine + (p.y - kMarginY) / LineHeight(d);
    // Division rounds towards zero, so a point just above the text would still count as the first
    // visible line. Taking the line before it lets a drag over the top edge scroll upwards.
    if (p.y < kMarginY) line = d.firstLine - 1;
    line = std::clamp(line, 0, int(d.lines.size()) - 1);
    const Line& l = d.lines[std::size_t(line)];
    gfx::FontPtr f = FontOf(d);
    int x = p.x - kMarginX + d.xOffset;
    int indent = 0;
    int width = ClientWidth(w);
    int lineW = TextWidth(w, d, *f, l.start, l.length);
    // The indent must be worked out just as Paint does it, or a click in centred or right-aligned
    // text would land beside the character drawn there.
    if (w.style & ES_CENTER) indent = (width - lineW) / 2;
    else if (w.style & ES_RIGHT) indent = width - lineW;
    x -= indent;
    return PosInLine(w, d, *f, l, x);
}

// Bytes from 0xC0 up count as letters whatever the C locale says, so a double click does not stop
// at an accented letter of a single-byte code page.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || std::uint8_t(c) >= 0xC0 || c == '_'; }

void Paint(Win& w, EditData& d) {
    WindowSystem& ws = Ws();
    PaintStruct ps;
    gfx::DeviceContext* dc = ws.BeginPaint(w.h, ps);
    Rect r = ws.GetClientRect(w.h);
    bool enabled = ws.IsWindowEnabled(w.h);
    // Fills only the part that is being painted, in keeping with Replace, which often invalidates
    // just a few lines. Read-only and disabled controls take the colour of the dialog's face.
    FillColor(*dc, ps.paint.Intersect(r), (w.style & ES_READONLY) || !enabled ? gfx::kColorBtnFace : gfx::kColorWindow);
    if (!(w.style & WS_BORDER) && !Multi(w) && w.parent && ws.ClassName(w.parent) == kDialogClass)
        dc->FrameRect(r, gfx::Brush{gfx::BrushStyle::kSolid, gfx::GetSysColor(gfx::kColorBtnShadow), nullptr});
    gfx::FontPtr f = FontOf(d);
    gfx::FontPtr old = dc->SelectFont(f);
    dc->SetBkMode(gfx::kTransparent);
    Layout(w, d);
    int lh = LineHeight(d);
    int width = ClientWidth(w);
    auto [s, e] = Sel(d);
    bool focused = ws.GetFocus() == w.h;
    // A single line sits in the middle of the control's height; several lines start at the top
    // margin, which is also what PosFromPoint reckons with.
    int y = Multi(w) ? kMarginY : std::max(0, (r.Height() - lh) / 2);
    for (int i = d.firstLine; i < int(d.lines.size()) && y < r.bottom; ++i, y += lh) {
        if (y + lh <= ps.paint.top || y >= ps.paint.bottom) continue;  // outside what is drawn again
        const Line& l = d.lines[std::size_t(i)];
        std::string text = Shown(w, d, l.start, l.length);
        int lineW = TextWidth(w, d, *f, l.start, l.length);
        int x0 = kMarginX - d.xOffset;
        if (w.style & ES_CENTER) x0 += (width - lineW) / 2;
        else if (w.style & ES_RIGHT) x0 += width - lineW;
        auto xAt = [&](std::size_t pos) { return x0 + TextWidth(w, d, *f, l.start, pos - l.start); };
        // draw piece by piece so that tabs land on their stops
        int x = x0;
        std::size_t from = 0;
        dc->SetTextColor(gfx::GetSysColor(enabled ? gfx::kColorWindowText : gfx::kColorGrayText));
        // The loop runs one step past the last character so that the piece after the last tab is
        // drawn as well.
        for (std::size_t k = 0; k <= text.size(); ++k) {
            if (k == text.size() || text[k] == '\t') {
                dc->TextOut(x, y, std::string_view(text).substr(from, k - from));
                // The next piece starts where the text up to and including the tab ends, measured
                // from the start of the line, because the tab's width depends on its place.
                x = x0 + TextWidth(w, d, *f, l.start, k + (k < text.size() ? 1 : 0));
                from = k + 1;
            }
        }
        // The part of the selection that lies on this line; hs is not below he when there is none.
        std::size_t hs = std::max(s, l.start), he = std::min(e, l.start + l.length);
        // The selection is shown by inverting the finished text, so this must come after the
        // drawing. Without the focus neither selection nor caret is shown.
        if (focused && s != e && hs < he) dc->InvertRect(Rect{xAt(hs), y, xAt(he), y + lh});
        // At a wrap the caret's position is both the end of one line and the start of the next;
        // the comparison with LineOf lets just one of them draw it.
        if (focused && s == e && d.caret >= l.start && d.caret <= l.start + l.length &&
            LineOf(w, d, d.caret) == i) {
            int cx = xAt(d.caret);
            FillColor(*dc, Rect{cx, y, cx + 1, y + lh}, gfx::kColorWindowText);
        }
    }
    dc->SelectFont(old);
    ws.EndPaint(w.h, ps);
}

// The common step for keys and mouse: extending keeps the anchor where it is, otherwise both ends
// go to the new place.
void MoveCaret(Win& w, EditData& d, std::size_t to, bool extend) {
    d.typing = false;
    SetSel(w, d, extend ? d.anchor : to, to);
    ScrollToCaret(w, d);
}

// Position on another line at the same horizontal place.
std::size_t LineMove(Win& w, EditData& d, int delta) {
    Layout(w, d);
    int line = LineOf(w, d, d.caret);
    int target = std::clamp(line + delta, 0, int(d.lines.size()) - 1);
    // There is no line to go to, so moving up ends at the start of the line and moving down at its
    // end.
    if (target == line) return delta < 0 ? d.lines[std::size_t(line)].start : d.lines[std::size_t(line)].start + d.lines[std::size_t(line)].length;
    gfx::FontPtr f = FontOf(d);
    const Line& from = d.lines[std::size_t(line)];
    // The horizontal place is measured from the caret each time and not remembered, so passing
    // through a short line loses the original column.
    int x = TextWidth(w, d, *f, from.start, d.caret - from.start);
    const Line& l = d.lines[std::size_t(target)];
    return PosInLine(w, d, *f, l, x);
}

void Scroll(Win& w, EditData& d, int lines) {
    Layout(w, d);
    // Scrolling may bring the very last line to the top of the view, which is further than
    // ScrollToCaret ever goes by itself.
    int maxFirst = std::max(0, int(d.lines.size()) - 1);
    int to = std::clamp(d.firstLine + lines, 0, maxFirst);
    // Without a change of line there is nothing to repaint, and the scroll bar already shows the
    // right place.
    if (to == d.firstLine) return;
    d.firstLine = to;
    Ws().InvalidateRect(w.h, nullptr, true);
    UpdateScrollBar(w, d);
}

bool Editable(const Win& w) { return !(w.style & ES_READONLY); }

void CopySelection(Win& w, EditData& d) {
    auto [s, e] = Sel(d);
    // An empty selection leaves the clipboard's content as it is, and text shown as password
    // characters is never copied.
    if (s == e || (w.style & ES_PASSWORD)) return;
    Ws().SetClipboardText(w.text.substr(s, e - s));
}

}  // namespace

std::intptr_t EditProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    WindowSystem& ws = Ws();
    Win* w = ws.impl().W(h);
    if (!w) return 0;
    EditData& d = Data(*w);
    bool shift = ws.GetKeyState(VK_SHIFT) != 0;
    bool ctrl = ws.GetKeyState(VK_CONTROL) != 0;
    switch (msg) {
        case WM_CREATE:
            // Taken from the style once, at creation; UpdateScrollBar goes by this flag from then
            // on.
            d.vBar = (w->style & WS_VSCROLL) != 0;
            d.anchor = d.caret = w->text.size();
            Relayout(*w, d);
            UpdateScrollBar(*w, d);
            return 0;
        case WM_SIZE:
            Relayout(*w, d);
            UpdateScrollBar(*w, d);
            return 0;
        case WM_PAINT:
            Paint(*w, d);
            return 0;
        case WM_GETDLGCODE:
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            ws.InvalidateRect(h, nullptr, true);
            Notify(*w, msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            ws.InvalidateRect(h, nullptr, true);
            return 0;
        case WM_SETTEXT: {
            std::intptr_t r = ws.DefWindowProc(h, msg, wp, lp);
            // The window is looked up again after the default handling, and nothing more is done
            // if it has gone.
            if (!(w = ws.impl().W(h))) return r;
            d.anchor = d.caret = w->text.size();
            d.firstLine = d.xOffset = 0;
            d.modified = false;
            // The earlier text belongs to a content that was replaced as a whole, so there is
            // nothing left to undo.
            d.canUndo = d.typing = false;
            Relayout(*w, d);
            Changed(*w, d);
            Notify(*w, EN_CHANGE);
            return r;
        }
        case WM_SETFONT:
            // Only the pointer is kept, and 0 goes back to the system font. Line breaks and
            // heights depend on the font, hence the new layout.
            d.font = reinterpret_cast<gfx::Font*>(wp);
            Relayout(*w, d);
            if (lp) Changed(*w, d);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<std::intptr_t>(d.font);
        case WM_SETREDRAW:
            d.redraw = wp != 0;
            // Changes made while drawing was off were not invalidated, so the whole control is
            // repainted.
            if (d.redraw) ws.InvalidateRect(h, nullptr, true);
            return 0;
        case WM_LBUTTONDOWN: {
            ws.SetFocus(h);
            // Taking the focus notifies the parent, whose handler might destroy this window; w is
            // fetched again before it is used.
            if (!(w = ws.impl().W(h))) return 0;
            std::size_t p = PosFromPoint(*w, d, {PointX(lp), PointY(lp)});
            MoveCaret(*w, d, p, (wp & MK_SHIFT) != 0);
            d.dragging = true;
            ws.SetCapture(h);
            return 0;
        }
        case WM_MOUSEMOVE:
            // The capture is tested as well as the flag, so a drag whose capture went elsewhere
            // does not go on selecting.
            if (d.dragging && ws.GetCapture() == h) MoveCaret(*w, d, PosFromPoint(*w, d, {PointX(lp), PointY(lp)}), true);
            return 0;
        case WM_LBUTTONUP:
            if (d.dragging && ws.GetCapture() == h) ws.ReleaseCapture();
            d.dragging = false;
            return 0;
        case WM_LBUTTONDBLCLK: {
            std::size_t p = PosFromPoint(*w, d, {PointX(lp), PointY(lp)});
            // The selection grows from the clicked place over word characters in both directions;
            // with none on either side it stays empty.
            std::size_t a = p, b = p;
            while (a > 0 && IsWordChar(w->text[a - 1])) --a;
            while (b < w->text.size() && IsWordChar(w->text[b])) ++b;
            SetSel(*w, d, a, b);
            return 0;
        }
        case WM_CAPTURECHANGED:
            d.dragging = false;
            return 0;
        case WM_KEYDOWN: {
            const std::string& t = w->text;
            switch (int(wp)) {
                case VK_LEFT: {
                    auto [s, e] = Sel(d);
                    std::size_t to = d.caret;
                    // With a selection and no Shift, the key only drops the selection and puts the
                    // caret at its start; VK_RIGHT does the same with its end. Otherwise the caret
                    // moves by one character, with CR LF counting as one.
                    if (s != e && !shift) to = s;
                    else if (to > 0) to -= (to >= 2 && t[to - 2] == '\r' && t[to - 1] == '\n') ? 2 : 1;
                    MoveCaret(*w, d, to, shift);
                    break;
                }
                case VK_RIGHT: {
                    auto [s, e] = Sel(d);
                    std::size_t to = d.caret;
                    if (s != e && !shift) to = e;
                    else if (to < t.size()) to += (t.compare(to, 2, "\r\n") == 0) ? 2 : 1;
                    MoveCaret(*w, d, to, shift);
                    break;
                }
                case VK_UP: MoveCaret(*w, d, LineMove(*w, d, -1), shift); break;
                case VK_DOWN: MoveCaret(*w, d, LineMove(*w, d, 1), shift); break;
                // A page is the number of whole lines in view, and LineMove stops it at the first
                // line.
                case VK_PRIOR: MoveCaret(*w, d, LineMove(*w, d, -VisibleLines(*w, d)), shift); break;
                case VK_NEXT: MoveCaret(*w, d, LineMove(*w, d, VisibleLines(*w, d)), shift); break;
                case VK_HOME: {
                    const Line& l = d.lines[std::size_t(LineOf(*w, d, d.caret))];
                    // Home and End work on the displayed line, so in a wrapped paragraph they do
                    // not go to the paragraph's ends. With Ctrl they go to the ends of the text.
                    MoveCaret(*w, d, ctrl ? 0 : l.start, shift);
                    break;
                }
                case VK_END: {
                    const Line& l = d.lines[std::size_t(LineOf(*w, d, d.caret))];
                    MoveCaret(*w, d, ctrl ? t.size() : l.start + l.length, shift);
                    break;
                }
                case VK_DELETE:
                    if (!Editable(*w)) break;
                    // Shift and Delete together cut: the selection is copied before it is removed.
                    if (shift) {
                        CopySelection(*w, d);
                    }
                    // Without a selection, the next character or CR LF pair is first selected, so
                    // that Replace has something to remove.
                    if (d.anchor == d.caret && d.caret < t.size())
                        d.caret += t.compare(d.caret, 2, "\r\n") == 0 ? 2 : 1;
                    Replace(*w, d, "", true);
                    break;
                case VK_INSERT:
                    if (ctrl) CopySelection(*w, d);
                    else if (shift && Editable(*w)) Replace(*w, d, ws.GetClipboardText(), true);
                    break;
                default:
                    break;
            }
            return 0;
        }
        case WM_CHAR: {
            auto ch = std::uint8_t(wp);
            // Ctrl with a letter arrives as the letter's place in the alphabet, so 3 is Ctrl+C.
            // These come before the read-only test below, because copying and selecting all must
            // work in a read-only control too.
            switch (ch) {
                case 3: CopySelection(*w, d); return 0;
                case 24:
                    if (Editable(*w)) ws.SendMessage(h, WM_CUT);
                    return 0;
                case 22:
                    if (Editable(*w)) ws.SendMessage(h, WM_PASTE);
                    return 0;
                case 1: SetSel(*w, d, 0, w->text.size()); return 0;
                case 26: ws.SendMessage(h, EM_UNDO); return 0;
                default: break;
            }
            if (!Editable(*w)) return 0;
            if (ch == 8) {
                // Noted before the next step moves the anchor, after which an ordinary backspace
                // would look like the deletion of a selection.
                bool run = d.anchor == d.caret;  // a backspace is part of a run of typing
                if (d.anchor == d.caret && d.caret > 0)
                    d.anchor -= (d.caret >= 2 && w->text[d.caret - 2] == '\r' && w->text[d.caret - 1] == '\n') ? 2 : 1;
                Replace(*w, d, "", true, run);
            } else if (ch == '\r') {
                // A break is stored as both characters, which the layout looks for. It is not
                // passed as typed, so it ends the run of typing and is undone by itself. A
                // single-line control ignores the key.
                if (Multi(*w)) Replace(*w, d, "\r\n", true);
            } else if (ch == '\t') {
                if (Multi(*w)) Replace(*w, d, "\t", true);
            } else if (ch >= 0x20 && ch != 0x7F) {
                Replace(*w, d, std::string(1, char(ch)), true, true);
            }
            return 0;
        }
        case WM_VSCROLL: {
            int visible = VisibleLines(*w, d);
            switch (int(LoWord(wp))) {
                case SB_LINEUP: Scroll(*w, d, -1); break;
                case SB_LINEDOWN: Scroll(*w, d, 1); break;
                case SB_PAGEUP: Scroll(*w, d, -visible); break;
                case SB_PAGEDOWN: Scroll(*w, d, visible); break;
                case SB_THUMBPOSITION:
                // The high word holds the line to go to, while Scroll takes a distance, so the
                // current first line is subtracted.
                case SB_THUMBTRACK: Scroll(*w, d, int(HiWord(wp)) - d.firstLine); break;
                case SB_TOP: Scroll(*w, d, -d.firstLine); break;
                // The distance is larger than needed on purpose of reaching the end from anywhere;
                // Scroll clamps it to the last line.
                case SB_BOTTOM: Scroll(*w, d, int(d.lines.size())); break;
                default: break;
            }
            Notify(*w, EN_VSCROLL);
            return 0;
        }
        case WM_CUT:
            if (!Editable(*w) || (w->style & ES_PASSWORD)) return 0;
            CopySelection(*w, d);
            Replace(*w, d, "", true);
            return 0;
        case WM_COPY:
            CopySelection(*w, d);
            return 0;
        case WM_PASTE:
            if (Editable(*w)) Replace(*w, d, ws.GetClipboardText(), true);
            return 0;
        case WM_CLEAR:
            if (Editable(*w)) Replace(*w, d, "", true);
            return 0;
        case EM_GETSEL: {
            auto [s, e] = Sel(d);
            if (wp) *reinterpret_cast<std::uint32_t*>(wp) = std::uint32_t(s);
            if (lp) *reinterpret_cast<std::uint32_t*>(lp) = std::uint32_t(e);
            // The packed answer has 16 bits for each end and stops at 0xFFFF; for longer texts the
            // caller needs the pointers, which receive 32 bits.
            return std::intptr_t(MakeLong(std::uint32_t(std::min<std::size_t>(s, 0xFFFF)), std::uint32_t(std::min<std::size_t>(e, 0xFFFF))));
        }
        case EM_SETSEL: {
            // -1 as the start removes the selection; an end of -1 means the text's end
            auto a = std::intptr_t(wp), b = lp;
            std::size_t n = w->text.size();
            // A 32-bit -1 that was widened without its sign arrives as 0xFFFFFFFF, so the value is
            // also tested after narrowing to 32 bits.
            if (a == -1 || std::intptr_t(std::int32_t(a)) == -1) {
                SetSel(*w, d, d.caret, d.caret);
            } else {
                std::size_t s = std::size_t(std::clamp<std::intptr_t>(a, 0, std::intptr_t(n)));
                std::size_t e = b < 0 ? n : std::size_t(std::min<std::intptr_t>(b, std::intptr_t(n)));
                // The two ends are not put in order: the first becomes the anchor and the second
                // the caret, even when it lies before the anchor.
                SetSel(*w, d, s, e);
            }
            ScrollToCaret(*w, d);
            return 0;
        }
        case EM_REPLACESEL:
            // A null pointer counts as an empty text and so deletes the selection. This message
            // does not ask whether the control is read-only.
            Replace(*w, d, lp ? reinterpret_cast<const char*>(lp) : "", false);
            return 0;
        case EM_CANUNDO:
            return d.canUndo ? 1 : 0;
        case EM_EMPTYUNDOBUFFER:
            d.canUndo = d.typing = false;
            d.undoText.clear();
            return 0;
        case EM_UNDO: {
            if (!d.canUndo || !Editable(*w)) return 0;
            // The current text goes into the undo buffer while the old one comes back, and the
            // positions below change places likewise; canUndo stays set, so the next undo brings
            // the change back.
            std::swap(w->text, d.undoText);
            std::size_t a = d.anchor, c = d.caret;
            d.anchor = std::min(d.undoAnchor, w->text.size());
            d.caret = std::min(d.undoCaret, w->text.size());
            d.undoAnchor = a, d.undoCaret = c;
            d.typing = false;
            d.modified = true;
            // The two texts may differ anywhere, so a partial Reflow is not possible here.
            Relayout(*w, d);
            ScrollToCaret(*w, d);
            Changed(*w, d);
            Notify(*w, EN_CHANGE);
            return 1;
        }
        case EM_GETMODIFY:
            return d.modified ? 1 : 0;
        case EM_SETMODIFY:
            d.modified = wp != 0;
            return 0;
        case EM_SETREADONLY:
            if (wp) w->style |= ES_READONLY;
            else w->style &= ~std::uint32_t(ES_READONLY);
            ws.InvalidateRect(h, nullptr, true);
            return 1;
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. Text that is already longer than a new limit is not
            // cut; Replace just finds no room for more.
            d.limit = wp ? std::size_t(wp) : std::size_t(0x7FFFFFFE);
            return 0;
        case EM_GETLIMITTEXT:
            return std::intptr_t(d.limit);
        case EM_SETPASSWORDCHAR:
            if (wp) {
                d.passwordChar = char(wp);
                w->style |= ES_PASSWORD;
            } else {
                w->style &= ~std::uint32_t(ES_PASSWORD);
            }
            // The password character may be wider or narrower than the real ones, so wrapping has
            // to be worked out again.
            Relayout(*w, d);
            ws.InvalidateRect(h, nullptr, true);
            return 0;
        case EM_GETLINECOUNT:
            Layout(*w, d);
            return std::intptr_t(d.lines.size());
        case EM_GETFIRSTVISIBLELINE:
            return Multi(*w) ? d.firstLine : 0;
        case EM_LINESCROLL:
            if (Multi(*w)) Scroll(*w, d, int(std::int32_t(lp)));
            return 1;
        case EM_SCROLL: {
            int visible = VisibleLines(*w, d), before = d.firstLine;
            int code = int(wp);
            // Any code other than the three named here scrolls one page down.
            Scroll(*w, d, code == SB_LINEUP ? -1 : code == SB_LINEDOWN ? 1 : code == SB_PAGEUP ? -visible : visible);
            // The low word tells how many lines the view really moved, which is less than asked
            // for near either end of the text.
            return std::intptr_t(MakeLong(std::uint32_t(d.firstLine - before), 1));
        }
        case EM_SCROLLCARET:
            ScrollToCaret(*w, d);
            ws.InvalidateRect(h, nullptr, true);
            return 1;
        case EM_LINEINDEX: {
            Layout(*w, d);
            // -1 asks for the caret's line and is accepted in 32-bit form too; a line that does
            // not exist gives -1.
            int line = std::intptr_t(wp) == -1 || std::int32_t(wp) == -1 ? LineOf(*w, d, d.caret) : int(wp);
            if (line < 0 || line >= int(d.lines.size())) return -1;
            return std::intptr_t(d.lines[std::size_t(line)].start);
        }
        case EM_LINEFROMCHAR: {
            std::size_t p = std::intptr_t(wp) == -1 || std::int32_t(wp) == -1 ? d.caret : std::min(w->text.size(), std::size_t(wp));
            return LineOf(*w, d, p);
        }
        case EM_LINELENGTH: {
            std::size_t p = std::intptr_t(wp) == -1 || std::int32_t(wp) == -1 ? d.caret : std::min(w->text.size(), std::size_t(wp));
            // The length of the displayed line that holds the position, without its break; in a
            // wrapped paragraph it is not the length of the paragraph.
            return std::intptr_t(d.lines[std::size_t(LineOf(*w, d, p))].length);
        }
        case EM_GETLINE: {
            // wp the line; lp a buffer whose first 16-bit word holds its size; not terminated
            Layout(*w, d);
            if (!lp || int(wp) < 0 || std::size_t(wp) >= d.lines.size()) return 0;
            std::uint16_t room = 0;
            // The size must be read before the copy, which overwrites the same bytes. A line
            // longer than the buffer is cut to fit.
            std::memcpy(&room, reinterpret_cast<void*>(lp), 2);
            const Line& l = d.lines[wp];
            std::size_t n = std::min<std::size_t>(room, l.length);
            std::memcpy(reinterpret_cast<char*>(lp), w->text.data() + l.start, n);
            return std::intptr_t(n);
        }
        case EM_CHARFROMPOS:
            // The answer is the bare position in the text, with no line number packed into it.
            return std::intptr_t(PosFromPoint(*w, d, {PointX(lp), PointY(lp)}));
        case EM_GETHANDLE:
            // The text itself, terminated; valid until the next change.
            return reinterpret_cast<std::intptr_t>(w->text.c_str());
        default:
            return ws.DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace tw::platform::ui
