// One extension library in the folder "Plugins": its description from Init,
// its number, and its loading. The library is loaded only while something
// needs it (Init, each Match, each instance) and freed with the last load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/viewers/TWCXAPI.h"

namespace tw::viewers {

class CCXEngine;
class CCXInstance;

class CCXExt : public tw::foundation::CRoot {
public:
    CCXExt(CCXEngine* engine, std::string path, std::int16_t number)
        : engine_(engine), path_(std::move(path)), number_(number) {}

    // Disposes of the owner of every instance, sends ShutDown (with the library loaded) and frees it.
    void Dispose() override;

    // Loads the library, sends Init, keeps the description and unloads; 0, 5005 for an
    // interface version above 3500, 5008 when the library or CXEntry is missing, else the
    // extension's result.
    Result Open();
    // Takes one load: 0, or 5008 when the library or its CXEntry cannot be had.
    Result Load();
    // Releases one load; the library is freed at the last, once no extension call runs.
    void Unload();
    // Fills the common fields and calls CXEntry; the block's result, 5008 when not loaded.
    Result Call(tCXParamBlock& block);

    const tCXInit& Init() const { return init_; }
    // The display name (a Pascal string) and the signature, copied from the extension.
    const std::vector<std::uint8_t>& Name() const { return name_; }
    const std::vector<std::uint8_t>& Signature() const { return signature_; }
    std::int16_t Number() const { return number_; }
    std::int16_t Code() const { return std::int16_t(init_.cxCode); }
    const std::string& Path() const { return path_; }
    std::uint16_t LoadCount() const { return loadCount_; }
    bool IsLoaded() const { return module_ != nullptr; }
    CCXInstance* FirstInstance() const { return instances_; }

private:
    friend class CCXEngine;
    friend class CCXInstance;
    void FreeLibrary();

    CCXEngine* engine_;
    std::string path_;
    std::int16_t number_;
    tCXInit init_{};
    std::vector<std::uint8_t> name_;
    std::vector<std::uint8_t> signature_;
    std::uintptr_t global_ = 0;
    void* module_ = nullptr;
    tCXEntryProc entry_ = nullptr;
    std::uint16_t loadCount_ = 0;
    bool opened_ = false;
    CCXInstance* instances_ = nullptr;
};

}  // namespace tw::viewers
