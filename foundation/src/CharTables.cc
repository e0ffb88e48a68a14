/*
 * Maps bytes through two 256-entry tables held side by side in one 512-byte array: direction 0
 * uses the first half, any other value the second. Loading first fills both halves with the
 * identity and then overlays what the installed reader supplies, so the reader has to be set
 * before the load. The tables and the loaded flag are file-wide state.
 */
#include "tw/foundation/CharTables.h"

#include "tw/foundation/Assert.h"

namespace tw::foundation {

namespace {
std::uint8_t gTables[512];
bool gLoaded = false;
CharTableReader gReader;

void SetIdentity() {
    for (int i = 0; i < 512; ++i) gTables[i] = std::uint8_t(i & 0xFF);
}
}  // namespace

void SetCharTableReader(CharTableReader reader) { gReader = std::move(reader); }

bool LoadCharTables(int noTranslate) {
    SetIdentity();
    if (noTranslate != 0) {
        gLoaded = true;
        return true;
    }
    std::uint8_t buffer[512];
    std::size_t n = gReader ? gReader(buffer, sizeof buffer) : 0;
    if (n > sizeof buffer) n = sizeof buffer;
    // A short read replaces just the first n entries; the rest keep the identity set above.
    for (std::size_t i = 0; i < n; ++i) gTables[i] = buffer[i];
    gLoaded = gLoaded || n > 0;
    return gLoaded;
}

bool CharTablesLoaded() { return gLoaded; }

void UnloadCharTables() { gLoaded = false; }

// Returns the source bytes consumed; *destSize goes in as capacity and comes out as bytes written.
std::size_t TranslateTextLines(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* dest,
                               std::size_t* destSize, int direction) {
    bool TablesLoaded = gLoaded;
    TW_ASSERT_IN(TablesLoaded, "LBWMISC");
    std::size_t room = destSize ? *destSize : 0;
    std::size_t in = 0, out = 0;
    if (direction == 0) {
        while (in < sourceLength && out < room) {
            std::uint8_t c = source[in];
            if (c == '\r') {
                // Stops before the CR unless both output bytes fit: with room 3, "ab\r" writes two
                // bytes and returns 2, so a caller can resume at the CR.
                if (room - out < 2) break;
                dest[out++] = '\r';
                dest[out++] = '\n';
            } else {
                dest[out++] = gTables[c];
            }
            ++in;
        }
    } else {
        while (in < sourceLength && out < room) {
            std::uint8_t c = source[in++];
            if (c == '\n') continue;
            dest[out++] = gTables[256 + c];
        }
        // Trailing line feeds need no room.
        while (in < sourceLength && source[in] == '\n') ++in;
    }
    if (destSize) *destSize = out;
    return in;
}

void TranslateChars(const std::uint8_t* source, std::uint8_t* dest, std::size_t count, int direction) {
    const std::uint8_t* table = direction == 0 ? gTables : gTables + 256;
    for (std::size_t i = 0; i < count; ++i) dest[i] = table[source[i]];
}

}  // namespace tw::foundation
