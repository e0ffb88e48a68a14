/*
 * Carries styled text between a CStyledText store and three scrap forms: plain, a binary styled
 * layout and RTF. A span is one text plus runs of length and style whose lengths add up to the
 * text; copying, decoding and RTF reading all build it through Append. CopySpan reads from the
 * store, InsertSpan and RestyleFromSpan write to it, and ScrapToSpan and SpanToScrap choose the
 * form by kind.
 */
#include "tw/styled/StyledSpan.h"

#include <algorithm>
#include <cstring>

#include "tw/styled/CRTFWrite.h"
#include "tw/styled/RtfReader.h"

namespace tw::styled {

void StyledSpan::Append(const char* p, std::int32_t n, const StyleRec& style) {
    if (n <= 0) return;
    text.append(p, n);
    // Adding 3 and then 2 bytes of one style leaves a single run of 5. operator== relies on this
    // merging, as it compares runs by position.
    if (!runs.empty() && CompareStyles(runs.back().second, style) == 0) runs.back().first += n;
    else {
        StyleRec s = style;
        // Use counts of the source are not carried along.
        s.RefCount = 0;
        s.spare = 0;
        runs.emplace_back(n, s);
    }
}

bool StyledSpan::operator==(const StyledSpan& o) const {
    if (text != o.text || runs.size() != o.runs.size()) return false;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].first != o.runs[i].first || CompareStyles(runs[i].second, o.runs[i].second)) return false;
    return true;
}

StyledSpan CopySpan(const CStyledText& store, std::int32_t start, std::int32_t end) {
    StyledSpan span;
    start = std::clamp(start, 0, store.nText());
    // end is raised to start if it lies below, so a reversed range gives an empty span.
    end = std::clamp(end, start, store.nText());
    if (start == end) return span;
    const RunRec* runs = store.Runs();
    const char* text = store.Text();
    for (std::int32_t i = store.FindRunIndex(start); i < store.nRuns() && runs[i].StartCh < end; ++i) {
        // runs[i + 1] is read for the last run too, so an end mark must follow it. Runs at 0 and 4
        // with the mark at 10, cut to 2..7, give pieces of 2 and 3 bytes.
        std::int32_t a = std::max(start, std::int32_t(runs[i].StartCh)), b = std::min(end, std::int32_t(runs[i + 1].StartCh));
        span.Append(text + a, b - a, store.Styles()[runs[i].StyleIdx]);
    }
    return span;
}

Result InsertSpan(CStyledText& store, std::int32_t at, const StyledSpan& span) {
    if (Result rc = store.BeginInsertStyle(at)) return rc;
    Result rc = 0;
    std::int32_t pos = 0;
    for (const auto& [n, style] : span.runs) {
        rc = store.InsertTextWithStyle(at + pos, span.text.data() + pos, n, style);
        if (rc) break;
        pos += n;
    }
    // Reached after a failed insertion too, so a successful BeginInsertStyle is matched either
    // way.
    store.EndInsertStyle();
    return rc;
}

// Expects the span's text to be in the store at that position already. An error ends the loop
// without undoing the earlier runs.
Result RestyleFromSpan(CStyledText& store, std::int32_t at, const StyledSpan& span) {
    std::int32_t pos = at;
    for (const auto& [n, style] : span.runs) {
        if (Result rc = store.SetStyleRange(pos, pos + n, style, kMaskAll)) return rc;
        pos += n;
    }
    return 0;
}

namespace {

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& out, std::uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
// The top byte is made unsigned before the shift, which could otherwise reach the sign bit of int.
std::uint32_t Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Get16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// Layout (little-endian): nText, nRuns, nStyles (32-bit each); the text; nRuns + 1 runs of
// StartCh (32-bit) and StyleIdx (16-bit), the last an end mark at nText; nStyles styles of
// Font, Face, Size (16-bit each), r, g, b, spare and a 16-bit use count.
std::string EncodeStyledScrap(const StyledSpan& span) {
    std::vector<StyleRec> styles;
    std::vector<std::uint16_t> index;
    // Equal styles are stored once: runs A, B, A give two styles, indices 0, 1, 0 and use counts 2
    // and 1.
    for (const auto& [n, s] : span.runs) {
        std::size_t k = 0;
        while (k < styles.size() && CompareStyles(styles[k], s)) ++k;
        if (k == styles.size()) styles.push_back(s), styles.back().RefCount = 0;
        styles[k].RefCount++;
        index.push_back(std::uint16_t(k));
    }
    std::string out;
    Put32(out, std::uint32_t(span.text.size()));
    Put32(out, std::uint32_t(span.runs.size()));
    Put32(out, std::uint32_t(styles.size()));
    out += span.text;
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < span.runs.size(); ++i) {
        Put32(out, at);
        Put16(out, index[i]);
        at += span.runs[i].first;
    }
    // The end mark gives the decoder the last run's end.
    Put32(out, at);
    Put16(out, 0);
    for (const auto& s : styles) {
        Put16(out, std::uint16_t(s.Font));
        Put16(out, s.Face);
        Put16(out, std::uint16_t(s.Size));
        out += char(s.r);
        out += char(s.g);
        out += char(s.b);
        out += char(0);
        Put16(out, std::uint16_t(s.RefCount));
    }
    return out;
}

