// The viewer-extension host: finds the extension libraries in the folder
// "Plugins", picks one for a piece of data, makes instances and passes them
// data, drawing, bounds, commands, events and idle time. Extensions call
// back through the call-back table (TWCXTYPE.h); drawing call-backs go to
// the device context handed to Draw, and only while that Draw runs.
//
// Kills asked for by an extension wait for the next Idle, and no library is
// freed while a call into an extension runs, so an extension's code is never
// unloaded under it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/viewers/CCXExt.h"
#include "tw/viewers/CCXInstance.h"
#include "tw/viewers/CCXOwner.h"
#include "tw/viewers/TWCXTYPE.h"

namespace tw::platform::gfx {
class DeviceContext;
}

namespace tw::viewers {

class CCXEngine : public tw::foundation::CRoot {
public:
    CCXEngine();
    ~CCXEngine() override;

    // Disposes of every extension, then the engine.
    void Dispose() override;

    // Lists the folder "Plugins" of programFolder sorted by name, numbers the files from 10001
    // in that order and opens each; those that fail are dropped. 0 (also for an empty folder),
    // else the folder's failure as a 41xx code. The engine becomes the application's engine;
    // platform is what every call hands the extensions of the host (module, main windows).
    Result Start(const std::string& programFolder, const tCXPlatformData& platform = {});

    // The extension whose type bits share a bit with typeMask and whose Match answers the
    // highest confidence above 0 (the first of equals); null when none does or data is null.
    CCXExt* ChooseExtension(const std::uint8_t* data, std::uint32_t length, std::uint32_t fileType,
                            std::uint32_t secondCode, std::uint16_t typeMask);
    // The extension serving an object-type code, or null.
    CCXExt* FindByCode(std::int16_t code) const;
    // True for codes 0 and 1 and for the codes of the extensions.
    bool IsCodeKnown(std::int16_t code) const;
    // Code for a menu command id: 0 for 10000; an extension's code for its number when the
    // server's version is at least 3340; else -1.
    std::int32_t CodeForCommand(std::int32_t commandId) const;
    // Fills codes with the codes of the chat extensions (type bit 0x100 set), at most
    // `count`; returns how many it filled.
    int ListChatKinds(std::int16_t* codes, int count) const;

    // Makes an instance for owner (which is given it by SetInstance): 0, or the load's or
    // Construct's failure (then no instance is made).
    Result NewInstance(CCXExt* ext, std::uint16_t flags, CCXOwner* owner, CCXInstance** instance);
    // Sends a part of data (selector 5); the extension's result.
    Result HandlePart(CCXInstance* instance, std::uint16_t kind, std::uint16_t second,
                      const std::uint8_t* bytes, std::uint32_t count, std::uint8_t flag);
    // Draws into dc (selector 7). On failure the owner is closed and alert 4065 (kind 4064)
    // is queued; returns the extension's result.
    Result Draw(CCXInstance* instance, const tCXRect& rect, const tCXRect& update,
                tw::platform::gfx::DeviceContext* dc);
    // The instance's size; false (and 0 x 0) when the extension does not know it.
    bool GetBounds(CCXInstance* instance, std::uint16_t& width, std::uint16_t& height);
    // Sends a command (selector 9); true when the extension handled it (result 0).
    bool DoCommand(CCXInstance* instance, std::uint32_t command);
    // Sends a click (only to extensions with option 0x8) or a key (option 0x10); the
    // extension's result, 0 when it does not take the event.
    Result Click(CCXInstance* instance, std::int16_t v, std::int16_t h, std::uint32_t modifiers);
    Result Key(CCXInstance* instance, std::uint8_t character, std::uint8_t second);
    // Closes the owners whose extensions asked for it, then gives Idle to the instances of the
    // extensions that want it.
    void Idle();

