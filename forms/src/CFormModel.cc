/*
 * Builds a tree of boxes under a root pane from stored form bytes and answers queries and edits on
 * that tree. GetFormVersion picks the reader: version 3 is a property stream fed to a callback
 * that tracks nesting on a stack, version 2 a run of tagged records read in a loop. Both readers
 * map the form's font numbers through a table local to the build, and a successful build then
 * looks up the default button. Later access goes by a field id plus an index for boxes inside a
 * group, and active_ points into the tree, so it must be moved before its box is deleted.
 */
#include "tw/forms/CFormModel.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tw/foundation/CHandleStream.h"
#include "tw/foundation/CharTables.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/PStr.h"
#include "tw/forms/CFixedList.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CFontMapper.h"
#include "tw/framework/Grfx.h"

namespace tw::forms {

using namespace tw::foundation;
using namespace bytes;

namespace {

// a * b / c rounded half away from zero, in 64 bits.
std::int32_t MulDivRound(std::int32_t a, std::int32_t b, std::int32_t c) {
    // Half of c is added in the direction of the sign before the division truncates, which
    // requires a positive c. With 5 * 96 / 72, 480 + 36 = 516 gives 7; with -5, -516 gives -7.
    const std::int64_t n = std::int64_t(a) * b;
    const std::int64_t q = (n >= 0 ? n + c / 2 : n - c / 2) / c;
    return std::int32_t(std::clamp<std::int64_t>(q, INT32_MIN, INT32_MAX));
}

// The signature is itself a record of type 0 and length 4 whose data is the last four bytes, which
// is why RecordReader can start at the first byte of the resource.
const std::uint8_t kV2Signature[8] = {0, 0, 0, 4, 'S', 'R', 'S', '!'};

// Minimum lengths of the version-2 records.
constexpr std::uint32_t kHeaderLength = 66, kBoxLength = 38, kDataLength = 16, kExtraLength = 6;

// One version-2 record: type, data, length.
struct Record {
    std::int32_t type;
    const std::uint8_t* data;
    std::uint32_t length;
};

// Reads the records of a version-2 resource; after the first, an odd length is followed by a pad byte.
class RecordReader {
public:
    RecordReader(const std::uint8_t* p, std::uint32_t n) : p_(p), n_(n) {}
    // Returns false at the end or when a record claims more bytes than remain. The subtraction
    // cannot wrap, because pos_ never passes n_: the length is checked before the step and the pad
    // is taken only if a byte is left. A record of length 5 at offset 8 moves pos_ to 17 and then
    // over the pad to 18.
    bool Next(Record* r) {
        if (n_ - pos_ < 4) return false;
        r->type = Be16s(p_ + pos_);
        r->length = std::uint32_t(p_[pos_ + 2]) << 8 | p_[pos_ + 3];
        if (r->length > n_ - pos_ - 4) return false;
        r->data = p_ + pos_ + 4;
        pos_ += 4 + r->length;
        if (!first_ && (r->length & 1) && pos_ < n_) ++pos_;
        first_ = false;
        return true;
    }

private:
    const std::uint8_t* p_;
    std::uint32_t n_;
    std::uint32_t pos_ = 0;
    bool first_ = true;
};

// Text of a version-2 Pascal string record, translated from the exchange character set.
std::string TranslatedText(const std::uint8_t* data, std::uint32_t length) {
    if (length < 1) return {};
    // The count byte is limited to what the record holds. The buffer allows two bytes out for each
    // byte in, plus one, and is then cut to the size the translation reports.
    const std::uint32_t n = std::min<std::uint32_t>(data[0], length - 1);
    std::string out(std::size_t(n) * 2 + 1, '\0');
    std::size_t size = out.size();
    if (CharTablesLoaded()) {
        TranslateTextLines(data + 1, n, reinterpret_cast<std::uint8_t*>(out.data()), &size, 0);
        out.resize(size);
    } else {
        out.assign(reinterpret_cast<const char*>(data + 1), n);
    }
    return out;
}

// Reads four big-endian shorts in the order top, left, bottom, right. Width and height are scaled
// on their own, so boxes of equal size stay equal wherever they lie. At 96 dpi, left 10 and right
// 20 become 13 and 26; scaling the right edge directly would give 27.
Rect PointsToPixels(const std::uint8_t* p) {
    const std::int32_t top = Be16s(p), left = Be16s(p + 2), bottom = Be16s(p + 4), right = Be16s(p + 6);
    const std::int32_t xdpi = framework::Grfx::ResolutionX() > 0 ? framework::Grfx::ResolutionX() : 96;
    const std::int32_t ydpi = framework::Grfx::ResolutionY() > 0 ? framework::Grfx::ResolutionY() : 96;
    Rect r;
    r.left = MulDivRound(left, xdpi, 72);
    r.top = MulDivRound(top, ydpi, 72);
    r.right = r.left + MulDivRound(right - left, xdpi, 72);
    r.bottom = r.top + MulDivRound(bottom - top, ydpi, 72);
    return r;
}

// The version-3 build's context.
struct CreateBoxInfo {
    Result status = 0;
    std::int32_t top = 0;
    // Number from the last kFaceNumber, held until the kFaceName that belongs to it arrives.
    std::int16_t pendingFont = 0;
    framework::CFontMapper* fonts = nullptr;
    const framework::CFontMapper* appFonts = nullptr;
    bool skipping = false;  // properties of an element that was skipped
    bool untyped = false;
    CBox* stack[10] = {};
};

// Untyped streams keep two-byte and four-byte numbers with the low byte first, so they are put
// together here: 34 12 reads as 0x1234, and FF FF as -1. Other lengths, and typed streams, go to
// FormLong.
std::int32_t ValueLong(const CreateBoxInfo& info, const void* value, std::uint32_t length) {
    if (info.untyped && (length == 2 || length == 4)) {
        const auto* p = static_cast<const std::uint8_t*>(value);
        return length == 2 ? std::int16_t(p[0] | p[1] << 8)
                           : std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                          std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    }
    return FormLong(value, length);
}

// Called for each property in stream order. An element type makes a new box, and the properties
// after it go to that box until another element or a list changes stack[top]. Returning 1 ends the
// walk.
int BuildFromPropList(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type, void* ctx) {
    auto& info = *static_cast<CreateBoxInfo*>(ctx);
    switch (id) {
        case pid::kElementType: {
            const std::int32_t c = ValueLong(info, value, length);
            // The pane box is the root that NewRoot already made, so no second one is created.
            if (c == code::kPaneBox) {
                info.skipping = false;
                break;
            }
            if (info.top <= 0) {
                // An element outside every list has no group to go into: skipped with its properties.
                info.skipping = true;
                break;
            }
            info.skipping = false;
            CBox* box = CBox::CreateByType(c);
            // An unknown element code becomes a plain box, so its properties and its place in the
            // order are kept.
            if (!box) box = CBox::CreateByType(code::kBox);
            if (!box) {
                info.status = 6001;
                return 1;
            }
            box->Init(0, 0, Rect{});
            CGroup* parent = nullptr;
            // The parent is the nearest group at a shallower depth. For an element at depth 2 the
            // search tries stack[1], then stack[0]; a box there that is no group is passed over.
            for (std::int32_t d = info.top - 1; d >= 0 && !parent; --d)
                if (info.stack[d] && info.stack[d]->IsGroup()) parent = static_cast<CGroup*>(info.stack[d]);
            static_cast<CGroup*>(parent ? parent : info.stack[0])->InsertChild(box, -1);
            info.stack[info.top] = box;
            break;
        }
        case pid::kListBegin:
            info.skipping = false;
            // The stack has ten slots, so depth 9 is the deepest that can be entered.
            if (info.top < 9) {
                ++info.top;
                // A new list has no current box yet. Without this reset, properties ahead of its
                // first element would land on a box left over from an earlier list at this depth.
                info.stack[info.top] = nullptr;
            } else {
                DebugPrintf("Warning: propListBegin property stack overflow\n");
            }
            break;
        case pid::kListEnd:
            info.skipping = false;
            // Closing the outermost list ends the form, so anything after it is not read.
            if (info.top > 0 && --info.top == 0) return 1;
            break;
        case pid::kFont: {
            if (info.skipping || !info.stack[info.top]) break;
            std::int32_t n = ValueLong(info, value, length);
            // Numbers 0 and 1 pass through unmapped, and so does a number the table does not know.
            if (info.fonts && n >= 2) {
                const std::int32_t mapped = info.fonts->MapFontNumber(n);
                if (mapped >= 0) n = mapped;
            }
            const std::int16_t f = std::int16_t(n);
            info.stack[info.top]->SetProperty(pid::kFont, &f, 2, kTypeShort);
            break;
        }
        case pid::kFaceName:
            if (info.fonts) {
                PString name;
                PStrFromBytes(name, value, int(std::min<std::uint32_t>(length, 255)), 255);
                // The name ties the form's font number to the application's number for the same
                // face. If the application has no such font, or no font table was given, the
                // form's number stays in use. The number and name have to come before the elements
                // that use them, since kFont is mapped as it is read.
                const std::int32_t app = info.appFonts ? info.appFonts->GetFontNumber(1, name) : info.pendingFont;
                info.fonts->AddFont(name, info.pendingFont, app >= 0 ? app : info.pendingFont, 0);
            }
            break;
        case pid::kFaceNumber:
            info.pendingFont = std::int16_t(ValueLong(info, value, length));
            break;
        default:
            // The stream's own records are never properties of an element.
            if (id >= pid::kChecksum && id <= pid::kEnd) break;
            if (info.skipping || !info.stack[info.top]) break;
            info.stack[info.top]->SetProperty(id, value, length, type);
            break;
    }
    return info.status != 0 ? 1 : 0;
}

struct InfoWalk {
    FormInfo* info;
    bool haveBounds = false;
    bool untyped = false;
};

// Collects the form's own properties without building boxes. The first list begin stops the walk,
// since what follows describes the elements.
int InfoCallback(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type, void* ctx) {
    auto& w = *static_cast<InfoWalk*>(ctx);
    // Serves just to hand the untyped flag to ValueLong.
    CreateBoxInfo fake;
    fake.untyped = w.untyped;
    switch (id) {
        case pid::kListBegin: return 1;
        case pid::kFormName: {
            const auto* p = static_cast<const std::uint8_t*>(value);
            std::uint32_t n = length;
            // A Pascal string starts with its count, which is limited to the bytes present and
            // then stepped over; other types use the whole value as text.
            if (type == kTypePString && length >= 1) n = std::min<std::uint32_t>(p[0], length - 1), ++p;
            PStrFromBytes(w.info->name, p, int(std::min<std::uint32_t>(n, 255)), 255);
            break;
        }
        case pid::kBounds:
            // The first valid bounds win, so a later kBounds cannot replace them.
            if (!w.haveBounds && type == kTypeRect && length == sizeof(Rect)) {
                std::memcpy(&w.info->bounds, value, sizeof(Rect));
                w.haveBounds = true;
            }
            break;
        case pid::kDivider: w.info->divider = std::int16_t(ValueLong(fake, value, length)); break;
        case pid::kFormNumber: w.info->formNumber = std::int16_t(ValueLong(fake, value, length)); break;
        case pid::kChecksum: w.info->storedChecksum = std::uint16_t(ValueLong(fake, value, length)); break;
        default: break;
    }
    return 0;
}

}  // namespace

// Returns 2 or 3 for the two readable formats, 4 for an alias, which the callers refuse, and 255
// for null, fewer than 8 bytes or an unknown start. Version 3 has two openings, and the one
// starting with 3 may hold untyped values.
int GetFormVersion(const void* bytes, std::uint32_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    if (!p || length < 8) return 255;
    if (std::memcmp(p, kV2Signature, 8) == 0) return 2;
    if (p[0] == 3 && p[1] == 0xFA) return 3;
    if (p[0] == 4 && p[1] == 0xFD) return 3;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return 4;
    return 255;
}

// A length over 4, or one that SignedOfLength rejects, gives 0 and a debug message, so a caller
// cannot tell it from a stored 0.
std::int32_t FormLong(const void* value, std::uint32_t length) {
    std::int32_t v;
    if (length <= 4 && SignedOfLength(value, std::int32_t(length), &v)) return v;
    DebugPrintf("FormLong invalid datalength %ld\n", long(length));
    return 0;
}

// A result of 0 means there is no matching element; BuildFromRecords then makes no box for the
// record.
int ElementCodeOfV2(int v2) {
    static constexpr std::uint8_t kMap[30] = {17, 34, 32, 0,  33, 16, 27, 28, 23, 24, 25, 26, 18, 14, 21,
                                              29, 30, 0,  0,  0,  35, 0,  12, 13, 14, 15, 20, 31, 22, 19};
    return v2 >= 0 && v2 < 30 ? kMap[v2] : 0;
}

Result GetFormInfoFromBytes(const void* bytes, std::uint32_t length, FormInfo* info) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    switch (GetFormVersion(bytes, length)) {
        case 3: {
            *info = FormInfo{};
            // Marks the divider as absent until the stream supplies one.
            info->divider = -1;
            CPropertyStream s;
            if (s.LoadFromBytes(p, length) != 0) return -1;
            InfoWalk w{info};
            w.untyped = p[0] == 3;
            s.Translate(InfoCallback, &w);
            // The checksum is worked out only when the form stores a nonzero one to compare it
            // with.
            if (info->storedChecksum) info->checksum = s.Checksum();
            return 0;
        }
        case 2: {
            RecordReader rr(p, length);
            Record r;
            // The first Next passes the signature record and the second must deliver the header,
            // long enough for the fixed offsets read below.
            if (!rr.Next(&r) || !rr.Next(&r) || r.type != 1 || r.length < kHeaderLength) return -1;
            const std::uint8_t* h = r.data;
            info->formNumber = std::int16_t(Be16s(h + 62));
            std::memcpy(&info->storedChecksum, h + 38, 2);
            PStrFromBytes(info->name, h + 3, std::min<int>(h[2], 31), 31);
            Rect w;
            w.top = Be16s(h + 52);
            w.left = Be16s(h + 54);
            w.bottom = Be16s(h + 56) - 15;
            w.right = Be16s(h + 58) - 14;
            framework::Grfx::ScaleRectToDevice(w);
            // Moves the scaled rectangle to the origin, so bounds carries just a size.
            w = Rect{0, 0, w.right - w.left, w.bottom - w.top};
            info->bounds = w;
            // The header stores the percentage plus one: a byte of 51 means 50 percent, which puts
            // the divider at 150 in a form 300 high.
            const std::int32_t percent = std::int32_t(h[60]) - 1;
            info->divider = std::int16_t(std::int64_t(w.Height()) * percent / 100);
            return 0;
        }
        case 4:
            DebugPrintf("CForm::GetFormInfoByHandle Form is an Alias\n");
            return -1;
        default:
            DebugPrintf("CForm::GetFormInfoByHandle Unknown form version\n");
            return -1;
    }
}

