/*
 * Hosts viewer extension libraries: Start opens the regular files of the Plugins folder,
 * ChooseExtension asks the candidates how well they fit some data, and NewInstance makes a live
 * instance of the extension it is given. Requests to an instance travel through Send and
 * CCXExt::Call as a selector in a zeroed parameter block. The extension calls back through the
 * static Cb functions of the jump table, which find the engine in gEngine. live_ holds the
 * instances whose handles are accepted, and drawing_ the context usable during a Draw. Kills asked
 * for by extensions wait for Idle, and library unloads wait until no extension call is running.
 */
#include "tw/viewers/CCXEngine.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tw/foundation/Debug.h"
#include "tw/foundation/FileDialog.h"
#include "tw/foundation/LBFile.h"
#include "tw/foundation/Messages.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::viewers {

namespace gfx = tw::platform::gfx;

namespace {

// Extensions are numbered upwards from here, and CodeForCommand compares these numbers with menu
// command ids. kMenuCommandBase sits just below them and stands for code 0, so the two ranges must
// not overlap.
constexpr std::int16_t kFirstNumber = 10001;
constexpr std::int32_t kMenuCommandBase = 10000;
constexpr std::uint16_t kCodeVersion = 3340;
constexpr int kAlertKindDraw = 4064;
constexpr Result kAlertDrawFailed = 4065;

// The static call-backs receive no engine pointer, so they reach the engine through this. Start
// sets it on success and the destructor clears it, but only if no other engine has replaced it.
CCXEngine* gEngine = nullptr;
tCXPlatformData gPlatform{};

// The part of (x, y, width, rows) inside clip, or false when none is.
bool ClipRows(const tCXRect* clip, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t rows,
              tCXRect& out) {
    // The edges are 64-bit because x + width can pass the 32-bit range before the clip cuts it
    // back. Right and bottom are exclusive: x = -5, width = 20 and a clip from 0 to 10 give l = 0,
    // r = 10. When false is returned, out is left untouched.
    std::int64_t l = x, t = y, r = std::int64_t(x) + width, b = std::int64_t(y) + rows;
    if (clip) {
        l = std::max<std::int64_t>(l, clip->left);
        t = std::max<std::int64_t>(t, clip->top);
        r = std::min<std::int64_t>(r, clip->right);
        b = std::min<std::int64_t>(b, clip->bottom);
    }
    if (r <= l || b <= t) return false;
    out = tCXRect{std::int32_t(l), std::int32_t(t), std::int32_t(r), std::int32_t(b)};
    return true;
}

// Blits a top-down DIB of the clipped rectangle, built by copying rows of `bytesPerPixel`.
template <typename Pixel>
void BlitRows(gfx::DeviceContext& dc, tCXRect c, std::int32_t x, std::int32_t y, const Pixel* src,
              std::uint32_t stride, gfx::BitmapInfo& info) {
    // Only what the context can show is copied.
    const gfx::Rect box = dc.GetClipBox();
    c.left = std::max(c.left, box.left);
    c.top = std::max(c.top, box.top);
    c.right = std::min(c.right, box.right);
    c.bottom = std::min(c.bottom, box.bottom);
    if (c.right <= c.left || c.bottom <= c.top) return;
    const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
    const int bits = int(sizeof(Pixel) * 8);
    // Rows of a DIB are padded to four bytes, so the target advances by rowBytes while the source
    // advances by stride pixels. Five 8-bit pixels, for instance, take an 8-byte row.
    const std::uint32_t rowBytes = gfx::DibRowBytes(w, bits);
    std::vector<std::uint8_t> buf(std::size_t(rowBytes) * h);
    for (std::int32_t r = 0; r < h; ++r) {
        // Skips the source rows and columns that were clipped away: with y = -5 and c.top = 0
        // copying starts at row 5, and with x = 10 and c.left = 14 each row starts at its fifth
        // pixel.
        const Pixel* s = src + std::size_t(c.top - y + r) * stride + (c.left - x);
        std::memcpy(buf.data() + std::size_t(r) * rowBytes, s, std::size_t(w) * sizeof(Pixel));
    }
    info.header.width = w;
    // A negative height marks the DIB as top-down, matching the order in which the rows were
    // copied; a positive one would show the picture upside down.
    info.header.height = -h;
    info.header.bitCount = std::uint16_t(bits);
    dc.StretchDIBits(c.left, c.top, w, h, 0, 0, w, h, buf.data(), buf.size(), info, gfx::DibColors::kRgb,
                     gfx::kSrcCopy);
}

}  // namespace

