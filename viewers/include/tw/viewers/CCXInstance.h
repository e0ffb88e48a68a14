// One running view of an extension: the extension's value for it, its
// extension and its owner. Made and disposed of by the engine.
#pragma once

#include <cstdint>

#include "tw/foundation/CRoot.h"

namespace tw::viewers {

class CCXExt;
class CCXOwner;

class CCXInstance : public tw::foundation::CRoot {
public:
    CCXInstance(CCXExt* ext, CCXOwner* owner) : ext_(ext), owner_(owner) {}

    // Unlinks the instance from its extension, sends Destruct and releases its load of the library.
    void Dispose() override;

    CCXExt* Ext() const { return ext_; }
    CCXOwner* Owner() const { return owner_; }
    std::uintptr_t Value() const { return value_; }

private:
    friend class CCXEngine;
    friend class CCXExt;
    CCXInstance* next_ = nullptr;
    std::uintptr_t value_ = 0;
    CCXExt* ext_;
    CCXOwner* owner_;
};

}  // namespace tw::viewers
