// Cp437: the PC character set, code by code, to Unicode and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// The UTF-8 form of one screen code. Codes 1-31 and 127 are their graphic symbols (1 is a smiling
// face, 127 a house), since the screen shows them rather than acting on them; 0 shows as a blank
// and 255 as a no-break space.
std::string_view Cp437ToUtf8(std::uint8_t code);

// The code for a typed Unicode character, or nothing when the PC set has no such character.
// Control characters never come here: the key decoder handles bytes below 32 and 127 itself.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);

}  // namespace host
