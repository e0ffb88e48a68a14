/*
 * Puts a CStyledEditor into a framework window: keys, mouse, drags, menu commands and resizing
 * arrive at the pane, which hands them to the editor. Calls that edit share one pattern: a Port
 * puts the pane's DC in place, the modified state is read, the editor acts, and Changed compares
 * the states, scrolls, repaints and may send a notice. Connect wires clipboard, spelling and
 * settings into an editor, so an editor that replaces another must pass through it too. The window
 * can vanish during a spelling check, so its handle is copied first and tested with WindowAlive
 * before the pane is used again.
 */
#include "tw/styled/CStyledPane.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tw/framework/CDropTarget.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/styled/CSpellChecker.h"
#include "tw/styled/CStyledParcel.h"

namespace tw::styled {

namespace ui = tw::platform::ui;
using tw::framework::gDC;
using tw::framework::gInput;
using tw::framework::gMenuBar;

namespace {
ui::WindowSystem& Ws() { return ui::WindowSystem::Get(); }
// The registered clipboard formats of the scraps other than plain text.
std::uint32_t FormatOf(std::uint32_t kind) {
    if (kind == kScrapRtf) return Ws().RegisterClipboardFormat("Rich Text Format");
    if (kind == kScrapStyled) return Ws().RegisterClipboardFormat("Styled Text Scrap");
    // Kinds without a registered format give 0, which Put skips and Get reports as not available.
    return 0;
}
// Two presses this close in place and time (ticks of 1/60 s) make a double click.
constexpr std::int32_t kDoubleClickSlop = 4;
constexpr std::uint32_t kDoubleClickTicks = 30;
// Menu commands of the editing menu.
constexpr int kCmdUndo = 16, kCmdCut = 18, kCmdCopy = 19, kCmdPaste = 20, kCmdClear = 21, kCmdSelectAll = 23;
}  // namespace

// Replaces the whole clipboard content, so no format of an earlier copy stays beside the new ones.
// A clipboard this call did not open itself is left open at the end.
void WindowClipboard::Put(const std::map<std::uint32_t, std::string>& scraps) {
    auto& ws = Ws();
    bool wasOpen = !ws.OpenClipboard(0);
    ws.EmptyClipboard();
    for (const auto& [kind, bytes] : scraps) {
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        if (kind == kScrapPlain) {
            // CF_TEXT is null-terminated text, while the scrap holds bare characters; the
            // registered formats go out byte for byte.
            data.push_back(0);
            ws.SetClipboardData(ui::CF_TEXT, std::move(data));
        } else if (std::uint32_t f = FormatOf(kind)) {
            ws.SetClipboardData(f, std::move(data));
        }
    }
    if (!wasOpen) ws.CloseClipboard();
}

// On false, bytes keeps its former content.
bool WindowClipboard::Get(std::uint32_t kind, std::string& bytes) const {
    if (kind == kScrapPlain) {
        if (!Ws().IsClipboardFormatAvailable(ui::CF_TEXT)) return false;
        bytes = Ws().GetClipboardText();
        return true;
    }
    std::uint32_t f = FormatOf(kind);
    if (!f) return false;
    auto data = Ws().GetClipboardData(f);
    if (!data) return false;
    bytes.assign(data->begin(), data->end());
    return true;
}

// Holds the pane's DC in place for one scope. Whether there was a window is noted once at the
// start, so PopDC matches PushDC even if hwnd_ changes in between; a pane without a window skips
// both.
class CStyledPane::Port {
public:
    explicit Port(CStyledPane& pane) : pane_(pane), on_(pane.hwnd_ != 0) {
        if (on_) pane_.PushDC();
    }
    ~Port() {
        if (on_) pane_.PopDC();
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

private:
    CStyledPane& pane_;
    bool on_;
};

// The editor's way back to the pane for spelling: the editor knows just the SpellingService
// interface, while checker and window belong to the pane and are looked up at each call.
class CStyledPane::Spelling : public SpellingService {
public:
    explicit Spelling(CStyledPane& pane) : pane_(pane) {}
    bool Available() const override { return pane_.checker_ && pane_.checker_->Available() && pane_.hwnd_; }
    void CheckSpelling(CStyledEditor& editor) override {
        if (!Available()) return;
        const ui::HWND h = pane_.hwnd_;
        bool was = editor.IsModified();
        // autoRunning_ tells the checker whether CheckBeforeCommand started this check or the
        // editor asked for it in another way.
        pane_.checker_->Check(pane_, pane_.autoRunning_);
        // The window, and the pane with it, may have gone while the dialog was up.
        if (tw::framework::WindowAlive(h)) pane_.Changed(was);
    }
    // The command the automatic check was started for goes to the pane's top-level window. It is
    // posted: the check is still on the stack, and the command may close the window.
    void AutoCheckFinished(CStyledEditor&, std::int32_t argument) override {
        // Cleared before the command is posted, so a check that the command leads to is not taken
        // for an automatic one.
        pane_.autoRunning_ = false;
        // WM_COMMAND carries the command in the low 16 bits of wParam; the cast keeps the high
        // word 0, as it is for a menu choice. Without a top-level window the command is dropped.
        if (ui::HWND top = Ws().TopLevelOf(pane_.hwnd_))
            Ws().PostMessage(top, ui::WM_COMMAND, std::uintptr_t(std::uint16_t(argument)), 0);
    }

private:
    CStyledPane& pane_;
};

CStyledPane::CStyledPane()
    : editor_(std::make_unique<CStyledEditor>(measurer_)), spelling_(std::make_unique<Spelling>(*this)) {
    // Connect passes spelling_ to the editor, so it has to wait until both members have been
    // built.
    Connect(*editor_);
    editor_->ClearModified();
    editable_ = 1;
    border_ = 1;
}

CStyledPane::~CStyledPane() = default;

// Gives an editor everything it takes from the pane. The constructor and SetData both call it; a
// setting added here reaches the first editor and its replacements alike.
void CStyledPane::Connect(CStyledEditor& editor) {
    editor.SetClipboard(&clipboard_);
    editor.SetSpelling(spelling_.get());
    editor.SetAutoSpelling(autoSpelling_);
    editor.SetOffscreen(Offscreen());
}

// The pane keeps a bare pointer and does not delete the checker, which must therefore stay alive
// as long as it is set here.
void CStyledPane::SetSpellChecker(CSpellChecker* checker) { checker_ = checker; }

// Runs a check on request, passing false where an automatic check passes true. Returns -1 if no
// check can run, otherwise the checker's own result.
int CStyledPane::CheckSpelling() {
    if (!spelling_->Available()) return -1;
    const ui::HWND h = hwnd_;
    bool was = editor_->IsModified();
    int rc = checker_->Check(*this, false);
    if (tw::framework::WindowAlive(h)) Changed(was);  // else the pane went with its window
    return rc;
}

// The flag has to be up before StartAutoCheck, because Spelling::CheckSpelling reads it during
// that call. It is taken down again here as well, for a check that ends without AutoCheckFinished,
// but not once the window is gone.
bool CStyledPane::CheckBeforeCommand(std::int32_t command) {
    const ui::HWND h = hwnd_;
    autoRunning_ = true;
    bool started = editor_->StartAutoCheck(command);
    if (tw::framework::WindowAlive(h)) autoRunning_ = false;
    return started;
}

void CStyledPane::SetAutoSpelling(bool on) {
    autoSpelling_ = on;
    editor_->SetAutoSpelling(on);
}

void CStyledPane::SpellCheckIfPending() { editor_->SpellCheckIfPending(); }

int CStyledPane::DoCommand(std::int32_t command) {
    if (command == kCmdCheckSpelling) {
        CheckSpelling();
        return 1;
    }
    return CEditor::DoCommand(command);
}

// Follows each editor action. NotifyChanged goes out once, on the step from unmodified to
// modified: noticeSent_ then blocks further notices, even if undo brings the text back to
// unmodified, until ClearModified or SetData resets it. A caller that passes the present state as
// wasModified gets the scroll and repaint but never a notice.
void CStyledPane::Changed(bool wasModified) {
    editor_->ScrollToCaret();
    if (hwnd_) Ws().InvalidateRect(hwnd_, nullptr, false);
    if (!wasModified && editor_->IsModified() && !noticeSent_) {
        noticeSent_ = 1;
        NotifyChanged();
    }
}

int CStyledPane::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    // The filter comes first, so a key it takes reaches neither the editor nor CEditor.
    if (FilterKey(virtualKey, character)) return 1;
    Port port(*this);
    bool was = editor_->IsModified();
    if (!editor_->DoKey(character, virtualKey, gInput.shift, gInput.ctrl)) return CEditor::DoKey(character, virtualKey);
    // Ctrl+Q, o: the pane paints through its kept bitmap, or straight again.
    if (editor_->Offscreen() != Offscreen()) SetOffscreen(editor_->Offscreen());
    Changed(was);
    return 1;
}

void CStyledPane::MouseDown(std::int32_t x, std::int32_t y) {
    std::uint32_t now = gInput.eventTicks;
    int clicks = 1;
    // Both distances and the time are measured from the previous press. With a press at (100, 50)
    // on tick 600, one at (104, 47) on tick 630 counts as double; x 105 or tick 631 would not. The
    // tick difference is unsigned, so it stays right when the counter wraps.
    if (std::abs(x - lastX_) <= kDoubleClickSlop && std::abs(y - lastY_) <= kDoubleClickSlop &&
        now - lastTicks_ <= kDoubleClickTicks)
        clicks = 2;
    lastX_ = clicks == 2 ? -1000 : x;  // a third press starts over
    lastY_ = y;
    lastTicks_ = now;
    Port port(*this);
    pressPolled_ = false;
    std::int32_t s = 0, e = 0;
    editor_->GetOrderedSelection(s, e);
    // Only a plain single press can start a drag; Shift extends the selection and a double click
    // selects anew, so both go straight to the editor.
    if (clicks == 1 && !gInput.shift && s < e) {
        const std::int32_t at = editor_->OffsetAtPoint(x, y);
        // The end offset is exclusive: with 5 to 9 selected, offsets 5 to 8 can start a drag and 9
        // places the caret.
        if (at >= s && at < e) {
            // The button's release is read here: the press is finished when this returns.
            pressPolled_ = true;
            if (tw::framework::Grfx::WaitMouseMoved()) {
                DragSelection(s, e);  // the pane may be gone afterwards
                return;
            }
        }
    }
    editor_->MouseDown(x, y, gInput.shift, clicks);
    // The present state is passed as the old one, so a press repaints without sending a change
    // notice.
    Changed(editor_->IsModified());
}

// Runs the whole drag of the text from start to end and returns its result. A move to another
// target leaves the deletion to this method; a move within the pane has already been completed by
// DragTrack, which says so through droppedOnSelf_.
int CStyledPane::DragSelection(std::int32_t start, std::int32_t end) {
    namespace fw = tw::framework;
    const ui::HWND h = hwnd_;
    fw::CParcel* parcel = new CStyledParcel(CopySpan(editor_->Store(), start, end), this, start, end);
    // Cleared before StartDrag, since DragTrack may set it while that call is running.
    droppedOnSelf_ = false;
    const bool editable = editor_->IsEditable();
    // Text that is not editable may be copied out but not moved, because a move would have to
    // delete it here.
    const int result = fw::StartDrag(this, parcel, fw::kDragCopyAllowed | (editable ? std::uint32_t(fw::kDragMoveAllowed) : 0u));
    if (!fw::WindowAlive(h)) return result;
    if (result == fw::kDragMoved && !droppedOnSelf_) {
        Port port(*this);
        bool was = editor_->IsModified();
        editor_->DeleteDragged(start, end);
        Changed(was);
    }
    return result;
}

// An offset of -1 means no drop caret. An unchanged offset returns early, so tracking over one
// spot does not repaint at every step.
void CStyledPane::ShowDropCaret(std::int32_t offset) {
    if (editor_->DropCaret() == offset) return;
    editor_->SetDropCaret(offset);
    if (hwnd_) Ws().InvalidateRect(hwnd_, nullptr, false);
}

// Answers the drag loop for this pane as a target: 0 refuses, otherwise the answer is the action a
// drop would perform. Until the drop phase it only moves the drop caret; the text is fetched and
// inserted on the drop itself.
int CStyledPane::DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* data) {
    namespace fw = tw::framework;
    auto* parcel = static_cast<fw::CParcel*>(data);
    if (phase == fw::kDragLeave || !editor_->IsEditable() || !CStyledParcel::HasText(parcel)) {
        ShowDropCaret(-1);
        return 0;
    }
    Port port(*this);
    const std::int32_t at = editor_->OffsetAtPoint(x, y);
    auto* own = dynamic_cast<CStyledParcel*>(parcel);
    const std::uint32_t effect = fw::DropEffectFromFlags(std::uint32_t(flags));
    // The cast gives null for parcels of other kinds, and Source tells this pane's own text from
    // that of another pane.
    const bool moveHere = own && own->Source() == this && effect == fw::kDropMove;
    // Text cannot be moved into itself. With 5 to 9 dragged, offsets 6 to 8 are refused while 5
    // and 9, its edges, are accepted; a copy may land anywhere.
    if (effect == fw::kDropNone || (moveHere && at > own->Start() && at < own->End())) {
        ShowDropCaret(-1);
        return 0;
    }
    const int answer = effect == fw::kDropMove ? fw::kDragMoved : fw::kDragCopied;
    if (phase != fw::kDragDrop) {
        ShowDropCaret(at);
        return answer;
    }
    ShowDropCaret(-1);
    StyledSpan span;
    // The typing style is what text without styles of its own gets. A parcel that cannot be read
    // leaves the document untouched.
    if (!CStyledParcel::TakeSpan(parcel, editor_->TypingStyle(), span)) return 0;
    bool was = editor_->IsModified();
    // For a move within the pane the old range goes along, so insertion and removal are one call;
    // otherwise -1 and -1 say that nothing here is to be removed.
    const bool done = editor_->DropSpan(at, span, moveHere ? own->Start() : -1, moveHere ? own->End() : -1);
    if (done && moveHere) droppedOnSelf_ = true;
    TakeFocus();
    Changed(was);
    return done ? answer : 0;
}

