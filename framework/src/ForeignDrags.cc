#include "tw/framework/ForeignDrags.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tw/framework/CParcelSource.h"
#include "tw/framework/TransferFormats.h"
#include "tw/platform/NameCodec.h"
#include "tw/platform/gfx/Dib.h"
#include "tw/platform/gfx/Png.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;

// The data of the drag in progress, as the drop target's parcel reads it; nothing between the
// display's calls, when the drag's data is not at hand.
class ForeignDrops::Source : public CDataSource {
public:
    ui::ForeignData* data = nullptr;
    std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t format, std::int32_t index) override {
        if (!data || index > 0) return std::nullopt;
        return data->Get(format);
    }
    bool QueryGetData(std::uint32_t format, std::int32_t index) override {
        if (!data || index > 0) return false;
        const auto f = data->Formats();
        return std::find(f.begin(), f.end(), format) != f.end();
    }
    std::vector<std::uint32_t> Formats() override { return data ? data->Formats() : std::vector<std::uint32_t>{}; }
};

ForeignDrops::ForeignDrops(CDropTarget::ViewAt viewAt) : source_(std::make_unique<Source>()), target_(viewAt) {}
ForeignDrops::~ForeignDrops() {
    if (ui::WindowSystem::Get().GetForeignDropSink() == this) ui::WindowSystem::Get().SetForeignDropSink(nullptr);
}

void ForeignDrops::Install() {
    static ForeignDrops drops;
    ui::WindowSystem::Get().SetForeignDropSink(&drops);
}

std::uint32_t ForeignDrops::Over(ui::ForeignData& data, Point at, std::uint32_t allowed, bool entered) {
    source_->data = &data;
    const std::uint32_t effect = entered ? target_.DragEnter(source_.get(), 0, at, allowed) : target_.DragOver(0, at, allowed);
    source_->data = nullptr;
    return effect;
}

void ForeignDrops::Leave() { target_.DragLeave(); }

std::uint32_t ForeignDrops::Drop(ui::ForeignData& data, Point at, std::uint32_t allowed) {
    source_->data = &data;
    const std::uint32_t effect = target_.Drop(source_.get(), 0, at, allowed);
    source_->data = nullptr;
    return effect;
}

namespace {

// The bytes of item 0 of the parcel in a data type; nothing when it has none.
std::optional<std::vector<std::uint8_t>> ParcelBytes(CParcel& parcel, std::uint32_t type) {
    if (parcel.GetData(0, 0, type) != 0) return std::nullopt;
    std::string bytes;
    if (!ReadParcelData(&parcel, type, bytes) || bytes.empty()) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> ForeignOffer(CParcel& parcel) {
    // The last drag's files stay for the program that took them until the next drag or the end.
    static struct Folder {
        std::string path;
        void Clear() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
            path.clear();
        }
        ~Folder() { Clear(); }
    } dragFolder;
    dragFolder.Clear();
    std::string& folder = dragFolder.path;
    std::error_code ec;
    const TransferFormats& f = RegisterTransferFormats();
    CParcel* borrowed = &parcel;
    CParcelSource source(borrowed);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
    for (std::uint32_t format : {std::uint32_t(ui::CF_TEXT), f.rtf})
        if (auto data = source.GetData(format, -1)) out.push_back({format, std::move(*data)});
    const std::vector<std::uint8_t> group = source.GetData(f.fileGroup, -1).value_or(std::vector<std::uint8_t>{});
    std::vector<std::uint8_t> list;  // paths, each ended by a zero, then a zero
    for (std::size_t i = 0; group.size() >= 4 && 4 + (i + 1) * kFileDescriptorSize <= group.size(); ++i) {
        const char* named = reinterpret_cast<const char*>(&group[4 + i * kFileDescriptorSize + 72]);
        const std::string name(named, strnlen(named, 259));
        auto contents = source.GetData(f.fileContents, std::int32_t(i));
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." || !contents) continue;
        if (folder.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "tw-drag-XXXXXX").string();
            if (!mkdtemp(pattern.data())) break;
            folder = pattern;
        }
        const std::string path = folder + "/" + platform::NameToUtf8(name);
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(contents->data()), std::streamsize(contents->size()));
        if (!file.flush()) {
            // a file only partly written is not offered, nor left behind
            file.close();
            std::filesystem::remove(path, ec);
            continue;
        }
        list.insert(list.end(), path.begin(), path.end());
        list.push_back(0);
    }
    // A picture: the bitmap for programs that take images, and a PNG file of it for those that take
    // files (a desktop or a file manager), when the parcel has no files of its own.
    if (auto dib = ParcelBytes(parcel, kParcelBitmap)) {
        if (list.empty()) {
            if (auto surface = gfx::PackedDibToSurface(*dib)) {
                if (folder.empty()) {
                    std::string pattern = (std::filesystem::temp_directory_path(ec) / "tw-drag-XXXXXX").string();
                    if (mkdtemp(pattern.data())) folder = pattern;
                }
                const std::string path = folder + "/Picture.png";
                if (!folder.empty() && gfx::WritePng(*surface, path)) {
                    list.insert(list.end(), path.begin(), path.end());
                    list.push_back(0);
                } else if (!folder.empty()) {
                    std::filesystem::remove(path, ec);  // never a file half written
                }
            }
        }
        out.push_back({ui::CF_DIB, std::move(*dib)});
    }
    if (!list.empty()) list.push_back(0), out.push_back({ui::CF_HDROP, std::move(list)});
    source.Release();
    return out;
}

}  // namespace tw::framework
