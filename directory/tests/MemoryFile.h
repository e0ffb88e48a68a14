// An open stored file held in memory, for the tests and fuzz targets of the
// access lists and gaps. With trapOutside, a read past the end stops the
// program (the fuzz targets' check that reads stay inside the file).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "tw/kernel/OpenFile.h"

namespace tw::directory {

class MemoryFile : public kernel::OFRFile {
public:
    std::string bytes;
    bool trapOutside = false;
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
        std::memcpy(bytes.data() + offset, buffer, size);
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
};

}  // namespace tw::directory