std::intptr_t CStyledPane::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    // Dragging counts only while this window has the capture, so a button pressed elsewhere and
    // moved over the pane selects nothing. Client coordinates are shifted by the visible origin: x
    // 10 with vis_.left 40 is x 50 in the pane.
    if (msg == ui::WM_MOUSEMOVE && (wp & ui::MK_LBUTTON) && Ws().GetCapture() == hwnd_) {
        Port port(*this);
        editor_->MouseDrag(ui::PointX(lp) + vis_.left, ui::PointY(lp) + vis_.top);
        Changed(editor_->IsModified());
        return 0;
    }
    if (msg == ui::WM_LBUTTONDOWN) {
        const ui::HWND h = hwnd_;
        pressPolled_ = false;
        std::intptr_t rc = CEditor::WindowProc(msg, wp, lp);
        // The capture keeps moves coming when the mouse leaves the pane. After a polled press the
        // release has already been read, so no button-up would come to end the capture.
        if (tw::framework::WindowAlive(h) && !pressPolled_) Ws().SetCapture(hwnd_);
        return rc;
    }
    if (msg == ui::WM_LBUTTONUP && Ws().GetCapture() == hwnd_) Ws().ReleaseCapture();
    return CEditor::WindowProc(msg, wp, lp);
}

void CStyledPane::CopyText(int, tw::framework::TextSink* sink) {
    if (!sink) return;
    const std::string text = editor_->Text();
    sink->Write(text.data(), std::int32_t(text.size()));
    sink->Write("\r\n", 2);
}

