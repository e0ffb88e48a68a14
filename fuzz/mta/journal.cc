// The queue's journal as the server reads it at start-up: any bytes give a queue of
// whole entries (or none), never a read outside them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tw/mta/MTAQueue.h"
#include "tw/testsupport/BytesFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using File = tw::testing::BytesFile<std::string>;
    auto file = std::make_unique<File>(reinterpret_cast<const char*>(data), size);
    file->trapOutside = true;
    tw::mta::MTAQueue queue;
    if (queue.Initialize(100, std::move(file)) != 0) return 0;
    if (std::size_t(queue.Count()) > size / 112) __builtin_trap();
    tw::mta::MTAQueueEntry e;
    queue.ReleaseTimed(true, 0);
    queue.ReleaseEvent(true, 0);
    while (queue.Dequeue(&e)) {
        if (e.name[0] > 23 || !e.redo) __builtin_trap();
        queue.Done(e);
    }
    return 0;
}
