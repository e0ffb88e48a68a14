/*
 * Offers a parcel's contents as transfer formats, such as text, rich text, a parcel descriptor or
 * file contents. The source takes the parcel over on construction and disposes of it at the end.
 * GetData maps a format to a parcel type and returns a copy of the bytes, while QueryGetData and
 * Formats probe the parcel with a null handle and deliver no data.
 */
#include "tw/framework/CParcelSource.h"

#include <cstring>

#include "tw/foundation/CFile.h"
#include "tw/foundation/Debug.h"
#include "tw/framework/TransferFormats.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

namespace ui = tw::platform::ui;

namespace {
constexpr Result kReadAtEnd = 4107;  // a read that stopped at the end of the file

std::optional<std::vector<std::uint8_t>> FromHandle(LBHandle h) {
    std::vector<std::uint8_t> out(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(out.size());
    if (foundation::GetHandleData(h, out.data(), &cap) != 0) return std::nullopt;
    // GetHandleData reports the bytes it copied through cap, so the vector is trimmed to that.
    out.resize(cap);
    return out;
}
}  // namespace

// The caller's pointer is cleared, which leaves one owner and prevents a second Dispose.
CParcelSource::CParcelSource(CParcel*& parcel) : parcel_(parcel) { parcel = nullptr; }

CParcelSource::~CParcelSource() {
    if (parcel_) parcel_->Dispose();
}

std::optional<std::vector<std::uint8_t>> CParcelSource::GetData(std::uint32_t format, std::int32_t index) {
    if (!parcel_) return std::nullopt;
    const TransferFormats& f = RegisterTransferFormats();
    foundation::DebugPrintf("CdataObject::GetData cfFormat:%s [%d]\n", FormatName(format).c_str(), int(format));
    // A negative index means no particular item was asked for and falls back to the first.
    std::int32_t item = index < 0 ? 0 : index;
    // The descriptor carries no contents, only the item count, the program instance and the
    // parcel's id. CParcel::FromId can turn that id back into the parcel for as long as it lives.
    if (format == f.parcelDescriptor) {
        ParcelDescriptor d;
        d.count = std::uint32_t(parcel_->GetCount());
        d.instance = ProgramInstance();
        d.parcelId = parcel_->Id();
        std::vector<std::uint8_t> out(sizeof d);
        std::memcpy(out.data(), &d, sizeof d);
        return out;
    }
    if (format == f.fileGroup) {
        auto out = BuildFileGroupDescriptor(*parcel_);
        if (out.empty()) return std::nullopt;
        return out;
    }
    // Formats other than these three are looked up as private ones; kParcelNone means the format
    // has no parcel type and ends the request.
    std::uint32_t type = format == ui::CF_TEXT ? kParcelText
                         : format == f.rtf     ? kParcelRTF
                         : format == f.fileContents ? kParcelFileContents
                                                    : PrivateFormatToType(format);
    if (type == kParcelNone) return std::nullopt;
    LBHandle h = foundation::NewHandle(0);
    if (!h) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    if (parcel_->GetData(item, h, type) == 0) {
        if (type == kParcelFileContents) {
            // the contents themselves: read from the file object the parcel names by id
            std::uint32_t id = 0;
            std::uint32_t cap = 4;
            // For file contents the handle holds just a four-byte id. The file behind it must
            // still be registered, otherwise the result stays empty.
            if (foundation::GetHandleSize(h) >= 4 && foundation::GetHandleData(h, &id, &cap) == 0) {
                if (foundation::CFile* file = FileFromRef(id)) {
                    std::vector<std::uint8_t> data;
                    if (file->Open(foundation::fsRead, 0) == 0) {
                        // Only the end of the file ends the contents: a read that fails fails the
                        // whole item, never hands over the part read before it.
                        std::uint8_t buf[10240];
                        Result r = 0;
                        for (;;) {
                            std::int32_t n = sizeof buf;
                            r = file->Read(buf, &n);
                            if (r != 0 && r != kReadAtEnd) break;
                            // Bytes that arrive together with the end-of-file code still count. A
                            // file of 25000 bytes comes in as 10240, 10240 and 4520; an empty file
                            // gives an empty vector, not a failure.
                            if (n > 0) data.insert(data.end(), buf, buf + n);
                            if (r == kReadAtEnd || n <= 0) {
                                r = 0;
                                break;
                            }
                        }
                        file->Close(0);
                        if (r == 0) out = std::move(data);
                        else foundation::DebugPrintf("CParcelSource: reading item %d failed (%d)\n", int(item), int(r));
                    }
                }
            }
        } else {
            out = FromHandle(h);
        }
    }
    foundation::DisposeHandle(&h);
    return out;
}

bool CParcelSource::QueryGetData(std::uint32_t format, std::int32_t index) {
    if (!parcel_) return false;
    const TransferFormats& f = RegisterTransferFormats();
    std::int32_t item = index < 0 ? 0 : index;
    if (format == f.parcelDescriptor) return true;
    // Both file formats are judged by the file information alone, so no file has to be opened to
    // answer.
    if (format == f.fileGroup || format == f.fileContents) return parcel_->GetData(item, 0, kParcelFileInfo) == 0;
    std::uint32_t type = format == ui::CF_TEXT ? kParcelText : format == f.rtf ? kParcelRTF : PrivateFormatToType(format);
    return type != kParcelNone && parcel_->GetData(item, 0, type) == 0;
}

std::vector<std::uint32_t> CParcelSource::Formats() {
    const TransferFormats& f = RegisterTransferFormats();
    std::vector<std::uint32_t> out{f.parcelDescriptor};
    if (!parcel_) return out;
    // Only item 0 is probed; its types stand for the whole parcel.
    if (parcel_->GetData(0, 0, kParcelText) == 0) out.push_back(ui::CF_TEXT);
    if (parcel_->GetData(0, 0, kParcelRTF) == 0) out.push_back(f.rtf);
    if (parcel_->GetData(0, 0, kParcelFileInfo) == 0) {
        out.push_back(f.fileContents);
        out.push_back(f.fileGroup);
    }
    return out;
}

}  // namespace tw::framework
