/*
 * Runs the life of one viewer instance for whichever format description it is given. SkeletonMain
 * takes each host call and passes it by selector to a handler, which works on the InstanceRecord
 * whose address is kept in the block's instanceValue. Data parts are appended to one growing
 * buffer; the last part marks the data complete and has the format work out the size. Until then
 * bounds are refused and draws do nothing. Drawing and matching go through the format's function
 * pointers, while saving writes the received bytes back unchanged.
 */
#include "Skeleton.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace tw::viewers {

namespace {

constexpr std::size_t kFirstBuffer = 1024;
constexpr std::size_t kGrowth = 1024;
// The debugging window's title.
constexpr char kDumpTitle[] = "Extension Window";

void Trace(const ExtensionFormat& f, tCXParamBlock* block, const char* text) {
    if (f.trace && block->jumpTable && block->jumpTable->debugPrint) block->jumpTable->debugPrint(text);
}

// Null before construction and after destruction, since both leave instanceValue 0 or unset by a
// record; the handlers test for it.
InstanceRecord* RecordOf(tCXParamBlock* block) {
    return reinterpret_cast<InstanceRecord*>(block->instanceValue);
}

// The received bytes as a hexadecimal dump, 16 to a line: the offset, the bytes, the printable text.
std::string DumpText(const InstanceRecord& r) {
    std::string out;
    for (std::size_t at = 0; at < r.count; at += 16) {
        char line[128];
        char text[17];
        int len = std::snprintf(line, sizeof line, "%04zX  ", at);
        // The last line may be short: 20 bytes give a line of 16 and a line of 4.
        std::size_t n = std::min<std::size_t>(16, r.count - at);
        for (std::size_t i = 0; i < 16; ++i) {
            if (i < n) {
                std::uint8_t b = r.data[at + i];
                len += std::snprintf(line + len, sizeof line - len, "%02X ", b);
                text[i] = (b >= 0x20 && b < 0x7F) ? char(b) : '.';
            } else {
                // Three blanks stand for each missing byte, so the text column stays aligned on a
                // short last line.
                len += std::snprintf(line + len, sizeof line - len, "   ");
            }
        }
        text[n] = 0;
        std::snprintf(line + len, sizeof line - len, " |%s|", text);
        out += line;
        out += '\n';
    }
    return out;
}

// Shows the dump in the debugging window the host keeps for the instance (an empty one before
// the data is in), or through the debug print when the host has no windows; null closes it.
void ShowDump(const InstanceRecord* r, tCXParamBlock* block) {
    const tJumpTable* table = block->jumpTable;
    if (!table) return;
    const std::string text = r ? DumpText(*r) : std::string();
    if (table->showText) {
        table->showText(block, kDumpTitle, r ? text.c_str() : nullptr);
        return;
    }
    if (!r || !table->debugPrint) return;
    // DumpText ends every line with a newline, so find succeeds each time and the loop stops
    // exactly at the end of the text.
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        table->debugPrint(text.substr(at, end - at).c_str());
    }
}

std::int32_t DoInit(const ExtensionFormat& f, tCXParamBlock* block) {
    tCXInit& init = block->u.init;
    init.cxVersion = kCXHostVersion;
    init.zero1 = 0;
    init.typeBits = 3;
    init.cxCode = 0;
    init.sigLength = f.sigLength;
    init.signature = reinterpret_cast<const std::uint8_t*>(f.signature);
    init.matchBytes = f.matchBytes;
    init.fileType = f.fileType;
    init.name = f.name;
    std::memset(init.privateArea, 0, sizeof init.privateArea);
    init.options = kCXOptCommand5 | kCXOptCommand9;  // 5: commands 5 and 9
    // Nothing is shared between instances; all state lives in the InstanceRecord.
    block->globalValue = 0;
    return kCXNoErr;
}

std::int32_t DoConstructor(tCXParamBlock* block) {
    InstanceRecord* r = new (std::nothrow) InstanceRecord;
    if (!r) return kCXErrMemory;
    r->dump = (block->u.construct.flags & kCXFlagDump) != 0;
    block->instanceValue = reinterpret_cast<std::uintptr_t>(r);
    // the debugging window opens with the instance and shows the data once it is all in
    if (r->dump && block->jumpTable && block->jumpTable->showText) block->jumpTable->showText(block, kDumpTitle, "");
    return kCXNoErr;
}

