// Macintosh-format resource files over a CFile.
#include "tw/foundation/CRezFmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tw/foundation/CFile.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/PStr.h"
#include "tw/platform/HostPath.h"

namespace tw::foundation {

namespace {

constexpr std::uint32_t kHeaderArea = 256;  // header and reserved bytes of a new file
constexpr std::uint32_t kCopyPiece = 10240;
constexpr std::uint32_t kMaxNameListSize = 0xFFFF + 256;  // names past offset 0xFFFE cannot be referred to
// The name list starts 30 bytes plus the body after the map's start, so a body of 65505 bytes puts
// it at 65535, the last offset that fits.
constexpr std::uint32_t kMaxMapBody = 0xFFFF - 30;         // the name-list offset is 16 bits

// Numbers in the file are big-endian; building them from single bytes gives the same result on any
// host.
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The attributes take the high byte and the data offset the low 24 bits of one word: 0x20001234
// splits into 0x20 and 0x001234.
std::uint8_t AttrOf(std::uint32_t attrOffset) { return std::uint8_t(attrOffset >> 24); }
std::uint32_t OffsetOf(std::uint32_t attrOffset) { return attrOffset & 0xFFFFFF; }
std::uint32_t MakeAttrOffset(std::uint8_t attr, std::uint32_t offset) {
    return std::uint32_t(attr) << 24 | (offset & 0xFFFFFF);
}

// Ids are stored as signed 16-bit numbers, so a wider value would be cut to a different id.
bool IdFits(std::int32_t id) { return id >= -32768 && id <= 32767; }

// Seeks to pos and reads n bytes; 0, 4128 when the seek lands elsewhere, 4107 on a short read.
Result ReadAt(CFile* f, std::uint32_t pos, void* buf, std::uint32_t n) {
    // Positions above 0x7FFFFFFF would turn negative in the cast to Seek's signed argument, so
    // they are refused first.
    if (pos > 0x7FFFFFFF || f->Seek(std::int32_t(pos), 0) != std::int32_t(pos)) return kFileErrSeek;
    if (n == 0) return 0;
    std::int32_t len = std::int32_t(n);
    Result rc = f->Read(buf, &len);
    // A read that succeeds with too few bytes is turned into an end-of-file error, so callers need
    // to look only at the result.
    if (rc == 0 && len != std::int32_t(n)) rc = kFileErrEOF;
    return rc;
}

// Seeks to pos and writes n bytes; 0, 4128 or the file's code.
Result WriteAt(CFile* f, std::uint32_t pos, const void* buf, std::uint32_t n) {
    if (pos > 0x7FFFFFFF || f->Seek(std::int32_t(pos), 0) != std::int32_t(pos)) return kFileErrSeek;
    // With n of 0 the seek still takes place but nothing is written.
    return n ? f->Write(buf, std::int32_t(n)) : 0;
}

// Writes all of n bytes to a descriptor; false on failure.
bool WriteAll(int fd, const void* buf, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(buf);
    while (n) {
        // write may be interrupted by a signal or accept only part of the bytes, so the loop goes
        // on with whatever remains.
        ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

}  // namespace

// One resource of the data area after UpdateResFile: where its bytes come from and go.
struct CRezFmt::Planned {
    int ref;                  // index into refs_
    std::uint32_t oldOffset;  // kResNotWritten for data only in the handle
    std::uint32_t length;
    std::uint32_t newOffset;
    // When set, length bytes come from the resource's handle and oldOffset is not read.
    bool fromHandle;
};

CRezFmt::CRezFmt() = default;

CRezFmt::~CRezFmt() {
    ReleaseMap();
    if (ownsFile_ && file_) file_->Dispose();  // its own destructor closes it
}

// Disposes of each handle still held by the map, so handles handed out by GetResource end here
// unless TakeResource detached them. The file pointer and its ownership are not touched.
void CRezFmt::ReleaseMap() {
    for (auto& r : refs_)
        if (r.handle) DisposeHandle(&r.handle);
    types_.clear();
    refs_.clear();
    names_.clear();
    loaded_ = false;
    mapChanged_ = false;
}

// A null file means closing and reopening the file already owned. Otherwise the object takes over
// *file and clears the caller's pointer, but only on success; after a failure the caller still
// owns it. Read-write access falls back to read-only only when reopening.
Result CRezFmt::OpenResFile(CFile** file, int readOnly) {
    const bool reopen = file == nullptr;
    CFile* f;
    if (reopen) {
        if (!ownsFile_ || !file_) return kFileErrBadArgument;
        f = file_;
        f->Close(1);
    } else {
        f = *file;
        if (!f) return kFileErrBadArgument;
        // The inequality covers a caller passing the very file held here, which must survive to be
        // opened again.
        if (ownsFile_ && file_ && file_ != f) file_->Dispose();
        file_ = nullptr;
        ownsFile_ = false;
    }
    ReleaseMap();

    bool fallback = false;
    Result rc;
    if (readOnly) {
        access_ = fsRead;
        sharing_ = 2;
        rc = f->Open(access_, sharing_);
    } else {
        access_ = fsRead | fsWrite;
        sharing_ = 3;
        rc = f->Open(access_, sharing_);
        if (rc != 0 && reopen) {
            access_ = fsRead;
            sharing_ = 2;
            rc = f->Open(access_, sharing_);
            fallback = rc == 0;
        }
    }
    // Taken from the access actually obtained, so a fallback to reading also makes UpdateResFile
    // refuse to write.
    readOnly_ = access_ == fsRead;
    if (rc == 0) rc = ReadMap(f);
    if (rc != 0) {
        f->Close(0);
        // ReadMap has already stored the pointer, which must be forgotten because the caller keeps
        // the file.
        if (!reopen) file_ = nullptr;
        return rc;
    }
    if (!reopen) {
        *file = nullptr;
        ownsFile_ = true;
    }
    // After a fallback the map is loaded and usable for reading although the result is not 0.
    return fallback ? kFileErrOpenFailed : 0;
}

// Follows the ownership rule of OpenResFile: *file is cleared only on success. The previous file
// and map are given up before the new one is tried, so a failure leaves no file attached.
Result CRezFmt::CreateResFile(CFile** file, std::uint32_t type, std::uint32_t creator) {
    if (!file || !*file) return kFileErrBadArgument;
    if (ownsFile_ && file_ && file_ != *file) file_->Dispose();
    file_ = nullptr;
    ownsFile_ = false;
    ReleaseMap();
    Result rc = InitEmpty(*file, type, creator);
    if (rc == 0) {
        *file = nullptr;
        ownsFile_ = true;
    }
    return rc;
}

// Checks the file's map and rebuilds it in local vectors, moving them into the members only when
// everything has passed. A failure therefore leaves an empty, unloaded map, though file_ is
// already set.
Result CRezFmt::ReadMap(CFile* file) {
    ReleaseMap();
    file_ = file;
    const std::int32_t end = file->Seek(0, 2);
    if (end < 0 || file->Seek(0, 0) != 0) return kFileErrSeek;
    const std::uint64_t size = std::uint64_t(end);

    std::uint8_t raw[30];
    std::int32_t len = 16;
    Result rc = file->Read(raw, &len);
    if (rc != 0 && rc != kFileErrEOF) return rc;
    if (len != 16) return kFileErrEOF;
    std::uint32_t header[4];
    for (int i = 0; i < 4; ++i) {
        header[i] = Get32(raw + 4 * i);
        // The four words are data offset, map offset, data length and map length. None may exceed
        // the file size; their sums are checked below in 64 bits, where they cannot wrap.
        if (header[i] > size) return kResErrBadMap;
    }
    const std::uint64_t dataOff = header[0], mapOff = header[1];
    if (dataOff < 16 || mapOff < 16 || dataOff + header[2] > size || mapOff + header[3] > size || mapOff + 30 > size) return kResErrBadMap;

    std::uint8_t mapHeader[30];
    if (ReadAt(file, header[1], mapHeader, 30) != 0) return kResErrBadMap;
    const std::uint32_t typeOff = Get16(mapHeader + 24);
    const std::uint32_t nameOff = Get16(mapHeader + 26);
    // The type list begins with the number of types - 1; it lies after the 28 bytes of the map header.
    if (typeOff < 28 || typeOff + 2 > nameOff || mapOff + nameOff > size) return kResErrBadMap;
    // With the type list at offset 28, the count is the last word of the 30 bytes just read; at
    // another offset it has to be fetched separately.
    std::int32_t typesMinus1 = std::int16_t(Get16(mapHeader + 28));
    if (typeOff != 28) {
        std::uint8_t w[2];
        if (ReadAt(file, header[1] + typeOff, w, 2) != 0) return kResErrBadMap;
        typesMinus1 = std::int16_t(Get16(w));
    }
    // A stored count of 0xFFFF reads as -1 and means no types at all.
    if (typesMinus1 < -1) return kResErrBadMap;
    const std::uint32_t typeCount = std::uint32_t(typesMinus1 + 1);
    // The bytes between the count word and the name list. The earlier check that typeOff + 2 does
    // not exceed nameOff keeps this from wrapping.
    const std::uint32_t bodyLen = nameOff - typeOff - 2;
    if (typeCount * 8 > bodyLen) return kResErrBadMap;

    std::vector<std::uint8_t> body, nameList;
    try {
        body.resize(bodyLen);
        // The list is taken up to the end of the file, not to the stated map length, and is capped
        // at what 16-bit name offsets can reach.
        std::uint64_t nameLen = std::min<std::uint64_t>(size - (mapOff + nameOff), kMaxNameListSize);
        nameList.resize(nameLen);
    } catch (const std::bad_alloc&) {
        return kResErrNoMemory;
    }
    rc = ReadAt(file, header[1] + typeOff + 2, body.data(), bodyLen);
    // Running out of file inside the map means that the map is damaged, so end-of-file is reported
    // as a bad map.
    if (rc != 0) return rc == kFileErrEOF ? kResErrBadMap : rc;
    rc = ReadAt(file, header[1] + nameOff, nameList.data(), std::uint32_t(nameList.size()));
    if (rc != 0) return rc == kFileErrEOF ? kResErrBadMap : rc;

    // Rebuild the map: each type's references in type order, each name a copy of its own,
    // so that later edits never disturb another reference.
    std::vector<TypeEntry> types;
    std::vector<RefEntry> refs;
    std::vector<std::uint8_t> names;
    try {
        for (std::uint32_t t = 0; t < typeCount; ++t) {
            const std::uint8_t* e = body.data() + t * 8;
            const std::uint32_t code = Get32(e);
            const std::uint32_t count = std::uint32_t(Get16(e + 4)) + 1;
            // Offsets count from the count word, two bytes before body begins, hence the - 2
            // below. With two types the references can start at 2 + 16 = 18, which is index 16 in
            // body.
            const std::uint32_t first = Get16(e + 6);  // from the type list
            if (first < 2 + typeCount * 8 || std::uint64_t(first) - 2 + std::uint64_t(count) * 12 > bodyLen)
                return kResErrBadMap;
            for (const auto& seen : types)
                if (seen.code == code) return kResErrBadMap;
            // The reference offset stays 0 until RenumberTypes fills it in; no lookup may run
            // before that.
            types.push_back({code, std::int32_t(count) - 1, 0});
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint8_t* r = body.data() + first - 2 + i * 12;
                RefEntry ref{std::int16_t(Get16(r)), Get16(r + 2), Get32(r + 4), 0};
                const std::uint32_t offset = OffsetOf(ref.attrOffset);
                // Data that is in the file needs at least its four-byte length word inside the
                // data area. The length itself is checked later, by ReadStoredLength.
                if (offset != kResNotWritten && std::uint64_t(offset) + 4 > header[2]) return kResErrBadMap;
                // Removal marks never stand in a written map; one read from a file would lose its data.
                ref.attrOffset &= ~(std::uint32_t(kResAttrRemoved) << 24);
                if (ref.nameOffset != 0xFFFF) {
                    const std::uint32_t at = ref.nameOffset;
                    if (at >= nameList.size() || at + 1 + nameList[at] > nameList.size()) return kResErrBadMap;
                    // Names that were shared in the file are duplicated here, so the list can
                    // grow. The limit keeps each offset below 0xFFFF, which stands for no name.
                    if (names.size() + 1 + nameList[at] > 0xFFFF) return kResErrBadMap;
                    ref.nameOffset = std::uint16_t(names.size());
                    names.insert(names.end(), nameList.begin() + at, nameList.begin() + at + 1 + nameList[at]);
                }
                refs.push_back(ref);
            }
        }
        // Types in the file may point at the same references, which become separate copies here,
        // so the rebuilt body can be larger than the one read.
        if (types.size() * 8 + refs.size() * 12 > kMaxMapBody) return kResErrBadMap;
    } catch (const std::bad_alloc&) {
        return kResErrNoMemory;
    }

    std::copy(header, header + 4, header_);
    std::memcpy(mapHeader_, mapHeader, 30);
    types_ = std::move(types);
    refs_ = std::move(refs);
    names_ = std::move(names);
    RenumberTypes();
    // The map was rebuilt with its type list right after the header, whatever the file's
    // header said about its own layout.
    DescribeMap();
    loaded_ = true;
    mapChanged_ = false;
    CheckMap();
    return 0;
}

// Lays out an empty file with data and map both at offset 256, then has UpdateResFile write the
// map. The result is 256 + 30 = 286 bytes. On failure the file is closed and forgotten, and the
// caller keeps it.
Result CRezFmt::InitEmpty(CFile* file, std::uint32_t type, std::uint32_t creator) {
    ReleaseMap();
    header_[0] = header_[1] = kHeaderArea;
    header_[2] = header_[3] = 0;
    std::memset(mapHeader_, 0, sizeof mapHeader_);
    // The result is not examined; the Open below decides whether there is a file to write to.
    file->Create();
    if (type != 0 || creator != 0) {
        CFileInfo info{};
        if (file->GetInfo(&info) == 0) {
            info.fileType = type;
            info.creator = creator;
            file->SetInfo(&info);
        }
    }
    access_ = fsRead | fsWrite;
    sharing_ = 2;
    readOnly_ = false;
    Result rc = file->Open(access_, sharing_);
    if (rc == 0) {
        static const std::uint8_t zeros[kHeaderArea] = {};
        rc = file->Write(zeros, kHeaderArea);
    }
    if (rc == 0 && file->Seek(0, 0) != 0) rc = kFileErrSeek;
    if (rc == 0) {
        file_ = file;
        loaded_ = true;
        // With no resources there is nothing else to mark a change, and UpdateResFile would return
        // without writing the map.
        mapChanged_ = true;
        rc = UpdateResFile();
    }
    if (rc != 0) {
        file->Close(0);
        ReleaseMap();
        file_ = nullptr;
    }
    return rc;
}

// ---- lookups ----

int CRezFmt::FindType(std::uint32_t code) const {
    for (std::size_t i = 0; i < types_.size(); ++i)
        if (types_[i].code == code) return int(i);
    return -1;
}

// Returns the index of the first reference with this id, or -1. Removal markers stand behind all
// the types' references, so lookups by type do not reach them.
int CRezFmt::FindRef(std::uint32_t type, std::int32_t id) const {
    const int t = FindType(type);
    if (t < 0 || !IdFits(id)) return -1;
    // Turns the type's byte offset back into an index in refs_. With two types and an offset of
    // 54, (54 - 2 - 16) / 12 gives 3. This relies on RenumberTypes having run since the last
    // change to the types.
    const std::uint32_t first = (types_[t].refOffset - 2 - std::uint32_t(types_.size()) * 8) / 12;
    for (std::uint32_t i = 0; i <= std::uint32_t(types_[t].countMinus1); ++i)
        if (refs_[first + i].id == id) return int(first + i);
    return -1;
}

// Ignores case and skips unnamed references; among equal names the first in map order wins.
int CRezFmt::FindNamedRef(std::uint32_t type, ConstStringPtr name) const {
    const int t = FindType(type);
    if (t < 0 || !name) return -1;
    const std::uint32_t first = (types_[t].refOffset - 2 - std::uint32_t(types_.size()) * 8) / 12;
    PString candidate;
    for (std::uint32_t i = 0; i <= std::uint32_t(types_[t].countMinus1); ++i) {
        const RefEntry& r = refs_[first + i];
        if (r.nameOffset == 0xFFFF) continue;
        NameOf(r, candidate);
        if (PStrCompareNoCase(candidate, name) == 0) return int(first + i);
    }
    return -1;
}

int CRezFmt::FindRefByHandle(LBHandle h) const {
    if (!h) return -1;
    for (std::size_t i = 0; i < refs_.size(); ++i)
        if (refs_[i].handle == h) return int(i);
    return -1;
}

void CRezFmt::NameOf(const RefEntry& ref, StringPtr name) const {
    name[0] = 0;
    if (ref.nameOffset == 0xFFFF || ref.nameOffset >= names_.size()) return;
    // The length byte is cut to what remains of the list, so the copy never reads past its end.
    const std::uint32_t n = std::min<std::uint32_t>(names_[ref.nameOffset], names_.size() - ref.nameOffset - 1);
    name[0] = std::uint8_t(n);
    std::memcpy(name + 1, names_.data() + ref.nameOffset + 1, n);
}

// Writes the type list offset, name list offset and type count into the map header. Two types and
// four references put the names at 30 + 16 + 48 = 94. With no types the count is stored as 0xFFFF.
std::uint32_t CRezFmt::DescribeMap() {
    const std::uint32_t nameOff = 30 + std::uint32_t(types_.size() * 8 + refs_.size() * 12);
    Put16(mapHeader_ + 24, 28);
    Put16(mapHeader_ + 26, nameOff);
    Put16(mapHeader_ + 28, std::uint16_t(types_.size() - 1));
    return nameOff;
}

// Recomputes where each type's references start, and must follow any change to the number of types
// or references. Types with 3 and 1 references get 18 and 18 + 36 = 54.
void CRezFmt::RenumberTypes() {
    std::uint32_t next = 2 + std::uint32_t(types_.size()) * 8;
    for (auto& t : types_) {
        t.refOffset = next;
        next += std::uint32_t(t.countMinus1 + 1) * 12;
    }
}

// ---- loading ----

Result CRezFmt::ReadStoredLength(std::uint32_t offset, std::uint32_t* length) {
    // On success the file is left positioned just behind the length word, which Load and
    // ReloadInto depend on to read the data without another seek.
    if (offset == kResNotWritten || std::uint64_t(offset) + 4 > header_[2]) return kResErrBadMap;
    std::uint8_t raw[4];
    Result rc = ReadAt(file_, header_[0] + offset, raw, 4);
    if (rc != 0) return rc;
    *length = Get32(raw);
    // The length comes from the file, so it is held to the data area before a caller allocates
    // memory for it.
    if (std::uint64_t(offset) + 4 + *length > header_[2]) return kResErrBadMap;
    return 0;
}

// Returns a new handle that is not yet recorded in the map, or 0 if anything fails. A resource of
// length 0 gives an empty handle.
LBHandle CRezFmt::Load(std::uint32_t offset) {
    std::uint32_t len;
    if (!file_ || ReadStoredLength(offset, &len) != 0) return 0;
    LBHandle h = NewHandle(len);
    if (!h) return 0;
    if (len) {
        HandleState s;
        void* p = HLock(h, &s);
        std::int32_t got = std::int32_t(len);
        Result rc = p ? file_->Read(p, &got) : kResErrNoMemory;
        HUnlock(h, s);
        // A partly filled handle is dropped, so callers get the whole resource or nothing.
        if (rc != 0 || got != std::int32_t(len)) DisposeHandle(&h);
    }
    return h;
}

// Fills the existing handle again instead of making a new one, so that code still holding it sees
// the data return. On failure the handle is left for the caller to deal with.
Result CRezFmt::ReloadInto(std::uint32_t offset, LBHandle h) {
    std::uint32_t len;
    Result rc = file_ ? ReadStoredLength(offset, &len) : kFileErrNotOpen;
    if (rc == 0) rc = ReallocHandle(h, len) == 0 ? 0 : kResErrNoMemory;
    if (rc == 0 && len) {
        HandleState s;
        void* p = HLock(h, &s);
        std::int32_t got = std::int32_t(len);
        rc = p ? file_->Read(p, &got) : kResErrNoMemory;
        if (rc == 0 && got != std::int32_t(len)) rc = kFileErrEOF;
        HUnlock(h, s);
    }
    return rc;
}

// The handle stays in the map, so repeated calls return the same one while it lives. Purged data
// is read back into that handle; data that was never written has no offset to read from, so its
// reload fails.
LBHandle CRezFmt::GetResource(std::uint32_t type, std::int32_t id) {
    const int i = FindRef(type, id);
    if (i < 0) return 0;
    RefEntry& r = refs_[i];
    if (r.handle) {
        if (HIsPurged(r.handle)) {
            if (ReloadInto(OffsetOf(r.attrOffset), r.handle) != 0) DisposeHandle(&r.handle);
            return r.handle;
        }
        HandleState s;
        // Locking serves only as a test that the handle still exists. If it does not, the data is
        // loaded afresh below.
        if (HLock(r.handle, &s)) {
            HUnlock(r.handle, s);
            return r.handle;
        }
        r.handle = 0;  // disposed of behind our back
    }
    r.handle = Load(OffsetOf(r.attrOffset));
    return r.handle;
}

LBHandle CRezFmt::GetNamedResource(std::uint32_t type, ConstStringPtr name) {
    const int i = FindNamedRef(type, name);
    // Going on through the id shares the reload handling of GetResource; if two references have
    // the same id, the first one is returned.
    return i < 0 ? 0 : GetResource(type, refs_[i].id);
}

// Hands the data over to the caller, and the map forgets the handle. A resource not loaded yet is
// read without being recorded, so a later GetResource makes a separate handle.
LBHandle CRezFmt::TakeResource(std::uint32_t type, std::int32_t id) {
    const int i = FindRef(type, id);
    if (i < 0) return 0;
    if (refs_[i].handle) {
        // Fetched through GetResource so that purged data is read back before the handle leaves
        // the map.
        LBHandle h = GetResource(type, id);
        refs_[i].handle = 0;
        return h;
    }
    return Load(OffsetOf(refs_[i].attrOffset));
}

// Prefers the size of the handle in memory, which may differ from the stored one after a change.
// Otherwise only the length word is read from the file. Returns -1 on failure or when the length
// does not fit a signed result.
std::int32_t CRezFmt::GetResourceSize(std::uint32_t type, std::int32_t id) {
    const int i = FindRef(type, id);
    if (i < 0) return -1;
    const RefEntry& r = refs_[i];
    if (r.handle && !HIsPurged(r.handle)) {
        HandleState s;
        if (HLock(r.handle, &s)) {
            HUnlock(r.handle, s);
            return std::int32_t(GetHandleSize(r.handle));
        }
    }
    std::uint32_t len;
    if (!file_ || ReadStoredLength(OffsetOf(r.attrOffset), &len) != 0 || len > 0x7FFFFFFF) return -1;
    return std::int32_t(len);
}

Result CRezFmt::ForEachResource(std::uint32_t type, ResourceCallback callback, void* context) {
    const int t = FindType(type);
    if (t < 0) return kResErrNotFound;
    // The callback may change the map: walk a copy.
    std::vector<std::pair<std::int16_t, std::vector<std::uint8_t>>> list;
    const std::uint32_t first = (types_[t].refOffset - 2 - std::uint32_t(types_.size()) * 8) / 12;
    PString name;
    for (std::uint32_t i = 0; i <= std::uint32_t(types_[t].countMinus1); ++i) {
        NameOf(refs_[first + i], name);
        // The length byte is copied too, so the callback gets a Pascal string, of length 0 for an
        // unnamed resource.
        list.emplace_back(refs_[first + i].id, std::vector<std::uint8_t>(name, name + 1 + name[0]));
    }
    for (auto& [id, n] : list)
        if (callback(type, id, n.data(), context) == 1) break;
    return 0;
}

Result CRezFmt::ForEachType(TypeCallback callback, void* context) {
    if (!loaded_) return kFileErrNotOpen;
    // The codes are copied first, so a callback that adds or removes types does not disturb the
    // loop. A callback result of 1 ends it early.
    std::vector<std::uint32_t> codes;
    for (const auto& t : types_) codes.push_back(t.code);
    for (std::uint32_t c : codes)
        if (callback(c, context) == 1) break;
    return 0;
}

Result CRezFmt::GetResourceName(std::uint32_t type, std::int32_t id, StringPtr name) {
    const int i = FindRef(type, id);
    // Cleared before the lookup result is checked, so the caller has an empty name even when the
    // resource is missing.
    if (name) name[0] = 0;
    if (i < 0) return kResErrNotFound;
    if (name) NameOf(refs_[i], name);
    return 0;
}

Result CRezFmt::UnsupportedOp() { return kFileErrNotSupported; }

// ---- changes ----

void CRezFmt::RemoveName(RefEntry& ref) {
    // Cuts the name out of the list and moves later names down. Removing a 4-byte entry at offset
    // 0 changes a reference at offset 4 to 0. No other reference can point at the removed bytes
    // because each has a copy of its own.
    if (ref.nameOffset == 0xFFFF) return;
    const std::uint32_t at = ref.nameOffset;
    // Marked as unnamed before the loop below, so that the reference does not have its own offset
    // shifted.
    ref.nameOffset = 0xFFFF;
    if (at >= names_.size()) return;
    const std::uint32_t gone = std::min<std::uint32_t>(names_[at] + 1, names_.size() - at);
    names_.erase(names_.begin() + at, names_.begin() + at + gone);
    for (auto& r : refs_)
        if (r.nameOffset != 0xFFFF && r.nameOffset > at) r.nameOffset = std::uint16_t(r.nameOffset - gone);
}

// Adds the name at the end of the list; a null or empty name succeeds and leaves the reference
// unnamed. The reference must have no name yet, or its old bytes would stay in the list without an
// owner.
Result CRezFmt::AppendName(RefEntry& ref, ConstStringPtr name) {
    if (!name || name[0] == 0) return 0;
    // The new name starts at the current size, and 0xFFFF as a start would read as no name.
    if (names_.size() >= 0xFFFF) return kResErrNoMemory;
    try {
        const std::size_t at = names_.size();
        names_.insert(names_.end(), name, name + 1 + name[0]);
        ref.nameOffset = std::uint16_t(at);
    } catch (const std::bad_alloc&) {
        return kResErrNoMemory;
    }
    return 0;
}

// Puts the reference behind the last one of its type, or behind all types when the type is new.
// Removal markers therefore stay at the end of refs_. A new type costs 8 bytes of the map body
// besides the 12 for the reference.
Result CRezFmt::InsertRef(std::uint32_t type, const RefEntry& ref) {
    int t = FindType(type);
    const std::size_t bodyAfter = (types_.size() + (t < 0 ? 1 : 0)) * 8 + (refs_.size() + 1) * 12;
    if (bodyAfter > kMaxMapBody) return kResErrNoMemory;
    try {
        std::size_t at = 0;
        if (t < 0) {
            for (const auto& e : types_) at += std::size_t(e.countMinus1 + 1);
            // The entry begins with -1, an empty type, and the increment below raises it to 0,
            // which means one reference.
            types_.push_back({type, -1, 0});
            t = int(types_.size()) - 1;
        } else {
            for (int i = 0; i <= t; ++i) at += std::size_t(types_[i].countMinus1 + 1);
        }
        refs_.insert(refs_.begin() + std::ptrdiff_t(at), ref);
        types_[t].countMinus1 += 1;
    } catch (const std::bad_alloc&) {
        // Only a type added by this call can still stand at -1; it is taken out again so that no
        // empty type remains.
        if (t >= 0 && types_[t].countMinus1 < 0) types_.erase(types_.begin() + t);
        return kResErrNoMemory;
    }
    RenumberTypes();
    return 0;
}

// Finds the owning type by a running total: with 3 and 1 references, index 3 is not below 3 but is
// below 4, so it belongs to the second type. A type that loses its last reference goes too.
void CRezFmt::EraseRef(int index) {
    std::size_t end = 0;
    for (std::size_t t = 0; t < types_.size(); ++t) {
        end += std::size_t(types_[t].countMinus1 + 1);
        if (std::size_t(index) < end) {
            if (--types_[t].countMinus1 < 0) types_.erase(types_.begin() + std::ptrdiff_t(t));
            break;
        }
    }
    refs_.erase(refs_.begin() + index);
    RenumberTypes();
}

Result CRezFmt::SetResourceName(std::uint32_t type, std::int32_t id, ConstStringPtr name) {
    const int i = FindRef(type, id);
    if (i < 0) return kResErrNotFound;
    RemoveName(refs_[i]);
    Result rc = AppendName(refs_[i], name);
    mapChanged_ = true;
    CheckMap();
    return rc;
}

// Takes the resource out of its type at once. If its data is in the file, a marker at the end of
// refs_ makes IsModified report a change and lets the next update leave the space out.
Result CRezFmt::RemoveResource(std::uint32_t type, std::int32_t id) {
    const int i = FindRef(type, id);
    if (i < 0) return kResErrNotFound;
    // Copied because RemoveName and EraseRef change or move the entry, while its offset and
    // attributes are still needed.
    RefEntry old = refs_[i];
    if (old.handle) DisposeHandle(&old.handle);
    RemoveName(refs_[i]);
    EraseRef(i);
    const std::uint32_t offset = OffsetOf(old.attrOffset);
    if (offset != kResNotWritten) {
        const std::uint8_t attr = std::uint8_t((AttrOf(old.attrOffset) & ~kResAttrChanged) | kResAttrRemoved);
        try {
            refs_.push_back({old.id, 0xFFFF, MakeAttrOffset(attr, offset), 0});
        } catch (const std::bad_alloc&) {
            // Without its marker the space is reclaimed anyway: compaction only keeps referenced data.
        }
    }
    mapChanged_ = true;
    CheckMap();
    return 0;
}

// Sets a bit in the reference and not mapChanged_; UpdateResFile uses it to decide which handles
// to write.
Result CRezFmt::ChangedResource(std::uint32_t type, std::int32_t id) {
    const int i = FindRef(type, id);
    if (i < 0) return kResErrNotFound;
    refs_[i].attrOffset |= std::uint32_t(kResAttrChanged) << 24;
    return 0;
}

// On success the map owns data and will dispose of it; on failure it remains the caller's. An id
// already in use is not refused, and lookups then keep finding the earlier reference.
Result CRezFmt::AddResource(LBHandle data, std::uint32_t type, std::int32_t id, ConstStringPtr name) {
    if (!loaded_) return kFileErrNotOpen;
    if (!data || !IdFits(id)) return kFileErrBadArgument;
    // Having no offset and the changed bit set makes the next update append the data at the end.
    RefEntry ref{std::int16_t(id), 0xFFFF, MakeAttrOffset(kResAttrChanged, kResNotWritten), data};
    Result rc = AppendName(ref, name);
    if (rc == 0) rc = InsertRef(type, ref);
    if (rc != 0) {
        // The reference never entered refs_, so its name would otherwise remain in the list with
        // nothing pointing to it.
        RemoveName(ref);
        return rc;
    }
    mapChanged_ = true;
    CheckMap();
    return 0;
}

Result CRezFmt::SetResourceID(std::uint32_t type, std::int32_t oldId, std::int32_t newId) {
    const int i = FindRef(type, oldId);
    if (i < 0) return kResErrNotFound;
    if (!IdFits(newId)) return kFileErrBadArgument;
    refs_[i].id = std::int16_t(newId);
    mapChanged_ = true;
    CheckMap();
    return 0;
}

// Moves the reference to another type with its handle, attributes and data offset kept, so the
// data need not be loaded or written again for it.
Result CRezFmt::ChangeResourceType(std::uint32_t type, std::int32_t id, std::uint32_t newType) {
    const int i = FindRef(type, id);
    if (i < 0) return kResErrNotFound;
    PString name;
    // The text is saved first because RemoveName erases it from the shared list.
    NameOf(refs_[i], name);
    RefEntry moved = refs_[i];
    RemoveName(refs_[i]);
    EraseRef(i);
    // The copy still has the offset of the name just erased, which by now may lie in another name.
    moved.nameOffset = 0xFFFF;
    Result rc = AppendName(moved, name);
    if (rc == 0) rc = InsertRef(newType, moved);
    if (rc != 0) {
        RemoveName(moved);
        moved.nameOffset = 0xFFFF;
        InsertRef(type, moved);  // back where it was (the map had room for it)
    }
    mapChanged_ = true;
    CheckMap();
    return rc;
}

// Disposes of the data in memory only; the reference stays, and GetResource can read a stored
// resource again. A handle the map does not hold is refused.
Result CRezFmt::ReleaseResource(LBHandle* data) {
    if (!data) return kResErrNotFound;
    const int i = FindRefByHandle(*data);
    if (i < 0) return kResErrNotFound;
    DisposeHandle(&refs_[i].handle);
    *data = 0;
    return 0;
}

// Lets go of data that can be read back. Changed resources are passed over because their handle
// may be the only copy, and locked ones because they are in use. The references keep their handles
// for GetResource or LoadResource to refill.
void CRezFmt::PurgeResources() {
    bool any = false;
    for (auto& r : refs_) {
        if (!r.handle || (AttrOf(r.attrOffset) & kResAttrChanged) || HIsLocked(r.handle)) continue;
        HPurge(r.handle);
        any = true;
    }
    if (any) PurgeHandles(0xFFFFFFFF);
}

// Brings purged data back into a handle the caller already holds; a handle that is not purged
// needs no work.
Result CRezFmt::LoadResource(LBHandle data) {
    const int i = FindRefByHandle(data);
    if (i < 0) return kResErrNotFound;
    if (!HIsPurged(data)) return 0;
    Result rc = ReloadInto(OffsetOf(refs_[i].attrOffset), data);
    if (rc != 0) DisposeHandle(&refs_[i].handle);
    return rc;
}

// Changed data and removal markers count as well as the map flag, since ChangedResource sets only
// its bit.
int CRezFmt::IsModified() {
    if (mapChanged_) return 1;
    for (const auto& r : refs_)
        if (AttrOf(r.attrOffset) & (kResAttrChanged | kResAttrRemoved)) return 1;
    return 0;
}

Result CRezFmt::FindHandle(LBHandle data) { return FindRefByHandle(data) < 0 ? kResErrNotFound : 0; }

// ---- writing ----

Result CRezFmt::UpdateResFile() {
    // Plans the new data area before anything is written. Stored resources are walked in offset
    // order and closed up, new or enlarged ones go behind them, and the map follows the data.
    // Either UpdateInPlace or UpdateByReplace then carries out the plan.
    if (!loaded_ || !file_) return kFileErrNotOpen;

    // Reload the data of changed resources whose handles were purged.
    for (auto& r : refs_)
        if (r.handle && HIsPurged(r.handle) && ReloadInto(OffsetOf(r.attrOffset), r.handle) != 0)
            DisposeHandle(&r.handle);

    // Needs a handle as well as the bit: a changed resource without one has no new data, so its
    // stored bytes are kept.
    auto changedData = [&](const RefEntry& r) {
        return (AttrOf(r.attrOffset) & kResAttrChanged) && r.handle && !(AttrOf(r.attrOffset) & kResAttrRemoved);
    };

    std::vector<int> order;
    std::vector<Planned> plan;
    try {
        // Markers are included, so that their space is recognised and left out by the loop below.
        for (std::size_t i = 0; i < refs_.size(); ++i)
            if (OffsetOf(refs_[i].attrOffset) != kResNotWritten) order.push_back(int(i));
        // Each reference is planned at most once, so the later push_back calls need no further
        // memory.
        plan.reserve(refs_.size());
    } catch (const std::bad_alloc&) {
        return kResErrNoMemory;
    }
    // In offset order, a resource can only move down, into space whose contents have already been
    // moved or dropped.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return OffsetOf(refs_[a].attrOffset) < OffsetOf(refs_[b].attrOffset);
    });

