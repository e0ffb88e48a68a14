// Picture data from hostile bytes: the check, the frame and a picture field taking it.
#include <cstddef>
#include <cstdint>

#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::forms::PictureDataOk(data, std::uint32_t(size));
    tw::forms::PictFrame(data, std::uint32_t(size));
    tw::forms::CPictField f;
    f.AddExtraData(tw::forms::key::kPicture, data, std::uint32_t(size));
    f.PictureFrame();
    f.SetData(data, std::int32_t(size));
    return 0;
}
