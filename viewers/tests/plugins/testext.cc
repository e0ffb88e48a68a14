// An extension for the host's tests. Its description comes from the build
// (TESTEXT_VERSION, TESTEXT_CONFIDENCE, TESTEXT_TYPEBITS, TESTEXT_CODE);
// it records what Match was given in its private area, prints "ShutDown"
// through the debug print when shut down, asks for its own
// kill when drawn at left 77, sends data parts starting with 'S' back
// through CXSendData, fails every Draw after a data part starting with 'F',
// asks to invite after one starting with 'I', and reports each idle call
// through CXSetBounds.
#include "tw/viewers/TWCXAPI.h"

#include <cstdint>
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
