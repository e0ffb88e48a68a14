/*
 * Packs properties into one growing block of bytes and reads them back. WriteProperty appends a
 * record made of a length, an id, a type byte and the value, with numbers in big-endian order and
 * text passed through the character tables. Translate walks the records, undoes these conversions
 * and hands each value to a callback. Checksum uses that walk to find its range, and the load,
 * copy and file methods move the stream as a whole. length_ counts the bytes in use, while
 * capacity_ is the allocated size.
 */
#include "tw/forms/CPropertyStream.h"

#include "ByteOrder.h"

#include <cstring>
#include <vector>

#include "tw/foundation/CFile.h"
#include "tw/foundation/CRC16.h"
#include "tw/foundation/CharTables.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/Rects.h"

namespace tw::forms {

using namespace tw::foundation;
using namespace bytes;

namespace {

constexpr std::uint32_t kGrowStep = 4000;

// Width of a number type in a record; 0 for the other types.
std::uint32_t NumberWidth(std::uint32_t type) {
    // Covers more types than IsNumber in CPropertyRoot. Translate relies on these widths to reject
    // records of the wrong size.
    switch (type) {
        case kTypeByte: return 1;
        case kTypeShort: case kTypeShort4: case kTypeShort5: return 2;
        case kTypeLong: case kTypeLong6: case kTypeLong11: return 4;
        default: return 0;
    }
}

// The stream's character set: through the loaded tables, unchanged while none are loaded.
void Chars(const std::uint8_t* from, std::uint8_t* to, std::size_t n, int direction) {
    // Direction 1 is used when writing to the stream and 0 when reading from it.
    if (CharTablesLoaded()) TranslateChars(from, to, n, direction);
    else if (n) std::memmove(to, from, n);
}

// kTypeLBHandle is not text, so its bytes are copied unchanged; WriteEncoded depends on that.
bool IsText(std::uint32_t type) {
    return type == kTypePString || type == kTypeCString || type == kTypeLBTextHandle;
}


}  // namespace

CPropertyStream::CPropertyStream() {
    // The handle must exist before Reset, which already writes a record into it.
    data_ = NewHandle(0);
    Reset();
}

CPropertyStream::~CPropertyStream() { DisposeHandle(&data_); }

// Drops the contents but keeps the allocated space, then writes the version record, so a reset
// stream starts with that record.
void CPropertyStream::Reset() {
    length_ = 0;
    const std::int16_t one = 1;
    WriteProperty(pid::kVersion, &one, 2, kTypeShort);
}

// The pointer is for immediate use only: a later write may resize the handle and move the data.
const std::uint8_t* CPropertyStream::Bytes() const {
    if (!data_ || capacity_ == 0) return nullptr;
    HandleState st;
    auto* p = static_cast<const std::uint8_t*>(HLock(data_, &st));
    HUnlock(data_, st);
    return p;
}

// Compares the raw bytes, so the same properties written in a different order are not equal.
int CPropertyStream::Equals(const CPropertyStream& other) const {
    if (length_ != other.length_) return 0;
    if (length_ == 0) return 1;
    return std::memcmp(Bytes(), other.Bytes(), length_) == 0 ? 1 : 0;
}

// The stored length L counts the id, type byte and value, but not the length field itself. A short
// with a one-byte id has L = 1 + 1 + 2 = 4 and takes 5 bytes. A 300-byte text has L = 302, which
// needs the five-byte length form, so it takes 307.
Result CPropertyStream::WriteProperty(std::uint32_t id, const void* value, std::uint32_t length,
                                      std::uint32_t type) {
    if (!data_ || id < 1) return -1;
    const std::uint32_t width = NumberWidth(type);
    if (type == kTypeRect) {
        if (length != 0 && length != sizeof(framework::Rect)) return 4803;
        // A rectangle is stored as four 16-bit numbers, whatever the size of Rect in memory.
        length = 8;
    } else if (width && type != kTypeShort4 && length != width) {
        return 4803;
    }
    if (length && !value) return 4803;
    const std::uint32_t idBytes = id <= 255 ? 1 : 5;
    // Added up in 64 bits so that a huge length cannot wrap around to a small record size.
    const std::uint64_t l64 = std::uint64_t(idBytes) + 1 + length;
    if (l64 > 0xFFFFFFF0u) return 4803;
    const std::uint32_t L = std::uint32_t(l64);
    const std::uint32_t size = L + (L <= 255 ? 1 : 5);
    if (std::uint64_t(length_) + size > 0xFFFFFFF0u) return kErrHandleNoMemory;
    if (length_ + size > capacity_) {
        const std::uint32_t need = length_ + size - capacity_;
        // Grows by whole steps: if 10 bytes are lacking at a capacity of 4000, the new capacity is
        // 8000. When the resize fails, the stream is left as it was.
        const std::uint32_t cap = capacity_ + (need + kGrowStep - 1) / kGrowStep * kGrowStep;
        const Result rc = SetHandleSize(data_, cap);
        if (rc != 0) return rc;
        capacity_ = cap;
    }
    HandleState st;
    auto* base = static_cast<std::uint8_t*>(HLock(data_, &st));
    if (!base) return kErrHandleNoMemory;
    std::uint8_t* p = base + length_;
    if (L <= 255) {
        *p++ = std::uint8_t(L);
    } else {
        *p++ = 0;
        // The zero byte before this announces a four-byte length. It cannot be mistaken for a real
        // length, because L includes at least the id and type. The id below uses the same scheme,
        // as id 0 is refused.
        PutBe32(p, L);
        p += 4;
    }
    if (idBytes == 1) {
        *p++ = std::uint8_t(id);
    } else {
        *p++ = 0;
        PutBe32(p, id & 0xFFFF);
        p += 4;
    }
    *p++ = std::uint8_t(type);
    if (type == kTypeRect) {
        const auto* r = static_cast<const framework::Rect*>(value);
        if (r) {
            PutBe16(p, std::uint32_t(r->top));
            PutBe16(p + 2, std::uint32_t(r->left));
            PutBe16(p + 4, std::uint32_t(r->bottom));
            PutBe16(p + 6, std::uint32_t(r->right));
        } else {
            std::memset(p, 0, 8);
        }
    } else if (width == 1) {
        *p = *static_cast<const std::uint8_t*>(value);
    } else if (width == 2 && type != kTypeShort4) {
        std::int16_t v;
        std::memcpy(&v, value, 2);
        PutBe16(p, std::uint16_t(v));
    } else if (width == 4) {
        std::int32_t v;
        std::memcpy(&v, value, 4);
        PutBe32(p, std::uint32_t(v));
    } else if (type == kTypePString && length > 0) {
        // The first byte of a Pascal string is its count, not a character, so it must bypass the
        // translation.
        p[0] = static_cast<const std::uint8_t*>(value)[0];
        Chars(static_cast<const std::uint8_t*>(value) + 1, p + 1, length - 1, 1);
    } else if (IsText(type)) {
        Chars(static_cast<const std::uint8_t*>(value), p, length, 1);
    } else if (length) {
        std::memcpy(p, value, length);
    }
    // Advanced only after the record is complete, so a failure on the way leaves no partial
    // record.
    length_ += size;
    HUnlock(data_, st);
    return 0;
}

// For data that is already in stream form. Writing it under kTypeLBHandle avoids conversion, and
// the wanted type is then put over that type byte.
Result CPropertyStream::WriteEncoded(std::uint32_t id, const void* data, std::uint32_t length, std::uint32_t type) {
    const Result rc = WriteProperty(id, data, length, kTypeLBHandle);  // copied unconverted
    if (rc == 0) {
        const std::uint8_t t = std::uint8_t(type);
        // The type byte sits right before the value: with length_ at 100 and a value of 10 bytes,
        // the value starts at 90 and the type is at 89.
        Patch(length_ - length - 1, &t, 1);
    }
    return rc;
}

// Walks the records from the start until the end record, a bad record, or a callback that returns
// 1. Stopping by callback still returns 0. The callback must not write to this stream, because the
// loop holds a pointer into its data.
Result CPropertyStream::Translate(PropertyCallback callback, void* context) {
    position_ = 0;
    HandleState st;
    auto* base = static_cast<const std::uint8_t*>(length_ ? HLock(data_, &st) : nullptr);
    if (length_ && !base) return -1;
    // A first length of 3 leaves room for the id and a two-byte value but no type byte; with one
    // it would be 4. Records of such a stream are all read without a type.
    const bool untyped = length_ >= 2 && base[0] == 3 && base[1] == pid::kElementType;
    std::vector<std::uint8_t> work;
    Result result = 0;
    std::uint32_t pos = 0;
    while (pos < length_) {
        const std::uint32_t start = pos;
        const std::uint32_t left = length_ - pos;
        std::uint32_t L, lenBytes = 1;
        if (base[pos] != 0) {
            L = base[pos];
        } else {
            if (left < 5) { result = kErrBadStream; break; }
            L = Be32(base + pos + 1);
            lenBytes = 5;
        }
        // Compared by subtraction, since pos + L could overflow with a damaged length.
        if (L > left - lenBytes) { result = kErrBadStream; break; }
        pos += lenBytes;
        const std::uint32_t end = pos + L;
        std::uint32_t id, idBytes = 1;
        if (L < 1) { result = kErrBadStream; break; }
        if (base[pos] != 0) {
            id = base[pos];
        } else {
            if (L < 5) { result = kErrBadStream; break; }
            id = Be32(base + pos + 1);
            idBytes = 5;
        }
        pos += idBytes;
        std::uint32_t type = kTypeNone;
        if (!untyped) {
            if (pos >= end) { result = kErrBadStream; break; }
            type = base[pos++];
        }
        const std::uint32_t n = end - pos;
        const std::uint8_t* d = base + pos;
        const std::uint32_t width = NumberWidth(type);
        // The size must fit the type; for a Pascal string, the count byte must equal the number of
        // bytes after it.
        if ((width && n != width) || (type == kTypeRect && n != 8) ||
            (type == kTypePString && (n < 1 || d[0] != n - 1))) {
            result = kErrBadStream;
            position_ = start;
            break;
        }
        // While the callback runs, the position is the start of the record's value. Checksum
        // relies on this.
        position_ = pos;
        if (id == pid::kEnd) break;
        std::uint32_t outLength = n;
        // The spare zero bytes end text with a zero and leave room for a Rect that is larger in
        // memory than its 8 stored bytes.
        work.assign(std::size_t(n) + 17, 0);
        if (width == 2) {
            const std::int16_t v = std::int16_t(Be16(d));
            std::memcpy(work.data(), &v, 2);
        } else if (width == 4) {
            const std::int32_t v = std::int32_t(Be32(d));
            std::memcpy(work.data(), &v, 4);
        } else if (type == kTypeRect) {
            framework::Rect r;
            // The cast to a signed 16-bit number keeps negative coordinates: 0xFFFE becomes -2.
            r.top = std::int16_t(Be16(d));
            r.left = std::int16_t(Be16(d + 2));
            r.bottom = std::int16_t(Be16(d + 4));
            r.right = std::int16_t(Be16(d + 6));
            std::memcpy(work.data(), &r, sizeof r);
            outLength = sizeof r;
        } else if (type == kTypePString) {
            work[0] = d[0];
            Chars(d + 1, work.data() + 1, n - 1, 0);
        } else if (IsText(type)) {
            Chars(d, work.data(), n, 0);
        } else if (n) {
            std::memcpy(work.data(), d, n);
        }
        if (callback && callback(id, work.data(), outLength, type, context) == 1) break;
        pos = end;
        position_ = pos;
    }
    if (length_) HUnlock(data_, st);
    return result;
}

// Covers the bytes after the checksum record's value, up to the value of the end record or,
// without one, to where the walk ended. The checksum value lies outside the range, so patching it
// in later does not change the result. Both walks move the read position.
std::uint16_t CPropertyStream::Checksum() {
    struct Finder {
        std::uint32_t want;
        bool found = false;
    };
    auto find = [](std::uint32_t id, const void*, std::uint32_t, std::uint32_t, void* ctx) -> int {
        auto* f = static_cast<Finder*>(ctx);
        if (id == f->want) {
            f->found = true;
            return 1;
        }
        return 0;
    };
    Finder sum{pid::kChecksum};
    Translate(find, &sum);
    // Skips the two-byte checksum value. Without a checksum record the range becomes empty.
    std::uint32_t from = sum.found ? Position() + 2 : length_;
    Finder end{pid::kEnd};
    Translate(find, &end);  // the callback never sees 255: the walk stops there by itself
    std::uint32_t to = Position();
    if (to > length_) to = length_;
    if (from > to) from = to;
    const std::uint8_t* b = Bytes();
    std::uint16_t crc = CalcCRC16(b ? b + from : nullptr, to - from, 0);
    // Swaps the two bytes before the final XOR: a CRC of 0x1234 becomes 0x3412 and the result is
    // 0x7B2C.
    crc = std::uint16_t((crc >> 8) | (crc << 8));
    return std::uint16_t(crc ^ 0x4F3E);
}

// Replaces the whole stream, including the version record. The records are not checked here;
// damage shows up when Translate walks them.
Result CPropertyStream::LoadFromBytes(const void* data, std::uint32_t size) {
    const Result rc = PtrToXHand(data, data_, size);
    if (rc != 0) {
        length_ = 0;
        capacity_ = GetHandleSize(data_);
        return rc;
    }
    length_ = size;
    capacity_ = size;
    position_ = 0;
    return 0;
}

Result CPropertyStream::LoadFromHandle(LBHandle h) {
    HandleState st;
    const std::uint32_t size = GetHandleSize(h);
    auto* p = HLock(h, &st);
    if (!p) return -1;
    const Result rc = LoadFromBytes(p, size);
    HUnlock(h, st);
    return rc;
}

// Copies only the bytes in use, not the spare capacity.
Result CPropertyStream::CopyToHandle(LBHandle h) const { return PtrToXHand(Bytes(), h, length_); }

Result CPropertyStream::WriteToFile(CFile* file) {
    if (!file) return -1;
    HandleState st;
    const void* p = length_ ? HLock(data_, &st) : nullptr;
    if (length_ && !p) return kErrHandleNoMemory;
    file->Create();
    Result rc = file->Open(fsWrite, kShareNone);
    if (rc == 0) {
        if (length_) rc = file->Write(p, std::int32_t(length_));
        // Cuts off the rest of a longer existing file: 100 bytes written over 300 would otherwise
        // leave 200 old ones behind.
        if (rc == 0) rc = file->SetEOF(std::int32_t(length_));
        const Result closed = file->Close(rc == 0 ? 1 : 0);
        // The first error wins; a failed close is reported only when everything before it worked.
        if (rc == 0) rc = closed;
    }
    if (length_) HUnlock(data_, st);
    return rc;
}

Result CPropertyStream::ReadFromFile(CFile* file) {
    if (!file) return -1;
    Result rc = file->Open(fsRead, kShareWrite);
    if (rc != 0) return rc;
    const std::int32_t size = file->Seek(0, kSeekEnd);
    if (size < 0 || file->Seek(0, kSeekStart) != 0) {
        file->Close(0);
        return 4107;
    }
    // Reading into a separate buffer keeps the current stream intact if the read fails. The extra
    // byte gives an empty file a valid pointer too.
    std::vector<std::uint8_t> bytes(std::size_t(size) + 1);
    std::int32_t got = size;
    rc = size ? file->Read(bytes.data(), &got) : 0;
    if (rc == 0 && got != size) rc = 4107;
    file->Close(0);
    if (rc != 0) return rc;
    return LoadFromBytes(bytes.data(), std::uint32_t(size)) == 0 ? 0 : kErrHandleNoMemory;
}

bool CPropertyStream::Patch(std::uint32_t offset, const void* bytes, std::uint32_t count) {
    // Patching never extends the stream: with a length of 10, an offset of 8 allows at most 2
    // bytes. The subtraction cannot wrap because offset is checked first.
    if (offset > length_ || count > length_ - offset) return false;
    HandleState st;
    auto* p = static_cast<std::uint8_t*>(HLock(data_, &st));
    if (!p) return false;
    std::memcpy(p + offset, bytes, count);
    HUnlock(data_, st);
    return true;
}

}  // namespace tw::forms
