#include "tw/spell/CharSet.h"

namespace tw::spell {
namespace {
#include "CharSets.inc"
}  // namespace

const CharSetTables& CharSet(unsigned index) { return kCharSets[index == 1 ? 1 : 0]; }

}  // namespace tw::spell