Result GetFormInfoByHandle(LBHandle h, FormInfo* info) {
    HandleState st;
    const void* p = HLock(h, &st);
    if (!p || !info) return -1;
    const Result rc = GetFormInfoFromBytes(p, GetHandleSize(h), info);
    HUnlock(h, st);
    return rc;
}

// Returns -1 when there is no resource source or no such resource. A resource that was found is
// released whether or not it could be read.
Result GetFormInfoFromResource(std::uint32_t type, std::int16_t id, FormInfo* info) {
    ResourceSource* src = CHandleStream::GetResourceSource();
    const LBHandle h = src ? src->GetResource(type, id) : 0;
    if (!h) return -1;
    const Result rc = GetFormInfoByHandle(h, info);
    src->ReleaseResource(h);
    return rc;
}

// ---- CFormModel ----

CFormModel::~CFormModel() { delete root_; }

// Each build starts here, so a build that fails early leaves an empty root and not the previous
// form. active_ is cleared first because it points into the tree being deleted.
void CFormModel::NewRoot() {
    active_ = nullptr;
    delete root_;
    root_ = new CPaneBox;
    root_->Attach(pane_, true);
    root_->SetActive(true);
    defaultButton_ = 0;
}

// Returns the first box with this id that the walk meets, or null; the callback stops the walk by
// returning 1.
CBox* CFormModel::FindField(std::int16_t id) const {
    struct Find {
        std::int16_t id;
        CBox* found = nullptr;
    } f{id};
    ForEachChild(root_, -1, 1, [](CBox* b, void* c) -> int {
        auto& f = *static_cast<Find*>(c);
        if (b->GetID() != f.id) return 0;
        f.found = b;
        return 1;
    }, &f);
    return f.found;
}

