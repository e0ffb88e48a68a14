/*
 * Implements the element tree of a form: boxes, groups that own their children, lists that lay
 * their rows on a grid, and the root that ties the tree to a pane. Bounds are relative to the
 * parent, so form positions are summed up the parent chain and mouse positions reduced on the way
 * down. A change of size travels upward: a list fits itself to its rows, then each group above
 * shifts its children and refits, until the root tells the pane. Repaint requests reach the pane
 * through GetPane and are dropped while a tree has none.
 */
#include "tw/forms/CBox.h"

#include <algorithm>
#include <new>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CFixedList.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"
#include "tw/framework/Grfx.h"

namespace tw::forms {

using namespace tw::foundation;
namespace G = tw::framework::Grfx;

namespace {
// One flag for the whole process, not one per form. Whoever sets it has to clear it again, or
// InsertRow stops asking for its repaint in every list.
bool gFormLoading = false;
}

bool FormLoading() { return gFormLoading; }
void SetFormLoading(bool on) { gFormLoading = on; }

// ---- CBox ----

CBox::~CBox() {
    // The box owns its chain of extra data. The next pointer is read before the delete because it
    // lies in the node being freed.
    while (extra_) {
        CExtraData* next = extra_->next_;
        delete extra_;
        extra_ = next;
    }
}

// Finds the member that holds a property. Derived classes answer for their own ids and pass the
// rest down to here, so null means the element has no place for the id. The pointer carries no
// type: the caller uses the one from the property table.
void* CBox::PropertyPlace(std::uint32_t id) {
    switch (id) {
        case pid::kID: return &id_;
        case pid::kBounds: return &bounds_;
        case pid::kAttrs: return &attrs_;
        case pid::kFont: return &font_;
        case pid::kFontSize: return &fontSize_;
        default: return nullptr;
    }
}

void CBox::Init(std::uint32_t attrs, std::int16_t id, const Rect& bounds) {
    attrs_ = attrs;
    id_ = id;
    bounds_ = bounds;
    font_ = 0;
}

// A plain click on a selected box leaves it selected; the toggling form is what clears it.
void CBox::Click(bool toggling) {
    if (!(attrs_ & attr::kSelectable)) return;
    SetSelected(toggling ? !IsSelected() : true);
}

void CBox::KeyDown(int character, int keyCode) {
    if (!(attrs_ & attr::kSelectable)) return;
    if (character == ' ') SetSelected(!IsSelected());
    else if (character == '1') SetSelected(true);
    else if (character == '0') SetSelected(false);
}

// Set links the node into extra_ before it fills it, so the box owns the node whatever rc says and
// it must not be deleted here. A key used twice gives two nodes, and FindExtraData returns the
// newer one because it sits in front.
Result CBox::AddExtraData(std::int32_t key, const void* data, std::uint32_t length) {
    auto* x = new (std::nothrow) COtherExtraData;
    if (!x) return kErrHandleNoMemory;
    const Result rc = x->Set(key, &extra_, data, length);
    return rc;
}

// The cast holds for nodes made by AddExtraData; a node of another class in this list under the
// same key would break it.
COtherExtraData* CBox::FindExtraData(std::int32_t key) const {
    for (CExtraData* x = extra_; x; x = x->next_)
        if (x->kind_ == key) return static_cast<COtherExtraData*>(x);
    return nullptr;
}

FormPane* CBox::GetPane() const { return parent_ ? parent_->GetPane() : nullptr; }

// Adds the left and top of each group above, the root included: a box at left 5 in a group at left
// 20, under a root at 0, is at 25 in the form.
Rect CBox::GetFormBounds() const {
    Rect r = bounds_;
    for (const CGroup* p = parent_; p; p = p->GetParent()) {
        r.left += p->GetBounds().left;
        r.right += p->GetBounds().left;
        r.top += p->GetBounds().top;
        r.bottom += p->GetBounds().top;
    }
    return r;
}

void CBox::Invalidate() {
    if (FormPane* pane = GetPane()) pane->InvalidateFormRect(GetFormBounds());
}

// Each axis moves on its own, and just when the box starts strictly beyond that limit. With yLimit
// 40 and dy 16, a box at top 41 goes to 57 and one at 40 stays.
void CBox::MoveBy(std::int32_t xLimit, std::int32_t dx, std::int32_t yLimit, std::int32_t dy) {
    Rect r = bounds_;
    bool moved = false;
    if (dy != 0 && r.top > yLimit) {
        r.top += dy;
        r.bottom += dy;
        moved = true;
    }
    if (dx != 0 && r.left > xLimit) {
        r.left += dx;
        r.right += dx;
        moved = true;
    }
    if (!moved) return;
    // Called before and after SetBounds, so both the place left and the place taken are repainted.
    Invalidate();
    SetBounds(r);
    Invalidate();
}

// Highlights the box while the held pointer is inside it and returns true when the button is
// released inside. lit mirrors what is on the screen, so Hilite runs just when the pointer crosses
// the edge.
bool CBox::TrackMouse() {
    FormPane* pane = GetPane();
    if (!pane) {
        AssertFailed("Pane!=NULL", "CBOX", __LINE__);
        return false;
    }
    const Rect r = GetFormBounds();
    bool lit = false;
    std::int32_t x = 0, y = 0;
    // The first look does not wait, so a button that is already up still gets its position tested
    // once before the loop ends.
    int down = pane->FollowMouse(false, &x, &y);
    for (;;) {
        if (down < 0) return false;  // the pane and this box are gone
        const bool inside = r.Contains(x, y);
        if (inside != lit) {
            lit = inside;
            pane->BeginDrawing();
            Hilite(r, lit);
            pane->EndDrawing();
        }
        if (down == 0) break;
        down = pane->FollowMouse(true, &x, &y);
    }
    if (lit) {
        pane->BeginDrawing();
        Hilite(r, false);
        pane->EndDrawing();
    }
    return lit;
}

// One cleared flag anywhere above makes the box inactive. CForm::SetEditable relies on this: it
// switches the root alone and leaves the children's flags as they are.
bool CBox::IsActive() const {
    if (!(attrs_ & attr::kActive)) return false;
    for (const CGroup* p = parent_; p; p = p->GetParent())
        if (!(p->GetFlags() & attr::kActive)) return false;
    return true;
}

void CBox::SetSelected(bool on) {
    const std::uint32_t before = attrs_;
    attrs_ = on ? attrs_ | attr::kSelected : attrs_ & ~attr::kSelected;
    if (attrs_ != before) Invalidate();
}

// Does not repaint, unlike SetSelected and SetVisible; the caller sees to that.
void CBox::SetActive(bool on) { attrs_ = on ? attrs_ | attr::kActive : attrs_ & ~attr::kActive; }

void CBox::SetVisible(bool on) {
    const std::uint32_t before = attrs_;
    attrs_ = on ? attrs_ & ~attr::kHidden : attrs_ | attr::kHidden;
    if (attrs_ != before) Invalidate();
}

// ---- CGroup ----

CGroup::~CGroup() {
    // Children still in the group die with it; RemoveChild is the way to keep one.
    for (CBox* c : children_) delete c;
}

void* CGroup::PropertyPlace(std::uint32_t id) {
    return id == pid::kChildType ? &childType_ : CBox::PropertyPlace(id);
}

// The children stand between the two markers in list order, and a nested group writes its own pair
// inside. After the first error nothing more is written and that error is returned.
Result CGroup::WriteProperties(CPropertyStream& stream) {
    Result rc = CBox::WriteProperties(stream);
    if (rc == 0) rc = stream.WriteMarker251();
    for (CBox* c : children_)
        if (rc == 0) rc = c->WriteProperties(stream);
    if (rc == 0) rc = stream.WriteMarker252();
    return rc;
}

std::int32_t CGroup::IndexOf(const CBox* child) const {
    auto it = std::find(children_.begin(), children_.end(), child);
    return it == children_.end() ? -1 : std::int32_t(it - children_.begin());
}

// x and y are relative to this group's top left; a point at 30 goes into a subgroup at left 20 as
// 10. Of overlapping children the earlier one is found. With no hit the group itself is returned,
// so callers compare with the group and not with null. A subgroup the filter refuses hides all it
// holds.
CBox* CGroup::FindBoxAt(std::int32_t x, std::int32_t y, bool (*filter)(CBox*)) {
    for (CBox* c : children_) {
        if (!c->GetBounds().Contains(x, y) || (filter && !filter(c))) continue;
        if (c->IsGroup())
            return static_cast<CGroup*>(c)->FindBoxAt(x - c->GetBounds().left, y - c->GetBounds().top, filter);
        return c;
    }
    return this;
}

CBox* CGroup::GetEndChild(bool last) const {
    if (children_.empty()) return nullptr;
    return last ? children_.back() : children_.front();
}

// A null child stands for the place before the first one: its next sibling is the first child.
// Stepping past either end gives null through GetChild's range test.
CBox* CGroup::GetSibling(const CBox* child, bool before) const {
    if (!child) return before ? nullptr : GetEndChild(false);
    const std::int32_t i = IndexOf(child);
    if (i < 0) return nullptr;
    return GetChild(before ? i - 1 : i + 1);
}

CBox* CGroup::GetChild(std::int32_t index) const {
    return index >= 0 && index < GetNumChildren() ? children_[std::size_t(index)] : nullptr;
}

// A negative id counts from the end: with 5 children, -1 gives the last one and -6 gives null.
CBox* CGroup::FindChildByID(std::int32_t id) const {
    if (id < 0) return GetChild(GetNumChildren() + id);
    for (CBox* c : children_)
        if (c->GetID() == id) return c;
    return nullptr;
}

CGroup* CGroup::FindGroupByID(std::int32_t id) const {
    for (CBox* c : children_)
        if (c->IsGroup() && c->GetID() == id) return static_cast<CGroup*>(c);
    return nullptr;
}

CBox* CGroup::CreateChild() { return CBox::CreateByType(childType_); }

// Takes ownership of the child. A negative index counts from the end: with 3 children, -1 becomes
// 3 and appends, -4 becomes 0. The group grows to hold the child but does not shrink here.
void CGroup::InsertChild(CBox* child, std::int32_t index) {
    if (!child) return;
    const std::int32_t n = GetNumChildren();
    if (index < 0) index = n + 1 + index;
    index = std::clamp(index, 0, n);
    child->SetParent(this);
    children_.insert(children_.begin() + index, child);
    if (attrs_ & attr::kHidden) return;
    const Rect& c = child->GetBounds();
    Rect r = bounds_;
    r.right = std::max(r.right, bounds_.left + c.right);
    r.bottom = std::max(r.bottom, bounds_.top + c.bottom);
    SetBounds(r);
}

void CGroup::DeleteChild(CBox* child) {
    const std::int32_t i = IndexOf(child);
    if (i < 0) return;
    children_.erase(children_.begin() + i);
    delete child;
}

// The caller owns the child from here on, whereas DeleteChild frees it.
void CGroup::RemoveChild(CBox* child) {
    const std::int32_t i = IndexOf(child);
    if (i < 0) return;
    children_.erase(children_.begin() + i);
    child->SetParent(nullptr);
}

// The old box is not deleted and passes to the caller. On false nothing has changed, so the
// replacement is still the caller's too.
bool CGroup::ReplaceChild(CBox* old, CBox* replacement) {
    const std::int32_t i = IndexOf(old);
    if (i < 0 || !replacement) return false;
    old->SetParent(nullptr);
    replacement->SetParent(this);
    children_[std::size_t(i)] = replacement;
    return true;
}

// Shifts the children beyond the limits, resizes the group to their far edges and hands the change
// to the parent. Its top left corner stays where it is.
void CGroup::FitToChildren(std::int32_t xLimit, std::int32_t dx, std::int32_t yLimit, std::int32_t dy) {
    for (CBox* c : children_) c->MoveBy(xLimit, dx, yLimit, dy);
    FormPane* pane = GetPane();
    const bool countHidden = !pane || pane->DisplayMode() == 2;
    Rect u{};
    bool any = false;
    for (CBox* c : children_) {
        if ((c->GetFlags() & attr::kHidden) && !countHidden) continue;
        const Rect& b = c->GetBounds();
        // The first child counted sets u, so the zero rectangle does not take part in the minimum.
        if (!any) {
            u = b;
            any = true;
        } else {
            u.left = std::min(u.left, b.left);
            u.top = std::min(u.top, b.top);
            u.right = std::max(u.right, b.right);
            u.bottom = std::max(u.bottom, b.bottom);
        }
    }
    const std::int32_t oldRight = bounds_.right;
    Rect r = bounds_;
    r.right = r.left + (any ? u.right : 0);
    r.bottom = r.top + (any ? u.bottom : 0);
    SetBounds(r);
    // The limit of top + 1 leaves this group, and boxes beside it with the same top, in place;
    // boxes that start further down move by dy.
    if (parent_) parent_->FitToChildren(oldRight, dx, bounds_.top + 1, dy);
}

// Walks depth first, a group before its children, and returns how many boxes were visited. A
// callback that returns 1 ends the walk. The id test applies to the direct children alone: a group
// that passes is searched with -1, one that fails is skipped with all it holds. Opcodes 5 and 6
// stay on the top level.
std::int32_t ForEachChild(CGroup* group, std::int32_t id, int opcode, BoxCallback callback, void* context) {
    if (!group) return 0;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < group->GetNumChildren(); ++i) {
        CBox* c = group->GetChild(i);
        if (id >= 0 && c->GetID() != id) continue;
        bool visit;
        switch (opcode) {
            case 0: visit = c->IsSelected(); break;
            case 1: case 3: case 5: visit = true; break;
            case 2: visit = c->GetDataSize() != 0; break;
            case 4: case 6: visit = (c->GetFlags() & attr::kMarked) != 0; break;
            default:
                AssertFailed("Invalid ForEachChild opcode", "CBOX", __LINE__);
                visit = true;
        }
        if (visit) {
            ++count;
            if (callback && callback(c, context) == 1) return count;
        }
        if (opcode != 5 && opcode != 6 && c->IsGroup()) {
            struct Sub {
                BoxCallback cb;
                void* ctx;
                bool stopped = false;
            } sub{callback, context};
            // The inner call returns a count, which cannot tell a stopped walk from a finished
            // one. The relay notes the stop, so the outer levels end as well.
            auto relay = [](CBox* b, void* s) -> int {
                auto* p = static_cast<Sub*>(s);
                if (p->cb && p->cb(b, p->ctx) == 1) {
                    p->stopped = true;
                    return 1;
                }
                return 0;
            };
            count += ForEachChild(static_cast<CGroup*>(c), -1, opcode, relay, &sub);
            if (sub.stopped) return count;
        }
    }
    return count;
}

