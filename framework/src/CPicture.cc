/*
 * Decodes picture data into a bitmap and draws it at its own size. Loading by id or by name finds
 * a resource, passes it through LoadFromHandle to LoadFromData and releases it again. After
 * decoding, the bitmap and its frame are all that is kept, so drawing needs no resource.
 */
#include "tw/framework/CPicture.h"

#include <memory>

#include "tw/foundation/CResFile.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/System.h"

namespace tw::framework {

namespace gfx = tw::platform::gfx;

namespace {
// 'PICT' by its four characters, and by its number in the programs' own container.
constexpr std::uint32_t kPict = FourCC("PICT");
constexpr std::uint32_t kPictNumber = 260;

int LoadResource(CPicture& picture, LBHandle h) {
    if (!h) return -1;
    int rc = picture.LoadFromHandle(h);
    // Released whether or not decoding worked, since the bitmap does not refer back to the
    // handle's bytes.
    foundation::ReleaseResource(h);
    return rc;
}
}  // namespace

int CPicture::LoadFromData(const std::uint8_t* data, std::size_t size) {
    // Like the current port, or like the screen (32 bits) when there is none.
    std::unique_ptr<gfx::DeviceContext> screen;
    const gfx::DeviceContext* like = gDC;
    if (!like) {
        screen = std::make_unique<gfx::DeviceContext>(std::make_shared<gfx::Surface>(1, 1, 32));
        like = screen.get();
    }
    int rc = RenderPicture(data, size, *like, bitmap_);
    // The frame follows the bitmap even when rendering reports an error, so with no bitmap it is
    // empty.
    frame_ = bitmap_ ? Rect{0, 0, bitmap_->Width(), bitmap_->Height()} : Rect{};
    return rc;
}

int CPicture::LoadFromHandle(LBHandle picture) {
    foundation::HandleState state = 0;
    // The pointer holds only while the handle is locked, so decoding has to finish before HUnlock,
    // which gets the state that HLock stored.
    auto* p = static_cast<const std::uint8_t*>(foundation::HLock(picture, &state));
    if (!p) {
        bitmap_.reset();
        return -1;
    }
    int rc = LoadFromData(p, foundation::GetHandleSize(picture));
    foundation::HUnlock(picture, state);
    return rc;
}

int CPicture::LoadById(std::int32_t id) {
    LBHandle h = foundation::GetResource(kPict, id);
    // The numeric type is tried only when the four-character type has no such resource.
    if (!h) h = foundation::GetResource(kPictNumber, id);
    return LoadResource(*this, h);
}

int CPicture::LoadByName(ConstStringPtr name) {
    LBHandle h = foundation::GetNamedResource(kPict, name);
    if (!h) h = foundation::GetNamedResource(kPictNumber, name);
    return LoadResource(*this, h);
}

void CPicture::SetBitmap(gfx::SurfacePtr bitmap) {
    bitmap_ = std::move(bitmap);
    frame_ = bitmap_ ? Rect{0, 0, bitmap_->Width(), bitmap_->Height()} : Rect{};
}

int CPicture::GetFrame(Rect& r) const {
    r = frame_;
    return 1;
}

void CPicture::Draw(const Point& p) const {
    if (!gDC || !bitmap_) return;
    // The bitmap is copied through a temporary memory context made to match the port; frame_
    // supplies the size, so nothing is scaled.
    auto mem = gfx::DeviceContext::CreateMemory(gDC);
    mem->SelectBitmap(bitmap_);
    gDC->BitBlt(p.x, p.y, frame_.Width(), frame_.Height(), mem.get(), 0, 0, gfx::kSrcCopy);
}

int CPicture::HasPicture(std::int32_t id) {
    foundation::CResFile* app = foundation::GetAppResFile();
    if (!app) return 0;
    // Either resource type will do, and a resource of length zero counts as absent.
    return app->GetResourceSize(kPict, id) > 0 || app->GetResourceSize(kPictNumber, id) > 0 ? 1 : 0;
}

}  // namespace tw::framework