// The index is matched against the ids of the group's children, not their positions. With id 5
// naming a list and index 2, group is the list and element its child with id 2. The result is also
// true when the group has no such child, so callers must test element. Both outputs are null on
// failure.
bool CFormModel::LookupBox(std::int16_t id, std::int32_t index, CBox** element, CGroup** group) const {
    *element = nullptr;
    *group = nullptr;
    CBox* c = root_ ? root_->FindChildByID(id) : nullptr;
    if (!c) return false;
    if (!c->IsGroup()) {
        *element = c;
        return true;
    }
    *group = static_cast<CGroup*>(c);
    *element = (*group)->FindChildByID(index);
    return true;
}

// Falls back in steps: the element itself, then its group when the index matches no child, then a
// walk of the whole tree for an id that the root lookup did not find.
CBox* CFormModel::FindBox(std::int16_t id, std::int32_t index) const {
    CBox* element;
    CGroup* group;
    if (LookupBox(id, index, &element, &group)) return element ? element : group;
    return FindField(id);
}

// Stores or reads the data kept under key. For reading, *length is the room on entry and the bytes
// copied on return; a 0 asks for the stored size. With 10 bytes stored, room 4 copies 4 bytes, and
// room 0 copies none and reports 10.
Result CFormModel::GetExtraData(std::int16_t id, std::int32_t index, std::int32_t key, void* data,
                                std::uint32_t* length, bool set) {
    CBox* b = FindBox(id, index);
    if (!b || !length) return -1;
    if (set) {
        const Result rc = b->AddExtraData(key, data, *length);
        b->Invalidate();
        if (pane_) pane_->FieldDataChanged(b);
        return rc;
    }
    const COtherExtraData* x = b->FindExtraData(key);
    if (!x) return -1;
    const std::uint32_t size = GetHandleSize(x->data_);
    if (*length == 0) {
        *length = size;
        return 0;
    }
    if (!data) return 4803;
    std::uint32_t n = std::min(*length, size);
    if (n && GetHandleData(x->data_, data, &n) != 0) return 4803;
    *length = n;
    return 0;
}

