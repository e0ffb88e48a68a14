// An extension for the host's tests. Its description comes from the build
// (TESTEXT_VERSION, TESTEXT_CONFIDENCE, TESTEXT_TYPEBITS, TESTEXT_CODE);
// it records what Match was given in its private area, prints "ShutDown"
// through the debug print when shut down, asks for its own
// kill when drawn at left 77, sends data parts starting with 'S' back
// through CXSendData, fails every Draw after a data part starting with 'F',
// asks to invite after one starting with 'I', reports each idle call
// through CXSetBounds, sends back the server version it was made with and
// the host's platform data for a part starting with 'V', and runs the
// host's idle through CXIdle for one starting with 'C' (its value is the
// part's result).
#include "tw/viewers/TWCXAPI.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifndef TESTEXT_VERSION
#define TESTEXT_VERSION 3500
#endif
#ifndef TESTEXT_CONFIDENCE
#define TESTEXT_CONFIDENCE 50
#endif
#ifndef TESTEXT_TYPEBITS
#define TESTEXT_TYPEBITS 3
#endif
#ifndef TESTEXT_CODE
#define TESTEXT_CODE 0
#endif

namespace {
const std::uint8_t kName[] = "\x07TestExt";
struct Instance {
    std::uint32_t serverVersion = 0;
    std::int16_t idles = 0;
    bool failDraw = false;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t CXEntry(tCXParamBlock* b) {
    std::int32_t r = kCXNoErr;
    Instance* in = reinterpret_cast<Instance*>(b->instanceValue);
    switch (b->selector) {
    case kCXInit:
        b->u.init.cxVersion = TESTEXT_VERSION;
        b->u.init.typeBits = TESTEXT_TYPEBITS;
        b->u.init.cxCode = TESTEXT_CODE;
        b->u.init.sigLength = 3;
        b->u.init.signature = reinterpret_cast<const std::uint8_t*>("GIF");
        b->u.init.matchBytes = 6;
        b->u.init.fileType = 0x54455354;  // 'TEST'
        b->u.init.name = kName;
        b->u.init.options = kCXOptIdle | kCXOptClicks;
        break;
    case kCXShutDown:
        b->jumpTable->debugPrint("ShutDown");
        break;
    case kCXMatch:
        b->u.match.privateArea[0] = std::uint8_t(b->u.match.length);
        b->u.match.privateArea[1]++;
        b->u.match.confidence = TESTEXT_CONFIDENCE;
        break;
    case kCXConstruct:
        b->instanceValue = reinterpret_cast<std::uintptr_t>(new Instance);
        reinterpret_cast<Instance*>(b->instanceValue)->serverVersion = b->u.construct.serverVersion;
        break;
    case kCXDestruct:
        delete in;
        b->instanceValue = 0;
        break;
    case kCXHandlePart:
        if (b->u.part.count > 0 && b->u.part.bytes[0] == 'S')
            r = b->jumpTable->sendData(b, 12, b->u.part.bytes, b->u.part.count, 0, 0);
        if (b->u.part.count > 0 && b->u.part.bytes[0] == 'F') in->failDraw = true;
        if (b->u.part.count > 0 && b->u.part.bytes[0] == 'I') r = b->jumpTable->inviteChat(b);
        if (b->u.part.count > 0 && b->u.part.bytes[0] == 'V') {
            char text[96];
            const tCXPlatformData* p = b->platformData;
            int n = std::snprintf(text, sizeof text, "%u %lu %lu %lu", unsigned(in->serverVersion),
                                  p ? static_cast<unsigned long>(p->moduleInstance) : 0ul,
                                  p ? static_cast<unsigned long>(p->mainWindow) : 0ul,
                                  p ? static_cast<unsigned long>(p->frameWindow) : 0ul);
            r = b->jumpTable->sendData(b, 12, reinterpret_cast<const std::uint8_t*>(text), std::uint32_t(n), 0, 0);
        }
        if (b->u.part.count > 0 && b->u.part.bytes[0] == 'C') r = b->jumpTable->idle(b);
        break;
    case kCXIdle:
        b->jumpTable->setBounds(b, ++in->idles, 0);
        return b->result;
    case kCXDraw:
        if (b->u.draw.rect.left == 77) r = b->jumpTable->killInstance(b);
        if (in->failDraw) r = kCXErrMemory;
        break;
    case kCXGetBounds:
        b->u.bounds.width = 10;
        b->u.bounds.height = 20;
        break;
    default:
        r = kCXErrNotHandled;
    }
    b->result = r;
    return r;
}
