// Container images of any content through the audit: it never reads past the
// image, a repaired image is exact (its length and first-item offset follow
// from its counts), and auditing the repaired image again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tw/directory/Audit.h"

using namespace tw;
using namespace tw::directory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || size > 200000) return 0;
    ContainerAuditContext context;
    std::memcpy(&context.now, data, 4);
    context.parentLifetime = std::uint32_t(data[4]) * 86400;
    context.mailbox = data[5] & 1;
    std::vector<std::uint8_t> image(data + 8, data + size);
    ContainerAudit first;
    Result r = AuditContainerImage(image, context, &first);
    if (r != 0 || !first.changed) return 0;
    const auto& out = first.bytes;
    if (out.size() < sizeof(kernel::DirHeader)) __builtin_trap();
    kernel::DirHeader h;
    std::memcpy(&h, out.data(), sizeof h);
    std::size_t expect = sizeof h + std::size_t(h.aclCount) * 16 + (std::size_t(h.count1) + h.count2) * 184;
    if (out.size() != expect || h.firstItem != sizeof h + std::size_t(h.aclCount) * 16) __builtin_trap();
    if (h.deletedCount) __builtin_trap();
    ContainerAudit second;
    if (AuditContainerImage(out, context, &second) != 0 || second.changed || second.dropped) __builtin_trap();
    return 0;
}