// Without add, index names an existing box to overwrite. With add, it says where the new row goes
// in the group. Returns -1 when the target is missing or the row cannot be made, and -2 when the
// group is full.
Result CFormModel::SetOrAddFieldData(std::int16_t id, const void* data, std::int32_t length, std::int32_t index,
                                     bool add) {
    CBox* element;
    CGroup* group;
    const bool found = LookupBox(id, index, &element, &group);
    if (!add) {
        CBox* b = found ? element : nullptr;
        if (!b) return -1;
        b->SetData(data, length);
        b->Invalidate();
        if (pane_) pane_->FieldDataChanged(b);
        return 0;
    }
    if (!found || !group) return -1;
    if (group->GetNumChildren() > 1024) return -2;
    CBox* row = group->CreateChild();
    if (!row) return -1;
    row->Init(group->GetFlags(), 0, Rect{});
    row->SetData(data, length);
    // A fixed list takes rows through its own InsertRow, which may turn one down; other groups
    // insert the child directly.
    if (auto* list = dynamic_cast<CFixedList*>(group)) list->InsertRow(row, index);
    else group->InsertChild(row, index);
    // The parent shows whether the row was accepted. A row without this group as parent still
    // belongs to this method and has to be deleted here.
    if (row->GetParent() != group) {
        delete row;  // a list past its row limit
        return -2;
    }
    return 0;
}

Result CFormModel::RemoveListRow(std::int16_t id, std::int32_t index) {
    CBox* element;
    CGroup* group;
    if (!LookupBox(id, index, &element, &group) || !group || !element) return -1;
    // The active field moves on before the deletion, because TabNextField needs the element still
    // linked to its parent. If no other field qualifies, active_ becomes null and does not keep
    // pointing at a deleted box.
    if (element == active_) {
        CBox* next = TabNextField(element, false);
        active_ = next == element ? nullptr : next;
    }
    if (auto* list = dynamic_cast<CFixedList*>(group)) list->DeleteRow(group->IndexOf(element));
    else group->DeleteChild(element);
    return 0;
}

