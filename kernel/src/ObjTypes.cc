/*
 * Supplies standard flag words per object type and tests an object type's flags. The test reads
 * the flags held by Sessions(), not the standard table.
 */
#include "tw/kernel/ObjTypes.h"

#include "tw/kernel/ServerServices.h"

namespace tw::kernel {

std::uint16_t StandardObjTypeFlags(int type) {
    switch (type) {
    case 0: case 1: case 2: case 10: return 10;
    case 3: case 4: return 101;
    case 5: return 33;
    case 6: case 35: return 161;
    case 12: return 117;
    case 14: return 8;
    case 17: case 32: return 52;
    case 19: return 26;
    case 20: case 31: return 116;
    case 22: case 33: case 34: return 37;
    case 29: return 32;
    default: return 0;
    }
}

bool OpenNeedsWrite(int type) { return type == 11 || type == 23; }

// One matching bit is enough, and types out of range have none.
bool ObjTypeHas(int type, std::uint16_t bits) {
    if (type < 0 || type >= kObjTypeCount) return false;
    return (Sessions().ObjTypeFlags(type) & bits) != 0;
}

}  // namespace tw::kernel
