// Drives the editor with random keys, typing, mouse presses and commands. After
// every step the selection lies within the text and the line table equals a
// full layout of the same text; at the end undoing everything gives the empty
// text back and redoing everything gives the text after the last action again.
#include <cstdio>
#include <cstdlib>

#include "tw/styled/CStyledEditor.h"
#include "tw/styled/Diagnostics.h"
#include "tw/styled/FixedMeasurer.h"

namespace {

using namespace tw::styled;

// Two input bytes make one step: the first picks the kind of action, the second its details. One
// editor and one clipboard serve the whole input, so a step starts from the state the earlier ones
// left. CheckLayout then lays out a copy of the text in a second store, and Fail aborts at the
// first difference.
void Quiet(const std::string&) {}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "editor: %s\n", what);
    std::abort();
}

void CheckLayout(CStyledEditor& ed) {
    ed.FinishLayout();
    FixedMeasurer m;
    CStyledText fresh;
    CLineLayout full(fresh, m);
    // With no observer, the edits below notify no layout, and the lines compared come from
    // RelayoutAll alone.
    fresh.SetObserver(nullptr);
    InsertSpan(fresh, 0, CopySpan(ed.Store(), 0, ed.Store().nText()));
    if (ed.Store().nText() == 0) {  // the empty text keeps the style it types in
        // An empty span brings no style along, so one character is inserted in the editor's style
        // and removed again; otherwise the empty line's height could differ.
        fresh.InsertTextWithStyle(0, "x", 1, ed.Store().RunStyle(0));
        fresh.DeleteTextAt(0, 1);
    }
    full.SetTextArea(ed.Layout().Lines()[0].left, ed.Layout().Lines()[0].right);
    full.RelayoutAll();
    if (full.nLines() != ed.Layout().nLines()) Fail("line count differs from a full layout");
    for (std::int32_t i = 0; i < full.nLines(); ++i) {
        const LineRec& a = full.Lines()[i];
        const LineRec& b = ed.Layout().Lines()[i];
        if (a.Offs != b.Offs || a.top != b.top || a.bottom != b.bottom || a.asc != b.asc)
            Fail("a line differs from a full layout");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetDiagnosticSink(Quiet);
    static const FixedFontList fonts{{{1, "Arial"}, {3, "Courier New"}}};
    FixedMeasurer measurer;
    MemoryClipboard clipboard;
    CStyledEditor ed(measurer, fonts);
    ed.SetBounds(0, 0, 64, 100);
    ed.SetClipboard(&clipboard);
    static const std::uint8_t keys[] = {kVkLeft, kVkRight, kVkUp, kVkDown, kVkHome, kVkEnd, kVkBack, kVkDelete};
    // At most 300 steps, as each costs a full layout; an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < size && i < 600; i += 2) {
        const std::uint8_t op = data[i], arg = data[i + 1];
        switch (op % 8) {
        case 0:
        case 1: ed.DoKey(std::uint8_t(" abcdefg\r\t"[arg % 10]), 0, false, false); break;
        case 2: {
            std::uint8_t vk = keys[arg % 8];
            // Backspace also carries its character code 8, the other keys 0. An arg of 22 gives
            // key 6, Backspace, with the first flag set.
            ed.DoKey(vk == kVkBack ? 8 : 0, vk, (arg & 16) != 0, (arg & 32) != 0);
            break;
        }
        // Positions reach 69 and 109, a little past the bounds of 64 and 100.
        case 3: ed.MouseDown(arg % 70, (arg * 7) % 110, (arg & 1) != 0, 1 + (arg & 2) / 2); break;
        case 4: ed.MouseDrag(arg % 70, (arg * 3) % 110); break;
        case 5: {
            static const EditCommand commands[] = {EditCommand::kCut,   EditCommand::kCopy, EditCommand::kPaste,
                                                   EditCommand::kClear, EditCommand::kFace, EditCommand::kSize,
                                                   EditCommand::kFont,  EditCommand::kColour};
            EditCommand c = commands[arg % 8];
            // An arg of 13 picks kSize with value 9; fonts are 1 or 3, both in the list.
            std::int32_t value = c == EditCommand::kFace ? 1 << (arg % 3) : c == EditCommand::kSize ? 8 + arg % 12
                                                                          : c == EditCommand::kFont ? 1 + 2 * (arg & 1)
                                                                                                    : arg;
            ed.DoCommand(c, value);
            break;
        }
        case 6: ed.UndoTextAction(); break;
        case 7: ed.RedoTextAction(); break;
        }
        std::int32_t n = ed.Store().nText();
        if (ed.Anchor() < 0 || ed.Anchor() > n || ed.Caret() < 0 || ed.Caret() > n) Fail("selection outside the text");
        CheckLayout(ed);
    }
    // The input may stop with actions still undone, so they are redone first; otherwise the final
    // redo would go past the text kept here.
    while (ed.RedoTextAction()) {}
    const std::string last = ed.Text();  // the text after the last recorded action
    while (ed.UndoTextAction()) {}
    if (!ed.Text().empty()) Fail("undoing everything does not give the empty text");
    while (ed.RedoTextAction()) {}
    if (ed.Text() != last) Fail("redoing everything does not give the text after the last action");
    return 0;
}