bool CFormModel::GetFieldBounds(std::int16_t id, std::int32_t index, Rect* bounds) const {
    CBox* element;
    CGroup* group;
    *bounds = Rect{};
    if (!LookupBox(id, index, &element, &group)) return false;
    const CBox* b = index < 0 ? (group ? static_cast<CBox*>(group) : element) : (group ? group->GetChild(0) : element);
    if (!b) return false;
    *bounds = b->GetFormBounds();
    return true;
}

void CFormModel::ShowField(std::int16_t id, bool show) {
    CBox* element;
    CGroup* group;
    // The result can be ignored because LookupBox clears both pointers when the id is unknown. For
    // a group, the child with id 0, if there is one, is switched along with it.
    LookupBox(id, 0, &element, &group);
    if (group) group->SetVisible(show);
    if (element) element->SetVisible(show);
    // a list that took rows while hidden takes its size now
    if (auto* list = dynamic_cast<CFixedList*>(group); list && show) list->FitRows();
    if (root_) root_->FitToChildren(0, 0, 0, 0);
}

// On entry *count is the room in ids, on return the number written; the walk stops when the room
// is used up. An id that names no group gives 0.
void CFormModel::GetSelectedIDs(std::int16_t id, std::int16_t* ids, std::int32_t* count) const {
    struct Sel {
        std::int16_t* ids;
        std::int32_t room, n = 0;
    } sel{ids, *count};
    CBox* c = root_ ? root_->FindChildByID(id) : nullptr;
    if (c && c->IsGroup())
        ForEachChild(static_cast<CGroup*>(c), -1, 0, [](CBox* b, void* ctx) -> int {
            auto& s = *static_cast<Sel*>(ctx);
            if (s.n >= s.room) return 1;
            s.ids[s.n++] = b->GetID();
            return 0;
        }, &sel);
    *count = sel.n;
}

namespace {

// The next box that is no group in tree order, or null past the end.
CBox* NextLeaf(CBox* from, bool backward) {
    CBox* b = from;
    for (;;) {
        CGroup* parent = b->GetParent();
        if (!parent) return nullptr;
        CBox* next = parent->GetSibling(b, backward);
        if (!next) {
            // No sibling is left at this level, so the search goes on from the parent; reaching
            // the root, which has no parent, ends it.
            b = parent;
            continue;
        }
        // Goes down to the near end of a group: its first child when moving forward, its last when
        // moving backward.
        while (next->IsGroup()) {
            CBox* end = static_cast<CGroup*>(next)->GetEndChild(backward);
            if (!end) break;
            next = end;
        }
        if (!next->IsGroup()) return next;
        b = next;  // an empty group: go on past it
    }
}

bool MayBeActive(const CBox* b) { return !(b->GetFlags() & (attr::kNeverActive | attr::kHidden)); }

}  // namespace

// Finds the next field that may take the focus, going round past the end once. With fields A, B
// and C, going forward from C runs off the tree, wraps and returns A. Null from starts at the
// first field, or at the last when backward. Null comes back when no other field qualifies.
CBox* CFormModel::TabNextField(CBox* from, bool backward) const {
    if (!root_) return nullptr;
    // Every box is visited at most once per round, so a tree that offers no field ends the walk.
    const std::int32_t limit = ForEachChild(root_, -1, 1, nullptr, nullptr) + 2;
    CBox* c = from ? NextLeaf(from, backward) : nullptr;
    bool wrapped = false;
    for (std::int32_t steps = 0; steps < limit; ++steps) {
        // This comes before the MayBeActive test, so a lone usable field gives null and not
        // itself.
        if (c && c == from) return nullptr;
        if (!c) {
            if (wrapped) break;
            wrapped = true;
            c = root_->GetEndChild(backward);
            while (c && c->IsGroup() && static_cast<CGroup*>(c)->GetEndChild(backward))
                c = static_cast<CGroup*>(c)->GetEndChild(backward);
            // The end box can be an empty group, which holds no field, so the walk goes on past
            // it.
            if (c && c->IsGroup()) c = NextLeaf(c, backward);
            if (!c) break;
            continue;
        }
        if (!c->IsGroup() && MayBeActive(c)) return c;
        c = NextLeaf(c, backward);
    }
    DebugPrintf("TabNextField: no decent field\n");
    return nullptr;
}

// Finds the field an arrow key should lead to, comparing top left corners. Distance along the
// arrow counts once and distance across it four times, which favours fields in the same row or
// column. For the right arrow from 0, 0, a field at left 100, top 0 scores 100 and beats one at
// left 20, top 30, which scores 140. On a tie the first one met stays.
CBox* CFormModel::FindNearestField(int keyCode, const Rect& ref) const {
    struct Near {
        int key;
        Rect ref;
        std::int64_t best = 0x7FFFFFF;
        CBox* found = nullptr;
    } n{keyCode, ref};
    ForEachChild(root_, -1, 1, [](CBox* b, void* ctx) -> int {
        auto& n = *static_cast<Near*>(ctx);
        if (b->IsGroup() || !MayBeActive(b)) return 0;
        const Rect r = b->GetFormBounds();
        const std::int64_t dx = std::int64_t(r.left) - n.ref.left, dy = std::int64_t(r.top) - n.ref.top;
        const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        std::int64_t score;
        switch (n.key) {
            // A field must lie strictly on the arrow's side. This also rules out the field whose
            // own corner is the reference.
            case 37: if (dx >= 0) return 0; score = ax + 4 * ay; break;
            case 39: if (dx <= 0) return 0; score = ax + 4 * ay; break;
            case 38: if (dy >= 0) return 0; score = ay + 4 * ax; break;
            case 40: if (dy <= 0) return 0; score = ay + 4 * ax; break;
            default: return 0;
        }
        if (score < n.best) n.best = score, n.found = b;
        return 0;
    }, &n);
    return n.found;
}

