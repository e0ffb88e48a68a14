/*
 * Holds the last recorded key values, sends change notices to the next handler and diverts
 * characters listed in the key filter to CCommandHandler::DoKey.
 */
#include "tw/framework/CEditor.h"

#include <cstring>

namespace tw::framework {

std::uint16_t gLastKeyWParam = 0;
std::intptr_t gLastKeyLParam = 0;

void CEditor::NotifyChanged() {
    if (CCommandHandler* next = NextHandler()) next->DoCommand(kCmdEditorChanged);
}

int CEditor::FilterKey(std::uint8_t key, std::uint8_t character) {
    if (!keyFilter_ || !character || !std::strchr(keyFilter_, char(character))) return 0;
    CCommandHandler::DoKey(character, key);
    return 1;
}

}  // namespace tw::framework
