// Reading a stored form's fields into records.
#include "tw/directory/ObjectFields.h"

#include <cstring>
#include <string>

#include "Store.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

namespace {

// A negative formId accepts any form. A form that does not match is no error: the result is 0 and
// *stored keeps what the caller put there, which is why both callers set it to 0 first.
Result Unpack(const kernel::DocHeader& h, const std::uint8_t* part, std::size_t length, int formId,
              const FieldTarget& first, const FieldTarget& second, int* stored) {
    if (formId >= 0 && h.formId != formId) return 0;
    *stored = UnpackFieldList(part, length, first, second);
    return 0;
}

// The count word of a name list part of the header (null for another part).
std::uint16_t* NameCountOf(kernel::DocHeader& h, int part) {
    // The result points into h itself, so readers and PutObjectNames share one table of parts: the
    // readers fetch the count through it, the writer stores the new one through it.
    switch (part) {
        case 4: return &h.count4;
        case 5: return &h.count5;
        case 14: return &h.count14;
        case 34: return &h.count34;
        default: return nullptr;
    }
}

Result ReadNames(const kernel::OFR* ofr, std::int16_t objType, int part, std::vector<NameID>* names) {
    names->clear();
    kernel::DocHeader h = kernel::DocHeaderOf(const_cast<kernel::OFR*>(ofr));
    if (h.formatVersion != kernel::kFormatVersion35) return 1050;
    const std::uint16_t* count = NameCountOf(h, part);
    if (!count) return 1017;
    // The list is sized from the header's count because ObjReadData fills it in place. The 16-bit
    // count keeps it to 65535 ids at most, and a count of 0 ends here without a read.
    names->resize(*count);
    if (names->empty()) return 0;
    Result r = kernel::ObjReadData(const_cast<kernel::OFR*>(ofr), objType, part, 0,
                                   std::int32_t(names->size() * sizeof(NameID)), names->data());
    // After a failed read the list still has its full size but no dependable ids, so it is
    // emptied: the caller gets the whole list or none.
    if (r) names->clear();
    return r;
}

}  // namespace

Result GetOpenObjectFields(const kernel::OCB& ocb, const FieldTarget& first, const FieldTarget& second, int* stored) {
    *stored = 0;
    // The null test must come first, since the header is reached through ocb.ofr. Object types
    // without document parts are refused with the same code.
    if (!ocb.ofr || !(kernel::StandardObjTypeFlags(ocb.objType) & kernel::kTypeDocParts)) return 1014;
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    // length20 is the byte length of the field run, and the buffer takes all of it. There is no
    // form id to match here, unlike in GetObjectFields: whatever form is open gets unpacked.
    std::vector<std::uint8_t> part(h.length20);
    if (!part.empty())
        if (Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, kFormFieldsPart, 0, std::int32_t(part.size()),
                                           part.data()))
            return r;
    *stored = UnpackFieldList(part.data(), part.size(), first, second);
    return 0;
}

Result GetOpenObjectNames(const kernel::OCB& ocb, int part, std::vector<NameID>* names) {
    names->clear();
    if (!ocb.ofr || !(kernel::StandardObjTypeFlags(ocb.objType) & kernel::kTypeDocParts)) return 1014;
    return ReadNames(ocb.ofr, ocb.objType, part, names);
}

// Takes the names from the open file's record when there is one, and otherwise reads the whole
// file into memory and finds the part through the header at its front. Both ways give 1050 for
// another header format and 1017 for a part without a name count.
Result GetObjectNames(const kernel::ObjSpec& spec, int part, std::vector<NameID>* names) {
    names->clear();
    // A record whose open is still under way is passed over, and the file is read by name instead.
    if (kernel::OFR* ofr = kernel::FindOFR(spec, 0); ofr && !ofr->opening) return ReadNames(ofr, ofr->objType, part, names);
    std::vector<std::uint8_t> image;
    // The name carries its length in byte 0, and at most 31 characters are taken: a length byte of
    // 40 still yields 31.
    std::string leaf(reinterpret_cast<const char*>(spec.name + 1), spec.name[0] > 31 ? 31 : spec.name[0]);
    if (Result r = ReadFileByName(spec.volume, spec.fileNumber, leaf.c_str(), &image)) return r;
    if (image.size() < sizeof(kernel::DocHeader)) return 1050;
    kernel::DocHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    if (h.formatVersion != kernel::kFormatVersion35) return 1050;
    const std::uint16_t* count = NameCountOf(h, part);
    if (!count) return 1017;
    const std::int32_t at = kernel::DataTypeOffset(h, part, true);
    const std::size_t bytes = std::size_t(*count) * sizeof(NameID);
    // The sum is made in 64 bits so that it cannot wrap. With an image of 1000 bytes, a part at
    // 900 that needs 120 ends at 1020 and is refused before the copy.
    if (at < 0 || std::uint64_t(at) + bytes > image.size()) return 1050;
    names->resize(*count);
    if (bytes) std::memcpy(names->data(), image.data() + at, bytes);
    return 0;
}

