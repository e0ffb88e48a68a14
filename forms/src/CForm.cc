/*
 * Runs a form in a pane: it loads the element tree into a model, keeps one active field with at
 * most one editor open on it, and turns keys, presses and commands into focus moves and edits.
 * Typed text stays in the editor until CommitFieldEdit stores and validates it; a refused commit
 * keeps the focus where it is. Closing the editor alone drops the text. A held button can outlast
 * the window, so code after such a wait asks WindowAlive before it touches the form again. In mode
 * 2 the form itself is edited: boxes are moved, not operated.
 */
#include "tw/forms/CForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Services.h"
#include "tw/forms/CFieldEdit.h"
#include "tw/forms/CListEditor.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CPictPaneParcel.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/CApp.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/MouseInput.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::forms {

namespace G = tw::framework::Grfx;
using framework::gInput;

namespace {

// The arrows are tested as key codes and not as characters, because 37 to 40 are also the
// characters from the percent sign to the opening parenthesis.
constexpr std::uint8_t kTab = 9, kReturn = 13, kEscape = 27, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

// The box the pointer was over at the last cursor round, of any form.
const CBox* gHelpBox = nullptr;
constexpr std::uint32_t kStatusTextProperty = 30;

// The filter for presses and drops. FindBoxAt applies it to groups too, so nothing inside a hidden
// group is picked.
bool Pickable(CBox* b) { return !(b->GetFlags() & (attr::kNeverActive | attr::kHidden)); }

// Choices, icons and numbers open their editor on a key or a click, not on a focus move.
bool OpensOnDemand(const CBox* b) {
    const int t = b->GetBoxType();
    return t == code::kEnum || t == code::kIconField || t == code::kNumeric;
}

Rect Grow(const Rect& r, std::int32_t by) { return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

}  // namespace

CForm::CForm() : model_(this) { tabStop_ = 1; }

// The pointer is compared by address and not followed. It is cleared when boxes go, or a new box
// at the same address would pass for the one already shown.
void CForm::ForgetHelpBox() { gHelpBox = nullptr; }

CForm::~CForm() = default;

// editor_ is emptied before the editor is disposed of, so a call that comes back into the form
// meanwhile finds no editor. Text still being typed is not stored.
void CForm::Dispose() {
    gHelpBox = nullptr;
    if (editor_) {
        framework::CEditor* e = editor_;
        editor_ = nullptr;
        e->Dispose();
    }
    model_.SetActiveField(nullptr);
    CPane::Dispose();
}

// A failed Create gives -1 with no form loaded. A load error comes after the pane exists: the
// scroll bars and the repaint are still done, and the pane stays.
Result CForm::LoadFromResource(std::int32_t paneId, const Rect& r, framework::CView* parent,
                               framework::CCommandHandler* next, std::uint32_t type, std::int16_t id,
                               bool makeEditable) {
    if (Create(r, paneId, parent, next) != 0) return -1;
    const Result rc = model_.LoadFromResource(type, id, makeEditable);
    // defaultButton_ is the button framed now; homeButton_ is the one to return to when the focus
    // leaves another button.
    defaultButton_ = homeButton_ = model_.DefaultButtonId();
    AdjustScrollBars();
    InvalidateAll();
    return rc;
}

Result CForm::LoadFromBytes(std::int32_t paneId, const Rect& r, framework::CView* parent,
                            framework::CCommandHandler* next, const void* bytes, std::uint32_t length) {
    if (Create(r, paneId, parent, next) != 0) return -1;
    const Result rc = model_.IByBytes(bytes, length);
    defaultButton_ = homeButton_ = model_.DefaultButtonId();
    AdjustScrollBars();
    InvalidateAll();
    return rc;
}

// Lets go of every pointer into the old tree before the model loads the new one. A stale
// lastPressed_ could match a new box at the same address and turn a first press into a double
// click.
Result CForm::Rebuild(const void* bytes, std::uint32_t length) {
    if (editor_) {
        framework::CEditor* e = editor_;
        editor_ = nullptr;
        e->Dispose();
    }
    model_.SetActiveField(nullptr);
    gHelpBox = nullptr;
    lastPressed_ = nullptr;
    const Result rc = model_.IByBytes(bytes, length);
    defaultButton_ = homeButton_ = model_.DefaultButtonId();
    AdjustScrollBars();
    InvalidateAll();
    return rc;
}

// ---- what the tree asks ----

void CForm::InvalidateFormRect(const Rect& area) {
    if (Hwnd()) InvalRect(area);
}

void CForm::ContentResized(const Rect&) {
    if (!Hwnd()) return;
    AdjustScrollBars();
    // the layout may have moved the field under an open edit: the edit goes with it
    if (auto* edit = dynamic_cast<CFieldEdit*>(editor_)) edit->FollowField();
}

// Command 251 reports a changed value. With an editor open the check is left to CommitFieldEdit,
// which validates after it has stored the text.
void CForm::FieldCommand(CBox* field, std::int32_t command) {
    if (command == 251 && field == ActiveField() && !editor_) {
        modified_ = true;
        ValidateField(field);
    } else if (command == 251) {
        modified_ = true;
    }
}

void CForm::PostCommand(std::int32_t command) { framework::CApp::PostCommandTo(NextHandler() ? NextHandler() : this, command, 0); }

void CForm::ShowNow() {
    if (Hwnd()) platform::ui::WindowSystem::Get().PaintPending();
}

// Returns 1 while the button is down, 0 when it is up or there is no window, and -1 when the
// window went during the call. After -1 the form must not be touched, which is why the handle is
// kept in a local.
int CForm::FollowMouse(bool wait, std::int32_t* x, std::int32_t* y) {
    const auto self = Hwnd();
    if (!self) return 0;
    if (wait) {
        // what the press changed shows while the button is held
        ShowNow();
        // Tested after the painting and again after the wait, as the window may go in either.
        if (!framework::WindowAlive(self)) return -1;
        G::WaitMouse();
    }
    if (!framework::WindowAlive(self)) return -1;
    framework::Point p{};
    GetMouse(p);
    *x = p.x;
    *y = p.y;
    return G::Button() ? 1 : 0;
}

// ---- events and the focus mark ----

FieldEventRecord CForm::MakeEvent(std::int16_t kind) const {
    // The position is that of the last press, as MouseDown noted it, and not where the pointer is
    // now.
    FieldEventRecord e{};
    e.kind = kind;
    e.mouseX = std::int16_t(lastX_);
    e.mouseY = std::int16_t(lastY_);
    e.character = std::int16_t(lastChar_);
    e.keyCode = std::int16_t(lastKey_);
    // Shift counts 1 and Ctrl 2, so both together give 3.
    e.modifiers = std::int16_t((gInput.shift ? 1 : 0) | (gInput.ctrl ? 2 : 0));
    e.ticks = gInput.eventTicks;
    return e;
}

void CForm::SendEvent(CBox* field, std::int16_t kind) { FieldEvent(field, MakeEvent(kind)); }

// Repaints just on a change, with 3 more on each side than the field. It works on the field active
// at the moment, so it has to be switched off before the active field changes.
void CForm::SetFocusMark(bool on) {
    if (on != focusMark_ && ActiveField() && mode_ != 2 && Hwnd()) InvalRect(Grow(ActiveField()->GetFormBounds(), 3));
    focusMark_ = on;
}

// The mark belongs to a form that has the focus itself; while an editor is open it stays off.
void CForm::RestoreFocusMark() { SetFocusMark(IsCurrent() && !editor_); }

// ---- the field editor ----

void CForm::SelectEditorText() {
    if (editor_) editor_->SelectAll();
}

void CForm::CreateEdit() {
    if (editor_) {
        foundation::DebugPrintf("CForm::CreateEdit Editor already exists!\n");
        return;
    }
    CBox* field = ActiveField();
    // A negative data size marks a field that takes no editor.
    if (!field || field->GetDataSize() < 0) return;
    SetFocusMark(false);
    // An inactive multi-line string still gets an editor, so its text can be viewed; outside mode
    // 2 SetEditable then receives 0 for it.
    const bool may = field->IsActive() || mode_ == 2 ||
                     (field->GetBoxType() == code::kStringField && (field->GetFlags() & attr::kMultiLine));
    framework::CEditor* e = may ? CreateFieldEditor(this, field) : nullptr;
    if (!e) {
        RestoreFocusMark();
        return;
    }
    // Set before TakeFocus, so focus calls that reach the form find the editor; Activate passes
    // the focus on to it.
    editor_ = e;
    e->SetEditable((editable_ && field->IsActive()) || mode_ == 2 ? 1 : 0);
    e->SetDoubleClickCommand((field->GetFlags() & attr::kDoubleClickOpens) ? 1 : 0);
    e->ActivateTree();
    e->TakeFocus();
    e->InvalidateAll();
}

void CForm::EditActiveField() {
    CBox* f = ActiveField();
    if (!f || OpensOnDemand(f)) return;
    CreateEdit();
    SelectEditorText();
}

// Returns 1 when no edit stands in the way any more and 0 when the editor refuses to end or the
// value fails its check. On 0 the editor stays open, and callers have to give up their focus move.
int CForm::CommitFieldEdit() {
    if (!editor_) return 1;
    if (!editor_->QueryFlag()) return 0;
    CBox* field = ActiveField();
    // Stored before the check because ValidateField is given the field and not the editor.
    if (field && (editable_ || mode_ == 2)) StoreFromEditor(field, editor_);
    const int ok = field ? ValidateField(field) : 1;
    // The check may itself have moved the focus, and SetActiveField has then closed the editor.
    // Closing is done here just for the field that is still active.
    if (ok && field == ActiveField()) {
        if (editor_->IsModified()) modified_ = true;
        CloseFieldEditor();
        if (mode_ == 2 && field) field->Invalidate();
    }
    return ok;
}

void CForm::CloseFieldEditor() {
    if (!editor_) return;
    SetFocusMark(false);
    framework::CEditor* e = editor_;
    editor_ = nullptr;
    // Disposing of the editor can bring the focus back to the form; this flag keeps Activate from
    // showing the mark then, and RestoreFocusMark decides at the end.
    closingEditor_ = true;
    e->Dispose();
    closingEditor_ = false;
    if (CBox* f = ActiveField()) f->Redraw();
    if (Hwnd() && framework::gCurrentHandler != this && IsVisible()) TakeFocus();
    RestoreFocusMark();
}

int CForm::EndFieldEdit() {
    lastChar_ = 0;
    CommitFieldEdit();
    return 0;
}

bool CForm::IsModified() const { return editor_ ? editor_->IsModified() != 0 : modified_; }

// ---- focus ----

void CForm::SetActiveField(CBox* box, std::int16_t eventKind) {
    // Choosing the active field again sends no event and leaves an open editor alone.
    if (box == ActiveField()) return;
    if (tabStop_ && box) {
        // A button with the focus becomes the default one, and any other box gives the frame back
        // to homeButton_. Passing false keeps homeButton_ itself unchanged.
        if (box->GetBoxType() == code::kButton) SetDefaultButton(box->GetID(), false);
        else SetDefaultButton(homeButton_, false);
    }
    // The mark and the editor go while the old field is still active, since both calls work on
    // ActiveField(). Closing does not store the text, so a caller that wants it kept commits
    // first.
    SetFocusMark(false);
    CloseFieldEditor();
    model_.SetActiveField(box);
    RestoreFocusMark();
    SendEvent(box, eventKind);
}

void CForm::SetDefaultButton(std::int16_t id, bool remember) {
    if (remember) homeButton_ = id;
    if (id == defaultButton_) return;
    // An id may be missing or belong to another kind of box. No frame is drawn then, but the id
    // still becomes the default one; 0 stands for no default button.
    auto isButton = [](CBox* b) { return b && b->GetBoxType() == code::kButton; };
    CBox* old = defaultButton_ ? model_.FindField(defaultButton_) : nullptr;
    if (isButton(old)) {
        old->Invalidate();
        old->SetFlags(old->GetFlags() & ~attr::kFramed);
        old->Redraw();
    }
    CBox* now = id ? model_.FindField(id) : nullptr;
    if (isButton(now)) {
        now->SetFlags(now->GetFlags() | attr::kFramed);
        now->Redraw();
    }
    defaultButton_ = id;
}

bool CForm::PressDefaultButton() {
    SetFocusMark(false);
    const bool pressed = model_.PressDefaultButton();
    RestoreFocusMark();
    return pressed;
}

void CForm::DeselectAll() {
    if (!model_.Root()) return;
    // Opcode 1 visits every box at every depth, and returning 0 keeps the walk going to the end.
    ForEachChild(model_.Root(), -1, 1, [](CBox* b, void*) -> int {
        if (b->IsSelected()) {
            b->SetSelected(false);
            b->Invalidate();
        }
        return 0;
    }, nullptr);
    if (editor_) editor_->InvalidateAll();
}

bool CForm::SelectField(std::int16_t id, std::int32_t index) {
    CBox* b = model_.FindBox(id, index);
    if (!b) return false;
    SetActiveField(b, fieldevent::kSelectedByProgram);
    EditActiveField();
    return true;
}

bool CForm::SelectFirstField() {
    CBox* before = ActiveField();
    // The model picks by changing its own active field. It is emptied first, the pick is read off
    // and the former field put back, so that SetActiveField sees a real change and closes the
    // editor and clears the mark on the old field.
    model_.SetActiveField(nullptr);
    if (!model_.SelectFirstField()) {
        model_.SetActiveField(before);
        return false;
    }
    CBox* pick = ActiveField();
    model_.SetActiveField(before);
    SetActiveField(pick, fieldevent::kSelectedByProgram);
    EditActiveField();
    return true;
}

void CForm::MoveFocus(bool tab, bool backward, int keyCode, bool keepSelection) {
    CBox* was = ActiveField();
    // A refused commit ends the move here, with the focus and the typed text untouched.
    if (!CommitFieldEdit()) return;
    CBox* target = nullptr;
    // When the check has moved the focus, that choice wins over the Tab or arrow key.
    if (ActiveField() != was) target = ActiveField();
    else if (tab) target = model_.TabNextField(was, backward);
    else target = model_.FindNearestField(keyCode, was ? was->GetFormBounds() : Rect{});
    // With nowhere to go, command 110 is posted to the form and the selection cleared.
    if (!target || target == was) {
        framework::CApp::PostCommandTo(this, 110, 0);
        DeselectAll();
        return;
    }
    // Shift with a left or right arrow passes true here, so the boxes passed over stay selected.
    if (!keepSelection) DeselectAll();
    SetActiveField(target, fieldevent::kFocusByKey);
    if (target->GetFlags() & attr::kSelectable) {
        target->SetSelected(true);
        target->Invalidate();
    }
    if (!OpensOnDemand(target)) {
        CreateEdit();
        SelectEditorText();
    }
}

int CForm::DoKey(std::uint8_t character, std::uint8_t keyCode) {
    lastChar_ = character;
    lastKey_ = keyCode;
    // Sent before the key is acted on, so the event names the field the key was meant for and not
    // the one it moves to.
    SendEvent(ActiveField(), fieldevent::kKey);
    // Key codes 33 to 36 and Escape are left to the pane once the event is out.
    if (keyCode >= 33 && keyCode <= 36) return CPane::DoKey(character, keyCode);
    if (keyCode == kEscape || character == kEscape) return CPane::DoKey(character, keyCode);
    const bool shift = gInput.shift;
    if (keyCode == kTab) {
        MoveFocus(true, shift, kTab, false);
    } else if (keyCode == kReturn) {
        // Return presses the default button; without one it moves on like Tab.
        if (PressDefaultButton()) return 1;
        MoveFocus(true, shift, kTab, false);
    } else if (keyCode == kUp || keyCode == kDown) {
        MoveFocus(false, false, keyCode, false);
    } else {
        CBox* f = ActiveField();
        // Such a character can arrive under another key code. It is used up here, or it would open
        // an editor below.
        if (character == kTab || character == kReturn) return 1;
        if (editor_) {
            foundation::SysBeep();
            return 1;
        }
        if (!f) return 1;
        // Space operates a selectable box instead of opening an editor on it.
        if (character == ' ' && (f->GetFlags() & attr::kSelectable)) {
            SetFocusMark(false);
            f->KeyDown(character, keyCode);
            RestoreFocusMark();
        } else if (shift && (keyCode == kLeft || keyCode == kRight)) {
            MoveFocus(false, false, keyCode, true);
        } else {
            CreateEdit();
            if (editor_) {
                // With all of the text selected, the first character typed replaces the old value.
                // The key is then given to the new editor, so it is not lost.
                editor_->SelectAll();
                editor_->DoKey(character, keyCode);
            } else if (keyCode == kLeft || keyCode == kRight) {
                MoveFocus(false, false, keyCode, false);
            } else {
                SetFocusMark(false);
                f->KeyDown(character, keyCode);
                RestoreFocusMark();
            }
        }
    }
    // The field active now is scrolled into view. GetFocusRect gives an empty rectangle when there
    // is none.
    if (Hwnd()) {
        Rect fr;
        GetFocusRect(fr);
        if (!fr.IsEmpty()) ScrollToRect(&fr);
    }
    return 1;
}

// ---- the window side ----

int CForm::DoCommand(std::int32_t command) {
    // the active field's own commands come first (a protected field refuses Copy and Cut there)
    if (CBox* f = ActiveField(); f && mode_ != 2 && f->DoCommand(command)) return 1;
    switch (command) {
        case 250:
            CreateEdit();
            return 1;
        // Stores and checks an open edit. Without an editor the value was changed in place, so it
        // is marked and checked directly.
        case 251:
            if (editor_) EndFieldEdit();
            else {
                modified_ = true;
                if (ActiveField()) ValidateField(ActiveField());
            }
            return 1;
        // Gives the edit up: the editor closes without a commit.
        case 255:
            CloseFieldEditor();
            return 1;
        case 514:
            SendEvent(ActiveField(), fieldevent::kDoubleClick);
            return FieldDoubleClicked(0, 0, ActiveField());
        default:
            return CPane::DoCommand(command);
    }
}

void CForm::UpdateMenus() {
    if (CBox* f = ActiveField(); f && mode_ != 2) f->UpdateCommands();
    CPane::UpdateMenus();
}

// The typed text goes with the editor, since closing does not store it.
void CForm::Undo() { CloseFieldEditor(); }

void CForm::Cut() {
    if (CBox* f = ActiveField(); f && (f->GetFlags() & attr::kProtected) && mode_ != 2) {
        foundation::SysBeep();
        return;
    }
    // Works on the whole field: an editor is opened if need be, and SelectAll replaces any partial
    // selection. CreateEdit may open none, hence the second test.
    if (!editor_) CreateEdit();
    if (!editor_) return;
    editor_->SelectAll();
    editor_->Cut();
}

void CForm::Paste() {
    if (!editor_) CreateEdit();
    if (!editor_) return;
    // The pasted text replaces the whole value instead of going in at the caret.
    editor_->SelectAll();
    editor_->Paste();
}

void CForm::Activate() {
    // An open editor takes the focus straight on, and no activation event is sent.
    if (editor_) {
        editor_->TakeFocus();
        return;
    }
    CPane::Activate();
    if (!closingEditor_) SetFocusMark(true);
    SendEvent(ActiveField(), fieldevent::kFormActivated);
}

void CForm::Deactivate() {
    // Focus going to our own editor keeps the mark off and the field as it is.
    SetFocusMark(false);
    CPane::Deactivate();
    SendEvent(ActiveField(), fieldevent::kFormDeactivated);
}

void CForm::Draw(const Rect& clip) {
    if (!model_.Root()) return;
    G::UseFont(1, 0, 0);
    CPaneBox* root = model_.Root();
    // The pane's area beyond the form has the form's own background.
    root->DrawBackground(vis_);
    root->DrawBackground(root->GetBounds());
    root->Draw(root->GetBounds());
    // Drawn after the tree so that it lies on top of the field, and left out in print.
    if (focusMark_ && ActiveField() && mode_ != 2 && !editor_ && !Printing()) ActiveField()->Dim();
    CPane::Draw(clip);
}

void CForm::GetFocusRect(Rect& r) {
    CBox* f = ActiveField();
    if (!f || !model_.Root()) {
        r = Rect{};
        return;
    }
    // Grown by 2, then cut at the form's bottom and the visible right edge, so the margin does not
    // ask for scrolling beyond them.
    r = Grow(f->GetFormBounds(), 2);
    r.bottom = std::min(r.bottom, model_.Root()->GetBounds().bottom);
    r.right = std::min(r.right, vis_.right);
}

void CForm::GetContentRect(Rect& r) {
    r = model_.Root() ? model_.Root()->GetBounds() : Rect{};
}

// Prints one page and returns the bottom it reached. The page ends at the lowest box that fits
// whole, so a box across the edge waits: on a page from 0 to 1000, with boxes from 800 to 900 and
// from 950 to 1040, the result is 900.
std::int32_t CForm::PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut) {
    CPaneBox* root = model_.Root();
    if (!root) return rect.bottom;
    SetPrintingMark(true);
    struct Band {
        Rect rect;
        // Stays -1 when no box fits whole, as with one taller than the page; the page then keeps
        // its full length.
        std::int32_t end;
    } band{rect, -1};
    ForEachChild(root, -1, 1, [](CBox* b, void* c) -> int {
        auto& band = *static_cast<Band*>(c);
        if (b->GetFlags() & attr::kHidden) return 0;
        const Rect fb = b->GetFormBounds();
        if (fb.top >= band.rect.top && fb.bottom < band.rect.bottom) band.end = std::max(band.end, fb.bottom);
        return 0;
    }, &band);
    Rect r = rect;
    if (band.end >= 0) r.bottom = band.end;
    if (draw && framework::gDC) {
        const int saved = framework::gDC->SaveDC();
        framework::gDC->IntersectClipRect(r);
        // The 3D look is a global setting, so it is switched off for this drawing and put back to
        // what it was.
        const bool look = G::Get3DLook();
        G::Set3DLook(false);
        Draw(r);
        G::Set3DLook(look);
        framework::gDC->RestoreDC(saved);
    }
    SetPrintingMark(false);
    // -1 tells the caller that the form ends on this page; otherwise its value is left as it was.
    if (root->GetBounds().bottom <= r.bottom && moreOut) *moreOut = -1;
    return r.bottom;
}