    // Compaction: every kept resource moves down to w, in data-offset order.
    bool changed = mapChanged_;
    // w is the next free offset in the new data area. With A at 0 of length 10, B at 14 of length
    // 6 and C at 24 of length 4, removing B moves C to 14 and leaves w at 22.
    std::uint64_t w = 0, storedEnd = 0;
    std::vector<bool> placed(refs_.size(), false);
    for (int i : order) {
        const RefEntry& r = refs_[i];
        const std::uint32_t offset = OffsetOf(r.attrOffset);
        std::uint32_t len;
        Result rc = ReadStoredLength(offset, &len);
        if (rc != 0) return rc;
        // Data shared or overlapping between resources cannot be moved safely.
        if (offset < storedEnd) return kResErrBadMap;
        storedEnd = std::uint64_t(offset) + 4 + len;
        if (AttrOf(r.attrOffset) & kResAttrRemoved) {
            changed = true;
            continue;
        }
        if (changedData(r)) {
            const std::uint32_t size = GetHandleSize(r.handle);
            // Data that has grown could run over the next resource before that one has been read,
            // so it goes to the end. Data of equal or smaller size fits where the old copy stood.
            if (size > len) {
                changed = true;  // written again at the end
                continue;
            }
            plan.push_back({i, offset, size, std::uint32_t(w), true});
            placed[i] = true;
            changed = true;
            w += 4 + size;
        } else {
            plan.push_back({i, offset, len, std::uint32_t(w), false});
            placed[i] = true;
            if (w != offset) changed = true;
            w += 4 + len;
        }
    }

