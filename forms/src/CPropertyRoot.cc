/*
 * Gives an object numbered properties that can be set, read and written to a property stream. Ids
 * found in the class table refer to storage inside the object, reached through PropertyPlace, and
 * values are converted to the table's type. Other ids become dynamic properties, kept in a linked
 * list as raw bytes with the type they were given. WriteProperties sends the class code, then the
 * table properties, then the dynamic ones, stopping at the first error.
 */
#include "tw/forms/CPropertyRoot.h"

#include <cstring>
#include <new>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/Rects.h"

namespace tw::forms {

using namespace tw::foundation;

namespace {

bool IsNumber(std::uint32_t t) {
    return t == kTypeByte || t == kTypeShort || t == kTypeLong || t == kTypeLong11;
}
bool IsHandle(std::uint32_t t) { return t == kTypeLBHandle || t == kTypeLBTextHandle; }
// Meaningful only for types that pass IsNumber, since everything but byte and short yields 4.
std::uint32_t Width(std::uint32_t t) { return t == kTypeByte ? 1 : t == kTypeShort ? 2 : 4; }

// Widens with the sign, so a byte of 0xFF reads as -1. The copies through memcpy allow a value at
// an unaligned address.
std::int32_t ReadNumber(const void* p, std::uint32_t width) {
    if (width == 1) return *static_cast<const std::int8_t*>(p);
    if (width == 2) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

CDynamicProperty::~CDynamicProperty() { DisposeHandle(&data_); }

// Keeps the bytes as they are, without conversion. The first call creates the handle and later
// calls replace its contents.
Result CDynamicProperty::Set(const void* value, std::uint32_t length, std::uint32_t type) {
    type_ = type;
    if (!data_) {
        const Result rc = PtrToHand(value, &data_, length);
        length_ = rc == 0 ? length : 0;
        return rc;
    }
    const Result rc = PtrToXHand(value, data_, length);
    // After a failed replacement the length is read back from the handle, so length_ matches what
    // is really stored.
    length_ = rc == 0 ? length : GetHandleSize(data_);
    return rc;
}

// An empty property counts as success but leaves no record, so it will not be there when the
// stream is read back.
Result CDynamicProperty::Write(CPropertyStream& stream) const {
    if (!data_ || length_ == 0) return 0;
    HandleState st;
    const void* p = HLock(data_, &st);
    if (!p) return kErrPropertyMemory;
    const Result rc = stream.WriteProperty(id_, p, length_, type_);
    HUnlock(data_, st);
    return rc;
}

CPropertyRoot::~CPropertyRoot() {
    while (dynamic_) {
        CDynamicProperty* next = dynamic_->next_;
        delete dynamic_;
        dynamic_ = next;
    }
}

// Ids above 0xFFFF are never looked up in the table, so SetProperty and GetProperty treat them as
// dynamic.
const PropertyDef* CPropertyRoot::FindProperty(std::uint32_t id) const {
    return id > 0xFFFF ? nullptr : FindPropertyById(GetPropertyTable(), int(id));
}

// Takes a position in the table, not a property id, and returns 0 when the position exists.
Result CPropertyRoot::HasProperty(int index) const {
    return index >= 0 && index < GetPropertyTable().count ? 0 : kErrNoProperty;
}

CDynamicProperty* CPropertyRoot::FindDynamicProperty(std::uint32_t id) const {
    for (CDynamicProperty* p = dynamic_; p; p = p->next_)
        if (p->id_ == id) return p;
    return nullptr;
}

// Adds at the front, so the newest property is written first. It does not look for an existing id;
// SetProperty does that beforehand, because a duplicate would hide the older entry from lookups
// while both were still written.
CDynamicProperty* CPropertyRoot::AddDynamicProperty(std::uint32_t id) {
    auto* p = new (std::nothrow) CDynamicProperty(id);
    if (!p) return nullptr;
    p->next_ = dynamic_;
    dynamic_ = p;
    return p;
}

void CPropertyRoot::RemoveDynamicProperty(CDynamicProperty* prop) {
    // Walking the links instead of the nodes lets the head be removed in the same way as a later
    // entry. A property that is not in the list is left alone.
    for (CDynamicProperty** link = &dynamic_; *link; link = &(*link)->next_) {
        if (*link == prop) {
            *link = prop->next_;
            delete prop;
            return;
        }
    }
}

Result CPropertyRoot::SetProperty(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type) {
    // These ids belong to the stream itself. A property stored under kEnd, for example, would make
    // Translate stop there and lose the records after it.
    if (id >= pid::kChecksum && id <= pid::kEnd) return kErrPropertyType;
    const PropertyDef* def = FindProperty(id);
    if (!def) {
        CDynamicProperty* p = FindDynamicProperty(id);
        if (!p) p = AddDynamicProperty(id);
        if (!p) return kErrPropertyMemory;
        return p->Set(value, length, type);
    }
    void* place = PropertyPlace(id);
    if (!place || !value) return kErrPropertyType;
    std::uint32_t src = type;
    // Type 0 means the value already has the property's own type, so a short property reads two
    // bytes. String and handle properties take a C string instead.
    if (src == 0) src = (def->type == kTypePString || IsHandle(def->type)) ? std::uint32_t(kTypeCString) : std::uint32_t(def->type);

    bool isNumber = false;
    std::int32_t number = 0;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t count = 0;
    if (IsNumber(src)) {
        // A length of 0 skips the check. Otherwise a short needs at least 2 bytes, and extra bytes
        // are ignored.
        if (length != 0 && length < Width(src)) return kErrPropertyType;
        number = ReadNumber(value, Width(src));
        isNumber = true;
    } else if (src == kTypePString) {
        bytes = static_cast<const std::uint8_t*>(value);
        count = bytes[0];
        // The count byte comes on top of the text: a count of 5 needs a length of at least 6.
        if (length != 0 && length < count + 1u) return kErrPropertyType;
        ++bytes;
    } else if (src == kTypeCString || IsHandle(src)) {
        bytes = static_cast<const std::uint8_t*>(value);
        // For handle types too, value points at the bytes themselves, not at an LBHandle. A length
        // of 0 means the text ends at its zero byte.
        count = length ? length : std::uint32_t(std::strlen(static_cast<const char*>(value)));
    } else if (src == kTypeRect) {
        if (def->type != kTypeRect || (length != 0 && length != sizeof(framework::Rect))) {
            DebugPrintf("CPropertyRoot::SetProperty src datatype not handled\n");
            return kErrPropertyType;
        }
        std::memcpy(place, value, sizeof(framework::Rect));
        return 0;
    } else {
        DebugPrintf("CPropertyRoot::SetProperty src datatype not handled\n");
        return kErrPropertyType;
    }

    switch (def->type) {
        // Byte properties also live in a 16-bit field but are first cut to a signed byte, so 200
        // is stored as -56. For a short, 70000 is stored as 4464.
        case kTypeByte:
        case kTypeShort:
            if (!isNumber) return kErrPropertyType;
            *static_cast<std::int16_t*>(place) =
                def->type == kTypeByte ? std::int16_t(std::int8_t(number)) : std::int16_t(number);
            return 0;
        case kTypeLong:
        case kTypeLong11:
            if (!isNumber) return kErrPropertyType;
            *static_cast<std::int32_t*>(place) = number;
            return 0;
        case kTypeLBHandle:
        case kTypeLBTextHandle: {
            if (isNumber) return kErrPropertyType;
            auto* h = static_cast<LBHandle*>(place);
            // The handle is created the first time the property is set; later calls reuse it and
            // replace its contents.
            if (!*h) {
                *h = NewHandle(0);
                if (!*h) return kErrPropertyMemory;
            }
            return PtrToXHand(bytes, *h, count);
        }
        case kTypePString:
            DebugPrintf("CPropertyRoot::SetProperty PString dest not yet handled\n");
            return kErrPropertyType;
        case kTypeCString:
            DebugPrintf("CPropertyRoot::SetProperty CString dest not yet handled\n");
            return kErrPropertyType;
        default:
            DebugPrintf("CPropertyRoot::SetProperty dest dada type not yet handled\n");
            return kErrPropertyType;
    }
}

// Table properties can be read only as numbers, converted to the width the caller asks for.
// Dynamic properties are returned as raw bytes, and the type must match the stored one exactly.
Result CPropertyRoot::GetProperty(std::uint32_t id, void* dest, std::uint32_t* length, std::uint32_t type) {
    const PropertyDef* def = FindProperty(id);
    if (!def) {
        CDynamicProperty* p = FindDynamicProperty(id);
        if (!p) return kErrNoProperty;
        if (p->type_ != type) return kErrPropertyType;
        if (!length) return kErrPropertyType;
        // A length of 0 asks for the size only; dest is not touched.
        if (*length == 0) {
            *length = p->length_;
            return 0;
        }
        // Requests the smaller of the room and the stored size: with room for 10 and 4 bytes
        // stored, it asks for 4. The caller gets back the count that GetHandleData reports.
        std::uint32_t n = *length < p->length_ ? *length : p->length_;
        const Result rc = GetHandleData(p->data_, dest, &n);
        *length = n;
        return rc;
    }
    if (!IsNumber(def->type)) {
        if (def->type == kTypePString)
            DebugPrintf("CPropertyRoot::GetProperty PString source not yet handled\n");
        else if (def->type == kTypeCString)
            DebugPrintf("CPropertyRoot::GetProperty CString source not yet handled\n");
        else if (IsHandle(def->type))
            DebugPrintf("CPropertyRoot::GetProperty LBHandle/LBTextHandle source not yet handled\n");
        else
            DebugPrintf("CPropertyRoot::GetProperty source data type not yet handled\n");
        return kErrPropertyType;
    }
    void* place = PropertyPlace(id);
    if (!place) return kErrPropertyType;
    // Must match the storage SetProperty uses: 16 bits for byte and short, 32 bits for the others.
    const std::int32_t v = (def->type == kTypeByte || def->type == kTypeShort)
                               ? *static_cast<std::int16_t*>(place)
                               : *static_cast<std::int32_t*>(place);
    if (!IsNumber(type)) {
        if (type == kTypePString) DebugPrintf("CPropertyRoot::GetProperty PString dest not yet handled\n");
        else if (type == kTypeCString) DebugPrintf("CPropertyRoot::GetProperty CString dest not yet handled\n");
        else if (IsHandle(type)) DebugPrintf("CPropertyRoot::GetProperty LBHandle/LBTextHandle dest not yet handled\n");
        else if (type == kTypeRect) DebugPrintf("CPropertyRoot::GetProperty Rect dest not yet handled\n");
        return kErrPropertyType;
    }
    const std::uint32_t w = Width(type);
    // Unlike the dynamic case, a length of 0 is an error here and not a size query.
    if (!dest || !length || *length < w) return kErrPropertyType;
    if (w == 1) {
        *static_cast<std::int8_t*>(dest) = std::int8_t(v);
    } else if (w == 2) {
        // Narrowing keeps only the low bits: 70000 read as a short gives 4464, and 300 read as a
        // byte gives 44.
        const std::int16_t s = std::int16_t(v);
        std::memcpy(dest, &s, 2);
    } else {
        std::memcpy(dest, &v, 4);
    }
    *length = w;
    return 0;
}

// Numbers equal to zero and empty handles are left out, so whoever reads the stream must take a
// missing record as zero or empty. Rectangles are written whatever their value.
Result CPropertyRoot::WriteProperties(CPropertyStream& stream) {
    const ClassDef& table = GetPropertyTable();
    const std::int16_t code = table.code;
    Result rc = stream.WriteProperty(pid::kElementType, &code, 2, kTypeShort);
    for (std::uint8_t i = 0; rc == 0 && i < table.count; ++i) {
        const PropertyDef& def = table.props[i];
        void* place = PropertyPlace(def.id);
        if (!place) continue;
        switch (def.type) {
            case kTypeByte: {
                // The field is 16 bits wide, so the value is narrowed to one byte before its
                // address is passed on.
                const std::int8_t v = std::int8_t(*static_cast<std::int16_t*>(place));
                if (v) rc = stream.WriteProperty(def.id, &v, 1, def.type);
                break;
            }
            case kTypeShort: {
                const std::int16_t v = *static_cast<std::int16_t*>(place);
                if (v) rc = stream.WriteProperty(def.id, &v, 2, def.type);
                break;
            }
            case kTypeLong:
            case kTypeLong11: {
                const std::int32_t v = *static_cast<std::int32_t*>(place);
                if (v) rc = stream.WriteProperty(def.id, &v, 4, def.type);
                break;
            }
            case kTypeLBHandle:
            case kTypeLBTextHandle: {
                const LBHandle h = *static_cast<LBHandle*>(place);
                const std::uint32_t n = GetHandleSize(h);
                if (!h || n == 0) break;
                HandleState st;
                const void* p = HLock(h, &st);
                if (!p) return kErrPropertyMemory;
                rc = stream.WriteProperty(def.id, p, n, def.type);
                HUnlock(h, st);
                break;
            }
            case kTypeRect:
                rc = stream.WriteProperty(def.id, place, sizeof(framework::Rect), def.type);
                break;
            // Types without a written form only produce a debug message; rc stays 0 and the
            // remaining properties still go out.
            case kTypeStringClass:
                DebugPrintf("StringClass ");
                break;
            default:
                DebugPrintf("UnknownDataType\n");
                break;
        }
    }
    // Dynamic properties go out in list order.
    for (CDynamicProperty* p = dynamic_; rc == 0 && p; p = p->next_) rc = p->Write(stream);
    return rc;
}

}  // namespace tw::forms
