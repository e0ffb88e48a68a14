/*
 * Collects strings and raw resources in memory and turns them into the bytes of one resource file.
 * AddString and Add just record their input; Finish packs the strings into blocks, puts these
 * ahead of the other items and writes the lot through a CRezFmt onto a MemFile.
 */
#include "tw/foundation/ResContainer.h"

#include <map>

#include "MemFile.h"
#include "tw/foundation/CRezFmt.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/PStr.h"

namespace tw::foundation {

namespace {
constexpr std::uint32_t kStringType = 6;
}

void ContainerWriter::AddString(std::uint32_t id, const std::string& text) { strings_[id] = text; }

void ContainerWriter::Add(std::uint32_t type, std::int32_t id, const std::string& name, const std::string& data) {
    items_.push_back({type, id, name, data});
}

Result ContainerWriter::Finish(std::vector<std::uint8_t>* out) const {
    out->clear();
    // Strings in blocks of 16: block id / 16 + 1, each string a u16 length and its bytes.
    std::map<std::uint32_t, std::vector<std::string>> blocks;
    for (const auto& [id, text] : strings_) {
        // Block number and text length must both fit 16 bits. String 37 goes to block 3, slot 5.
        if (id / 16 + 1 > 0xFFFF || text.size() > 0xFFFF) return kFileErrBadArgument;
        auto& block = blocks[id / 16 + 1];
        // Keeps slots filled earlier; unused ones stay empty and are written with length 0.
        block.resize(16);
        block[id % 16] = text;
    }
    std::vector<Item> all;
    for (const auto& [block, texts] : blocks) {
        std::string data;
        for (const auto& t : texts) {
            // High byte first: length 300 becomes 0x01 0x2C.
            data += char(t.size() >> 8);
            data += char(t.size() & 0xFF);
            data += t;
        }
        all.push_back({kStringType, std::int32_t(block), std::string(), data});
    }
    all.insert(all.end(), items_.begin(), items_.end());

    auto* mem = new MemFile;
    CFile* file = mem;
    CRezFmt rez;
    Result rc = rez.CreateResFile(&file, 0, 0);
    if (rc != 0) {
        file->Dispose();
        return rc;
    }
    for (const auto& item : all) {
        if (item.id < 0 || item.id > 0xFFFF || item.name.size() > 255) return kFileErrBadArgument;
        LBHandle h = 0;
        if (PtrToHand(item.data.data(), &h, std::uint32_t(item.data.size())) != 0) return kResErrNoMemory;
        PString name;
        name[0] = std::uint8_t(item.name.size());
        BlockMove(item.name.data(), name + 1, item.name.size());
        // Ids above 0x7FFF keep their bit pattern in the signed type, so 40000 is passed as
        // -25536.
        rc = rez.AddResource(h, item.type, std::int16_t(std::uint16_t(item.id)), item.name.empty() ? nullptr : name);
        if (rc != 0) {
            // The handle is released here just on failure; after success it stays with rez.
            DisposeHandle(&h);
            return rc;
        }
    }
    rc = rez.UpdateResFile();
    // Read after the update has succeeded. On an error out stays empty, as cleared at the start.
    if (rc == 0) *out = mem->Bytes();
    return rc;
}

}  // namespace tw::foundation
