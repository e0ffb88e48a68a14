// Character translation between the program's internal text and host
// text: two 256-byte tables, internal to host and host to internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tw::foundation {

// Reads the tables resource ('CHST' 128) into buffer, at most size bytes;
// returns the bytes read, 0 when it is missing. Filled by the resources
// step; until then there is none.
using CharTableReader = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
void SetCharTableReader(CharTableReader reader);

// Loads the tables: identity when noTranslate is not 0 (NOTRANSLATE of the
// program's settings), else from the reader. A short resource leaves the
// tables past its end as identity. Returns true when the tables are loaded.
bool LoadCharTables(int noTranslate);
bool CharTablesLoaded();
// Forgets the loaded tables (for a new start-up).
void UnloadCharTables();

// Direction 0: internal to host, carriage return becoming carriage return
// and line feed; other: host to internal, line feeds dropped. Stops when the
// source is used up or the destination (capacity *destSize) is full.
// Returns the source bytes consumed and stores the bytes written in
// *destSize. Fails the assertion "TablesLoaded" when no tables are loaded.
std::size_t TranslateTextLines(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* dest,
                               std::size_t* destSize, int direction);
// Maps count bytes through the first table (direction 0) or the second.
void TranslateChars(const std::uint8_t* source, std::uint8_t* dest, std::size_t count, int direction);

}  // namespace tw::foundation
