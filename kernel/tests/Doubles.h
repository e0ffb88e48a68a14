// Test doubles of the services the kernel calls in other subsystems.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tw/kernel/ItemRec.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/Task.h"

namespace tw::kernel {

// Answers session queries from its public fields, which a test sets beforehand, and counts the
// polls it receives.
class FakeSessions : public SessionServices {
public:
    void PollSessionLink(SessionRecord&) override { ++polls; }
    bool SessionLinkSpeed(SessionRecord&, int* speedIndex) override {
        *speedIndex = speed;
        // speedIndex is filled in even when hasLink is false.
        return hasLink;
    }
    std::uint16_t ObjTypeFlags(int type) override {
        auto it = typeFlags.find(type);
        // Looks up without inserting, so an unlisted type gives 0 and the map stays as the test
        // made it.
        return it == typeFlags.end() ? 0 : it->second;
    }
    int polls = 0;
    int speed = 100;
    bool hasLink = false;
    std::map<int, std::uint16_t> typeFlags;
};

// Records the calls it gets and replies from values set by the test. Noting an item doesn't change
// the unread set, so later tests of that item answer as before.
class FakeTransfer : public TransferServices {
public:
    void RemoteLogEcho(const char* text) override { echo += text; }
    int UnreadTableTest(LBHandle, std::int16_t volume, std::uint32_t file, std::uint32_t itemId,
                        std::uint16_t, int mode, std::int32_t ownValue) override {
        tests.push_back({file, itemId, mode, ownValue});
        // The volume is part of the key here, though the recorded Test leaves it out.
        return unread.count({volume, file, itemId}) ? 1 : 0;
    }
    Result UnreadTableNote(LBHandle, std::int16_t, std::uint32_t, std::uint32_t itemId,
                           std::uint16_t, int*, void*, int) override {
        // Recorded even when noteResult is an error.
        noted.push_back(itemId);
        return noteResult;
    }
    struct Test {
        std::uint32_t file, itemId;
        int mode;
        std::int32_t ownValue;
    };
    std::string echo;
    std::vector<Test> tests;
    std::vector<std::uint32_t> noted;
    std::set<std::tuple<std::int16_t, std::uint32_t, std::uint32_t>> unread;
    Result noteResult = 0;
};

// A stored file in memory; with yielding set, every read and write yields first,
// as file work does through the file idle hook.
class MemoryFile : public OFRFile {
public:
    // The size is fixed: writing past the end fails instead of growing the file, so a test must
    // allocate enough.
    explicit MemoryFile(std::size_t size) : bytes(size, 0) {}
    Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) override {
        if (yielding) TaskYield();
        // Logged before the range check, so failed reads appear too, whereas writes holds only
        // those that succeeded.
        reads.push_back(offset);
        if (std::size_t(offset) + size > bytes.size()) return 4107;
        std::memcpy(buffer, bytes.data() + offset, size);
        return 0;
    }
    Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
        if (yielding) TaskYield();
        // Widening the offset before adding keeps a large 32-bit offset from wrapping round on
        // 64-bit hosts. A rejected write changes no bytes.
        if (std::size_t(offset) + size > bytes.size()) return 4102;
        std::memcpy(bytes.data() + offset, buffer, size);
        writes.push_back(offset);
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> reads, writes;
    bool yielding = false;
};

}  // namespace tw::kernel
