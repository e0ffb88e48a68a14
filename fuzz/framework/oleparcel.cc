// A drop whose offered data is arbitrary: the input is split into a parcel descriptor, a
// file list, text and RTF; counting and reading every item must stay within the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

#include "tw/foundation/CFile.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/COleSrcParcel.h"
#include "tw/framework/TransferFormats.h"
#include "tw/platform/ui/UiTypes.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
class Source : public tw::framework::CDataSource {
public:
    std::optional<Bytes> GetData(std::uint32_t f, std::int32_t) override {
        auto it = data.find(f);
        if (it == data.end()) return std::nullopt;
        return it->second;
    }
    bool QueryGetData(std::uint32_t f, std::int32_t) override { return data.count(f) != 0; }
    std::vector<std::uint32_t> Formats() override { return {}; }
    std::map<std::uint32_t, Bytes> data;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::framework;
    if (size < 4) return 0;
    // four pieces, each of the length its byte gives (what is left goes to the last)
    Source src;
    const auto& f = RegisterTransferFormats();
    std::uint32_t formats[] = {f.parcelDescriptor, tw::platform::ui::CF_HDROP, tw::platform::ui::CF_TEXT, f.rtf};
    std::size_t at = 4;
    for (int i = 0; i < 4; ++i) {
        std::size_t n = i == 3 ? size - at : std::min<std::size_t>(data[i], size - at);
        if (data[i] & 1 || i == 3) src.data[formats[i]] = Bytes(data + at, data + at + n);
        at += n;
    }
    COleSrcParcel parcel(&src);
    std::int32_t count = parcel.GetCount();
    tw::LBHandle h = tw::foundation::NewHandle(0);
    for (std::int32_t i = -1; i <= std::min(count, 8); ++i) {
        for (std::uint32_t type : {kParcelText, kParcelRTF, kParcelFiles}) {
            tw::foundation::SetHandleSize(h, 0);
            // A file the parcel named is the caller's to release, also when its path was refused.
            parcel.GetData(i, h, type);
            if (type != kParcelFiles || tw::foundation::GetHandleSize(h) != 4) continue;
            std::uint32_t id = 0, cap = 4;
            tw::foundation::GetHandleData(h, &id, &cap);
            if (auto* file = FileFromRef(id)) {
                ReleaseFileRef(id);
                file->Dispose();
            }
        }
    }
    tw::foundation::DisposeHandle(&h);
    return 0;
}