void CStyledPane::Draw(const tw::framework::Rect& r) {
    if (!gDC) return;
    tw::framework::Grfx::EraseRect(r);  // the editor draws text and caret over a clean area
    editor_->Draw(*gDC);
}

// With draw false the editor gets no DC but still works out where the page ends, which is the
// return value. moreOut is written only when the text is finished, so the caller must set it
// beforehand.
std::int32_t CStyledPane::PrintPage(const tw::framework::Rect& rect, bool draw, std::int32_t* moreOut) {
    // the lines as the pane lays them out, in their fonts, faces and colours
    bool done = false;
    const std::int32_t end = editor_->PrintLines(draw ? gDC : nullptr, rect.top, rect.bottom, &done);
    if (done && moreOut) *moreOut = -1;
    return end;
}

// The base class takes the new size first; the layout is then finished while the Port still holds
// the DC.
void CStyledPane::SizeChanged(std::int32_t width, std::int32_t height) {
    CEditor::SizeChanged(width, height);
    Port port(*this);
    editor_->SetBounds(0, 0, width, height);
    editor_->FinishLayout();
}

// Only enables commands, never disables one. The typing style is passed on as a TextStyle just for
// an editable pane, so style commands are not enabled here for read-only text.
void CStyledPane::UpdateMenus() {
    if (gMenuBar) {
        const std::pair<int, EditCommand> items[] = {{kCmdUndo, EditCommand::kUndo}, {kCmdCut, EditCommand::kCut},
                                                     {kCmdCopy, EditCommand::kCopy}, {kCmdPaste, EditCommand::kPaste},
                                                     {kCmdClear, EditCommand::kClear},
                                                     {kCmdSelectAll, EditCommand::kSelectAll}};
        for (const auto& [id, command] : items)
            if (editor_->CommandEnabled(command)) gMenuBar->EnableCommand(id);
        if (editor_->IsEditable() && spelling_->Available()) gMenuBar->EnableCommand(kCmdCheckSpelling);
        if (editor_->IsEditable()) {
            const StyleRec st = editor_->TypingStyle();
            tw::framework::TextStyle ts;
            ts.font = st.Font;
            ts.style = std::uint8_t(st.Face);
            ts.size = st.Size;
            ts.red = st.r, ts.green = st.g, ts.blue = st.b;
            EnableCommands(ts);
        }
    }
    CCommandHandler::UpdateMenus();
}

