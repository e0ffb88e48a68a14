// A growable array of pointers (elements of pointer size).
#pragma once

#include "tw/foundation/CArray.h"

namespace tw::foundation {

class CPtrArray : public CArray {
public:
    // An empty array of pointer-size elements.
    CPtrArray();
};

}  // namespace tw::foundation
