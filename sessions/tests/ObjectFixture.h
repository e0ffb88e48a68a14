// Shared fixture of the tests of objects over a session: a logged-in session on
// an in-memory store, folders of items, documents built part by part, and the
// requests and polls that open and read them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "tw/directory/NameID.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace tw::sessions::test {

using tw::testing::MemObjStore;

// A stored document: its header and its data parts, laid out in the stored order.
struct DocImage {
    kernel::DocHeader h{};
    std::map<int, std::vector<std::uint8_t>> parts;

    DocImage() {
        h.version = 1;
        h.formatVersion = kernel::kFormatVersion35;
    }
    void Append(int part, const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        parts[part].insert(parts[part].end(), p, p + n);
    }
    void Name(int part, const std::string& name, std::uint8_t kind, std::uint16_t extended = 0,
              std::uint32_t id = 0) {
        directory::NameID n{};
        SetPString(n.name, name);
        n.kind = kind;
        n.id = id;
        n.extendedName = extended;
        Append(part, &n, sizeof n);
    }
    std::vector<std::uint8_t> Bytes() {
        auto size = [&](int part) { return std::uint32_t(parts[part].size()); };
        h.count4 = std::uint16_t(size(4) / kernel::kNameIDSize);
        h.count5 = std::uint16_t(size(5) / kernel::kNameIDSize);
        h.count14 = std::uint16_t(size(14) / kernel::kNameIDSize);
        h.count34 = std::uint16_t(size(34) / kernel::kNameIDSize);
        h.count28 = std::uint16_t(size(28) / kernel::kExtndNameSize);
        h.count7 = std::uint16_t(size(7) / kernel::kAttachmentRecSize);
        h.count21 = std::uint16_t(size(21) / kernel::kHistoryRecSize);
        h.length6 = size(6);
        h.length20 = size(20);
        h.length32 = std::uint16_t(size(32));
        h.length35 = size(35);
        std::vector<std::uint8_t> out(sizeof h);
        std::memcpy(out.data(), &h, sizeof h);
        for (int part : kernel::kDocPartOrder) out.insert(out.end(), parts[part].begin(), parts[part].end());
        return out;
    }
};

inline kernel::ObjSpec Spec(std::int16_t volume, std::uint32_t file, const std::string& name, std::int16_t kind) {
    kernel::ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = file;
    SetPString(spec.name, name);
    spec.kind = kind;
    return spec;
}

class ObjOpenTest : public SessionTest {
protected:
    MemObjStore store;
    kernel::ObjStore* savedStore = nullptr;
    kernel::SessionReplies* savedReplies = nullptr;

    void SetUp() override {
        SessionTest::SetUp();
        savedStore = kernel::SetObjStore(&store);
        savedReplies = kernel::SetSessionReplies(&SessionLinkReplies());
        // A client that sends 15-bit insert lengths with the last-block bit 15.
        Login("anne", "secret", 13, 2400);
        ASSERT_EQ(s.state, kernel::kSessLoggedIn);
        s.memoryQuota = 1 << 20;
    }
    void TearDown() override {
        for (void** head : {&s.openList, &s.sendQueue})
            while (auto* o = static_cast<kernel::OCB*>(*head)) EXPECT_EQ(kernel::CloseObj(o, o->list, 0, 0), 0);
        EXPECT_EQ(kernel::OpenFileCount(), 0u);
        kernel::SetSessionReplies(savedReplies);
        kernel::SetObjStore(savedStore);
        SessionTest::TearDown();
    }
    // A folder (1, 100, "ENInfo") whose items name objects (1, 200 + i, name) of their kinds;
    // with firstId, item i has the SysID firstId + i (and shows unread until read).
    struct Entry {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::int16_t kind = kernel::kObjText;
    };
    kernel::OCB* OpenFolderOf(const std::vector<Entry>& entries, std::uint32_t firstId = 0) {
        std::vector<kernel::ItemRec> items;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            items.push_back(tw::testing::NamedItem(entries[i].kind, entries[i].name, 1, std::uint32_t(200 + i)));
            if (firstId) items.back().id = firstId + std::uint32_t(i);
            store.files[{1, 200 + i, entries[i].name}] = entries[i].bytes;
        }
        store.files[{1, 100, "ENInfo"}] = tw::testing::ContainerBytes(items);
        kernel::OCB* folder = nullptr;
        EXPECT_EQ(kernel::ObjOpen(Spec(1, 100, "ENInfo", kernel::kObjFolder), &folder, 3, 0, 0), 0);
        if (folder) {
            EXPECT_EQ(QueueNewOCB(*folder), 0);
        }
        return folder;
    }
    kernel::OCB* OpenFolder(const std::vector<std::pair<std::string, std::string>>& texts) {
        std::vector<Entry> entries;
        for (const auto& [name, body] : texts) entries.push_back({name, {body.begin(), body.end()}});
        return OpenFolderOf(entries);
    }
    std::vector<Reply> Open(int objId, int index) {
        std::uint8_t body[comm::kMaxMessage] = {};
        std::int16_t ref[2] = {std::int16_t(objId), std::int16_t(index)};
        std::memcpy(body, ref, sizeof ref);
        return Request(7, body);
    }
    // Polls until the send queue is empty, with a cap that fails loudly.
    std::vector<Reply> Drain() {
        std::vector<Reply> all;
        for (int i = 0; i < 2000 && s.sendQueue; ++i) {
            std::vector<Reply> one = Pump(1);
            all.insert(all.end(), one.begin(), one.end());
        }
        EXPECT_EQ(s.sendQueue, nullptr) << "the send queue never emptied";
        return all;
    }
};

}  // namespace tw::sessions::test