std::int32_t DoDestructor(tCXParamBlock* block) {
    InstanceRecord* r = RecordOf(block);
    if (r) {
        if (r->dump) ShowDump(nullptr, block);
        // The buffer comes from realloc in Append, so it is released with free; deleting the
        // record releases the decoded cache.
        std::free(r->data);
        delete r;
    }
    // With the value cleared, a second destruct finds no record and frees nothing twice.
    block->instanceValue = 0;
    return kCXNoErr;
}

// Appends bytes to the received data: the first buffer holds 1024 bytes, later ones
// the needed size plus 1024.
std::int32_t Append(InstanceRecord& r, const std::uint8_t* bytes, std::uint32_t n) {
    // An empty part succeeds even with a null pointer, so this test must come before the next one.
    if (n == 0) return kCXNoErr;
    if (!bytes) return kCXErrPartKind;
    // Keeps both the needed size and the spare bytes added to it from wrapping around.
    if (r.count > std::numeric_limits<std::size_t>::max() - n - kGrowth) return kCXErrMemory;
    std::size_t need = r.count + n;
    if (need > r.capacity) {
        // A first part of 500 bytes gets 1024, a first part of 2000 gets 3024. Adding 600 bytes to
        // those 500 needs 1100 and gets 2124.
        std::size_t cap = r.data ? need + kGrowth : std::max(kFirstBuffer, need + (need > kFirstBuffer ? kGrowth : 0));
        void* grown = std::realloc(r.data, cap);
        // A failed realloc leaves the old block alone, so the record still owns its earlier bytes
        // and the destructor frees them.
        if (!grown) return kCXErrMemory;
        r.data = static_cast<std::uint8_t*>(grown);
        r.capacity = cap;
    }
    std::memcpy(r.data + r.count, bytes, n);
    r.count = need;
    // The cached picture was decoded from fewer bytes; the next draw must decode again.
    r.cache.reset();
    return kCXNoErr;
}

std::int32_t DoHandlePart(const ExtensionFormat& f, tCXParamBlock* block) {
    InstanceRecord* r = RecordOf(block);
    if (!r) return kCXErrMemory;
    const tCXHandlePart& part = block->u.part;
    switch (part.kind) {
    case kCXPartData:
        return Append(*r, part.bytes, part.count);
    case kCXPartInfo:
        return kCXNoErr;
    case kCXPartLast:
        r->allDataIn = true;
        // An unknown size is stored as 0 by 0 and the part still succeeds. The failure shows
        // later, when DoGetBounds answers kCXErrNoBounds.
        if (!f.size(*r, r->width, r->height)) r->width = r->height = 0;
        if (r->dump) ShowDump(r, block);
        return kCXNoErr;
    default:
        return kCXErrPartKind;
    }
}

std::int32_t DoDraw(const ExtensionFormat& f, tCXParamBlock* block) {
    InstanceRecord* r = RecordOf(block);
    if (!r) return kCXErrMemory;
    r->context = block->u.draw.context;
    if (!r->allDataIn) {
        Trace(f, block, "DoCXDraw - NotAllDataIn");
        return kCXNoErr;
    }
    // Both rectangles must be stored before the format draws, because DrawClip reads them from the
    // record.
    r->rect = block->u.draw.rect;
    r->update = block->u.draw.update;
    // Without a context nothing is drawn or decoded, and that is no error.
    if (r->context && !f.draw(*r, block)) r->error = true;
    if (r->error) {
        // The error is reported once and cleared, so the next paint is judged on its own.
        r->error = false;
        return kCXErrMemory;
    }
    return kCXNoErr;
}

std::int32_t DoGetBounds(tCXParamBlock* block) {
    InstanceRecord* r = RecordOf(block);
    if (!r || !r->allDataIn || r->width == 0 || r->height == 0) return kCXErrNoBounds;
    block->u.bounds.width = r->width;
    block->u.bounds.height = r->height;
    return kCXNoErr;
}

