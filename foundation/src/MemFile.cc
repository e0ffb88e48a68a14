/*
 * Keeps a file's contents in memory, either in a growing vector or as a read-only view of bytes
 * the caller holds. Open has to succeed before Read, Write, SetEOF or Seek, and it rewinds the
 * position these calls share. That position may lie past the end. Contents survive Close, so a
 * file can be written, closed and opened again for reading.
 */
#include "MemFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tw::foundation {

MemFile::MemFile() = default;

MemFile::MemFile(const void* bytes, std::size_t size)
    : fixed_(static_cast<const std::uint8_t*>(bytes)), fixedSize_(size) {}

Result MemFile::Open(std::uint32_t access, std::uint32_t sharing) {
    if (open_) return kFileErrBusy;
    if (!(access & (fsRead | fsWrite))) return kFileErrBadArgument;
    // A file over caller's bytes has no storage of its own to change, so write access is refused
    // here, once for all later calls.
    if ((access & fsWrite) && fixed_) return kFileErrAccess;
    open_ = true;
    writable_ = (access & fsWrite) != 0;
    pos_ = 0;
    return 0;
}

Result MemFile::Read(void* buffer, std::int32_t* length) {
    if (!open_) return kFileErrNotOpen;
    if (*length < 0) return kFileErrBadArgument;
    // The position can be past the end, where the unsigned subtraction would wrap to a huge count.
    const std::size_t avail = pos_ < Size() ? Size() - pos_ : 0;
    const std::size_t n = std::min<std::size_t>(std::size_t(*length), avail);
    if (n) std::memcpy(buffer, Data() + pos_, n);
    pos_ += n;
    // Compared before *length is overwritten. With 10 bytes, position 8 and a request for 5, the
    // caller gets 2 bytes, *length 2 and kFileErrEOF.
    const bool shortRead = n < std::size_t(*length);
    *length = std::int32_t(n);
    return shortRead ? kFileErrEOF : 0;
}

Result MemFile::Write(const void* buffer, std::int32_t length) {
    if (!open_) return kFileErrNotOpen;
    if (!writable_) return kFileErrAccess;
    if (length < 0) return kFileErrBadArgument;
    if (writeBudget_ >= 0) {
        // A write over the budget is refused whole, and the budget stays as it was.
        if (length > writeBudget_) return kFileErrDiskFull;
        writeBudget_ -= length;
    }
    try {
        // Writing past the end fills the gap with zeros: size 4, position 10 and length 2 give 12
        // bytes.
        if (pos_ + std::size_t(length) > data_.size()) data_.resize(pos_ + std::size_t(length));
    } catch (const std::bad_alloc&) {
        return kFileErrDiskFull;
    }
    if (length) std::memcpy(data_.data() + pos_, buffer, std::size_t(length));
    pos_ += std::size_t(length);
    return 0;
}

Result MemFile::SetEOF(std::int32_t length) {
    if (!open_) return kFileErrNotOpen;
    if (!writable_) return kFileErrAccess;
    if (length < 0) return kFileErrBadArgument;
    try {
        // The position stays put, even if the file now ends before it.
        data_.resize(std::size_t(length));
    } catch (const std::bad_alloc&) {
        return kFileErrDiskFull;
    }
    return 0;
}

std::int32_t MemFile::Seek(std::int32_t offset, int mode) {
    if (!open_) return -1;
    std::int64_t base = mode == 1 ? std::int64_t(pos_) : mode == 2 ? std::int64_t(Size()) : 0;
    // Summed in 64 bits, so an extreme offset is caught by the range check instead of overflowing.
    const std::int64_t target = base + offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    pos_ = std::size_t(target);
    return std::int32_t(target);
}

std::int32_t MemFile::Sense() { return open_ ? std::int32_t(pos_) : -1; }

Result MemFile::Close(int) {
    if (!open_) return kFileErrNotOpen;
    open_ = false;
    return 0;
}

Result MemFile::GetInfo(CFileInfo* info) {
    if (!info) return kFileErrBadArgument;
    std::memset(info, 0, sizeof *info);
    info->fileType = type_;
    info->creator = creator_;
    info->dataLength = std::uint32_t(Size());
    return 0;
}

Result MemFile::SetInfo(const CFileInfo* info) {
    if (!info) return kFileErrBadArgument;
    type_ = info->fileType;
    creator_ = info->creator;
    return 0;
}

Result MemFile::GetLeafName(StringPtr buffer) {
    if (buffer) buffer[0] = 0;
    return kFileErrNotSupported;
}

Result MemFile::GetLeafNameC(char* buffer) {
    if (buffer) buffer[0] = 0;
    return kFileErrNotSupported;
}

}  // namespace tw::foundation