void CForm::MouseDown(std::int32_t x, std::int32_t y) {
    lastChar_ = 0;
    lastX_ = x;
    lastY_ = y;
    CPaneBox* root = model_.Root();
    if (!root) return;
    const Rect rb = root->GetBounds();
    CBox* box = root->FindBoxAt(x - rb.left, y - rb.top, Pickable);
    if (box && gInput.ctrl) foundation::DebugPrintf("Hit Child %lx\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(box)));
    // FindBoxAt returns the root when no box is hit. A press on the bare form clears the selection
    // and ends the edit.
    if (!box || box == root) {
        if (box) SendEvent(box, fieldevent::kMouseDown);
        SetFocusMark(false);
        if (!gInput.shift) DeselectAll();
        CommitFieldEdit();
        RestoreFocusMark();
        return;
    }
    if (box->IsGroup()) return;
    const std::uint32_t now = gInput.eventTicks;
    // Needs the same box as well as the time, and has to be worked out before lastPressTicks_ is
    // overwritten below.
    const bool twice = box == lastPressed_ && framework::SecondPress(lastPressTicks_);
    if (twice) {
        SendEvent(box, fieldevent::kDoubleClick);
        // The box's own handling comes first, then the form's double-click command. If neither
        // applies, the press goes on like a single one.
        if (box->DoubleClick(x, y)) return;
        if (box->GetFlags() & attr::kDoubleClickOpens) {
            FieldDoubleClicked(x, y, box);
            return;
        }
    } else {
        SendEvent(box, fieldevent::kMouseDown);
    }
    lastPressed_ = box;
    lastPressTicks_ = now;
    const auto self = Hwnd();
    // The form's layout may change when an editor's text is stored (a name list grows a row): the press
    // operates only the box still under it. A field it was made on that moved away takes the caret
    // all the same: it is the field the user pointed at.
    auto stillHit = [&] {
        CPaneBox* r = model_.Root();
        return r && r->FindBoxAt(x - r->GetBounds().left, y - r->GetBounds().top, Pickable) == box;
    };
    // Looks for the box by address through the whole tree, without reading through the pointer,
    // because storing an edit may have deleted it.
    auto stillThere = [&] {
        struct Look {
            CBox* box;
            bool found;
        } look{box, false};
        ForEachChild(model_.Root(), -1, 1, [](CBox* b, void* c) -> int {
            auto& l = *static_cast<Look*>(c);
            return (l.found = b == l.box) ? 1 : 0;
        }, &look);
        return look.found;
    };
    if (box == ActiveField()) {
        if (!editor_) {
            if (mode_ != 2) box->Click(gInput.shift);  // a form being edited is not operated
            if (!framework::WindowAlive(self)) return;  // a button held while the window went
            // False means a list used the press up or the window went; in both cases no drag may
            // follow.
            if (!OpenedOnPress()) return;
        } else {
            CommitFieldEdit();
            if (!stillHit()) return;
        }
        DragIfMoved(box);
        return;
    }
    SetFocusMark(false);
    // A press on a box that is already selected keeps the selection.
    if (!gInput.shift && !box->IsSelected()) DeselectAll();
    if (!(box->GetFlags() & attr::kNeverActive)) {
        if (!CommitFieldEdit()) {
            RestoreFocusMark();
            return;
        }
        if (!stillHit()) {
            // A button that moved away is neither pressed nor given the focus.
            if (stillThere() && box->GetBoxType() != code::kButton) {
                SetActiveField(box, fieldevent::kActivatedByMouse);
                EditActiveField();
            }
            RestoreFocusMark();
            return;
        }
        // Comes before Click, because FieldCommand validates a change just when its field is the
        // active one.
        SetActiveField(box, fieldevent::kActivatedByMouse);
        if (mode_ != 2) box->Click(gInput.shift);  // a form being edited is not operated
        if (!framework::WindowAlive(self)) return;  // a button held while the window went
        // The click may have moved the focus elsewhere; the editor opens only if the box still has
        // it.
        if (ActiveField() == box && !OpenedOnPress()) {
            RestoreFocusMark();
            return;
        }
    }
    RestoreFocusMark();
    DragIfMoved(box);
}

// Opens the editor for a press and tells whether that press may still turn into a drag.
bool CForm::OpenedOnPress() {
    const auto self = Hwnd();
    CreateEdit();
    SelectEditorText();
    // a list that drops down takes the press over when the pointer goes into it
    auto* list = dynamic_cast<CListEditor*>(editor_);
    if (!list || !self) return true;
    const bool taken = list->TrackPress();
    return !taken && framework::WindowAlive(self);
}

void CForm::DragIfMoved(CBox* box) {
    if (!Hwnd()) return;
    if (!G::WaitMouseMoved()) {
        // the release was read here, where the press was: a second press may double-click
        gInput.lastUpTicks = gInput.eventTicks;
        gInput.lastUpX = gInput.downX;
        gInput.lastUpY = gInput.downY;
        return;
    }
    DragField(box);
}

namespace {
struct MovedOutline {
    Rect bounds;
};
// Frames the starting bounds shifted by the pointer's way from the anchor: from 10, 10 to 25, 12
// the frame moves by 15 and 2.
void DrawMovedOutline(std::int32_t anchorX, std::int32_t anchorY, const framework::Point& p, void* data) {
    const Rect& b = static_cast<MovedOutline*>(data)->bounds;
    const std::int32_t dx = p.x - anchorX, dy = p.y - anchorY;
    G::FrameRect(Rect{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy});
}
}  // namespace

int CForm::MoveField(CBox* field) {
    CPaneBox* root = model_.Root();
    if (!root || field == root) return 0;
    MovedOutline outline{field->GetFormBounds()};
    framework::Point end{lastX_, lastY_};
    PushDC();
    // When tracking fails the window is gone, so the form is left alone from here, PopDC included.
    if (!TrackXorRect(lastX_, lastY_, end, DrawMovedOutline, &outline)) return 1;  // the form went
    PopDC();
    const std::int32_t dx = end.x - lastX_, dy = end.y - lastY_;
    // A press without movement is no change, so modified_ stays as it was.
    if (!dx && !dy) return 0;
    SetFocusMark(false);
    field->Invalidate();
    // The outline was in form coordinates, these bounds are relative to the parent. The offset is
    // a difference and fits both.
    Rect b = field->GetBounds();
    b = Rect{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
    field->SetBounds(b);
    field->Invalidate();
    modified_ = true;
    ContentResized(root->GetBounds());
    RestoreFocusMark();
    return 1;
}

int CForm::DragField(CBox* field) {
    if (!field) return 0;
    const bool picture = field->GetBoxType() == code::kPictField && static_cast<CPictField*>(field)->HasPicture();
    // Outside mode 2 the one thing that can be dragged is a picture, and it goes as a copy.
    if (mode_ != 2 && !picture) return 0;
    // an editor opened by the press goes: the field is moved or dragged, not edited
    if (editor_) CloseFieldEditor();
    if (mode_ == 2) return MoveField(field);
    auto* pict = static_cast<CPictField*>(field);
    // The parcel remembers its field, so DragTrack can refuse a drop onto the picture it came
    // from.
    framework::CParcel* parcel = new CPictPaneParcel(pict->Picture(), field);
    framework::StartDrag(this, parcel, framework::kDragCopyAllowed);
    return 1;
}

CBox* CForm::PictureDropTarget(std::int32_t x, std::int32_t y) {
    CPaneBox* root = model_.Root();
    if (!root) return nullptr;
    const Rect rb = root->GetBounds();
    CBox* box = root->FindBoxAt(x - rb.left, y - rb.top, Pickable);
    if (!box || box->GetBoxType() != code::kPictField) return nullptr;
    // In mode 2 any picture field that can be picked accepts a drop; otherwise the form has to be
    // editable and the field active.
    return mode_ == 2 || (editable_ && box->IsActive()) ? box : nullptr;
}

int CForm::DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* data) {
    auto* parcel = static_cast<framework::CParcel*>(data);
    // With no buffer given this just asks whether the parcel has a picture; a result other than 0
    // is taken as no.
    if (phase == framework::kDragLeave || !parcel || parcel->GetData(0, 0, framework::kParcelPicture) != 0) return 0;
    CBox* target = PictureDropTarget(x, y);
    auto* own = dynamic_cast<CPictPaneParcel*>(parcel);
    if (!target || (own && own->Source() == target) || !(std::uint32_t(flags) & framework::kDragCopyAllowed)) return 0;
    // Until the drop itself, the answer tells what a drop here would do and the parcel's bytes are
    // left alone.
    if (phase != framework::kDragDrop) return framework::kDragCopied;
    std::string bytes;
    if (!CPictPaneParcel::TakePicture(parcel, bytes)) return 0;
    // the field checks the picture's size word and end code
    if (target->AddExtraData(101, bytes.data(), std::uint32_t(bytes.size())) != 0) return 0;
    SetFocusMark(false);
    target->Invalidate();
    modified_ = true;
    RestoreFocusMark();
    return framework::kDragCopied;
}

void CForm::AdjustCursor(std::int32_t x, std::int32_t y) {
    CPaneBox* root = model_.Root();
    // No filter, unlike a press: a box that cannot be pressed still shows its help, under the
    // arrow cursor.
    CBox* box = root ? root->FindBoxAt(x - root->GetBounds().left, y - root->GetBounds().top) : nullptr;
    if (box == root) box = nullptr;
    if (!box) {
        G::SetCursorById(framework::kCursorArrow);
        if (framework::gApp && gHelpBox) framework::gApp->ShowCommandHelp(0, 0);
        gHelpBox = nullptr;
        return;
    }
    if (!Pickable(box)) G::SetCursorById(framework::kCursorArrow);
    else {
        const bool check = box->GetBoxType() == code::kCheckBox && box->IsActive() && !(box->GetFlags() & attr::kRadio);
        G::SetCursorById(check ? 133 : 132);
    }
    // The text is looked up on entering a box, not on every round spent inside it.
    if (box == gHelpBox || !framework::gApp) return;
    gHelpBox = box;
    // The box's own status text (a text property of its own), else the help of its command.
    PString text{};
    // The room offered, one less than a Pascal string's length byte can count; on return it is
    // used as the length.
    std::uint32_t n = 254;
    char buffer[256] = {};
    if (box->GetProperty(kStatusTextProperty, buffer, &n, kTypeLBTextHandle) == 0 && n > 0) {
        text[0] = std::uint8_t(std::min<std::uint32_t>(n, 254));
        std::memcpy(text + 1, buffer, text[0]);
        // A zero inside the bytes ends the text: four letters and a zero come back as 5 bytes and
        // give a length of 4.
        if (const void* zero = std::memchr(text + 1, 0, text[0]))
            text[0] = std::uint8_t(static_cast<const std::uint8_t*>(zero) - (text + 1));
    }
    if (text[0]) framework::gApp->ShowStatusText(text, 0);
    else if (box->GetBoxType() == code::kButton) framework::gApp->ShowCommandHelp(static_cast<CButton*>(box)->Cmd(), 0);
    else if (box->GetBoxType() == code::kEnum) framework::gApp->ShowCommandHelp(static_cast<CEnum*>(box)->Cmd(), 0);
    else framework::gApp->ShowCommandHelp(0, 0);
}

int CForm::FieldDoubleClicked(std::int32_t, std::int32_t, CBox*) {
    if (!doubleClickCommand_) return 0;
    framework::CApp::PostCommand(doubleClickCommand_, 0);
    return 1;
}

// ---- modes ----

void CForm::SetEditable(bool on) {
    // Switching the root is enough, since IsActive asks every group above a box.
    if (model_.Root()) model_.Root()->SetActive(on);
    editable_ = on;
    if (Hwnd()) InvalidateAll();
}

void CForm::SetMode(std::int32_t mode) {
    mode_ = mode;
    // Just mode 0 counts as editable. Mode 2 still gets its editors, because CreateEdit and
    // CommitFieldEdit test for it themselves.
    SetEditable(mode == 0);
}

// ---- values by id ----

namespace {
// After a value changed under an open editor, the editor shows it with all of it selected.
void RefreshEditor(framework::CEditor* editor, CBox* field, CBox* active) {
    if (!editor || field != active) return;
    // Four bytes beyond the data, so an empty field, or one with a negative size, still has a
    // buffer to read into.
    std::string bytes(std::size_t(std::max<std::int32_t>(field->GetDataSize(), 0)) + 4, '\0');
    const std::int32_t n = field->GetData(bytes.data(), std::int32_t(bytes.size()));
    editor->SetData(bytes.data(), std::max(n, 0));
    editor->SelectAll();
    editor->InvalidateAll();
}
}  // namespace

void CForm::FieldDataChanged(CBox* field) { RefreshEditor(editor_, field, ActiveField()); }

std::int32_t CForm::FieldLong(std::int16_t id, std::int32_t value, bool set) {
    CBox* f = model_.FindBox(id, 0);
    // The lowest 32-bit number stands for a missing field, so a field holding that very value
    // looks the same to the caller.
    if (!f) return std::int32_t(0x80000000u);
    if (set) {
        f->SetLong(value);
        f->Redraw();
        RefreshEditor(editor_, f, ActiveField());
    }
    // Read back from the field, so after a set the caller sees the value it really kept.
    return f->GetLong();
}

bool CForm::FieldPString(std::int16_t id, StringPtr text, int max, bool set) {
    const bool ok = model_.FieldPString(id, text, max, set);
    if (ok && set) {
        CBox* f = model_.FindBox(id, 0);
        f->Redraw();
        RefreshEditor(editor_, f, ActiveField());
    }
    return ok;
}

std::int32_t CForm::SetFieldData(std::int16_t id, std::int32_t index, const void* data, std::int32_t length) {
    CBox* f = model_.FindBox(id, index);
    if (!f) return 0;
    // Asked for before the data changes, so the area the box has now is repainted even if the new
    // data resizes it.
    f->Invalidate();
    const std::int32_t rc = f->SetData(data, length);
    RefreshEditor(editor_, f, ActiveField());
    return rc;
}

Result CForm::AddListRow(std::int16_t id, ConstStringPtr text, std::int32_t index) {
    if (!text) return -1;
    // A Pascal string: the first byte is the length and the characters follow it.
    return model_.SetOrAddFieldData(id, text + 1, text[0], index, true);
}

Result CForm::RemoveListRow(std::int16_t id, std::int32_t index) {
    CBox* element = nullptr;
    CGroup* group = nullptr;
    if (!model_.LookupBox(id, index, &element, &group) || !group || !element) return -1;
    // The editor works on the box that is about to go, so it has to be closed before the model
    // removes the row.
    if (element == ActiveField()) CloseFieldEditor();
    return model_.RemoveListRow(id, index);
}

}  // namespace tw::forms