    // Append: changed resources not yet placed, in map order.
    Result result = 0;
    std::vector<int> tooLarge;
    for (std::size_t i = 0; i < refs_.size(); ++i) {
        const RefEntry& r = refs_[i];
        // These are resources never written before and those that outgrew their place.
        if (placed[i] || !changedData(r)) continue;
        const std::uint32_t size = GetHandleSize(r.handle);
        changed = true;
        // The offset must fit in 24 bits below the kResNotWritten mark, and positions in the file
        // must stay within signed 32 bits.
        if (w >= kResNotWritten || header_[0] + w + 4 + size > 0x7FFF0000) {
            DebugPrintf(" ** TOO LARGE **\n");
            tooLarge.push_back(int(i));
            result = kResErrTooLarge;
            continue;
        }
        plan.push_back({int(i), kResNotWritten, size, std::uint32_t(w), true});
        placed[i] = true;
        w += 4 + size;
    }
    // Without a change the file is not touched, so an update of a read-only file succeeds as long
    // as there is nothing to write.
    if (!changed) {
        CheckMap();
        return 0;
    }
    if (readOnly_) return kFileErrAccess;

    // The new map: planned offsets, changed bits cleared, markers gone.
    std::vector<RefEntry> savedRefs = refs_;
    const std::uint32_t savedHeader[4] = {header_[0], header_[1], header_[2], header_[3]};
    std::uint8_t savedMapHeader[30];
    std::memcpy(savedMapHeader, mapHeader_, 30);
    for (const auto& p : plan) {
        RefEntry& r = refs_[p.ref];
        r.attrOffset = MakeAttrOffset(AttrOf(r.attrOffset) & ~kResAttrChanged, p.newOffset);
    }
    // The old offset would point at other data in the new layout. The changed bit stays, so the
    // next update tries again from the handle.
    for (int i : tooLarge) refs_[i].attrOffset = MakeAttrOffset(AttrOf(refs_[i].attrOffset), kResNotWritten);