// Replaces the whole list of the part. The count in the header changes only after the map write
// succeeded, so a failed write leaves the old count standing.
Result PutObjectNames(kernel::OCB& ocb, int part, const std::vector<NameID>& names) {
    if (!ocb.ofr || !(kernel::StandardObjTypeFlags(ocb.objType) & kernel::kTypeDocParts)) return 1014;
    // The header holds the count in 16 bits: 65536 names would be stored as 0.
    if (names.size() > 0xFFFF) return 1020;
    if (Result r = kernel::smLoad(&ocb)) return r;
    kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::uint16_t* count = NameCountOf(h, part);
    if (!count) return 1014;
    const std::int32_t start = kernel::DataTypeOffset(h, part, false);
    if (start < 0) return 1014;
    // The byte length of the old list goes to ObjMapWrite beside that of the new one, as the two
    // may differ: 5 names over 3 pass 5 and 3 times sizeof(NameID).
    const std::int32_t old = std::int32_t(*count) * std::int32_t(sizeof(NameID));
    if (Result r = kernel::ObjMapWrite(ocb, start, std::int32_t(names.size() * sizeof(NameID)), old, names.data()))
        return r;
    *count = std::uint16_t(names.size());
    ocb.ofr->headerChanged = true;
    return 0;
}

Result GetObjectFieldsFromImage(const std::vector<std::uint8_t>& image, int formId, const FieldTarget& first,
                                const FieldTarget& second, int* stored) {
    *stored = 0;
    if (image.size() < sizeof(kernel::DocHeader)) return 1050;
    kernel::DocHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    if (h.formatVersion != kernel::kFormatVersion35) return 1050;
    std::int32_t at = kernel::DataTypeOffset(h, kFormFieldsPart, true);
    // Offset and length both come out of the image, so they are checked against its real size
    // before a pointer is made from them.
    if (at < 0 || std::uint64_t(at) + h.length20 > image.size()) return 1050;
    return Unpack(h, image.data() + at, h.length20, formId, first, second, stored);
}

Result GetObjectFields(const kernel::ObjSpec& spec, int formId, const FieldTarget& first, const FieldTarget& second,
                       int* stored) {
    *stored = 0;
    kernel::OFR* ofr = kernel::FindOFR(spec, 0);
    if (ofr && !ofr->opening) {
        const kernel::DocHeader& h = kernel::DocHeaderOf(ofr);
        if (h.formatVersion != kernel::kFormatVersion35) return 1050;
        // Tested before the part is read, so a caller looking for one form pays no read for the
        // others. It sees 0 with *stored at 0.
        if (formId >= 0 && h.formId != formId) return 0;
        std::int32_t fileLength = 0;
        if (Result r = kernel::ObjGetFileSize(ofr, &fileLength)) return r;
        // The length in the header is held against the file's size before memory is taken for it;
        // a damaged header could otherwise ask for up to 4 GB.
        if (h.length20 > std::uint32_t(fileLength)) return 1050;
        std::vector<std::uint8_t> part(h.length20);
        if (!part.empty())
            if (Result r = kernel::ObjReadData(ofr, ofr->objType, kFormFieldsPart, 0, std::int32_t(part.size()),
                                               part.data()))
                return r;
        return Unpack(h, part.data(), part.size(), formId, first, second, stored);
    }
    std::vector<std::uint8_t> image;
    std::string leaf(reinterpret_cast<const char*>(spec.name + 1), spec.name[0] > 31 ? 31 : spec.name[0]);
    if (Result r = ReadFileByName(spec.volume, spec.fileNumber, leaf.c_str(), &image)) return r;
    return GetObjectFieldsFromImage(image, formId, first, second, stored);
}

