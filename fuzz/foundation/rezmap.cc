// Reads arbitrary bytes as a resource file: the map is refused or read whole,
// every resource loads or gives nothing, and a file that was read takes edits
// and an update whose result reads back with a consistent map.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../../foundation/src/MemFile.h"
#include "tw/foundation/CRezFmt.h"
#include "tw/foundation/Handles.h"

using namespace tw::foundation;
using tw::LBHandle;

namespace {

struct Seen {
    std::uint32_t type;
    std::int32_t id;
};

int CollectType(std::uint32_t type, void* context) {
    static_cast<std::vector<Seen>*>(context)->push_back({type, 0});
    return 0;
}

int CollectResource(std::uint32_t type, std::int32_t id, tw::ConstStringPtr, void* context) {
    static_cast<std::vector<Seen>*>(context)->push_back({type, id});
    return 0;
}

// Every resource of the file, loaded once.
std::vector<Seen> LoadAll(CRezFmt& rez) {
    std::vector<Seen> types, all;
    rez.ForEachType(CollectType, &types);
    for (const auto& t : types) rez.ForEachResource(t.type, CollectResource, &all);
    for (const auto& r : all) {
        LBHandle h = rez.GetResource(r.type, r.id);
        const std::int32_t size = rez.GetResourceSize(r.type, r.id);
        if (h && std::int64_t(GetHandleSize(h)) != size) std::abort();
        tw::PString name;
        if (rez.GetResourceName(r.type, r.id, name) == 0 && name[0]) rez.GetNamedResource(r.type, name);
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Read-only, straight from the bytes.
    {
        CFile* f = new MemFile(data, size);
        CRezFmt rez;
        const tw::Result rc = rez.OpenResFile(&f, 1);
        if (f) f->Dispose();
        if (rc != 0) return 0;
        LoadAll(rez);
        rez.PurgeResources();
        LoadAll(rez);
    }
    // Writable: edit, update, and read the result back.
    auto* mem = new MemFile;
    mem->Open(fsRead | fsWrite, 3);
    mem->Write(data, std::int32_t(size));
    mem->Close(1);
    CFile* f = mem;
    CRezFmt rez;
    if (rez.OpenResFile(&f, 0) != 0) std::abort();  // it was read above
    const std::vector<Seen> all = LoadAll(rez);
    // Resources may share a type and an id; the one added below is looked for afterwards only
    // when no other of its type and id is left from the input.
    const auto isAdded = [](const Seen& s) { return s.type == tw::FourCC("FUZZ") && s.id == 1; };
    std::size_t sameAsAdded = std::size_t(std::count_if(all.begin(), all.end(), isAdded));
    if (!all.empty() && isAdded(all.front())) --sameAsAdded;  // removed below
    if (!all.empty()) {
        const Seen& first = all.front();
        const Seen& last = all.back();
        rez.RemoveResource(first.type, first.id);
        LBHandle grown = rez.GetResource(last.type, last.id);
        if (grown && PtrAndHand("more", grown, 4) == 0) rez.ChangedResource(last.type, last.id);
        rez.SetResourceName(last.type, last.id, reinterpret_cast<const unsigned char*>("\4name"));
    }
    LBHandle h = 0;
    PtrToHand(data, &h, std::uint32_t(size < 64 ? size : 64));
    const bool added = rez.AddResource(h, tw::FourCC("FUZZ"), 1, nullptr) == 0;
    if (!added) DisposeHandle(&h);
    if (rez.CheckMap() != 0) std::abort();
    const tw::Result updated = rez.UpdateResFile();
    if (updated != 0 && updated != kResErrTooLarge) return 0;  // refused: data overlapped or passed its area
    if (rez.CheckMap() != 0) std::abort();
    const std::vector<std::uint8_t> written = mem->Bytes();
    CFile* g = new MemFile(written.data(), written.size());
    CRezFmt again;
    if (again.OpenResFile(&g, 1) != 0) std::abort();
    if (added && sameAsAdded == 0 && updated == 0 && again.GetResourceSize(tw::FourCC("FUZZ"), 1) < 0) std::abort();
    LoadAll(again);
    return 0;
}
