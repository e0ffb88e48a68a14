// The root of the class tree: a virtual destructor and Dispose, which
// destroys an object and frees it. Construction and destruction keep a
// process-wide count of live objects, for diagnostics.
#pragma once

#include <cstdint>

namespace tw::foundation {

class CRoot {
public:
    // Counts the new object as live.
    CRoot();
    CRoot(const CRoot&);
    CRoot& operator=(const CRoot&) = default;
    // Counts the object as gone.
    virtual ~CRoot();

    // Destroys this object (made with new) through its virtual destructor and frees it.
    virtual void Dispose();

    // Number of CRoot objects alive in the process.
    static std::int32_t LiveCount();
};

// Disposes of obj; nothing for a null object.
inline void DisposeObject(CRoot* obj) {
    if (obj) obj->Dispose();
}

}  // namespace tw::foundation
