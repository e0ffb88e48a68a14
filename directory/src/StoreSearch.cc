// The built-in search's folders in the server's store.
#include "tw/directory/StoreSearch.h"

#include <algorithm>
#include <cstring>

#include "tw/directory/NameID.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/Task.h"

namespace tw::directory {

namespace {

// Both bits must be set in a container's rightsWord before Open's default check calls it readable;
// either one alone is not enough.
constexpr std::uint32_t kListAndRead = 0x200 | 0x400;
constexpr int kPartTo = 4;
constexpr int kPartCc = 5;
constexpr int kPartBody = 6;
constexpr int kPartAttachments = 7;
constexpr int kPartExtendedNames = 28;
constexpr std::size_t kExtendedNameMax = 200;

// Reads a length-prefixed string: p[0] is the byte count and the characters start at p[1]. The
// count is capped at max, so with max 31 a length byte of 40 gives 31 characters, and a length
// byte of 0 gives an empty string.
std::string Text(const unsigned char* p, std::size_t max) {
    return std::string(reinterpret_cast<const char*>(p + 1), std::min<std::size_t>(p[0], max));
}

// Keeps at most one document of the folder open in doc_. Texts and ReadBody both start with
// OpenDocument, so reading an item's texts and then its body in pieces reuses the document already
// open.
class StoreFolder final : public SearchFolder {
public:
    explicit StoreFolder(kernel::OCB* container) { folder_.ocb = container; }
    std::string Name() override { return Text(folder_.ocb->name, 31); }
    std::int32_t Count() override {
        const kernel::DirHeader& h = kernel::DirHeaderOf(folder_.ocb->ofr);
        return std::int32_t(h.count1) + h.count2;
    }
    // Bit 3 of the header's byte 559 lists the folder's newest items first (set when made).
    bool NewestFirst() override { return kernel::DirHeaderOf(folder_.ocb->ofr).flags559 & kernel::kDirNewestFirst; }
    Result ReadItem(std::int32_t n, kernel::ItemRec& rec) override {
        std::uint32_t offset = 0;
        return kernel::ReadItemRec(*folder_.ocb->ofr, n, &offset, rec);
    }
    Result Texts(const kernel::ItemRec& rec, SearchTexts* texts) override {
        // The header and part reads below all use doc_, so this comes first. A failure here leaves
        // texts untouched; a later one can leave it partly filled.
        if (Result r = OpenDocument(rec)) return r;
        kernel::OFR* ofr = doc_.ocb->ofr;
        const kernel::DocHeader& h = kernel::DocHeaderOf(ofr);
        texts->subject = Text(h.subject, 81);
        NameID author;
        std::memcpy(&author, h.author, sizeof author);
        // assign drops the senders left from an earlier item; AddExtended may then add the long
        // form as a second entry.
        texts->senders.assign(1, Text(author.name, 39));
        if (Result r = AddExtended(h, author, &texts->senders)) return r;
        texts->recipients.clear();
        for (int part : {kPartTo, kPartCc}) {
            // The part is a plain array of NameID records, so its byte length gives the count; a
            // remainder shorter than one record is ignored.
            const std::int64_t count = kernel::DataPartLength(h, part) / std::int64_t(sizeof(NameID));
            for (std::int64_t i = 0; i < count; ++i) {
                NameID n;
                if (Result r = Read(part, std::int32_t(i * sizeof n), sizeof n, &n)) return r;
                texts->recipients.push_back(Text(n.name, 39));
                // One recipient can give two entries, short and long, so the size of the list is
                // not the number of recipients.
                if (Result r = AddExtended(h, n, &texts->recipients)) return r;
            }
        }
        texts->attachmentNames.clear();
        for (std::uint16_t i = 0; i < h.count7; ++i) {
            kernel::AttachmentRec a;
            if (Result r = Read(kPartAttachments, std::int32_t(i * sizeof a), sizeof a, &a)) return r;
            texts->attachmentNames.push_back(Text(a.fileName, 31));
        }
        return 0;
    }
    Result ReadBody(const kernel::ItemRec& rec, std::uint32_t offset, std::uint8_t* buffer, std::size_t size,
                    std::size_t* got) override {
        *got = 0;
        if (Result r = OpenDocument(rec)) return r;
        const std::int64_t length = kernel::DataPartLength(kernel::DocHeaderOf(doc_.ocb->ofr), kPartBody);
        // Reading at or past the end is no error: the result is 0 and *got stays 0.
        if (offset >= length) return 0;
        // The last piece is cut to what is left: with a body of 1000 bytes, offset 900 and size
        // 256, n is 100. *got is set only once the read has succeeded.
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(size), length - offset));
        if (Result r = Read(kPartBody, std::int32_t(offset), n, buffer)) return r;
        *got = n;
        return 0;
    }

private:
    // The long form of an expanded name (its 228-byte record of part 28, by the name's 1-based
    // index) goes into names as well; an index past the part's records is no name.
    Result AddExtended(const kernel::DocHeader& h, const NameID& name, std::vector<std::string>* names) {
        if (name.extendedName == 0 || name.extendedName > h.count28) return 0;
        std::uint8_t record[kernel::kExtndNameSize];
        // Index 1 is the record at offset 0, so index 3 starts at 2 * 228 = 456.
        if (Result r = Read(kPartExtendedNames, std::int32_t((name.extendedName - 1) * kernel::kExtndNameSize),
                            sizeof record, record))
            return r;
        names->push_back(Text(record, kExtendedNameMax));
        return 0;
    }
    // Keeps the item's document open while the matcher reads it.
    Result OpenDocument(const kernel::ItemRec& rec) {
        const kernel::ObjSpec spec = ItemObjSpec(rec);
        // The comparison takes in the length byte, so names of different lengths already differ at
        // the first byte.
        if (doc_.ocb && doc_.ocb->ofr->spec.volume == spec.volume && doc_.ocb->ofr->spec.fileNumber == spec.fileNumber &&
            std::memcmp(doc_.ocb->ofr->spec.name, spec.name, std::size_t(spec.name[0]) + 1) == 0)
            return 0;
        doc_.Close();
        // Kinds without document parts are refused before the open, because the callers read the
        // object's header and parts as a document's.
        if (!(kernel::StandardObjTypeFlags(spec.kind) & kernel::kTypeDocParts)) return 1014;
        return kernel::ObjOpen(spec, &doc_.ocb, 1, 0, 0);
    }
    Result Read(int part, std::int32_t offset, std::size_t n, void* dest) {
        return kernel::ObjReadData(doc_.ocb->ofr, doc_.ocb->objType, part, offset, std::int32_t(n), dest);
    }
    OpenObject folder_;
    OpenObject doc_;
};

}  // namespace