    // A disk file is replaced whole: a new file written beside it and renamed into place.
    std::string hostPath;
    if (file_->GetKind() == kFileKindDisk || file_->GetKind() == kFileKindText) {
        char full[300];
        std::string linuxPath;
        if (file_->GetFullNameC(full, sizeof full) == 0) {
            std::string name = full;
            // For fork 1 the path is looked up with this suffix added to the name, so the
            // replacement applies to that fork's own file.
            if (file_->GetFork() == 1) name += ":AFP_Resource";
            struct stat st;
            // Only an existing regular file can be replaced by renaming; for anything else
            // hostPath stays empty and the file is updated in place.
            if (tw::platform::ResolveHostPath(name, linuxPath) == 0 && ::stat(linuxPath.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                hostPath = linuxPath;
        }
    }
    // Data read for the new file comes from the old layout: the header still describes it.
    bool replaced = false;
    Result rc = hostPath.empty() ? UpdateInPlace(plan, std::uint32_t(w))
                                 : UpdateByReplace(plan, std::uint32_t(w), hostPath.c_str(), &replaced);
    // If the new file is already in place, the new map describes it and must be kept, even when
    // opening it again failed. Otherwise the saved offsets, markers and headers return and a later
    // update can try again.
    if (rc != 0 && !replaced) {
        refs_ = std::move(savedRefs);
        std::copy(savedHeader, savedHeader + 4, header_);
        std::memcpy(mapHeader_, savedMapHeader, 30);
        mapChanged_ = true;
        return rc;
    }
    mapChanged_ = false;
    CheckMap();
    // Reaching this point with kResErrTooLarge means the other resources were written and only the
    // oversized ones remain in memory.
    return rc != 0 ? rc : result;
}

// Drops the removal markers, brings the headers up to date and lays out the map as header, types,
// references and names. It changes header_, so both callers run it only after the data has been
// copied by the old layout.
Result CRezFmt::BuildMapImage(std::vector<std::uint8_t>& map, std::uint32_t dataLength) {
    // Markers leave the body with the new map.
    refs_.erase(std::remove_if(refs_.begin(), refs_.end(),
                               [](const RefEntry& r) { return AttrOf(r.attrOffset) & kResAttrRemoved; }),
                refs_.end());
    RenumberTypes();
    const std::uint32_t nameOff = 30 + std::uint32_t(types_.size() * 8 + refs_.size() * 12);
    try {
        map.assign(nameOff + names_.size(), 0);
    } catch (const std::bad_alloc&) {
        return kResErrNoMemory;
    }
    // The map follows the data directly; the data area itself keeps its start.
    header_[1] = header_[0] + dataLength;
    header_[2] = dataLength;
    header_[3] = std::uint32_t(map.size());
    // The map begins with a copy of the 16-byte file header, and the callers write these same
    // bytes to the start of the file.
    for (int i = 0; i < 4; ++i) Put32(mapHeader_ + 4 * i, header_[i]);
    DescribeMap();
    std::uint8_t* out = map.data();
    std::memcpy(out, mapHeader_, 30);
    out += 30;
    for (const auto& t : types_) {
        Put32(out, t.code);
        Put16(out + 4, std::uint32_t(t.countMinus1));
        Put16(out + 6, t.refOffset);
        out += 8;
    }
    for (const auto& r : refs_) {
        Put16(out, std::uint16_t(r.id));
        Put16(out + 2, r.nameOffset);
        Put32(out + 4, r.attrOffset);
        out += 12;  // the reserved word stays 0
    }
    if (!names_.empty()) std::memcpy(out, names_.data(), names_.size());
    return 0;
}

// Rewrites the open file from low to high offsets. Planned positions never lie above the old ones,
// so a write does not reach data still to be read; appended resources come last. The map is
// written after the data, and the file header after the map.
Result CRezFmt::UpdateInPlace(const std::vector<Planned>& plan, std::uint32_t dataLength) {
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(kCopyPiece);
    } catch (const std::bad_alloc&) {
        return kResErrNoMemory;
    }
    const std::uint32_t base = header_[0];
    for (const auto& p : plan) {
        std::uint8_t len[4];
        Put32(len, p.length);
        if (p.fromHandle) {
            Result rc = WriteAt(file_, base + p.newOffset, len, 4);
            if (rc == 0 && p.length) {
                HandleState s;
                const void* data = HLock(refs_[p.ref].handle, &s);
                // Continues right behind the length word that WriteAt has just written, so no seek
                // is needed.
                rc = data ? file_->Write(data, std::int32_t(p.length)) : kResErrNoMemory;
                HUnlock(refs_[p.ref].handle, s);
            }
            if (rc != 0) return rc;
        } else if (p.newOffset != p.oldOffset) {
            // Moving down: each piece is read before anything at or above it is written.
            std::uint32_t done = 0;
            // The four-byte length word moves along with the data.
            const std::uint32_t total = 4 + p.length;
            while (done < total) {
                const std::uint32_t n = std::min(kCopyPiece, total - done);
                Result rc = ReadAt(file_, base + p.oldOffset + done, buffer.data(), n);
                if (rc == kFileErrEOF) rc = kResErrBadMap;
                if (rc == 0) rc = WriteAt(file_, base + p.newOffset + done, buffer.data(), n);
                if (rc != 0) return rc;
                done += n;
            }
        }
    }
    std::vector<std::uint8_t> map;
    Result rc = BuildMapImage(map, dataLength);
    if (rc == 0) rc = WriteAt(file_, header_[1], map.data(), std::uint32_t(map.size()));
    if (rc == 0) rc = WriteAt(file_, 0, mapHeader_, 16);
    // Removes what is left of the old, longer contents after compaction.
    if (rc == 0) rc = file_->SetEOF(std::int32_t(header_[1] + header_[3]));
    return rc;
}

// Builds a complete new file and renames it over the old one, so a failure before the rename
// leaves the old file as it was. *replaced tells the caller which of the two now bears the name,
// because an error can also come from reopening afterwards.
Result CRezFmt::UpdateByReplace(const std::vector<Planned>& plan, std::uint32_t dataLength, const char* hostPath,
                                bool* replaced) {
    *replaced = false;
    struct stat st;
    if (::stat(hostPath, &st) != 0) return kFileErrNotFound;
    // Placed in the same directory because rename works only within one file system.
    const std::string temp = std::string(hostPath) + ".~rz";
    // Created with the old file's permission bits, less whatever the process's umask removes.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (fd < 0) return kFileErrCannotMake;
    std::vector<std::uint8_t> buffer;
    // Copies n bytes of the old file at pos to the new one.
    auto copy = [&](std::uint32_t pos, std::uint32_t n) -> Result {
        while (n) {
            const std::uint32_t k = std::min(kCopyPiece, n);
            Result rc = ReadAt(file_, pos, buffer.data(), k);
            if (rc == kFileErrEOF) rc = kResErrBadMap;
            if (rc != 0) return rc;
            if (!WriteAll(fd, buffer.data(), k)) return kFileErrDiskFull;
            pos += k;
            n -= k;
        }
        return 0;
    };
    Result rc = 0;
    try {
        buffer.resize(kCopyPiece);
    } catch (const std::bad_alloc&) {
        rc = kResErrNoMemory;
    }
    const std::uint32_t base = header_[0];
    // Carries over the old header only as a placeholder; its first 16 bytes are replaced once the
    // map's position is known.
    if (rc == 0) rc = copy(0, base);  // header and the reserved bytes after it
    for (const auto& p : plan) {
        if (rc != 0) break;
        std::uint8_t len[4];
        Put32(len, p.length);
        if (!p.fromHandle) {
            rc = copy(base + p.oldOffset, 4 + p.length);
            continue;
        }
        HandleState s;
        // An empty resource has nothing to lock; len merely provides a non-null pointer from which
        // 0 bytes are written.
        const void* data = p.length ? HLock(refs_[p.ref].handle, &s) : len;
        if (!data) {
            rc = kResErrNoMemory;
        } else if (!WriteAll(fd, len, 4) || !WriteAll(fd, data, p.length)) {
            rc = kFileErrDiskFull;
        }
        if (p.length) HUnlock(refs_[p.ref].handle, s);
    }
    std::vector<std::uint8_t> map;
    if (rc == 0) rc = BuildMapImage(map, dataLength);
    if (rc == 0 && !WriteAll(fd, map.data(), map.size())) rc = kFileErrDiskFull;
    // pwrite puts the final offsets and lengths at the start without moving the descriptor's
    // position.
    if (rc == 0 && ::pwrite(fd, mapHeader_, 16, 0) != 16) rc = kFileErrDiskFull;
    // The contents must reach the disk before the rename, or a crash could leave the file's name
    // on incomplete data.
    if (rc == 0 && ::fsync(fd) != 0) rc = kFileErrMedia;
    // The descriptor is closed in every case, but its error is reported only if nothing failed
    // earlier.
    if (::close(fd) != 0 && rc == 0) rc = kFileErrMedia;
    if (rc == 0) {
        // An open file would go on referring to the old contents after the rename, so it is closed
        // first and opened again below.
        file_->Close(1);
        if (::rename(temp.c_str(), hostPath) != 0) rc = kFileErrSystem;
        else *replaced = true;
        // Runs after a failed rename too, so that the object has its old file open again; the
        // rename error is then the one returned.
        Result reopened = file_->Open(access_, sharing_);
        if (rc == 0) rc = reopened;
    }
    if (!*replaced) ::unlink(temp.c_str());
    return rc;
}

// Compares the map's parts with one another, prints each fault and returns the number found. It
// repairs nothing, and the methods here that call it go on whatever it returns.
int CRezFmt::CheckMap() const {
    int faults = 0;
    auto report = [&](const char* text) {
        DebugPrintf("%s", text);
        ++faults;
    };
    for (std::uint32_t w : header_)
        if (std::int32_t(w) < 0) {
            report("CRezFmt: Resource header bad\n");
            break;
        }
    const std::int32_t typesMinus1 = std::int16_t(Get16(mapHeader_ + 28));
    const std::int32_t typeOff = std::int16_t(Get16(mapHeader_ + 24));
    const std::int32_t nameOff = Get16(mapHeader_ + 26);
    if (typesMinus1 < -1 || typeOff < 0 || typeOff > nameOff) report("CRezFmt: Resource header map bad\n");
    std::size_t counted = 0;
    for (const auto& t : types_) counted += std::size_t(t.countMinus1 + 1);
    // Markers belong to no type, so the types' counts and the markers together must account for
    // every entry in refs_.
    std::size_t markers = 0;
    for (const auto& r : refs_)
        if (AttrOf(r.attrOffset) & kResAttrRemoved) ++markers;
    if (counted + markers != refs_.size()) report("CRezFmt: Type/Ref list wrong size\n");
    // Each type needs at least one 12-byte reference within the body. The 2 added in the
    // comparison is the count word from which reference offsets are measured.
    const std::uint32_t bodySize = std::uint32_t(types_.size() * 8 + refs_.size() * 12);
    for (const auto& t : types_)
        if (t.refOffset < types_.size() * 8 + 2 || t.refOffset + 12 > bodySize + 2 || t.countMinus1 < 0) {
            report("CRezFmt: Typelist corrupt\n");
            break;
        }
    std::size_t named = 0;
    for (const auto& r : refs_) {
        if (r.nameOffset == 0xFFFF) continue;
        if (r.nameOffset >= names_.size()) {
            report("CRezFmt: Bad name offset\n");
            // An impossible total that suppresses the size comparison below, which would only
            // report the same fault again.
            named = ~std::size_t(0);
            break;
        }
        // As each reference has its own copy of its name, the lengths plus one length byte each
        // must add up to the whole list.
        named += std::size_t(names_[r.nameOffset]) + 1;
    }
    if (named != ~std::size_t(0) && named != names_.size()) report("CRezFmt: Name/Ref size mismatch\n");
    return faults;
}

}  // namespace tw::foundation