// Body shared by the plain edit commands. The modified state is read before the command, so the
// first Cut, Paste or Clear in unmodified text sends the notice while Copy and SelectAll merely
// repaint.
#define TW_STYLED_COMMAND(Name, Command)              \
    void CStyledPane::Name() {                        \
        Port port(*this);                             \
        bool was = editor_->IsModified();             \
        editor_->DoCommand(EditCommand::Command);     \
        Changed(was);                                 \
    }
TW_STYLED_COMMAND(Undo, kUndo)
TW_STYLED_COMMAND(Cut, kCut)
TW_STYLED_COMMAND(Copy, kCopy)
TW_STYLED_COMMAND(Paste, kPaste)
TW_STYLED_COMMAND(Clear, kClear)
TW_STYLED_COMMAND(SelectAll, kSelectAll)
#undef TW_STYLED_COMMAND

void CStyledPane::SetTextStyle(int mask, const tw::framework::TextStyle* style) {
    namespace fw = tw::framework;
    if (!style) return;
    Port port(*this);
    bool was = editor_->IsModified();
    if (mask == fw::kStyleOneBit) {
        if (style->style) editor_->DoCommand(EditCommand::kFace, style->style);
    } else if (mask & fw::kStyleRelativeSize) {
        editor_->DoCommand(EditCommand::kSize, editor_->TypingStyle().Size + style->size);
    } else {
        if (mask & fw::kStyleFont) editor_->DoCommand(EditCommand::kFont, style->font);
        // Plain, and the font chooser's bold, italic and underline
        if (mask & fw::kStyleBits) editor_->DoCommand(EditCommand::kFaceLook, style->style);
        if (mask & fw::kStyleSize) editor_->DoCommand(EditCommand::kSize, style->size);
        // Red goes in the low byte, then green, then blue: 255, 128, 0 packs to 0x0080FF.
        if (mask & fw::kStyleColour)
            editor_->DoCommand(EditCommand::kColour, style->red | (style->green << 8) | (style->blue << 16));
    }
    Changed(was);
}