CCXEngine::CCXEngine() = default;

// Each Dispose takes its extension out of exts_, which is what ends the loop; an iterator over the
// list would be invalidated. The orphaned libraries are closed only after the extensions have had
// their shutdown calls.
CCXEngine::~CCXEngine() {
    while (!exts_.empty()) exts_.front()->Dispose();
    for (void* m : orphanModules_) ::dlclose(m);
    if (gEngine == this) gEngine = nullptr;
}

void CCXEngine::Dispose() { CRoot::Dispose(); }

CCXEngine* CCXEngine::Current() { return gEngine; }

const tJumpTable* CCXEngine::JumpTable() {
    // The entries are positional, so their order must follow the fields of tJumpTable. The table
    // is static because extensions are handed its address in every block.
    static const tJumpTable table = {&CbSendData, &CbInviteChat, &CbKillInstance, &CbSetBounds, &CbIdle,
                                     &CbDebugPrint, &CbDrawIndexRows, &CbDrawPixels, &CbChooseSaveFile,
                                     &CbShowText};
    return &table;
}

const tCXPlatformData* CCXEngine::PlatformData() { return &gPlatform; }

Result CCXEngine::Start(const std::string& programFolder, const tCXPlatformData& platform) {
    // Stored before the first Open, since CCXExt::Call puts the address of gPlatform into the
    // block of the Init call too. It stays set even when the folder cannot be read and an error is
    // returned.
    gPlatform = platform;
    std::string folder = programFolder + "/Plugins";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return tw::foundation::LBMapErrno(errno);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir gives no fixed order. Sorting makes the numbers repeatable for the same set of
    // files, and it also settles ties in ChooseExtension, where the earlier extension wins.
    std::sort(names.begin(), names.end());
    std::int16_t number = kFirstNumber;
    for (const std::string& name : names) {
        auto* ext = new CCXExt(this, folder + "/" + name, number++);
        exts_.push_back(ext);
        // A file that fails to open is dropped from exts_ but has used up its number: if the file
        // numbered 10001 fails, the next still gets 10002.
        if (ext->Open() != kCXNoErr) ext->Dispose();
    }
    // Set last, so when no engine was current before, instance call-backs made during Init find
    // none and are refused.
    gEngine = this;
    return kCXNoErr;
}

CCXExt* CCXEngine::ChooseExtension(const std::uint8_t* data, std::uint32_t length, std::uint32_t fileType,
                                   std::uint32_t secondCode, std::uint16_t typeMask) {
    if (!data) return nullptr;
    CCXExt* best = nullptr;
    std::int16_t bestConfidence = 0;
    for (CCXExt* ext : exts_) {
        const tCXInit& init = ext->init_;
        if ((init.typeBits & typeMask) == 0) continue;
        const auto& sig = ext->signature_;
        // Only the bytes present in both are compared, so data shorter than the signature can
        // still match on its prefix, and an empty signature matches everything. A '?' in the
        // signature accepts any byte. When the signature fails, an equal file type still lets the
        // extension be asked.
        std::size_t n = std::min<std::size_t>(sig.size(), length);
        bool signatureMatches = true;
        for (std::size_t i = 0; i < n && signatureMatches; ++i)
            signatureMatches = sig[i] == '?' || sig[i] == data[i];
        if (!signatureMatches && init.fileType != fileType) continue;
        std::int16_t confidence = -1;
        if (ext->Load() == kCXNoErr) {
            tCXParamBlock block{};
            block.selector = kCXMatch;
            block.u.match.data = data;
            block.u.match.length = std::min(length, init.matchBytes);
            block.u.match.fileType = fileType;
            block.u.match.secondCode = secondCode;
            // The private area goes out with the question and comes back after a successful
            // answer, so an extension can keep notes between matches although its library may be
            // unloaded in between.
            std::memcpy(block.u.match.privateArea, init.privateArea, sizeof init.privateArea);
            block.u.match.typeMask = typeMask;
            if (ext->Call(block) == kCXNoErr) {
                // Only the low 16 bits count, read as signed: 0x0001FFFF becomes -1.
                confidence = std::int16_t(block.u.match.confidence & 0xFFFF);
                std::memcpy(ext->init_.privateArea, block.u.match.privateArea, sizeof init.privateArea);
            }
            ext->Unload();
        }
        // Starting from 0 with a strict comparison means that a confidence of 0 or less never
        // wins, and that of two equal answers the first is kept. An extension that fails to load
        // or to answer stays at -1.
        if (confidence > bestConfidence) {
            best = ext;
            bestConfidence = confidence;
        }
    }
    return best;
}

