/* Records of the viewer-extension interface, shared by the host and every
 * extension: one parameter block per call, its common fields, the record of
 * each selector, the extension's description (Init) and the host's call-back
 * table. A C header, so that an extension can be written in C.
 *
 * Layout: the fields keep their order, widths and codes; pointers (and the
 * two values an extension keeps, which usually hold its own pointers) are
 * pointer-wide, and every gap a pointer's alignment needs is a named
 * reserved field, so no record has hidden padding. The offsets of a 64-bit
 * build are asserted below.
 *
 * Rectangles are four signed 32-bit values in the order left, top, right,
 * bottom; right and bottom are exclusive. */
#ifndef TW_VIEWERS_TWCXTYPE_H
#define TW_VIEWERS_TWCXTYPE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host and interface versions. */
#define kCXHostVersion 3500
#define kCXHostSecond 1000

/* Selectors. */
enum {
    kCXInit = 0,
    kCXShutDown = 1,
    kCXConstruct = 2,
    kCXDestruct = 3,
    kCXMatch = 4,
    kCXHandlePart = 5,
    kCXIdle = 6,
    kCXDraw = 7,
    kCXGetBounds = 8,
    kCXDoCommand = 9,
    kCXEvent = 10
};

/* Result codes. */
enum {
    kCXNoErr = 0,
    kCXErrMemory = 5000,      /* out of memory, no folder object, or a decoding error in Draw */
    kCXErrNotHandled = 5003,  /* selector or command not handled */
    kCXErrRefused = 5005,     /* extension too new, or a call-back without owner */
    kCXErrNoBounds = 5007,    /* bounds not yet known */
    kCXErrNotLoaded = 5008,   /* library not loaded or CXEntry missing */
    kCXErrPartKind = 5009,    /* part kind not handled */
    kCXErrWrite = 5010        /* a save could not write every byte */
};

/* Part kinds of HandlePart. */
enum { kCXPartData = 12, kCXPartInfo = 13, kCXPartLast = 24 };

/* Type bits (tCXType). */
enum { kCXTypeChat = 0x100 };

/* Options (tCXOptions). */
enum {
    kCXOptCommand5 = 0x1,
    kCXOptCommand6 = 0x2,
    kCXOptCommand9 = 0x4,
    kCXOptClicks = 0x8,
    kCXOptKeys = 0x10,
    kCXOptIdle = 0x20
};

/* Instance flags of Construct: the extension dumps what it receives. */
enum { kCXFlagDump = 0x4 };

/* Event kinds; a click carries modifier bits 0x100, 0x200 and 0x800. */
enum { kCXEventClick = 1, kCXEventKey = 2 };

typedef struct tCXRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} tCXRect;

typedef struct tCXInit {
    uint16_t hostVersion;      /* in: 3500 */
    uint16_t hostSecond;       /* in: 1000 */
    uint16_t cxVersion;        /* the extension's interface version; above 3500 is refused */
    uint16_t zero1;
    uint16_t typeBits;         /* tCXType */
    uint16_t cxCode;           /* the object-type code the extension serves */
    uint16_t reserved1;
    uint16_t pad1;
    uint32_t sigLength;        /* bytes of the signature; '?' matches any byte */
    uint32_t pad2;
    const uint8_t* signature;
    uint32_t matchBytes;       /* how many leading bytes of the data Match wants */
    uint32_t fileType;         /* file type code the extension claims */
    const uint8_t* name;       /* display name, a Pascal string */
    uint8_t privateArea[16];   /* handed to every Match and stored back after it */
    uint16_t options;          /* tCXOptions */
    uint16_t reserved2;
    uint32_t pad3;
} tCXInit;

typedef struct tCXConstructor {
    uint32_t serverVersion;    /* 0 when there is no connection */
    uint32_t zero;
    uint16_t flags;
} tCXConstructor;

typedef struct tCXMatch {
    const uint8_t* data;       /* the data's first bytes */
    uint32_t length;           /* how many are given */
    uint32_t fileType;
    uint32_t secondCode;
    uint8_t privateArea[16];
    uint16_t typeMask;
    uint16_t pad1;
    int32_t confidence;        /* out; the host takes the low 16 bits as a signed number */
} tCXMatch;