// Asks the host for a file and writes every received byte into it. Cancelling writes
// nothing and is no error; a file that cannot be made or written whole is.
std::int32_t DoSave(const ExtensionFormat& f, tCXParamBlock* block) {
    InstanceRecord* r = RecordOf(block);
    if (!r) return kCXErrMemory;
    if (!block->jumpTable || !block->jumpTable->chooseSaveFile) return kCXErrNotHandled;
    char path[1024] = {};
    // A nonzero answer and an empty path both count as cancelling.
    if (block->jumpTable->chooseSaveFile(block, f.defaultName, f.filter, path, sizeof path) != 0 || !path[0])
        return kCXNoErr;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return kCXErrWrite;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on from the count done; an
    // interrupted call is repeated.
    while (done < r->count) {
        ssize_t n = ::write(fd, r->data + done, r->count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    bool ok = done == r->count;
    // close can report a write error that came late, so its result counts towards success.
    if (::close(fd) != 0) ok = false;
    return ok ? kCXNoErr : kCXErrWrite;
}

std::int32_t DoCommand(const ExtensionFormat& f, tCXParamBlock* block) {
    if (!f.saves) return kCXErrRefused;
    switch (block->u.command.command) {
    case 5:
    case 6:
        return DoSave(f, block);
    default:
        return kCXErrNotHandled;
    }
}

std::int32_t Dispatch(const ExtensionFormat& f, tCXParamBlock* block) {
    switch (block->selector) {
    case kCXInit: Trace(f, block, "Init"); return DoInit(f, block);
    case kCXShutDown: Trace(f, block, "ShutDown"); return kCXNoErr;
    case kCXConstruct: Trace(f, block, "Construct"); return DoConstructor(block);
    case kCXDestruct: Trace(f, block, "Destruct"); return DoDestructor(block);
    case kCXMatch:
        Trace(f, block, "Match");
        // The confidence travels in the block; the call itself succeeds even when the format does
        // not match.
        block->u.match.confidence = f.match(block->u.match);
        return kCXNoErr;
    case kCXHandlePart: Trace(f, block, "Handle data"); return DoHandlePart(f, block);
    case kCXDraw: Trace(f, block, "Draw"); return DoDraw(f, block);
    case kCXGetBounds: return DoGetBounds(block);
    case kCXDoCommand: Trace(f, block, "Do command"); return DoCommand(f, block);
    default: Trace(f, block, "BAD - Not implemented"); return kCXErrNotHandled;
    }
}

}  // namespace

tCXRect DrawClip(const InstanceRecord& r) {
    tCXRect c;
    c.left = std::max({r.rect.left, r.update.left});
    c.top = std::max({r.rect.top, r.update.top});
    // The sums are made in 64 bits, so a rectangle near the 32-bit limit cannot overflow. For a
    // rectangle from 0 to 200, an update from 50 to 120 and a width of 100, the clip runs from 50
    // to 100.
    c.right = std::min<std::int64_t>({r.rect.right, r.update.right, std::int64_t(r.rect.left) + r.width});
    c.bottom = std::min<std::int64_t>({r.rect.bottom, r.update.bottom, std::int64_t(r.rect.top) + r.height});
    return c;
}

std::int32_t SkeletonMain(const ExtensionFormat& f, tCXParamBlock* block) {
    if (!block) return kCXErrNotHandled;
    // Handled ahead of Dispatch, which would answer kCXErrNotHandled and overwrite the block's
    // result.
    if (block->selector == kCXIdle) {
        // Idle leaves the result as it was; a tracing format still reports it.
        Trace(f, block, "- Main Begin -");
        Trace(f, block, "Idle");
        Trace(f, block, "- Main End -");
        return block->result;
    }
    Trace(f, block, "- Main Begin -");
    std::int32_t result;
    try {
        result = Dispatch(f, block);
    } catch (...) {
        // Nothing may leave the library: a failed allocation inside a decoder ends up here.
        result = kCXErrMemory;
    }
    block->result = result;
    Trace(f, block, "- Main End -");
    return result;
}

}  // namespace tw::viewers
