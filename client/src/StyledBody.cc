/*
 * Loads text with its style data into a styled text store, and turns a store's styling back into
 * bytes. LoadStyledBody decodes the record and inserts the text run by run inside one begin/end
 * pair, or inserts it plain when there is no usable styling. BodyStyleData goes the other way:
 * CollectBodyStyles copies the store's tables and BuildCmpStyles encodes them.
 */
#include "tw/client/StyledBody.h"

#include <algorithm>

#include "tw/foundation/Handles.h"

namespace tw::client {

Result LoadStyledBody(styled::CStyledText& store, const char* text, std::int32_t length, const std::uint8_t* styleData,
                      std::size_t styleLength, bool* styled) {
    if (styled) *styled = false;
    if (length <= 0) return 0;
    DecodedStyles d;
    // Fewer than two runs means only the closing one. Unusable style data is no error: the text
    // goes in plain at the end of the store, and only styled, left false, tells the caller.
    if (!styleData || ReadStyleData(styleData, styleLength, d) != StyleDataError::kNone || d.runs.size() < 2) {
        return store.InsertTextAt(store.nText(), text, length) == 1 ? 0 : foundation::kErrHandleNoMemory;
    }
    std::int32_t at = 0;
    // Text before the first run has no style of its own and goes in plain: a first run at 5 leaves
    // characters 0 to 4 unstyled.
    std::uint32_t first = std::min<std::uint32_t>(d.runs.front().start, std::uint32_t(length));
    if (first > 0) {
        if (store.InsertTextAt(0, text, std::int32_t(first)) != 1) return foundation::kErrHandleNoMemory;
        at = std::int32_t(first);
    }
    if (Result r = store.BeginInsertStyle(at)) return r;
    Result result = 0;
    for (std::size_t i = 0; i + 1 < d.runs.size() && at < length; ++i) {
        // A run ends where the next one starts, cut to the text's length: for 10 characters, runs
        // at 0 and 4 with a closing run beyond the text cover 0-4 and 4-10.
        std::int32_t end = std::int32_t(std::min<std::uint32_t>(d.runs[i + 1].start, std::uint32_t(length)));
        // Empty or backward runs are skipped, so the insert position never moves back.
        if (end <= at) continue;
        const framework::StyleEntry& s = d.styles[std::size_t(d.runs[i].style)];
        styled::StyleRec rec = styled::MakeStyle(s.font, s.face, std::int16_t(std::max<std::int32_t>(s.size, styled::kMinSize)),
                                                 s.red, s.green, s.blue);
        if ((result = store.InsertTextWithStyle(at, text + at, end - at, rec)) != 0) break;
        at = end;
    }
    // The insertion is closed even after a failed insert, to match BeginInsertStyle, and the
    // earlier error is the one returned.
    Result closed = store.EndInsertStyle();
    if (result == 0) result = closed;
    if (result == 0 && styled) *styled = true;
    return result;
}

void CollectBodyStyles(const styled::CStyledText& store, std::vector<framework::StyleRun>& runs,
                       std::vector<framework::StyleEntry>& styles) {
    runs.clear();
    styles.clear();
    const styled::RunRec* r = store.Runs();
    const styled::StyleRec* s = store.Styles();
    for (std::int32_t i = 0; i < store.nStyles(); ++i)
        styles.push_back(framework::StyleEntry{s[i].Font, std::uint8_t(s[i].Face & 0x7F), s[i].Size, s[i].r, s[i].g, s[i].b});
    for (std::int32_t i = 0; i < store.nRuns(); ++i) {
        // The first run is kept even when the store has no text, where its start already equals
        // the length.
        if (r[i].StartCh >= store.nText() && i > 0) break;  // the closing run
        runs.push_back(framework::StyleRun{std::uint32_t(r[i].StartCh), r[i].StyleIdx});
    }
}

std::vector<std::uint8_t> BodyStyleData(const styled::CStyledText& store) {
    std::vector<framework::StyleRun> runs;
    std::vector<framework::StyleEntry> styles;
    CollectBodyStyles(store, runs, styles);
    std::vector<std::uint8_t> data;
    // If encoding fails, the returned vector stays empty.
    if (LBHandle h = BuildCmpStyles(runs, styles)) {
        data.resize(foundation::GetHandleSize(h));
        std::uint32_t cap = std::uint32_t(data.size());
        foundation::GetHandleData(h, data.data(), &cap);
        foundation::DisposeHandle(&h);
    }
    return data;
}

}  // namespace tw::client
