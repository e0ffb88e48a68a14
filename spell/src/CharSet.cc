#include "tw/spell/CharSet.h"

namespace tw::spell {

#include "CharSets.inc"

}  // namespace tw::spell