// ---- CFixedList, CBoxArray ----

CFixedList::~CFixedList() { DisposeHandle(&enums_); }

void* CFixedList::PropertyPlace(std::uint32_t id) {
    switch (id) {
        case pid::kWidth: return &width_;
        case pid::kHeight: return &height_;
        case pid::kHOffset: return &hOffset_;
        case pid::kVOffset: return &vOffset_;
        case pid::kEnums: return &enums_;
        default: return CGroup::PropertyPlace(id);
    }
}

// An offset of 0 means the cells do not advance on that axis and take the list's own size there.
// With vOffset 16, hOffset 0 and a list 100 wide, row 2 is left 0, top 32, right 100, bottom 48.
Rect CFixedList::CellBounds(std::int32_t i) const {
    const std::int32_t left = i * hOffset_, top = i * vOffset_;
    const std::int32_t w = hOffset_ ? hOffset_ : bounds_.Width();
    const std::int32_t h = vOffset_ ? vOffset_ : bounds_.Height();
    return Rect{left, top, left + w, top + h};
}

// A row's id is its index, so rows from the first changed one on are renumbered as well as moved.
void CFixedList::Relayout(std::int32_t first) {
    for (std::int32_t i = std::max(first, 0); i < GetNumChildren(); ++i) {
        CBox* c = children_[std::size_t(i)];
        c->SetBounds(CellBounds(i));
        c->SetID(std::int16_t(i));
    }
}

