// Loads arbitrary bytes as VOLUME.FID (its volume id and reference patched to match
// the master file): the load either fails with a result or gives a tree whose every
// node reaches the root, and the tree survives a save and a reload.
#include <cstdint>
#include <cstring>
#include <string>

#include "StoreHome.h"

using namespace tw::kernel;

namespace {

// Every live node's chain of parents ends at the root within the node count.
void CheckTree(FidVolume* v) {
    const std::uint32_t live = FidLiveCount(v);
    for (std::uint32_t n = kFidRootNumber + 1; n <= v->lastFileNumber && n < kFidRootNumber + 70000; ++n) {
        FidNode* node = FidFindNode(v, n);
        if (!node) continue;
        std::uint32_t steps = 0;
        for (FidNode* p = node; p != v->root; p = p->parent) {
            if (!p || ++steps > live + 1) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string po = storefuzz::PostOffice();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= 20) {
        storefuzz::Put16(bytes, 12, 0x8001);
        storefuzz::Put32(bytes, 16, storefuzz::kRef);
    }
    storefuzz::Clean();
    storefuzz::PutString(po + "/MASTER.FID", storefuzz::MasterFile());
    storefuzz::PutString(po + "/VOLUME.FID", bytes);
    FidForget();
    if (FidInit(0) == 0) {
        FidVolume* v = FidFindVolume(kFidPrimaryVolume);
        CheckTree(v);
        const std::uint32_t live = FidLiveCount(v);
        FidNode* po252;
        if (FidGetNode(&po252, kFidPrimaryVolume, kFidPostOfficeNumber) == 0) {
            FidNode* child;
            FidFindOrCreateChild(&child, po252, "fuzz");
        }
        FidForget();
        if (FidInit(0) != 0) __builtin_trap();
        v = FidFindVolume(kFidPrimaryVolume);
        if (FidLiveCount(v) < live) __builtin_trap();
        CheckTree(v);
    }
    FidForget();
    return 0;
}