CCXExt* CCXEngine::FindByCode(std::int16_t code) const {
    for (CCXExt* ext : exts_)
        if (ext->Code() == code) return ext;
    return nullptr;
}

// Codes 0 and 1 are known without an extension; anything else needs one in exts_.
bool CCXEngine::IsCodeKnown(std::int16_t code) const { return code == 0 || code == 1 || FindByCode(code); }

std::int32_t CCXEngine::CodeForCommand(std::int32_t commandId) const {
    if (commandId == kMenuCommandBase) return 0;
    // A matching number yields the extension's code only when the server version is at least
    // kCodeVersion. An older server gets -1, the same answer as an unknown command.
    for (CCXExt* ext : exts_)
        if (ext->Number() == commandId) return ServerVersion() >= kCodeVersion ? ext->Code() : -1;
    return -1;
}

int CCXEngine::ListChatKinds(std::int16_t* codes, int count) const {
    int filled = 0;
    for (CCXExt* ext : exts_) {
        if (filled >= count) break;
        if (ext->init_.typeBits & kCXTypeChat) codes[filled++] = ext->Code();
    }
    return filled;
}

Result CCXEngine::NewInstance(CCXExt* ext, std::uint16_t flags, CCXOwner* owner, CCXInstance** out) {
    if (out) *out = nullptr;
    if (!ext) return kCXErrNotLoaded;
    Result r = ext->Load();
    if (r != kCXNoErr) return r;
    auto* instance = new CCXInstance(ext, owner);
    // Listed as live before Construct, because the extension may already call back during it and
    // InstanceOf would refuse an unlisted handle. The owner and the extension's own chain learn of
    // the instance only after success.
    live_.push_back(instance);
    tCXParamBlock block{};
    block.selector = kCXConstruct;
    block.u.construct.serverVersion = ServerVersion();
    block.u.construct.flags = std::uint16_t(flags | instanceFlags_);
    r = Send(instance, block);
    if (r != kCXNoErr) {
        // Nothing was made: no Destruct, and the load goes.
        live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end());
        // Calls the base Dispose directly: CCXInstance::Dispose would send Destruct for something
        // never constructed and would also unload, which the next line already does.
        instance->CRoot::Dispose();
        ext->Unload();
        return r;
    }
    // The extension leaves its own value in the block during Construct; Send puts it into each
    // later block. The load taken above is kept for the life of the instance and given back by
    // CCXInstance::Dispose.
    instance->value_ = block.instanceValue;
    instance->next_ = ext->instances_;
    ext->instances_ = instance;
    if (owner) owner->SetInstance(instance);
    if (out) *out = instance;
    return kCXNoErr;
}

Result CCXEngine::Send(CCXInstance* instance, tCXParamBlock& block) {
    // Does not check that the instance is live, so Dispose can still send Destruct after
    // unlinking. Other callers check first. A changed instanceValue in the block is not copied
    // back here.
    block.instanceValue = instance->value_;
    block.hostInstance = instance;
    return instance->ext_->Call(block);
}

void CCXEngine::UnlinkInstance(CCXInstance* instance) {
    live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end());
    // Walks the addresses of the links rather than the nodes, so removing the head needs no
    // special case. An instance that was never chained, or is already gone, leaves the chain as it
    // is.
    CCXInstance** link = &instance->ext_->instances_;
    while (*link && *link != instance) link = &(*link)->next_;
    if (*link) *link = instance->next_;
    instance->next_ = nullptr;
    // a debugging window of the instance goes with it
    if (showTextHook_) showTextHook_(instance, "", nullptr);
}

// Called from the CCXOwner destructor. Drops a queued kill and clears the back pointers, so that
// neither Idle nor a later call-back goes through the destroyed owner.
void CCXEngine::ForgetOwner(CCXOwner* owner) {
    pendingKills_.erase(std::remove(pendingKills_.begin(), pendingKills_.end(), owner), pendingKills_.end());
    for (CCXInstance* instance : live_)
        if (instance->owner_ == owner) instance->owner_ = nullptr;
}

