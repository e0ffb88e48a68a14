#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

namespace {

// Until the volume table is in place, the FID store answers "not implemented".
class FidStore final : public ObjStore {
public:
    Result Open(const ObjSpec&, int, int, OFRFile**) override { return 4110; }
    Result CreateFile(const ObjSpec&) override { return 4110; }
    Result CreateFolder(const ObjSpec&, std::uint32_t*) override { return 4110; }
    Result DeleteFile(const ObjSpec&) override { return 4110; }
    Result DeleteFolder(std::int16_t, std::uint32_t) override { return 4110; }
    bool WriteProtected(std::int16_t) override { return true; }
    Result GetFileInfo(const ObjSpec&, foundation::CFileInfo*) override { return 4110; }
    Result SetFileInfo(const ObjSpec&, const foundation::CFileInfo*) override { return 4110; }
    Result FlushVolumes() override { return 0; }
};

}  // namespace

ObjStore& FidObjStore() {
    static FidStore store;
    return store;
}

}  // namespace tw::kernel