void CFixedList::SetCellSpacing(std::int16_t h, std::int16_t v) {
    hOffset_ = h;
    vOffset_ = v;
    if (v) {
        width_ = std::int16_t(bounds_.Width());
        height_ = v;
    } else {
        width_ = h;
        height_ = std::int16_t(bounds_.Height());
    }
    Relayout(0);
}

void CFixedList::InsertRow(CBox* child, std::int32_t index) {
    if (!child) return;
    if (index < 0) index = GetNumChildren() + 1 + index;
    if (index < 0) {
        AssertFailed("where>=0", "CBOX", __LINE__);
        return;
    }
    // A list that is full does not take the child; it stays with the caller.
    if (index > RowLimit()) return;
    if (width_ == 0) width_ = std::int16_t(bounds_.Width());
    if (height_ == 0) height_ = std::int16_t(bounds_.Height());
    if (vOffset_ == 0) vOffset_ = 16;
    // Noted before InsertChild, which may stretch the bounds; FitRows uses it as the least height.
    if (madeHeight_ < 0) madeHeight_ = bounds_.Height();
    InsertChild(child, std::min(index, GetNumChildren()));
    Relayout(index);
    FitRows();
    if (!FormLoading()) {
        Rect area = GetFormBounds();
        if (GetBoxType() == code::kBoxArray && G::Get3DLook() && (attrs_ & attr::kActive)) area = area.Inset(-2, -2);
        if (FormPane* pane = GetPane()) pane->InvalidateFormRect(area);
    }
}

