// A file held in memory: the program's own resource container, and a
// scratch file for building containers and for tests. It has no name; the
// operations that name or place a file answer 4110.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/foundation/CFile.h"

namespace tw::foundation {

// Implements the CFile interface in one of two modes, settled at construction. With fixed_ set,
// the contents are the caller's bytes and Open refuses write access; otherwise they live in data_,
// which Write and SetEOF resize. Bytes() looks at data_ alone, so it is empty for a file over
// fixed bytes.
class MemFile : public CFile {
public:
    // A writable file, initially empty.
    MemFile();
    // A read-only file over bytes that outlive it (nothing is copied).
    MemFile(const void* bytes, std::size_t size);

    // The bytes of a writable file.
    const std::vector<std::uint8_t>& Bytes() const { return data_; }

    Result Open(std::uint32_t access, std::uint32_t sharing) override;
    Result Read(void* buffer, std::int32_t* length) override;
    Result Write(const void* buffer, std::int32_t length) override;
    Result SetEOF(std::int32_t length) override;
    std::int32_t Seek(std::int32_t offset, int mode) override;
    std::int32_t Sense() override;
    Result Close(int commit) override;
    // True even before the first Open, which is why Create answers kFileErrExists.
    bool Exists() override { return true; }
    bool IsOpen() override { return open_; }
    bool IsFolder() override { return false; }
    Result GetInfo(CFileInfo* info) override;
    Result SetInfo(const CFileInfo* info) override;
    // No modification time is kept, so the answer is 0 whatever was written.
    std::uint32_t GetModDate() override { return 0; }
    Result Create() override { return kFileErrExists; }
    // Works on a closed file too, unlike Read or Sense.
    std::uint32_t GetSize() override { return std::uint32_t(Size()); }

    // A memory file has no name or place: these answer 4110.
    Result ChooseFile(std::uint32_t, int, std::uint32_t, ConstStringPtr) override { return kFileErrNotSupported; }
    Result ChooseFileFromResources(std::int16_t, int) override { return kFileErrNotSupported; }
    Result SetDrive(int) override { return kFileErrNotSupported; }
    Result SetFileID(std::uint16_t, std::int32_t, std::uint32_t) override { return kFileErrNotSupported; }
    Result IAppRelative() override { return kFileErrNotSupported; }
    Result IAppRoot() override { return kFileErrNotSupported; }
    Result GoToParent() override { return kFileErrNotSupported; }
    Result EnterFolderC(const char*) override { return kFileErrNotSupported; }
    Result EnterFolder(ConstStringPtr) override { return kFileErrNotSupported; }
    Result SetLeafName(ConstStringPtr, bool) override { return kFileErrNotSupported; }
    Result SetLeafNameC(const char*, bool) override { return kFileErrNotSupported; }
    Result GetLeafName(StringPtr buffer) override;
    Result GetLeafNameC(char* buffer) override;
    // Goes through GetLeafName so that the buffer holds an empty string when the error returns,
    // and a caller that ignores the code does not read leftovers.
    Result GetFolderName(int, StringPtr buffer) override { return GetLeafName(buffer); }
    Result GetFolderNameC(int, char* buffer) override { return GetLeafNameC(buffer); }
    Result GetFileID(std::uint16_t*, std::uint32_t*, StringPtr) override { return kFileErrNotSupported; }
    Result CreateFolder() override { return kFileErrNotSupported; }
    Result CreateUnique(bool, StringPtr) override { return kFileErrNotSupported; }
    Result Rename(ConstStringPtr) override { return kFileErrNotSupported; }
    Result Delete() override { return kFileErrNotSupported; }
    Result DeleteFolder() override { return kFileErrNotSupported; }
    Result Execute(const char*) override { return kFileErrNotSupported; }
    Result FindFirst(LBFileInfo*, StringPtr) override { return kFileErrNotSupported; }
    Result FindNext(LBFileInfo*, StringPtr) override { return kFileErrNotSupported; }
    Result FindFirstC(LBFileInfo*, char*) override { return kFileErrNotSupported; }
    Result FindNextC(LBFileInfo*, char*) override { return kFileErrNotSupported; }
    Result FindClose() override { return kFileErrNotSupported; }
    Result SetPath(ConstStringPtr) override { return kFileErrNotSupported; }
    Result SetPathC(const char*) override { return kFileErrNotSupported; }
    Result SetPathFromParts(ConstStringPtr, ConstStringPtr, ConstStringPtr, ConstStringPtr) override {
        return kFileErrNotSupported;
    }
    // The second argument can go unused because only the first byte of the buffer is written.
    Result GetFullName(StringPtr buffer, int) override { return GetLeafName(buffer); }
    Result GetFullNameC(char* buffer, std::size_t) override { return GetLeafNameC(buffer); }
    Result SplitFullName(char*, char*, char*, char*) override { return kFileErrNotSupported; }
    Result GetSpec(CFileSpec*) override { return kFileErrNotSupported; }
    Result SetSpec(const CFileSpec*) override { return kFileErrNotSupported; }
    // With no name to keep up to date there is nothing to do, so this succeeds instead of
    // answering kFileErrNotSupported.
    Result NameChanged() override { return 0; }

    // Makes writes fail with 4102 after limit more bytes (tests of failing writes); -1 for no limit.
    void FailWritesAfter(std::int64_t limit) { writeBudget_ = limit; }

private:
    // Size and Data must choose by the same test, or Read would measure one store and copy from
    // the other.
    std::size_t Size() const { return fixed_ ? fixedSize_ : data_.size(); }
    const std::uint8_t* Data() const { return fixed_ ? fixed_ : data_.data(); }

    std::vector<std::uint8_t> data_;
    // Borrowed from the caller and not freed here. Null means that data_ holds the contents.
    const std::uint8_t* fixed_ = nullptr;
    std::size_t fixedSize_ = 0;
    // Offset of the next byte to read or write. It can exceed Size() after a Seek or a shrinking
    // SetEOF, so code using it must check.
    std::size_t pos_ = 0;
    bool open_ = false;
    // Set again by each Open and left alone by Close, so it means something only while open_ is
    // true.
    bool writable_ = false;
    // Bytes that Write may still accept; negative means no limit. With 10 left, a write of 6
    // leaves 4, and a following write of 5 fails and still leaves 4. SetEOF does not draw on it.
    std::int64_t writeBudget_ = -1;
    std::uint32_t type_ = 0, creator_ = 0;
};

}  // namespace tw::foundation