// mayRead may be empty; Open then decides from the container's own rightsWord.
StoreSearchSource::StoreSearchSource(std::function<bool(kernel::OCB&)> mayRead) : mayRead_(std::move(mayRead)) {}

// Being readable is reported apart from the result: a container that opens but may not be read
// still returns 0 and sets *out, so the caller has to look at *readable too.
Result StoreSearchSource::Open(const kernel::ObjSpec& folder, std::unique_ptr<SearchFolder>* out, bool* readable) {
    *readable = false;
    kernel::ObjSpec spec = folder;
    // A spec without a name stands for the folder's own list, kept under the name ENInfo; the 6 is
    // that name's length byte.
    if (spec.name[0] == 0) {
        spec.name[0] = 6;
        std::memcpy(spec.name + 1, "ENInfo", 6);
    }
    if (!kernel::ObjTypeHas(spec.kind, kernel::kTypeContainer)) spec.kind = kernel::kObjFolder;
    kernel::OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(spec, &ocb, 1, 0, 0)) return r;
    *readable = mayRead_ ? mayRead_(*ocb) : (ocb->rightsWord & kListAndRead) == kListAndRead;
    *out = std::make_unique<StoreFolder>(ocb);
    return 0;
}

void StoreSearchSource::Yield() { kernel::TaskYield(); }

}  // namespace tw::directory
