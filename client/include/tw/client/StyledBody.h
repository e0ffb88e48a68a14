// A message body's text and style data in and out of the styled text store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/client/StyleData.h"
#include "tw/styled/CStyledText.h"

namespace tw::client {

// Puts the body text into an empty store, styled by the style data when that decodes (runs
// past the text are ignored, text before the first run keeps the store's style); with no or
// faulty style data the text goes in plain. 0, or the store's error (text then partly in).
Result LoadStyledBody(styled::CStyledText& store, const char* text, std::int32_t length, const std::uint8_t* styleData,
                      std::size_t styleLength, bool* styled = nullptr);

// The store's runs and styles in the encoder's form, for the style data sent with the body.
void CollectBodyStyles(const styled::CStyledText& store, std::vector<framework::StyleRun>& runs,
                       std::vector<framework::StyleEntry>& styles);
// The style data of the store's text as it is sent with the body; empty when there is none.
std::vector<std::uint8_t> BodyStyleData(const styled::CStyledText& store);

}  // namespace tw::client
