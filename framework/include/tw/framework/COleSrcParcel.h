// A parcel over data another drag offers: its item count from the parcel
// descriptor (a drag of this program) or from the dropped file list, and its
// items as text, RTF, private data types or files.
#pragma once

#include "tw/framework/CDataSource.h"
#include "tw/framework/CParcel.h"

namespace tw::framework {

class COleSrcParcel : public CParcel {
public:
    // Reads the count; the source must outlive the parcel.
    explicit COleSrcParcel(CDataSource* source);

    // kParcelFiles: the id of a file object for dropped file `index` (reusing the id already in
    // the handle, else a new disk file object, registered: the receiver releases and disposes
    // of it); 6005 out of range, 6004 for an empty path, 4108 without memory. Other types: the
    // data as offered (text and RTF up to their first zero); 6004 when there is none.
    Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) override;
    std::int32_t GetCount() override { return count_; }

    // The dropped file list's paths (Linux paths as offered).
    std::vector<std::string> DroppedPaths();

private:
    CDataSource* source_;
    std::int32_t count_ = 1;
};

}  // namespace tw::framework
