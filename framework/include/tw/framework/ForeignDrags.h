// Drags between this program and other programs on the display: drags that
// another program starts land in our views through a CDropTarget, and our
// drags that leave our windows offer their parcel as text, RTF and files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tw/framework/CDropTarget.h"
#include "tw/platform/ui/ForeignDrag.h"

namespace tw::framework {

class CParcel;

class ForeignDrops : public tw::platform::ui::ForeignDropSink {
public:
    explicit ForeignDrops(CDropTarget::ViewAt viewAt = nullptr);
    ~ForeignDrops() override;
    // Makes the program's views take drags from other programs (one sink for the program).
    static void Install();

    std::uint32_t Over(tw::platform::ui::ForeignData& data, Point at, std::uint32_t allowed, bool entered) override;
    void Leave() override;
    std::uint32_t Drop(tw::platform::ui::ForeignData& data, Point at, std::uint32_t allowed) override;

private:
    class Source;
    std::unique_ptr<Source> source_;
    CDropTarget target_;
};

// What our drag offers to other programs, in clipboard formats: the parcel's text and RTF, and
// its files (the contents written first to a folder of this drag, which the next drag replaces).
// Empty when the parcel has nothing another program can take.
std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> ForeignOffer(CParcel& parcel);

}  // namespace tw::framework