// Must run with callDepth_ at 0, as CCXExt::Call does; otherwise FreeLibrary would move the
// modules to orphanModules_ instead of closing them. Orphans are modules whose CCXExt let go of
// them while a call was running.
void CCXEngine::FlushDeferredUnloads() {
    for (CCXExt* ext : exts_)
        if (ext->loadCount_ == 0 && ext->module_) ext->FreeLibrary();
    for (void* m : orphanModules_) ::dlclose(m);
    orphanModules_.clear();
}

bool CCXEngine::IsLiveInstance(const void* handle) const {
    // Compares addresses without following the handle, so a pointer to an instance already
    // disposed of can be tested here.
    return handle && std::find(live_.begin(), live_.end(), handle) != live_.end();
}

Result CCXEngine::HandlePart(CCXInstance* instance, std::uint16_t kind, std::uint16_t second,
                             const std::uint8_t* bytes, std::uint32_t count, std::uint8_t flag) {
    if (!IsLiveInstance(instance)) return kCXErrNotLoaded;
    tCXParamBlock block{};
    block.selector = kCXHandlePart;
    block.u.part.kind = kind;
    block.u.part.second = second;
    block.u.part.bytes = bytes;
    block.u.part.count = count;
    block.u.part.flag = flag;
    return Send(instance, block);
}

Result CCXEngine::Draw(CCXInstance* instance, const tCXRect& rect, const tCXRect& update, gfx::DeviceContext* dc) {
    if (!IsLiveInstance(instance)) return kCXErrNotLoaded;
    tCXParamBlock block{};
    block.selector = kCXDraw;
    block.u.draw.rect = rect;
    block.u.draw.update = update;
    block.u.draw.context = dc;
    // The previous context is saved because a draw may start inside another one. After the inner
    // draw the outer extension's context must be accepted again by the drawing call-backs.
    gfx::DeviceContext* outer = drawing_;
    drawing_ = dc;
    Result r = Send(instance, block);
    drawing_ = outer;
    if (r != kCXNoErr) {
        // A failed draw ends the instance, through the owner if there is one so that it drops its
        // pointer as well. Callers must treat the instance pointer as dead after an error.
        if (CCXOwner* owner = instance->owner_) {
            owner->KillInstance();
        } else {
            instance->Dispose();
        }
        tw::foundation::QueueAlertKind(kAlertKindDraw, kAlertDrawFailed, nullptr);
    }
    return r;
}

bool CCXEngine::GetBounds(CCXInstance* instance, std::uint16_t& width, std::uint16_t& height) {
    width = height = 0;
    if (!IsLiveInstance(instance)) return false;
    tCXParamBlock block{};
    block.selector = kCXGetBounds;
    if (Send(instance, block) != kCXNoErr) return false;
    width = block.u.bounds.width;
    height = block.u.bounds.height;
    return true;
}

bool CCXEngine::DoCommand(CCXInstance* instance, std::uint32_t command) {
    if (!IsLiveInstance(instance)) return false;
    tCXParamBlock block{};
    block.selector = kCXDoCommand;
    block.u.command.command = command;
    return Send(instance, block) == kCXNoErr;
}

Result CCXEngine::SendEvent(CCXInstance* instance, std::uint16_t option, const tCXEvent& event) {
    if (!IsLiveInstance(instance)) return kCXErrNotLoaded;
    // An extension that did not ask for this kind of event is not called, yet the result is
    // kCXNoErr; success therefore does not prove that the event was handled.
    if (!(instance->ext_->init_.options & option)) return kCXNoErr;
    tCXParamBlock block{};
    block.selector = kCXEvent;
    block.u.event = event;
    return Send(instance, block);
}

Result CCXEngine::Click(CCXInstance* instance, std::int16_t v, std::int16_t h, std::uint32_t modifiers) {
    tCXEvent event{};
    event.kind = kCXEventClick;
    event.u.click.v = v;
    event.u.click.h = h;
    event.u.click.modifiers = modifiers;
    return SendEvent(instance, kCXOptClicks, event);
}

Result CCXEngine::Key(CCXInstance* instance, std::uint8_t character, std::uint8_t second) {
    tCXEvent event{};
    event.kind = kCXEventKey;
    event.u.key.character = character;
    event.u.key.second = second;
    return SendEvent(instance, kCXOptKeys, event);
}

