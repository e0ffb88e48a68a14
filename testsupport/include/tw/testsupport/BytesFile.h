// A stored file whose bytes are a string or a vector in memory (owned, or a
// reference to storage the caller keeps), for tests and fuzz targets. Writes
// past the end grow it; reads past the end fail with 4107, or with trapOutside
// stop the program (a fuzz target's check that reads stay inside the file).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "tw/kernel/OpenFile.h"

namespace tw::testing {

template <class Bytes>
class BytesFile : public kernel::OFRFile {
public:
    template <class... Args>
    explicit BytesFile(Args&&... args) : bytes(std::forward<Args>(args)...) {}
    Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) override {
        if (std::uint64_t(offset) + size > bytes.size()) {
            if (trapOutside) __builtin_trap();
            return 4107;
        }
        std::memcpy(buffer, bytes.data() + offset, size);
        return 0;
    }
    Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
        if (std::uint64_t(offset) + size > bytes.size()) bytes.resize(std::size_t(offset) + size);
        std::memcpy(&bytes[0] + offset, buffer, size);
        return 0;
    }
    Result SetLength(std::uint32_t length) override {
        bytes.resize(length);
        return 0;
    }
    Result GetLength(std::uint32_t* length) override {
        *length = std::uint32_t(bytes.size());
        return 0;
    }

    Bytes bytes;
    bool trapOutside = false;
};

}  // namespace tw::testing
