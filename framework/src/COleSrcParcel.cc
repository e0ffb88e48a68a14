/*
 * Presents an OLE data source as a parcel of items that can be fetched one at a time into memory
 * handles. The constructor works out the item count, from a parcel descriptor if there is a valid
 * one and otherwise from the dropped file paths. GetData then serves files from the path list, and
 * text, RTF or private types from the source's own formats. With a null handle it only reports
 * whether the format is on offer.
 */
#include "tw/framework/COleSrcParcel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/FileErrors.h"
#include "tw/framework/TransferFormats.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

namespace ui = tw::platform::ui;

namespace {
// Makes the handle exactly n bytes long and fills it. With n of 0 the handle is emptied and data
// is not read.
Result Store(LBHandle h, const void* data, std::size_t n) {
    if (foundation::SetHandleSize(h, std::uint32_t(n)) != 0) return foundation::kFileErrNoMemory;
    if (n) {
        foundation::HandleState st{};
        std::memcpy(foundation::HLock(h, &st), data, n);
        foundation::HUnlock(h, st);
    }
    return 0;
}
}  // namespace

COleSrcParcel::COleSrcParcel(CDataSource* source) : source_(source) {
    if (!source_) return;
    const TransferFormats& f = RegisterTransferFormats();
    if (auto d = source_->GetData(f.parcelDescriptor, -1); d && d->size() >= sizeof(ParcelDescriptor)) {
        ParcelDescriptor pd;
        std::memcpy(&pd, d->data(), sizeof pd);
        // A descriptor is believed only if its zero field is 0 and the count fits a signed 32-bit
        // number. Otherwise the dropped paths decide.
        if (pd.zero == 0 && pd.count <= 0x7FFFFFFF) {
            count_ = std::int32_t(pd.count);
            return;
        }
    }
    auto paths = DroppedPaths();
    if (!paths.empty()) count_ = std::int32_t(paths.size());
}

std::vector<std::string> COleSrcParcel::DroppedPaths() {
    std::vector<std::string> out;
    auto list = source_ ? source_->GetData(ui::CF_HDROP, -1) : std::nullopt;
    if (!list) return out;
    std::size_t i = 0;
    // Paths stand one after another, each ended by a zero, and an empty one ends the list: "/a",
    // "/b" and a further zero give two paths. If the last zero is absent, the path runs to the end
    // of the block.
    while (i < list->size() && (*list)[i]) {
        auto end = std::find(list->begin() + std::ptrdiff_t(i), list->end(), std::uint8_t(0));
        out.emplace_back(list->begin() + std::ptrdiff_t(i), end);
        i = std::size_t(end - list->begin()) + 1;
    }
    return out;
}

Result COleSrcParcel::GetData(std::int32_t index, LBHandle handle, std::uint32_t type) {
    if (!source_) return kParcelNoData;
    if (type == kParcelFiles) {
        if (!handle) return source_->QueryGetData(ui::CF_HDROP, -1) ? 0 : kParcelNoData;
        auto paths = DroppedPaths();
        if (index < 0 || std::size_t(index) >= paths.size()) return kParcelNoItem;
        const std::string& path = paths[std::size_t(index)];
        foundation::DebugPrintf("COleSrcParcel::GetData CFile: %s\n", path.c_str());
        if (path.empty()) return kParcelNoData;
        std::string hostPath;
        // A path that cannot be translated is used as it came.
        if (!platform::HostPathFromLinux(path, hostPath)) hostPath = path;
        foundation::CFile* file = nullptr;
        std::uint32_t id = 0;
        // A handle of four bytes may already carry a file reference. If it resolves, that file
        // object is reused and just gets the new path.
        if (foundation::GetHandleSize(handle) == 4) {
            std::uint32_t cap = 4;
            foundation::GetHandleData(handle, &id, &cap);
            file = FileFromRef(id);
        }
        if (!file) {
            file = new foundation::CDiskFile();
            id = RegisterFileRef(file);
            if (!id || Store(handle, &id, 4) != 0) {
                // Undo in this order: the reference goes first, so that it never names a disposed
                // file.
                if (id) ReleaseFileRef(id);
                file->Dispose();
                return foundation::kFileErrNoMemory;
            }
        }
        return file->SetPathC(hostPath.c_str());
    }
    const TransferFormats& f = RegisterTransferFormats();
    std::uint32_t format = type == kParcelText ? ui::CF_TEXT : type == kParcelRTF ? f.rtf : RegisterPrivateFormat(type);
    // An item is asked for by number only in a parcel of several and from index 1 on. With count_
    // 3, index 2 asks for 2, while index 0 asks for -1, the same as for a single item.
    std::int32_t lindex = count_ > 1 && index >= 1 ? index : -1;
    if (!handle) return source_->QueryGetData(format, lindex) ? 0 : kParcelNoData;
    auto data = source_->GetData(format, lindex);
    if (!data) return kParcelNoData;
    std::size_t n = data->size();
    // Text is cut before its first zero, so a block of "Hi", a zero and padding is stored as two
    // bytes with no terminator. Private types keep their full length.
    if (type == kParcelText || type == kParcelRTF)  // within the block, up to its first zero
        n = std::size_t(std::find(data->begin(), data->end(), std::uint8_t(0)) - data->begin());
    return Store(handle, data->data(), n) == 0 ? 0 : kParcelNoData;
}

}  // namespace tw::framework
