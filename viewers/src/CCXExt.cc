/*
 * Keeps one extension library: its reference-counted load, its entry point and what it reported at
 * Init. Open loads it, copies those facts and unloads it again, so it is mapped only while someone
 * holds a Load. Call is the single way into the library and counts nesting in the engine, which
 * holds back dlclose while extension code is on the stack.
 */
#include "tw/viewers/CCXExt.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "tw/viewers/CCXEngine.h"

namespace tw::viewers {

namespace {
// Longest signature or name the host copies from an extension.
constexpr std::uint32_t kMaxSignature = 4096;
}  // namespace

Result CCXExt::Load() {
    if (loadCount_ > 0) {
        ++loadCount_;
        return kCXNoErr;
    }
    // module_ may still be set at a count of 0, when the last Unload came during a call; the
    // library is then reused.
    if (!module_) {
        // RTLD_LOCAL matters because the libraries all export the same entry name.
        void* module = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return kCXErrNotLoaded;
        auto entry = reinterpret_cast<tCXEntryProc>(::dlsym(module, kCXEntryName));
        if (!entry) {
            ::dlclose(module);
            return kCXErrNotLoaded;
        }
        module_ = module;
        entry_ = entry;
    }
    loadCount_ = 1;
    return kCXNoErr;
}

void CCXExt::Unload() {
    if (loadCount_ == 0) return;
    if (--loadCount_ == 0 && engine_->callDepth_ == 0) FreeLibrary();
}

void CCXExt::FreeLibrary() {
    if (!module_) return;
    if (engine_->callDepth_ > 0) {
        // Code of this library may be on the stack, so the engine closes it once the outermost
        // call returns.
        engine_->orphanModules_.push_back(module_);
    } else {
        ::dlclose(module_);
    }
    module_ = nullptr;
    entry_ = nullptr;
}

Result CCXExt::Call(tCXParamBlock& block) {
    if (!entry_) return kCXErrNotLoaded;
    // Every block carries the extension's global value.
    block.globalValue = global_;
    block.platformData = CCXEngine::PlatformData();
    block.jumpTable = CCXEngine::JumpTable();
    ++engine_->callDepth_;
    entry_(&block);
    if (--engine_->callDepth_ == 0) engine_->FlushDeferredUnloads();
    return block.result;
}

Result CCXExt::Open() {
    Result r = Load();
    if (r != kCXNoErr) return r;
    tCXParamBlock block{};
    block.selector = kCXInit;
    block.u.init.hostVersion = kCXHostVersion;
    block.u.init.hostSecond = kCXHostSecond;
    r = Call(block);
    if (r == kCXNoErr) {
        const tCXInit& init = block.u.init;
        if (init.cxVersion > kCXHostVersion || init.sigLength > kMaxSignature || (init.sigLength && !init.signature)) {
            r = kCXErrRefused;
        } else {
            init_ = init;
            global_ = block.globalValue;
            signature_.assign(init.signature, init.signature + init.sigLength);
            name_.assign(1, 0);
            // The name starts with its length byte: a first byte of 3 copies 4 bytes in all.
            // Signature and name are copied and their pointers cleared because they may point into
            // the library, which is about to be unloaded.
            if (init.name) name_.assign(init.name, init.name + 1 + init.name[0]);
            init_.signature = nullptr;
            init_.name = nullptr;
            opened_ = true;
        }
    }
    Unload();
    return std::int16_t(r);
}

void CCXExt::Dispose() {
    while (CCXInstance* instance = instances_) {
        if (instance->owner_) instance->owner_->KillInstance();
        // If the owner did not remove the instance, it is disposed of here, so the loop moves on.
        if (instances_ == instance) instance->Dispose();
    }
    if (opened_ && Load() == kCXNoErr) {
        tCXParamBlock block{};
        block.selector = kCXShutDown;
        Call(block);
        Unload();
    }
    opened_ = false;
    // An Unload during a call leaves the module for the engine's flush, which walks exts_; this
    // extension is leaving that list, so it must hand over the module now.
    if (loadCount_ == 0) FreeLibrary();
    auto& list = engine_->exts_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    CRoot::Dispose();
}

}  // namespace tw::viewers
