// A file held in memory: the program's own resource container, and a
// scratch file for building containers and for tests. It has no name; the
// operations that name or place a file answer 4110.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/foundation/CFile.h"

namespace tw::foundation {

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
    std::int32_t GetSize() override;
    bool Exists() override { return true; }
    bool IsOpen() override { return open_; }
    Result GetInfo(FileInfo* info) override;
    Result SetInfo(const FileInfo* info) override;
    Result Create() override { return kFileErrExists; }
    Result GetFullNameC(char* buffer, std::int32_t size) override;

    // Makes writes fail with 4102 after limit more bytes (tests of failing writes); -1 for no limit.
    void FailWritesAfter(std::int64_t limit) { writeBudget_ = limit; }

private:
    std::size_t Size() const { return fixed_ ? fixedSize_ : data_.size(); }
    const std::uint8_t* Data() const { return fixed_ ? fixed_ : data_.data(); }

    std::vector<std::uint8_t> data_;
    const std::uint8_t* fixed_ = nullptr;
    std::size_t fixedSize_ = 0;
    std::size_t pos_ = 0;
    bool open_ = false;
    bool writable_ = false;
    std::int64_t writeBudget_ = -1;
    std::uint32_t type_ = 0, creator_ = 0;
};

}  // namespace tw::foundation
