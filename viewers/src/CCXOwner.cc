/*
 * Ties an owner to its viewer instance and ends that instance in order. The base owner refuses the
 * requests an extension makes of it; subclasses override what they support.
 */
#include "tw/viewers/CCXOwner.h"

#include "tw/viewers/CCXEngine.h"

namespace tw::viewers {

CCXOwner::~CCXOwner() {
    if (CCXEngine* engine = CCXEngine::Current()) engine->ForgetOwner(this);
}

Result CCXOwner::SetInstance(CCXInstance* instance) {
    instance_ = instance;
    return kCXNoErr;
}

void CCXOwner::KillInstance() {
    CCXInstance* instance = instance_;
    // Cleared first, so a nested call finds nothing to dispose of.
    instance_ = nullptr;
    if (instance) instance->Dispose();
}

Result CCXOwner::SendData(std::int16_t, const std::uint8_t*, std::uint32_t, std::uint32_t, std::int32_t) {
    return kCXErrRefused;
}

Result CCXOwner::InviteChat() { return kCXErrRefused; }

Result CCXOwner::SetBounds(std::int16_t, std::int16_t) { return kCXErrRefused; }

void CCXInstance::Dispose() {
    CCXEngine* engine = ext_->engine_;
    // Unlinking first makes call-backs during Destruct fail the live check. Unload must follow
    // Send, which needs the library.
    engine->UnlinkInstance(this);
    tCXParamBlock block{};
    block.selector = kCXDestruct;
    engine->Send(this, block);
    if (owner_ && owner_->instance_ == this) owner_->instance_ = nullptr;
    ext_->Unload();
    CRoot::Dispose();
}

}  // namespace tw::viewers
