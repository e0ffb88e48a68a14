/*
 * Opens a named file in the server folder of the system store, and can create it when it is not
 * there yet. A store without a server folder is refused before the file object is touched.
 */
#include "tw/kernel/ServerRecordFile.h"

#include "tw/foundation/CFile.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SysFiles.h"

namespace tw::kernel {

Result OpenServerRecordFile(CFIDFile& file, const char* leafName, std::uint32_t access, bool create) {
    const ServerStore& store = SystemStore();
    if (!store.folders[kFolderServer]) return kErrNoFolder;
    if (Result r = file.Attach(store.volumeId, store.folders[kFolderServer], 0)) return r;
    if (Result r = file.SetLeafNameC(leafName, false)) return r;
    Result r = file.Open(access, foundation::kShareReadWrite);
    // Open errors other than not-found go back as they are, even with create set.
    if (r == foundation::kFileErrNotFound && create) {
        if (Result c = file.Create()) return c;
        r = file.Open(access, foundation::kShareReadWrite);
    }
    return r;
}

}  // namespace tw::kernel