    // The connected server's version (0 without a connection).
    void SetServerVersion(std::uint16_t version) { serverVersion_ = version; }
    // Where the version is read when an extension needs it (Construct, the chat commands);
    // without a source the one last set holds.
    void SetServerVersionSource(std::uint16_t (*source)()) { versionSource_ = source; }
    std::uint16_t ServerVersion() const { return versionSource_ ? versionSource_() : serverVersion_; }
    // The program's idle operation, run by the call-back CXIdle; its value is the call-back's.
    void SetIdleHook(std::int32_t (*hook)()) { idleHook_ = hook; }
    // What shows an extension's debugging window: the instance, the title and the text (null:
    // close it). Without one the text goes to the debug log line by line.
    using ShowTextHook = std::function<void(const CCXInstance* instance, const std::string& title, const char* text)>;
    void SetShowTextHook(ShowTextHook hook) { showTextHook_ = std::move(hook); }
    // Instance flags every new instance gets besides its own (kCXFlagDump: the extensions open
    // their debugging windows).
    void SetInstanceFlags(std::uint16_t flags) { instanceFlags_ = flags; }

    const std::vector<CCXExt*>& Extensions() const { return exts_; }
    // The application's engine (the last started), or null.
    static CCXEngine* Current();
    // The call-back table handed to every extension.
    static const tJumpTable* JumpTable();
    // The host values handed to every extension (module and main windows; 0 without windows).
    static const tCXPlatformData* PlatformData();

private:
    friend class CCXExt;
    friend class CCXInstance;
    friend class CCXOwner;

    Result Send(CCXInstance* instance, tCXParamBlock& block);
    Result SendEvent(CCXInstance* instance, std::uint16_t option, const tCXEvent& event);
    void UnlinkInstance(CCXInstance* instance);
    void ForgetOwner(CCXOwner* owner);
    void FlushDeferredUnloads();
    bool IsLiveInstance(const void* handle) const;
    static CCXInstance* InstanceOf(tCXParamBlock* block);

    static std::int32_t CbSendData(tCXParamBlock* block, std::int16_t kind, const std::uint8_t* bytes,
                                   std::uint32_t count, std::uint32_t second, std::int32_t flag);
    static std::int32_t CbInviteChat(tCXParamBlock* block);
    static std::int32_t CbKillInstance(tCXParamBlock* block);
    static std::int32_t CbSetBounds(tCXParamBlock* block, std::int16_t width, std::int16_t height);
    static std::int32_t CbIdle(tCXParamBlock* block);
    static void CbDebugPrint(const char* text);
    static std::int32_t CbShowText(tCXParamBlock* block, const char* title, const char* text);
    static std::int32_t CbDrawIndexRows(tCXParamBlock* block, void* context, const tCXRect* clip,
                                        std::int32_t x, std::int32_t y, std::uint32_t width,
                                        std::uint32_t rows, const std::uint8_t* indexes,
                                        std::uint32_t stride, const std::uint8_t* colours);
    static std::int32_t CbDrawPixels(tCXParamBlock* block, void* context, const tCXRect* clip,
                                     std::int32_t x, std::int32_t y, std::uint32_t width,
                                     std::uint32_t rows, const std::uint32_t* pixels,
                                     std::uint32_t stride);
    static std::int32_t CbChooseSaveFile(tCXParamBlock* block, const char* defaultName,
                                         const char* filter, char* path, std::uint32_t pathSize);

    std::vector<CCXExt*> exts_;
    std::vector<CCXInstance*> live_;
    std::vector<CCXOwner*> pendingKills_;
    std::uint16_t serverVersion_ = 0;
    std::uint16_t (*versionSource_)() = nullptr;
    std::int32_t (*idleHook_)() = nullptr;
    ShowTextHook showTextHook_;
    std::uint16_t instanceFlags_ = 0;
    int callDepth_ = 0;
    tw::platform::gfx::DeviceContext* drawing_ = nullptr;
    bool inIdle_ = false;
    std::vector<void*> orphanModules_;
};

}  // namespace tw::viewers