bool CStyledPane::Redo() {
    Port port(*this);
    bool was = editor_->IsModified();
    bool done = editor_->DoCommand(EditCommand::kRedo);
    Changed(was);
    return done;
}

// Builds a complete second editor and swaps it in only once the text has been inserted, so a
// failure leaves the old document as it was. Returns 0 on failure, and also for an empty text,
// which does replace the document.
std::int32_t CStyledPane::SetData(const void* text, std::int32_t length) {
    if (length < 0 || (length > 0 && !text)) return 0;
    Port port(*this);
    auto fresh = std::make_unique<CStyledEditor>(measurer_);
    Connect(*fresh);
    fresh->SetEditable(editable_ != 0);
    if (hwnd_) {
        ui::Rect c = Ws().GetClientRect(hwnd_);
        fresh->SetBounds(0, 0, c.Width(), c.Height());
    }
    if (length > 0 && !fresh->InsertText(static_cast<const char*>(text), length)) return 0;
    fresh->SetSelection(0, 0);
    fresh->ClearModified();
    editor_ = std::move(fresh);
    // The new text counts as unmodified, so Changed repaints without a notice and the next edit
    // sends one.
    noticeSent_ = 0;
    Changed(false);
    return length;
}

// Copies from the start and ends with a null, for which one byte of maximum is reserved: with
// maximum 10 and 25 characters of text, 9 are asked for.
std::int32_t CStyledPane::GetData(void* buffer, std::int32_t maximum) {
    if (!buffer || maximum <= 0) return 0;
    std::int32_t n = editor_->CopyOut(0, static_cast<char*>(buffer),
                                      std::min(maximum - 1, editor_->Store().nText()));
    static_cast<char*>(buffer)[n] = 0;
    return n;
}

std::int32_t CStyledPane::GetDataLength() { return editor_->Store().nText(); }

void CStyledPane::SetEditable(int flag) {
    // Kept in the pane as well, because SetData has to give the same state to the editor it
    // creates.
    editable_ = flag;
    editor_->SetEditable(flag != 0);
}

int CStyledPane::IsModified() { return editor_->IsModified() ? 1 : 0; }

void CStyledPane::ClearModified() {
    editor_->ClearModified();
    noticeSent_ = 0;
}

}  // namespace tw::styled
