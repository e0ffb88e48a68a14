// A naive per-character model of the styled text store, and a driver that
// applies one random operation to both and checks that they agree. Shared
// by the property test and the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/styled/CStyledText.h"

namespace tw::styled::test {

// Keeps one style for each character instead of runs, so splitting and merging of runs in the
// store has nothing to mirror here. The two containers must stay the same length, which is why
// each operation edits both at the same offset.
struct StoreModel {
    std::string text;
    std::vector<StyleRec> styles;  // one per character
    StyleRec empty = MakeStyle(1, 0, 10);

    // Inserted text takes the style of the character before it, or of the first character when it
    // goes in at 0. With no text there is no neighbour, and the remembered style is used. The
    // offset must lie in 0 to the text's length.
    StyleRec InsertStyle(std::int32_t at) const {
        if (at > 0) return styles[at - 1];
        return text.empty() ? empty : styles[0];
    }
};

// Reads bytes as a stream of small numbers (0 when exhausted).
struct ByteSource {
    const std::uint8_t* p;
    std::size_t n;
    // Joins up to three bytes, high byte first, and takes the remainder: bytes 1, 2, 3 give 66051,
    // which for a bound of 5 is 1. A bound of 0 would divide by zero, so it answers 0 without
    // using input.
    std::uint32_t Next(std::uint32_t bound) {
        if (bound == 0) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 3 && n; ++i, ++p, --n) v = (v << 8) | *p;
        return v % bound;
    }
    bool Empty() const { return n == 0; }
};

inline StyleRec PickStyle(ByteSource& in) {
    static const std::uint8_t reds[] = {0, 255, 0};
    return MakeStyle(std::int16_t(1 + in.Next(3)), std::uint16_t(in.Next(8)), std::int16_t(8 + 2 * in.Next(3)),
                     reds[in.Next(3)], 0, 0);
}

// One operation on store and model; returns an empty string while they agree, else what differs.
inline std::string StepAndCheck(CStyledText& store, StoreModel& m, ByteSource& in) {
    const std::int32_t n = std::int32_t(m.text.size());
    // Two of the five values restyle. An exhausted source yields zeros, which here means inserting
    // a single CR at offset 0.
    switch (in.Next(5)) {
    case 0: {  // insert
        std::int32_t at = std::int32_t(in.Next(n + 1));
        std::string s(1 + in.Next(5), char('a' + in.Next(26)));
        if (in.Next(4) == 0) s[0] = '\r';
        if (store.InsertTextAt(at, s.data(), std::int32_t(s.size())) != 1) return "insert refused";
        // Must be read before the text grows: in an empty model the text would no longer be empty
        // while styles still is, and styles[0] would not exist.
        StyleRec st = m.InsertStyle(at);
        m.text.insert(at, s);
        m.styles.insert(m.styles.begin() + at, s.size(), st);
        break;
    }
    case 1: {  // delete
        if (n == 0) break;
        std::int32_t at = std::int32_t(in.Next(n));
        // Keeps the range inside the text: with n 10 and at 7 the length is 1 to 3.
        std::int32_t k = 1 + std::int32_t(in.Next(n - at));
        if (store.DeleteTextAt(at, k) != 0) return "delete refused";
        // Deleting the whole text leaves its first character's style as the style of the empty
        // text. The erase below would destroy it, so it is saved first.
        if (k == n) m.empty = m.styles[0];
        m.text.erase(at, k);
        m.styles.erase(m.styles.begin() + at, m.styles.begin() + at + k);
        break;
    }
    case 2:
    case 3: {  // restyle
        if (n == 0) break;
        std::int32_t a = std::int32_t(in.Next(n)), b = a + 1 + std::int32_t(in.Next(n - a));
        static const int masks[] = {kMaskFont, kMaskFace, kMaskFace | kMaskFaceToggle, kMaskSize, kMaskSizeDelta,
                                    kMaskColour, kMaskAll};
        int mask = masks[in.Next(7)];
        StyleRec st = PickStyle(in);
        if (mask & kMaskSizeDelta) st.Size = std::int16_t(int(in.Next(7)) - 3);
        if (store.SetStyleRange(a, b, st, mask) != 0) return "restyle failed";
        // The face bits that differ are worked out once, from the first character, and serve the
        // whole range. The loop overwrites that character, so this cannot move inside it.
        std::uint16_t toggle = std::uint16_t((m.styles[a].Face & 0xFF) ^ st.Face);
        for (std::int32_t i = a; i < b; ++i) m.styles[i] = ModifyStyle(m.styles[i], st, mask, toggle);
        break;
    }
    case 4: {  // styled insertion of a few runs
        std::int32_t at = std::int32_t(in.Next(n + 1));
        if (store.BeginInsertStyle(at) != 0) return "begin refused";
        for (std::uint32_t k = 1 + in.Next(3); k; --k) {
            std::string s(1 + in.Next(4), char('A' + in.Next(26)));
            StyleRec st = PickStyle(in);
            if (store.InsertTextWithStyle(at, s.data(), std::int32_t(s.size()), st) != 0) return "styled insert failed";
            m.text.insert(at, s);
            m.styles.insert(m.styles.begin() + at, s.size(), st);
            at += std::int32_t(s.size());
        }
        if (store.EndInsertStyle() != 0) return "end refused";
        break;
    }
    }
    // Compare.
    if (store.nText() != std::int32_t(m.text.size())) return "length differs";
    if (std::string(store.Text(), store.nText()) != m.text) return "text differs";
    const RunRec* runs = store.Runs();
    const StyleRec* styles = store.Styles();
    if (runs[0].StartCh != 0) return "run 0 does not start at 0";
    // The run table holds one record more than nRuns(), an end mark, so the loop below may read
    // runs[i + 1] for the last run too.
    if (runs[store.nRuns()].StartCh != store.nText()) return "end mark is not nText";
    std::vector<int> uses(store.nStyles(), 0);
    for (std::int32_t i = 0; i < store.nRuns(); ++i) {
        if (runs[i].StyleIdx < 0 || runs[i].StyleIdx >= store.nStyles()) return "style index outside the table";
        uses[runs[i].StyleIdx]++;
        if (i > 0 && runs[i].StyleIdx == runs[i - 1].StyleIdx) return "equal neighbouring runs";
        // Runs may not be empty, except that an empty text keeps a single run of no length to
        // carry its style.
        if (runs[i + 1].StartCh <= runs[i].StartCh && !(store.nText() == 0 && store.nRuns() == 1))
            return "StartCh does not rise";
        for (std::int32_t c = runs[i].StartCh; c < runs[i + 1].StartCh; ++c)
            if (CompareStyles(styles[runs[i].StyleIdx], m.styles[c]) != 0)
                return "style of character " + std::to_string(c) + " differs";
    }
    if (store.nText() == 0 && CompareStyles(styles[runs[0].StyleIdx], m.empty) != 0) return "empty style differs";
    // Each run counts as one reference and style 0 has one extra, so style 0 used by two runs must
    // show 3. A table entry that no run uses must show 0, unless it is style 0.
    for (std::int32_t s = 0; s < store.nStyles(); ++s)
        if (styles[s].RefCount != uses[s] + (s == 0 ? 1 : 0))
            return "RefCount of style " + std::to_string(s) + " is " + std::to_string(styles[s].RefCount) + ", not " +
                   std::to_string(uses[s] + (s == 0 ? 1 : 0));
    return "";
}

}  // namespace tw::styled::test