// Gives ids in the form LookupBox takes: the field's id and 0 directly under the root, otherwise
// the parent's id and the field's own. Returns -1 and leaves the outputs alone when nothing is
// active.
int CFormModel::GetActiveFieldIDs(std::int16_t* id, std::int16_t* index) const {
    if (!active_) return -1;
    const CGroup* parent = active_->GetParent();
    if (parent == root_ || !parent) {
        *id = active_->GetID();
        *index = 0;
    } else {
        *id = parent->GetID();
        *index = active_->GetID();
    }
    return 0;
}

// Prefers the first usable field that holds no data and stops there; if all are filled, the first
// usable one is taken. With none usable, active_ stays as it was and the result is false.
bool CFormModel::SelectFirstField() {
    struct First {
        CBox* any = nullptr;
        CBox* empty = nullptr;
    } f;
    ForEachChild(root_, -1, 3, [](CBox* b, void* ctx) -> int {
        auto& f = *static_cast<First*>(ctx);
        if (b->IsGroup() || !b->IsActive() || (b->GetFlags() & attr::kNeverActive)) return 0;
        if (!f.any) f.any = b;
        if (b->GetDataSize() == 0) {
            f.empty = b;
            return 1;
        }
        return 0;
    }, &f);
    CBox* pick = f.empty ? f.empty : f.any;
    if (pick) active_ = pick;
    return pick != nullptr;
}

// A hidden button can be returned as well, so callers check kHidden themselves.
CBox* CFormModel::FirstDefaultButton() const {
    struct Find {
        CBox* found = nullptr;
    } f;
    ForEachChild(root_, -1, 1, [](CBox* b, void* c) -> int {
        if (b->GetBoxType() == code::kButton && (b->GetFlags() & attr::kFramed)) {
            static_cast<Find*>(c)->found = b;
            return 1;
        }
        return 0;
    }, &f);
    return f.found;
}

// Searches the tree again and does not rely on defaultButton_, so a button hidden or shown since
// the build is judged by its present flags.
bool CFormModel::PressDefaultButton() {
    CBox* b = FirstDefaultButton();
    if (!b || (b->GetFlags() & attr::kHidden)) return false;
    b->KeyDown(13, 13);
    return true;
}

// Returns the value read back from the field after a set, or 0x80000000 when there is no such
// field. FieldBits depends on that marker.
std::int32_t CFormModel::FieldLong(std::int16_t id, std::int32_t value, bool set) {
    CBox* f = FindBox(id, 0);
    if (!f) return std::int32_t(0x80000000u);
    if (set) {
        f->SetLong(value);
        f->Invalidate();
        if (pane_) pane_->FieldDataChanged(f);
    }
    return f->GetLong();
}

bool CFormModel::FieldPString(std::int16_t id, StringPtr text, int max, bool set) {
    CBox* f = FindBox(id, 0);
    if (!f || !text) return false;
    // A Pascal string has one length byte, so 255 is the limit. The buffer then has room for max +
    // 1 bytes, and the length read back is clamped in case GetText reports less than 0 or more
    // than max.
    max = std::clamp(max, 0, 255);
    if (set) {
        f->SetText(reinterpret_cast<const char*>(text + 1), std::min<int>(text[0], max));
        f->Invalidate();
        return true;
    }
    char buf[257];
    const std::int32_t n = f->GetText(buf, max + 1);
    text[0] = std::uint8_t(std::clamp<std::int32_t>(n, 0, max));
    std::memcpy(text + 1, buf, text[0]);
    return true;
}

// Maps up to 32 consecutive field ids to bits, from the lowest bit when order is 0 and from the
// highest otherwise. With first 10, id 12 is bit 0x4 or 0x20000000. After a set, *mask is rebuilt
// from what the fields return, so a missing field reads as 0.
void CFormModel::FieldBits(std::int16_t first, std::int16_t last, std::uint32_t* mask, bool set, int order) {
    std::uint32_t out = 0;
    // The 32-bit counter lets last be 32767 without wrapping.
    for (std::int32_t id = first, i = 0; id <= last && i < 32; ++id, ++i) {
        const std::uint32_t bit = order == 0 ? 1u << i : 0x80000000u >> i;
        std::int32_t v;
        if (set) v = FieldLong(std::int16_t(id), (*mask & bit) ? 1 : 0, true);
        else v = FieldLong(std::int16_t(id), 0, false);
        if (v != 0 && v != std::int32_t(0x80000000u)) out |= bit;
    }
    *mask = out;
}

void CFormModel::FindDefaultButton() {
    CBox* b = FirstDefaultButton();
    defaultButton_ = b && !(b->GetFlags() & attr::kHidden) ? b->GetID() : 0;
}