typedef struct tCXHandlePart {
    uint16_t kind;             /* kCXPartData, kCXPartInfo, kCXPartLast */
    uint16_t second;
    uint32_t pad1;
    const uint8_t* bytes;
    uint32_t count;
    uint8_t flag;
    uint8_t zero;
    uint16_t pad2;
} tCXHandlePart;

typedef struct tCXDraw {
    tCXRect rect;              /* where the picture goes */
    tCXRect update;            /* the part that needs drawing */
    uint16_t zero1;
    uint16_t zero2;
    uint32_t pad1;
    void* context;             /* the host's current drawing context, handed back when drawing */
} tCXDraw;

typedef struct tCXGetBounds {
    uint16_t width;
    uint16_t height;
} tCXGetBounds;

typedef struct tCXDoCommand {
    uint32_t command;          /* 5, 6 (save) or 9 */
} tCXDoCommand;

typedef struct tCXEvent {
    uint16_t kind;             /* kCXEventClick or kCXEventKey */
    uint16_t zero;
    union {
        struct { int16_t v; int16_t h; uint32_t modifiers; } click;
        struct { uint8_t character; uint8_t second; } key;
    } u;
} tCXEvent;

struct tCXParamBlock;
typedef struct tCXParamBlock tCXParamBlock;

/* Call-backs of the host. Each takes the block the host handed in (with its
 * instance handle), writes its result into the block's result field and
 * returns it, except CXIdle and the debug print. */
typedef int32_t (*tCXSendDataProc)(tCXParamBlock* block, int16_t kind, const uint8_t* bytes,
                                   uint32_t count, uint32_t second, int32_t flag);
typedef int32_t (*tCXInviteChatProc)(tCXParamBlock* block);
typedef int32_t (*tCXKillInstanceProc)(tCXParamBlock* block);
typedef int32_t (*tCXSetBoundsProc)(tCXParamBlock* block, int16_t width, int16_t height);
typedef int32_t (*tCXIdleProc)(tCXParamBlock* block);
typedef void (*tCXDebugPrintProc)(const char* text);
/* Draws rows of 8-bit colour indexes at (x, y) of the context: `rows` rows of
 * `width` indexes, `stride` bytes apart, top row first, coloured by 256
 * entries of (blue, green, red, 0); clipped to `clip`. */
typedef int32_t (*tCXDrawIndexRowsProc)(tCXParamBlock* block, void* context, const tCXRect* clip,
                                        int32_t x, int32_t y, uint32_t width, uint32_t rows,
                                        const uint8_t* indexes, uint32_t stride,
                                        const uint8_t* colours);
/* Draws rows of 32-bit pixels 0x00RRGGBB at (x, y) of the context, `stride`
 * pixels apart, top row first; clipped to `clip`. */
typedef int32_t (*tCXDrawPixelsProc)(tCXParamBlock* block, void* context, const tCXRect* clip,
                                     int32_t x, int32_t y, uint32_t width, uint32_t rows,
                                     const uint32_t* pixels, uint32_t stride);
/* Asks the user for a file to save into (default name and a filter of
 * "text|pattern|" pairs); 0 with the chosen path (a local file name, at most
 * pathSize - 1 bytes) in `path`, else non-zero (cancelled). */
typedef int32_t (*tCXChooseSaveFileProc)(tCXParamBlock* block, const char* defaultName,
                                         const char* filter, char* path, uint32_t pathSize);

/* Shows text (lines ended by '\n') in a window of the host's own for the
 * instance, titled `title`: the extension's debugging window. Null text
 * closes it. 0, or non-zero when the host shows none. */
typedef int32_t (*tCXShowTextProc)(tCXParamBlock* block, const char* title, const char* text);

typedef struct tJumpTable {
    tCXSendDataProc sendData;
    tCXInviteChatProc inviteChat;
    tCXKillInstanceProc killInstance;
    tCXSetBoundsProc setBounds;
    tCXIdleProc idle;
    tCXDebugPrintProc debugPrint;
    tCXDrawIndexRowsProc drawIndexRows;
    tCXDrawPixelsProc drawPixels;
    tCXChooseSaveFileProc chooseSaveFile;
    tCXShowTextProc showText;
} tJumpTable;

typedef struct tCXPlatformData {
    uintptr_t moduleInstance;
    uintptr_t mainWindow;
    uintptr_t frameWindow;
} tCXPlatformData;

