// The profile reader and editor over arbitrary bytes: the text survives a
// parse unchanged, every listed key can be read, and an edit changes only
// what it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tw/platform/ProfileText.h"

using tw::platform::ProfileText;

// Parses the input, reads back each listed key, then sets the last key of the first section, with
// S or K standing in for whichever is missing, and compares a reparse with the untouched profile.
// Removals come last because they alter the copies being compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProfileText profile(text);
    if (profile.Text() != text) std::abort();

    for (const std::string& section : profile.Sections()) {
        for (const std::string& key : profile.Keys(section)) {
            if (!profile.Get(section, key)) std::abort();
        }
    }

    const auto sections = profile.Sections();
    const std::string section = sections.empty() ? "S" : sections.front();
    const auto keys = profile.Keys(section);
    const std::string key = keys.empty() ? "K" : keys.back();
    ProfileText edited = profile;
    if (edited.Set(section, key, "edited value")) {
        ProfileText reread(edited.Text());
        if (reread.Get(section, key) != std::optional<std::string>("edited value")) std::abort();
        for (const std::string& other : keys) {
            // Names that ProfileNamesEqual matches count as the edited key, so a changed value is
            // allowed there.
            if (!tw::platform::ProfileNamesEqual(other, key) && reread.Get(section, other) != profile.Get(section, other)) {
                std::abort();
            }
        }
        if (reread.RemoveKey(section, key) && ProfileText(reread.Text()).Get(section, key)) std::abort();
    }
    // Works on edited, which still holds the key that was taken out of reread.
    if (edited.RemoveSection(section) && !ProfileText(edited.Text()).Keys(section).empty()) std::abort();
    return 0;
}