Result CFormModel::IByHandle(LBHandle h) {
    HandleState st;
    const void* p = HLock(h, &st);
    if (!p) {
        NewRoot();
        return -1;  // a handle that cannot be read is a failed build, not an empty form
    }
    const Result rc = IByBytes(p, GetHandleSize(h));
    HUnlock(h, st);
    return rc;
}

// NewRoot runs before the version is known, so an alias or unknown data leaves an empty form
// together with the -1.
Result CFormModel::IByBytes(const void* bytes, std::uint32_t length) {
    NewRoot();
    Result rc;
    switch (GetFormVersion(bytes, length)) {
        case 2:
            rc = BuildFromRecords(static_cast<const std::uint8_t*>(bytes), length);
            break;
        case 3: {
            CPropertyStream s;
            rc = s.LoadFromBytes(bytes, length);
            if (rc == 0) rc = TranslatePropList(s);
            break;
        }
        case 4:
            DebugPrintf("CForm::IByHandle form is an Alias\n");
            return -1;
        default:
            DebugPrintf("CForm::IByHandle Unknown form version\n");
            return -1;
    }
    if (rc == 0) FindDefaultButton();
    return rc;
}

Result CFormModel::IByStream(CPropertyStream& stream) {
    NewRoot();
    const Result rc = TranslatePropList(stream);
    if (rc == 0) FindDefaultButton();
    return rc;
}

Result CFormModel::TranslatePropList(CPropertyStream& stream) {
    framework::CFontMapper fonts;
    CreateBoxInfo info;
    info.fonts = &fonts;
    info.appFonts = appFonts_;
    info.stack[0] = root_;
    const std::uint8_t* b = stream.Bytes();
    // Both opening bytes must match before numbers are taken as untyped; a stream that starts with
    // 3 alone is read as typed.
    info.untyped = stream.Length() >= 2 && b[0] == 3 && b[1] == pid::kElementType;
    // Loading mode is shared state, so there must be no return between this call and the one that
    // ends it.
    SetFormLoading(true);
    const Result walk = stream.Translate(BuildFromPropList, &info);
    SetFormLoading(false);
    root_->FitToChildren(0, 0, 0, 0);
    // An error set by the callback says more than the result of the walk, so it is returned first.
    if (info.status) return info.status;
    return walk == 0 ? 0 : -1;
}