// Builds into a local span and moves it out at the end, so after an error span is empty rather
// than half filled.
Result DecodeStyledScrap(const std::string& bytes, StyledSpan& span) {
    span = StyledSpan{};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12) return kErrBadScrap;
    std::uint64_t nText = Get32(p), nRuns = Get32(p + 4), nStyles = Get32(p + 8);
    // The counts are 64-bit so the sum cannot wrap, and it must match exactly: 5 text bytes, one
    // run and one style need 12 + 5 + 12 + 12 = 41.
    if (nText > std::uint64_t(kMaxText) || nStyles > 0x7FFF || nRuns > nText ||
        bytes.size() != 12 + nText + (nRuns + 1) * 6 + nStyles * 12)
        return kErrBadScrap;
    const unsigned char* runs = p + 12 + nText;
    const unsigned char* styles = runs + (nRuns + 1) * 6;
    StyledSpan out;
    for (std::uint64_t i = 0; i < nRuns; ++i) {
        std::uint32_t a = Get32(runs + 6 * i), b = Get32(runs + 6 * (i + 1));
        std::uint16_t idx = Get16(runs + 6 * i + 4);
        // Runs must start at 0, be non-empty and stay within the text, which keeps the reads below
        // in bounds.
        if ((i == 0 && a != 0) || b <= a || b > nText || idx >= nStyles) return kErrBadScrap;
        const unsigned char* s = styles + 12 * idx;
        StyleRec st = MakeStyle(std::int16_t(Get16(s)), Get16(s + 2), std::int16_t(Get16(s + 4)), s[6], s[7], s[8]);
        st.Size = std::int16_t(std::clamp<int>(st.Size, kMinSize, kMaxSize));
        out.Append(bytes.data() + 12 + a, std::int32_t(b - a), st);
    }
    // Text without runs is refused, since it would have no style.
    if (Get32(runs + 6 * nRuns) != nText || (nRuns == 0 && nText != 0)) return kErrBadScrap;
    span = std::move(out);
    return 0;
}

std::string SpanToRtf(const StyledSpan& span, const FontList& fonts) {
    CRTFWrite w(fonts);
    std::int32_t pos = 0;
    for (const auto& [n, style] : span.runs) {
        // A failed run yields an empty string, not partial RTF.
        if (w.AppendRun(span.text.data() + pos, n, style)) return {};
        pos += n;
    }
    return w.FinishString();
}

bool RtfToSpan(const std::string& rtf, StyledSpan& span, const FontList& fonts) {
    span = StyledSpan{};
    RtfReader reader(fonts);
    return reader.Read(rtf.data(), rtf.size(),
                       [&](const char* p, std::int32_t n, const StyleRec& s) { span.Append(p, n, s); });
}

Result ScrapToSpan(std::uint32_t kind, const std::string& bytes, const StyleRec& plainStyle, StyledSpan& span,
                   const FontList& fonts) {
    span = StyledSpan{};
    switch (kind) {
    case kScrapPlain:
        span.Append(bytes.data(), std::int32_t(std::min<std::size_t>(bytes.size(), kMaxText)), plainStyle);
        return 0;
    case kScrapStyled:
        return DecodeStyledScrap(bytes, span);
    case kScrapRtf:
        // The result is ignored, so truncated RTF still yields the text read before the break.
        RtfToSpan(bytes, span, fonts);
        return 0;
    }
    return kErrBadScrap;
}

std::string SpanToScrap(std::uint32_t kind, const StyledSpan& span, const FontList& fonts) {
    switch (kind) {
    case kScrapPlain: return span.text;
    case kScrapStyled: return EncodeStyledScrap(span);
    case kScrapRtf: return SpanToRtf(span, fonts);
    }
    return {};
}

}  // namespace tw::styled
