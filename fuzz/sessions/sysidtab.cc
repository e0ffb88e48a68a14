// The conference SysID table read from a hostile "SysIDTab" file, then looked up,
// updated and written back.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "tw/kernel/Log.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/testsupport/MemObjStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tw::testing::MemObjStore store;
    static bool once = [] {
        tw::kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        tw::kernel::SetErrorLogging(0);
        return true;
    }();
    (void)once;
    store.files.clear();
    store.files[{1, 5, "SysIDTab"}] = std::vector<std::uint8_t>(data, data + size);
    tw::sessions::SysIDTable t;
    using namespace std::placeholders;
    t.SetOpener(std::bind(&tw::testing::MemObjStore::OpenNamed, &store, _1, _2, _3, _4, _5));
    if (t.ReadWrite(1, 5, true, false) != 0) return 0;
    // Every used entry is found again (the first of equal entries answers).
    for (const tw::sessions::SysIDEntry& e : t.Entries())
        if (e.volume != 0 && t.Lookup2(e.volume, e.confId) < 0) __builtin_trap();
    t.Update(1, 7, 9, true);
    t.ReadWrite(1, 5, false, true);
    return 0;
}
