// Text: the program's counted string of 8-bit characters in code page 437.
#pragma once

#include <cstddef>
#include <string>

namespace runtime {

// Bytes, not characters: every byte is a code page 437 code. Only the host layer knows UTF-8.
using Text = std::string;

// The longest text the program handles.
constexpr std::size_t kMaxTextLength = 32767;

}  // namespace runtime