struct tCXParamBlock {
    int32_t result;            /* written by the extension on return */
    uint32_t pad1;
    uintptr_t globalValue;     /* returned by Init, handed back on every later call */
    uintptr_t instanceValue;   /* returned by Construct, handed back for that instance */
    const tJumpTable* jumpTable;
    void* hostInstance;        /* the host's instance handle */
    uint32_t zero1;
    uint32_t zero2;
    const tCXPlatformData* platformData;
    uint16_t selector;
    uint16_t zero3;
    uint32_t pad2;
    union {
        uint8_t raw[72];
        tCXInit init;
        tCXConstructor construct;
        tCXMatch match;
        tCXHandlePart part;
        tCXDraw draw;
        tCXGetBounds bounds;
        tCXDoCommand command;
        tCXEvent event;
    } u;
};

#if defined(__cplusplus)
#define TW_CX_ASSERT(cond) static_assert(cond, #cond)
#else
#define TW_CX_ASSERT(cond) _Static_assert(cond, #cond)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
TW_CX_ASSERT(sizeof(tCXRect) == 16);
TW_CX_ASSERT(offsetof(tCXInit, cxVersion) == 4);
TW_CX_ASSERT(offsetof(tCXInit, typeBits) == 8);
TW_CX_ASSERT(offsetof(tCXInit, cxCode) == 10);
TW_CX_ASSERT(offsetof(tCXInit, sigLength) == 16);
TW_CX_ASSERT(offsetof(tCXInit, signature) == 24);
TW_CX_ASSERT(offsetof(tCXInit, matchBytes) == 32);
TW_CX_ASSERT(offsetof(tCXInit, fileType) == 36);
TW_CX_ASSERT(offsetof(tCXInit, name) == 40);
TW_CX_ASSERT(offsetof(tCXInit, privateArea) == 48);
TW_CX_ASSERT(offsetof(tCXInit, options) == 64);
TW_CX_ASSERT(sizeof(tCXInit) == 72);
TW_CX_ASSERT(offsetof(tCXConstructor, flags) == 8);
TW_CX_ASSERT(sizeof(tCXConstructor) == 12);
TW_CX_ASSERT(offsetof(tCXMatch, length) == 8);
TW_CX_ASSERT(offsetof(tCXMatch, fileType) == 12);
TW_CX_ASSERT(offsetof(tCXMatch, secondCode) == 16);
TW_CX_ASSERT(offsetof(tCXMatch, privateArea) == 20);
TW_CX_ASSERT(offsetof(tCXMatch, typeMask) == 36);
TW_CX_ASSERT(offsetof(tCXMatch, confidence) == 40);
TW_CX_ASSERT(sizeof(tCXMatch) == 48);
TW_CX_ASSERT(offsetof(tCXHandlePart, bytes) == 8);
TW_CX_ASSERT(offsetof(tCXHandlePart, count) == 16);
TW_CX_ASSERT(offsetof(tCXHandlePart, flag) == 20);
TW_CX_ASSERT(sizeof(tCXHandlePart) == 24);
TW_CX_ASSERT(offsetof(tCXDraw, update) == 16);
TW_CX_ASSERT(offsetof(tCXDraw, context) == 40);
TW_CX_ASSERT(sizeof(tCXDraw) == 48);
TW_CX_ASSERT(sizeof(tCXGetBounds) == 4);
TW_CX_ASSERT(sizeof(tCXDoCommand) == 4);
TW_CX_ASSERT(offsetof(tCXEvent, u) == 4);
TW_CX_ASSERT(sizeof(tCXEvent) == 12);
TW_CX_ASSERT(sizeof(tJumpTable) == 80);
TW_CX_ASSERT(sizeof(tCXPlatformData) == 24);
TW_CX_ASSERT(offsetof(tCXParamBlock, globalValue) == 8);
TW_CX_ASSERT(offsetof(tCXParamBlock, instanceValue) == 16);
TW_CX_ASSERT(offsetof(tCXParamBlock, jumpTable) == 24);
TW_CX_ASSERT(offsetof(tCXParamBlock, hostInstance) == 32);
TW_CX_ASSERT(offsetof(tCXParamBlock, platformData) == 48);
TW_CX_ASSERT(offsetof(tCXParamBlock, selector) == 56);
TW_CX_ASSERT(offsetof(tCXParamBlock, u) == 64);
TW_CX_ASSERT(sizeof(tCXParamBlock) == 136);
#endif

#ifdef __cplusplus
}
#endif

#endif