// Carries state between records: a box record sets box, array and lastV2, and the data and extra
// records after it apply to that box. Returns -1 when a box or data record is too short or a data
// record is the last one.
Result CFormModel::BuildFromRecords(const std::uint8_t* p, std::uint32_t length) {
    framework::CFontMapper fonts;
    SetFormLoading(true);
    RecordReader rr(p, length);
    Record r;
    CBox* box = nullptr;
    CBoxArray* array = nullptr;
    int lastV2 = -1;
    bool lastArray = false;
    Result rc = 0;
    bool pending = false;
    // A data record has to read one record ahead to see whether text follows. When it is not text,
    // pending sends it through the loop without another read.
    while (pending || rr.Next(&r)) {
        pending = false;
        if (r.type == -1) break;
        switch (r.type) {
            case 2: {
                if (r.length < kBoxLength) {
                    rc = -1;
                    break;
                }
                const std::uint8_t* d = r.data;
                const std::int16_t id = std::int16_t(Be16s(d));
                lastV2 = d[2];
                std::int32_t font = Be16s(d + 20);
                const std::int32_t mapped = fonts.MapFontNumber(font);
                if (mapped >= 0) font = mapped;
                std::int32_t size = Be16s(d + 22);
                // Size 9 is treated as the default and, like 0, is not set on the box.
                if (size == 9) size = 0;
                // The flags come from two shorts, with the high half at offset 32. The cast on the
                // low half stops its sign from filling the high one: 0x0001 and 0x8000 give
                // 0x00018000.
                std::uint32_t flags = std::uint32_t(Be16s(d + 32)) << 16 | std::uint16_t(Be16s(d + 16));
                flags &= ~attr::kSelected;
                if (flags & attr::kActive) flags &= ~attr::kNeverActive;
                Rect bounds = PointsToPixels(d + 4);
                const int element = ElementCodeOfV2(lastV2);
                lastArray = (flags & attr::kArray) != 0;
                box = nullptr;
                if (!lastArray) {
                    box = element ? CBox::CreateByType(element) : nullptr;
                } else if (element) {
                    // For an array the record describes a single cell: its element becomes the
                    // child type and its height the row spacing. The rows themselves are made by
                    // the data records that follow.
                    array = new CBoxArray;
                    const std::int16_t ct = std::int16_t(element);
                    array->SetProperty(pid::kChildType, &ct, 2, kTypeShort);
                    array->SetBounds(bounds);
                    array->SetCellSpacing(0, std::int16_t(bounds.Height()));
                    box = array;
                } else {
                    // Drops the previous array, so data meant for this unknown element cannot be
                    // added to it.
                    array = nullptr;
                }
                if (!box) break;
                if (element == code::kButton && (flags & attr::kFramed))
                    bounds = Rect{bounds.left + 2, bounds.top + 2, bounds.right - 2, bounds.bottom - 2};
                box->Init(flags, id, bounds);
                root_->InsertChild(box, -1);
                const std::int16_t f16 = std::int16_t(font), s16 = std::int16_t(size);
                const std::int16_t res = std::int16_t(Be16s(d + 18));
                // Fonts 0 and 1, a zero size and a zero resource id are left unset, so the box
                // keeps what Init gave it.
                if (font > 1) box->SetProperty(pid::kFont, &f16, 2, kTypeShort);
                if (size) box->SetProperty(pid::kFontSize, &s16, 2, kTypeShort);
                if (res) box->SetProperty(pid::kResourceID, &res, 2, kTypeShort);
                break;
            }
            case 3: {
                if (r.length < kDataLength) {
                    rc = -1;
                    break;
                }
                const std::uint8_t* d = r.data;
                const std::int16_t v16 = std::int16_t(Be16s(d + 2));
                const std::int32_t v32 = std::int32_t(Be32(d + 4));
                Record next;
                // Even a plain number needs a record after it, if only the end marker.
                const bool more = rr.Next(&next);
                if (!more) {
                    rc = -1;
                    break;
                }
                std::string text;
                const void* value;
                std::int32_t n;
                // The kind of the last box decides the value: the short at offset 2, the long at
                // offset 4, or the text of a type 4 record. A kind outside both lists with no text
                // after it gets the long.
                if (lastV2 == 1 || lastV2 == 2 || lastV2 == 4) {
                    value = &v16, n = 2;
                } else if (lastV2 == 7 || lastV2 == 14 || lastV2 == 15 || lastV2 == 16 || lastV2 == 26) {
                    value = &v32, n = 4;
                } else if (next.type == 4) {
                    text = TranslatedText(next.data, next.length);
                    value = text.data(), n = std::int32_t(text.size());
                } else {
                    value = &v32, n = 4;
                }
                CBox* target = nullptr;
                if (!lastArray) {
                    target = box;
                } else if (array) {
                    // Each data record after an array box adds one more row, laid out by itself.
                    // The array flag is removed because the child is a single box.
                    CBox* sub = array->CreateChild();
                    if (sub) {
                        sub->Init(array->GetFlags() & ~attr::kArray, 0, Rect{});
                        array->InsertChild(sub, -1);
                        array->Relayout(array->GetNumChildren() - 1);
                        target = sub;
                    }
                }
                if (target) target->SetData(value, n);
                // A text record is used up here even if the kind took its number instead; any
                // other record is handed on.
                if (next.type != 4) {
                    r = next;
                    pending = true;
                }
                break;
            }
            // A font record works like the name and number properties of version 3. It affects
            // just the box records after it, because fonts are mapped as the boxes are made.
            case 5: {
                if (r.length < 3) break;
                const std::int16_t number = std::int16_t(Be16s(r.data));
                PString name;
                PStrFromBytes(name, r.data + 3, std::min<int>(r.data[2], int(r.length) - 3), 255);
                const std::int32_t app = appFonts_ ? appFonts_->GetFontNumber(1, name) : number;
                fonts.AddFont(name, number, app >= 0 ? app : number, 0);
                break;
            }
            case 6: {
                if (!box || r.length < kExtraLength) break;
                const std::int32_t kind = Be16s(r.data + 4) + 80;
                const std::uint8_t* payload = r.data + 6;
                const std::uint32_t n = r.length - 6;
                // These two kinds hold text, so they go through the character translation; the
                // others are stored as raw bytes.
                if (kind == 80 || kind == 85) {
                    const std::string t = TranslatedText(payload, n);
                    box->AddExtraData(kind, t.data(), std::uint32_t(t.size()));
                    break;
                }
                // Four longs start at offset 8, so 24 bytes are needed to reach the end of the
                // last one. A zero leaves its property unset, and the whole payload is still kept
                // as extra data below.
                if (kind == 83 && r.length >= 24) {
                    static constexpr std::uint16_t ids[4] = {pid::kMin, pid::kMax, pid::kMultiplier, pid::kIncrement};
                    for (int i = 0; i < 4; ++i) {
                        const std::int32_t v = std::int32_t(Be32(r.data + 8 + 4 * i));
                        if (v) box->SetProperty(ids[i], &v, 4, kTypeLong);
                    }
                }
                box->AddExtraData(kind, payload, n);
                break;
            }
            default:
                break;  // the header, the signature and anything unknown
        }
        // A break inside the switch leaves just the switch. This one ends the loop, so that
        // loading mode is still switched off before the return.
        if (rc != 0) break;
    }
    SetFormLoading(false);
    return rc;
}

// The resource is released whether or not the build worked. With makeEditable, the marked boxes
// are then opened for input.
Result CFormModel::LoadFromResource(std::uint32_t type, std::int16_t id, bool makeEditable) {
    ResourceSource* src = CHandleStream::GetResourceSource();
    const LBHandle h = src ? src->GetResource(type, id) : 0;
    if (!h) return -1;
    const Result rc = IByHandle(h);
    src->ReleaseResource(h);
    if (rc == 0 && makeEditable)
        ForEachChild(root_, -1, 1, [](CBox* b, void*) -> int {
            // Setting kActive is not enough, since MayBeActive turns down a box that has either of
            // the two flags cleared here.
            if (b->GetFlags() & attr::kEditableMark)
                b->SetFlags((b->GetFlags() | attr::kActive) & ~(attr::kNeverActive | attr::kHidden));
            return 0;
        }, nullptr);
    return rc;
}

}  // namespace tw::forms