void CFixedList::DeleteRow(std::int32_t index) {
    if (index >= GetNumChildren()) {
        AssertFailed("SubFld<NumChildren", "CBOX", __LINE__);
        return;
    }
    if (index < 0) {
        AssertFailed("SubFld>=0", "CBOX", __LINE__);
        return;
    }
    DeleteChild(children_[std::size_t(index)]);
    Relayout(index);
    FitRows();
}

void CFixedList::FitRows() {
    // A hidden list keeps its place; it is laid out when it holds rows and shows.
    if (attrs_ & attr::kHidden) return;
    // The list is as big as its rows, and never smaller than it was made.
    if (madeHeight_ < 0) madeHeight_ = bounds_.Height();
    // The height can fall back to madeHeight_ when rows go, while the width does not drop below
    // its present value.
    std::int32_t right = bounds_.Width(), bottom = madeHeight_;
    for (CBox* c : children_) {
        right = std::max(right, c->GetBounds().right);
        bottom = std::max(bottom, c->GetBounds().bottom);
    }
    // How far the bottom edge moves: a list at top 10 and bottom 42 whose rows now reach 48 gives
    // 10 + 48 - 42 = 16.
    const std::int32_t dy = bounds_.top + bottom - bounds_.bottom;
    if (dy == 0) return;
    const Rect old = bounds_;
    Invalidate();
    SetBounds(Rect{old.left, old.top, old.left + right, old.top + bottom});
    // The boxes below move with the list's bottom. Those that began right at the old bottom move too (the
    // next field of a form usually starts there), which a limit of the old bottom itself would leave behind.
    if (parent_ && !(attrs_ & attr::kNoRefit)) parent_->FitToChildren(old.right, 0, old.bottom - 1, dy);
}

// ---- CPaneBox ----

void CPaneBox::Attach(FormPane* pane, bool active) {
    pane_ = pane;
    // Init replaces the whole flag word, so SetActive has to follow it.
    Init(attr::kNeverActive, 0, Rect{});
    SetActive(active);
}

// The upward chain ends here, where the pane learns the new size. The base class has already set
// bounds_.
void CPaneBox::FitToChildren(std::int32_t xLimit, std::int32_t dx, std::int32_t yLimit, std::int32_t dy) {
    CGroup::FitToChildren(xLimit, dx, yLimit, dy);
    if (pane_) {
        pane_->ContentResized(bounds_);
        if (dx || dy) pane_->InvalidateFormRect(bounds_);
    }
}

}  // namespace tw::forms
