// Text: the program's counted string of 8-bit characters in code page 437.
#pragma once

#include <cstddef>
#include <string>

namespace runtime {

// Bytes, not characters: every byte is a code page 437 code. Only the host layer knows UTF-8.
using Text = std::string;

// The longest text the program handles.
constexpr std::size_t kMaxTextLength = 32767;

// The letters a to z in upper case; every other byte, those from 128 up included, is left as it
// is. This is the one case rule of the program: for the argument, file and device names, and the
// words of the settings the host reads (a character set's name, the printer's spooler words).
constexpr char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace runtime
