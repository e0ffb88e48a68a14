// Root of every object of the communications stack: devices, links,
// sessions and the protocol object.
#pragma once

namespace tw::comm {

class CDRoot {
public:
    CDRoot();
    CDRoot(const CDRoot&) = delete;
    CDRoot& operator=(const CDRoot&) = delete;
    virtual ~CDRoot();

    // Returns the number of communication objects alive (diagnostic only).
    static int LiveCount();
};

}  // namespace tw::comm
