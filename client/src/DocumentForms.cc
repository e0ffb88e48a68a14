/*
 * Looks up a document's form template among the resources, loads it into a form or rebuilds the
 * form from a property stream, and composes the texts shown with a document. Form info, loading
 * and the fallback after a failed rebuild all take their bytes from TemplateBytes, so one form id
 * and window style lead to the same template. The two envelope types then rearrange a loaded form:
 * EnvelopeBands closes and reopens the space of a hidden field, and EnvelopeWidths fits the
 * right-hand column to the pane. Both remember measurements between calls, so an object of either
 * belongs to one form whose boxes stay alive.
 */
#include "tw/client/DocumentForms.h"

#include "tw/client/FormRules.h"
#include "tw/client/ItemStore.h"
#include <algorithm>
#include <vector>

#include "tw/forms/CFixedList.h"
#include "tw/forms/CPaneBox.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"

namespace tw::client {

namespace {

// Packs four characters with the first in the highest byte, so "ABCD" gives 0x41424344. Any other
// length gives 0, which HasFormTemplate takes as no type. The casts to uint8_t keep a character
// above 0x7F from spreading its sign into the higher bytes.
std::uint32_t Code(const std::string& type) {
    if (type.size() != 4) return 0;
    return std::uint32_t(std::uint8_t(type[0])) << 24 | std::uint32_t(std::uint8_t(type[1])) << 16 |
           std::uint32_t(std::uint8_t(type[2])) << 8 | std::uint8_t(type[3]);
}

// String index of a list; empty when the list lacks it.
std::string Item(int list, int index) {
    PString s{};
    foundation::GetIndString(s, list, index);
    std::string text(reinterpret_cast<const char*>(s + 1), s[0]);
    // A text that starts with "STR#" counts as a missing string, so that callers can test for
    // empty and use their own wording.
    return text.rfind("STR#", 0) == 0 ? std::string() : text;
}

std::string Replace(std::string form, const std::string& mark, const std::string& with) {
    // The search resumes behind the inserted text, so a name that itself contains "^1" is not
    // expanded again and the loop ends. The mark must not be empty.
    for (std::size_t at = form.find(mark); at != std::string::npos; at = form.find(mark, at + with.size()))
        form.replace(at, mark.size(), with);
    return form;
}

}  // namespace

std::string FormFieldText(forms::CForm& form, std::int16_t id) {
    PString p{};
    // The last argument chooses the direction: false reads the field, true writes it. A failed
    // read gives the same empty text as an empty field.
    if (!form.FieldPString(id, p, 255, false)) return {};
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void SetFormFieldText(forms::CForm& form, std::int16_t id, const std::string& text) {
    PString p;
    foundation::CToPStrNCopy(p, text.c_str(), 255);
    form.FieldPString(id, p, 255, true);
}

bool HasFormTemplate(const std::string& type, std::int32_t id) {
    const std::uint32_t code = Code(type);
    // The id arrives as 32 bits but must fit a signed 16-bit resource id; one outside that range
    // is refused before the lookup.
    if (!code || id < -32768 || id > 32767) return false;
    LBHandle h = foundation::GetResource(code, id);
    if (!h) return false;
    foundation::ReleaseResource(h);
    return true;
}

bool FindDocumentTemplate(std::int32_t formId, int windowStyle, std::string& type, std::int32_t& id) {
    // ChooseTemplate makes the choice; the lambda only tells it whether a resource of a given type
    // and id exists.
    return ChooseTemplate(FormIdForStyle(formId, windowStyle),
                          [](const char* t, std::int32_t i) { return HasFormTemplate(t, i); }, type, id);
}

namespace {

// The bytes of the template a document loads; empty when there is none.
std::vector<std::uint8_t> TemplateBytes(std::int32_t formId, int windowStyle) {
    std::string type;
    std::int32_t id = 0;
    if (!FindDocumentTemplate(formId, windowStyle, type, id)) return {};
    LBHandle h = foundation::GetResource(Code(type), id);
    if (!h) return {};
    std::vector<std::uint8_t> bytes(foundation::GetHandleSize(h));
    // Passed in as the room available and read back as the size delivered; the resize below cuts
    // the vector if fewer bytes came.
    std::uint32_t size = std::uint32_t(bytes.size());
    foundation::GetHandleData(h, bytes.data(), &size);
    foundation::ReleaseResource(h);
    bytes.resize(std::min<std::size_t>(bytes.size(), size));
    return bytes;
}

}  // namespace

bool DocumentFormInfo(std::int32_t formId, int windowStyle, forms::FormInfo& info) {
    const auto bytes = TemplateBytes(formId, windowStyle);
    return !bytes.empty() && forms::GetFormInfoFromBytes(bytes.data(), std::uint32_t(bytes.size()), &info) == 0;
}

// A missing template and one that does not load give the same kAlertNoForm. The form becomes
// editable or not only after its boxes exist.
Result LoadDocumentForm(forms::CForm& form, std::int32_t paneId, const framework::Rect& r, framework::CView* parent,
                        framework::CCommandHandler* next, std::int32_t formId, int windowStyle, bool editable) {
    std::vector<std::uint8_t> bytes = TemplateBytes(formId, windowStyle);
    if (bytes.empty()) return kAlertNoForm;
    const std::uint32_t size = std::uint32_t(bytes.size());
    if (form.LoadFromBytes(paneId, r, parent, next, bytes.data(), size) != 0) return kAlertNoForm;
    form.SetEditable(editable);
    return 0;
}

// The result speaks of the stream alone: it stays nonzero even when the template was then rebuilt
// successfully. An empty stream counts as a failure with -1.
Result RebuildDocumentForm(forms::CForm& form, const std::vector<std::uint8_t>& stream, std::int32_t formId,
                           int windowStyle) {
    const Result rc = stream.empty() ? -1 : form.Rebuild(stream.data(), std::uint32_t(stream.size()));
    if (rc == 0) return 0;
    foundation::DebugPrintf("The form's property stream of %zu bytes does not build (%d); the template stays\n",
                            stream.size(), int(rc));
    const std::vector<std::uint8_t> bytes = TemplateBytes(formId, windowStyle);
    if (!bytes.empty()) form.Rebuild(bytes.data(), std::uint32_t(bytes.size()));
    return rc;
}

std::string DocumentStatusLine(std::uint8_t objectOption, std::uint8_t headerOption, int objType,
                               const std::string& name) {
    std::string line;
    // Bit 0x20 overrides bit 0x08: an option of 0x08 gets the prefix, 0x28 does not.
    if (!(objectOption & 0x20) && (objectOption & 0x08)) line = Item(kStringsStatus, 1) + " ";
    // The priority is the top three bits. String 1 of the list is the prefix above, hence the
    // offset: 0x40 gives priority 2 and string 3, while 0 adds no word.
    if (int priority = headerOption >> 5) {
        std::string word = Item(kStringsStatus, priority + 1);
        if (!word.empty()) line += word + " ";
    }
    if (objType == 3) line += name + " Item";
    else line += Item(kStringsKinds, objType + 1);
    return line;
}

std::string DocumentTitle(int objType, const std::string& name) {
    // A negative type, or one without a title string, leaves the bare name as the title.
    std::string form = objType >= 0 ? Item(kStringsTitles, objType + 1) : std::string();
    return form.empty() ? name : Replace(form, "^1", name);
}

bool HasBccField(forms::CForm& envelope, std::int32_t serverVersion) {
    forms::CPaneBox* root = envelope.GetRootBox();
    return serverVersion >= 2830 && root && root->FindChildByID(30);
}

std::string ConfirmQuestion(std::int32_t command, int count) {
    // The position in the table picks the verb's string. String 1 is the question itself, so verbs
    // start at 2: 0x98 stands at position 2 and takes string 4. Reordering the entries would pair
    // commands with the wrong verbs.
    static constexpr std::int32_t kVerbs[] = {0, 0x8f, 0x98, 0x9b, 0x99, 0x9c, 0x9d, 0x9e, 0x9a, 0xa3};
    for (std::size_t i = 0; i < sizeof kVerbs / sizeof kVerbs[0]; ++i) {
        if (kVerbs[i] != command) continue;
        std::string verb = Item(kStringsConfirm, int(i) + 2);
        if (verb.empty()) verb = FLItemStore::ConfirmVerb(command);
        return Replace(Replace(Item(kStringsConfirm, 1), "^1", verb), "^2", std::to_string(count));
    }
    return {};
}

std::string SummaryText(int files, int folders, int hidden) {
    // Only a count of exactly 1 takes the singular string; 0 takes the plural. Nothing is put
    // between a number and its string.
    std::string text = std::to_string(files) + Item(kStringsSummary, files == 1 ? 1 : 2) + "  " +
                       std::to_string(folders) + Item(kStringsSummary, folders == 1 ? 3 : 4);
    if (hidden > 0) text += "  " + std::to_string(hidden) + Item(kStringsSummary, 5);
    return text;
}

namespace {

// The box directly under the form's root that holds the box, or null.
forms::CBox* TopLevelBox(forms::CPaneBox* root, forms::CBox* box) {
    while (box && box->GetParent() && box->GetParent() != root) box = box->GetParent();
    // The root itself, or a box of another tree, ends the walk without the root as parent and
    // gives null.
    return box && box->GetParent() == root ? box : nullptr;
}

}  // namespace

bool EnvelopeBands::Folded(std::int16_t field) const {
    // Show adds an entry only when it has closed up a height above zero, so a hidden band without
    // height does not count as folded.
    return std::any_of(folded_.begin(), folded_.end(), [&](const auto& f) { return f.first == field; });
}

namespace {

// The rightmost edge of the group's boxes below it, in the coordinates of the group's parent.
std::int32_t RightmostEdge(const forms::CGroup& group, std::int32_t left) {
    std::int32_t right = 0;
    for (std::int32_t i = 0; i < group.GetNumChildren(); ++i) {
        const forms::CBox* c = group.GetChild(i);
        right = std::max(right, left + c->GetBounds().right);
    }
    return right;
}

// The boxes of group (at `left` in the root's coordinates) whose right edge reaches `edge`, each
// with its left in the root's coordinates; a group's boxes come before the group.
void ColumnBoxes(forms::CGroup& group, std::int32_t left, std::int32_t edge,
                 std::vector<std::pair<forms::CBox*, std::int32_t>>& out) {
    for (std::int32_t i = 0; i < group.GetNumChildren(); ++i) {
        forms::CBox* c = group.GetChild(i);
        const framework::Rect b = c->GetBounds();
        // A group that ends short of the edge is skipped together with its children.
        if (left + b.right < edge) continue;
        if (c->IsGroup() && !dynamic_cast<forms::CFixedList*>(c))
            ColumnBoxes(*static_cast<forms::CGroup*>(c), left + b.left, edge, out);
        // Children go in first because Fit widens a group by the edges its children have already
        // been given.
        out.emplace_back(c, left);
    }
}

}  // namespace

void EnvelopeWidths::Fit(forms::CForm& form, std::int32_t width) {
    forms::CPaneBox* root = form.GetRootBox();
    if (!root) return;
    constexpr std::int32_t kRightMargin = 8;
    // the least a box of the column keeps of its width in a narrow pane
    constexpr std::int32_t kLeast = 48;
    // Negative means not measured yet. The edge and the column are taken once, from the form as
    // loaded; measuring again after a fit would mistake the fitted edge for the designed one.
    if (made_ < 0) {
        made_ = RightmostEdge(*root, 0);
        if (made_ > 0) ColumnBoxes(*root, 0, made_, column_);
        at_ = made_;
    }
    if (made_ <= 0) return;
    const std::int32_t to = width - kRightMargin;
    if (to == at_) return;
    at_ = to;
    for (auto [box, left] : column_) {
        framework::Rect b = box->GetBounds();
        // With a width of 500 the column ends at 492. A box whose parent starts at 100 gets 392 as
        // its right edge, but if its own left is 360 the minimum holds it at 408.
        b.right = std::max(to - left, b.left + kLeast);
        // Children held at their minimum may reach past the column's edge, so a group grows to
        // contain them. A fixed list lays out its own rows instead.
        if (box->IsGroup() && !dynamic_cast<forms::CFixedList*>(box))
            b.right = std::max(b.right, b.left + RightmostEdge(*static_cast<forms::CGroup*>(box), 0));
        box->SetBounds(b);
        if (auto* list = dynamic_cast<forms::CFixedList*>(box)) list->Relayout(0);
    }
    root->FitToChildren(0, 0, 0, 0);
    form.InvalidateFormRect(framework::Rect{0, 0, 32767, 32767});
}

void EnvelopeBands::Show(forms::CForm& form, std::int16_t label, std::int16_t field, bool shown) {
    forms::CPaneBox* root = form.GetRootBox();
    if (!root) return;
    // the band: the boxes of the label and of the field under the root
    std::vector<forms::CBox*> band;
    // Label and field may share one box under the root; it enters the band once.
    for (std::int16_t id : {label, field})
        if (forms::CBox* b = TopLevelBox(root, root->FindChildByID(id)))
            if (std::find(band.begin(), band.end(), b) == band.end()) band.push_back(b);
    if (band.empty()) return;
    framework::Rect area = band.front()->GetBounds();
    for (forms::CBox* b : band) {
        area.top = std::min(area.top, b->GetBounds().top);
        area.bottom = std::max(area.bottom, b->GetBounds().bottom);
    }
    auto moveBelow = [&](std::int32_t dy) {
        for (std::int32_t i = 0; i < root->GetNumChildren(); ++i) {
            forms::CBox* c = root->GetChild(i);
            if (std::find(band.begin(), band.end(), c) == band.end()) c->MoveBy(0, 0, area.top - 1, dy);
        }
    };
    // The erase below invalidates this iterator. The later test stays valid because it reads the
    // iterator only when the band is being hidden, and then nothing was erased.
    const auto at = std::find_if(folded_.begin(), folded_.end(), [&](const auto& f) { return f.first == field; });
    if (shown && at != folded_.end()) {
        // Unfolding uses the height stored at folding, so the boxes below return by exactly the
        // distance they moved up.
        moveBelow(at->second);
        folded_.erase(at);
    }
    form.Model().ShowField(label, shown);
    form.Model().ShowField(field, shown);
    if (forms::CBox* box = root->FindChildByID(field); box && box->IsGroup()) {
        auto* g = static_cast<forms::CGroup*>(box);
        for (std::int32_t i = 0; i < g->GetNumChildren(); ++i) g->GetChild(i)->SetVisible(shown);
    }
    // Hiding a folded band again moves nothing. A band from 40 to 58 moves the boxes below up by
    // 18 and stores 18.
    if (!shown && at == folded_.end()) {
        // the band's own height: the space after it stays before the fields below
        const std::int32_t height = area.bottom - area.top;
        if (height > 0) {
            moveBelow(-height);
            folded_.emplace_back(field, height);
        }
    }
    root->FitToChildren(0, 0, 0, 0);
    form.InvalidateFormRect(framework::Rect{0, 0, 32767, 32767});
}

}  // namespace tw::client