void CCXEngine::Idle() {
    // An extension called below can reach the host's idle hook through CbIdle, and that may lead
    // back here. The flag turns the nested call into a no-op.
    if (inIdle_) return;
    inIdle_ = true;
    std::vector<CCXOwner*> kills;
    // Swapping first leaves pendingKills_ empty, so a kill requested while these run is queued for
    // the next Idle rather than growing the list being walked.
    kills.swap(pendingKills_);
    for (CCXOwner* owner : kills) owner->KillInstance();
    // Goes by index because exts_ may change during an extension's call, which would invalidate
    // iterators.
    for (std::size_t e = 0; e < exts_.size(); ++e) {
        CCXExt* ext = exts_[e];
        if (!(ext->init_.options & kCXOptIdle)) continue;
        // An instance may go during another's idle call: walk a copy and skip the gone.
        std::vector<CCXInstance*> instances;
        for (CCXInstance* i = ext->instances_; i; i = i->next_) instances.push_back(i);
        for (CCXInstance* i : instances) {
            if (!IsLiveInstance(i)) continue;
            tCXParamBlock block{};
            block.selector = kCXIdle;
            Send(i, block);
        }
    }
    inIdle_ = false;
}

CCXInstance* CCXEngine::InstanceOf(tCXParamBlock* block) {
    // The handle comes back from the extension, so it is looked up in live_ before it is cast. A
    // null result also covers the case of no current engine, which lets call-backs use gEngine
    // after a non-null one.
    if (!block || !gEngine || !gEngine->IsLiveInstance(block->hostInstance)) return nullptr;
    return static_cast<CCXInstance*>(block->hostInstance);
}

namespace {
// The owner of the block's instance, or null; a non-null block without one gets 5005.
CCXOwner* OwnerOrRefuse(tCXParamBlock* block, CCXInstance* instance) {
    CCXOwner* owner = instance ? instance->Owner() : nullptr;
    if (!owner && block) block->result = kCXErrRefused;
    return owner;
}
std::int32_t Answer(tCXParamBlock* block, Result r) {
    // The result goes into the block as well as back to the caller. CCXExt::Call returns
    // block.result, so an extension that leaves the field alone afterwards passes this value on to
    // the engine.
    block->result = r;
    return r;
}
}  // namespace

std::int32_t CCXEngine::CbSendData(tCXParamBlock* block, std::int16_t kind, const std::uint8_t* bytes,
                                   std::uint32_t count, std::uint32_t second, std::int32_t flag) {
    CCXOwner* owner = OwnerOrRefuse(block, InstanceOf(block));
    if (!owner) return kCXErrRefused;
    return Answer(block, owner->SendData(kind, bytes, count, second, flag));
}

std::int32_t CCXEngine::CbInviteChat(tCXParamBlock* block) {
    CCXOwner* owner = OwnerOrRefuse(block, InstanceOf(block));
    if (!owner) return kCXErrRefused;
    return Answer(block, owner->InviteChat());
}

std::int32_t CCXEngine::CbSetBounds(tCXParamBlock* block, std::int16_t width, std::int16_t height) {
    CCXOwner* owner = OwnerOrRefuse(block, InstanceOf(block));
    if (!owner) return kCXErrRefused;
    return Answer(block, owner->SetBounds(width, height));
}

std::int32_t CCXEngine::CbKillInstance(tCXParamBlock* block) {
    CCXOwner* owner = OwnerOrRefuse(block, InstanceOf(block));
    if (!owner) return kCXErrRefused;
    // The kill is only queued, because the extension asking for it is still running inside a call
    // to that very instance. Idle carries it out later; asking twice before then queues the owner
    // once.
    auto& kills = gEngine->pendingKills_;
    if (std::find(kills.begin(), kills.end(), owner) == kills.end()) kills.push_back(owner);
    return Answer(block, kCXNoErr);
}

std::int32_t CCXEngine::CbIdle(tCXParamBlock*) {
    return gEngine && gEngine->idleHook_ ? gEngine->idleHook_() : 0;
}

void CCXEngine::CbDebugPrint(const char* text) {
    if (text) tw::foundation::DebugPrintf("%s\n", text);
}