// The table ends at the entry whose recordType is 0. When appending, length must not be null: it
// gives the place in the run to write at and is moved past the new fields. In the other mode it
// may be null and only receives the resulting length.
Result PutObjectFields(kernel::OCB& ocb, const void* record, std::size_t recordSize, const FieldTableEntry* table,
                       std::size_t* length, int mode) {
    if (!ocb.ofr || !(kernel::StandardObjTypeFlags(ocb.objType) & kernel::kTypeDocParts)) return 1014;
    if (Result r = kernel::smLoad(&ocb)) return r;
    kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    const std::int32_t start = kernel::DataTypeOffset(h, kFormFieldsPart, false);
    if (start < 0) return 1014;
    if (mode == kFieldsAppend) {
        if (*length > h.length20) return 1020;
        std::vector<std::uint8_t> packed;
        for (const FieldTableEntry* e = table; e->recordType != 0; ++e) {
            // Each field is packed as id, length and value, both words high byte first: id 0x0102
            // with 5 bytes of value starts 01 02 00 05.
            std::uint8_t value[4 + kStoredFieldMax + 2];
            std::size_t n = 0;
            // A field that FieldToWire turns down is left out and the rest still go in;
            // SendObjectFields treats the same case as an error.
            if (!FieldToWire(record, recordSize, *e, value + 4, sizeof value - 4, &n)) continue;
            value[0] = std::uint8_t(e->fieldId >> 8);
            value[1] = std::uint8_t(e->fieldId);
            value[2] = std::uint8_t(n >> 8);
            value[3] = std::uint8_t(n);
            packed.insert(packed.end(), value, value + 4 + n);
        }
        // Offsets and lengths in the map are signed 32-bit values, so the grown run must stay
        // within 0x7FFFFFFF.
        if (std::uint64_t(h.length20) + packed.size() > 0x7FFFFFFF) return 1018;
        // All the fields go in with one write. The old length of 0 means no existing bytes are
        // given up for them.
        if (Result r = kernel::ObjMapWrite(ocb, start + std::int32_t(*length), std::int32_t(packed.size()), 0,
                                           packed.data()))
            return r;
        h.length20 = std::uint32_t(h.length20 + packed.size());
        *length += packed.size();
    } else {
        // ObjMapEdit gets the address of this working length, and each edit starts from what the
        // one before left. The header takes it over when the loop ends or stops.
        std::int32_t runLength = std::int32_t(h.length20);
        for (const FieldTableEntry* e = table; e->recordType != 0; ++e) {
            std::uint8_t value[kStoredFieldMax + 2];
            std::size_t n = 0;
            if (!FieldToWire(record, recordSize, *e, value, sizeof value, &n)) continue;
            if (Result r = kernel::ObjMapEdit(ocb, start, &runLength, e->fieldId, std::int32_t(n), value)) {
                // Fields earlier in the table are already edited into the map, so the header must
                // take the length reached so far even though the call fails.
                h.length20 = std::uint32_t(runLength);
                ocb.ofr->headerChanged = true;
                return r;
            }
        }
        h.length20 = std::uint32_t(runLength);
        if (length) *length = h.length20;
    }
    ocb.ofr->headerChanged = true;
    return 0;
}

// Sends the entry and those directly after it with the same field id, so entries sharing an id
// must be neighbours in the table. From the first of ids 7, 7, 9 two values go out. A failure
// stops the run, but values already sent stay sent.
Result SendObjectFields(const void* record, std::size_t recordSize, const FieldTableEntry* entry,
                        const FieldSender& send) {
    for (const FieldTableEntry* e = entry; e->recordType != 0; ++e) {
        if (e != entry && e->fieldId != entry->fieldId) break;
        std::uint8_t value[kStoredFieldMax + 2];
        std::size_t n = 0;
        if (!FieldToWire(record, recordSize, *e, value, sizeof value, &n)) return 1017;
        if (Result r = send(e->fieldId, value, n)) return r;
    }
    return 0;
}

Result WriteObjectFields(const kernel::ObjSpec& spec, const void* record, std::size_t recordSize,
                         const FieldTableEntry* table) {
    kernel::OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(spec, &ocb, 3, 0, 0)) return r;
    std::size_t length = 0;
    Result r = PutObjectFields(*ocb, record, recordSize, table, &length, kFieldsReplace);
    // The object is closed even when the write failed. The write's error is reported ahead of the
    // close's.
    Result rc = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    return r ? r : rc;
}

}  // namespace tw::directory