std::int32_t CCXEngine::CbShowText(tCXParamBlock* block, const char* title, const char* text) {
    if (!block) return kCXErrRefused;
    CCXInstance* instance = InstanceOf(block);
    if (!instance) return Answer(block, kCXErrRefused);
    if (gEngine->showTextHook_) {
        gEngine->showTextHook_(instance, title ? title : "", text);
        return Answer(block, kCXNoErr);
    }
    // no window to show it in: the debug log has the lines
    for (const char* at = text; at && *at;) {
        const char* end = std::strchr(at, '\n');
        const std::string line = end ? std::string(at, end) : std::string(at);
        tw::foundation::DebugPrintf("%s\n", line.c_str());
        at = end ? end + 1 : nullptr;
    }
    return Answer(block, kCXNoErr);
}

std::int32_t CCXEngine::CbDrawIndexRows(tCXParamBlock* block, void* context, const tCXRect* clip, std::int32_t x,
                                        std::int32_t y, std::uint32_t width, std::uint32_t rows,
                                        const std::uint8_t* indexes, std::uint32_t stride,
                                        const std::uint8_t* colours) {
    if (!block) return kCXErrRefused;
    // Drawing is accepted only for the context of the Draw in progress. The null test matters
    // because drawing_ can itself be null, and a null context would then compare equal. InstanceOf
    // comes first since it guarantees that gEngine is set. stride counts pixels, not bytes.
    if (!InstanceOf(block) || !context || context != gEngine->drawing_ || !indexes || !colours || stride < width)
        return Answer(block, kCXErrRefused);
    tCXRect c;
    if (ClipRows(clip, x, y, width, rows, c)) {
        gfx::BitmapInfo info;
        info.colors.resize(256);
        // Requires a full table from the extension whatever indexes it uses: 256 entries of 4
        // bytes are 1024 bytes.
        std::memcpy(info.colors.data(), colours, 1024);
        BlitRows(*gEngine->drawing_, c, x, y, indexes, stride, info);
    }
    return Answer(block, kCXNoErr);
}

std::int32_t CCXEngine::CbDrawPixels(tCXParamBlock* block, void* context, const tCXRect* clip, std::int32_t x,
                                     std::int32_t y, std::uint32_t width, std::uint32_t rows,
                                     const std::uint32_t* pixels, std::uint32_t stride) {
    if (!block) return kCXErrRefused;
    if (!InstanceOf(block) || !context || context != gEngine->drawing_ || !pixels || stride < width)
        return Answer(block, kCXErrRefused);
    tCXRect c;
    if (ClipRows(clip, x, y, width, rows, c)) {
        gfx::BitmapInfo info;
        // The pixels are 32 bits wide, so the DIB needs no colour table. As with index rows, a
        // rectangle entirely outside the clip is a success that draws nothing.
        BlitRows(*gEngine->drawing_, c, x, y, pixels, stride, info);
    }
    return Answer(block, kCXNoErr);
}

std::int32_t CCXEngine::CbChooseSaveFile(tCXParamBlock* block, const char* defaultName, const char* filter,
                                         char* path, std::uint32_t pathSize) {
    if (!block) return kCXErrRefused;
    if (!InstanceOf(block) || !path || pathSize == 0) return Answer(block, kCXErrRefused);
    tw::foundation::FileDialogRequest request;
    request.save = true;
    if (defaultName) request.initialName = defaultName;
    if (filter) {
        request.filter = filter;
        // The extension separates filter parts with '|', the dialog request with null characters:
        // "GIF|*.gif|" becomes "GIF", a null, "*.gif" and a null.
        std::replace(request.filter.begin(), request.filter.end(), '|', '\0');
    }
    std::string hostPath, linuxPath;
    if (!tw::foundation::CurrentFileDialogProvider().ChooseFile(request, hostPath)) return Answer(block, 1);
    // A path starting with '/' is used as it is; any other is translated by ResolveHostPath.
    // Cancelling, a failed translation and a path too long for the buffer all answer 1 and leave
    // the buffer untouched.
    if (!hostPath.empty() && hostPath[0] == '/') {
        linuxPath = hostPath;
    } else if (tw::platform::ResolveHostPath(hostPath, linuxPath) != 0) {
        return Answer(block, 1);
    }
    // The terminating null needs room too: a path of 9 characters is refused for pathSize 9 and
    // fits in 10.
    if (linuxPath.size() >= pathSize) return Answer(block, 1);
    std::memcpy(path, linuxPath.c_str(), linuxPath.size() + 1);
    return Answer(block, kCXNoErr);
}

}  // namespace tw::viewers
