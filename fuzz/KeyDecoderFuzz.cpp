// Fuzz target for the key decoder: random bytes in random chunks, with the escape wait ending at
// random points. Every key that comes out must be one the line entry can act on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/Key.h"
#include "host/charset/Cp437.h"
#include "host/terminal/KeyDecoder.h"

namespace {

void Check(const console::Key& key) {
  using console::ExtendedKey;
  if (static_cast<int>(key.extended) > static_cast<int>(ExtendedKey::Other)) std::abort();
  if (key.IsCharacter()) {
    if (key.number != 0) std::abort();
    return;
  }
  if (key.character != 0) std::abort();
  const bool numbered = key.extended == ExtendedKey::Function || key.extended == ExtendedKey::ModifiedFunction;
  if (numbered ? (key.number < 1 || key.number > 12) : key.number != 0) std::abort();
  // The decoder reports the break only as the byte 3; Ctrl-Break comes from a signal.
  if (key.extended == ExtendedKey::CtrlBreak || key.extended == ExtendedKey::None) std::abort();
}

void DrainAndCheck(host::KeyDecoder& decoder) {
  while (auto key = decoder.Next()) Check(*key);
}

}  // namespace

// The first byte picks the decoder (bits 0 and 2: the usual forms, a terminal's strings, or a
// Latin-1 or EUC-JP character set) and whether a cursor report is expected (bit 1); after that,
// each control byte gives a chunk length (low 6 bits) and whether time passes after it (bit 6) to
// the end of the escape wait or just short of it (bit 7), followed by the chunk.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const host::KeyDecoder kPlain;
  static const host::KeyDecoder kLinux({{"\x1b\t", console::Key::Ext(console::ExtendedKey::ShiftTab)},
                                        {"\x1b[[A", console::Key::Ext(console::ExtendedKey::Function, 1)},
                                        {"\x1b[1;2R", console::Key::Ext(console::ExtendedKey::ModifiedFunction, 3)},
                                        {"\b", console::Key::Char(8)}});
  static const host::KeyDecoder kLatin1({}, host::CharsetToCp437("ISO-8859-1"));
  static const host::KeyDecoder kEucJp({}, host::CharsetToCp437("EUC-JP"));
  const host::KeyDecoder* const decoders[] = {&kPlain, &kLinux, &kLatin1, &kEucJp};
  host::KeyDecoder decoder = *decoders[(data[0] & 1) | (data[0] & 4) >> 1];
  if (data[0] & 2) decoder.ExpectCursorReport();

  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t position = 0;
  auto now = host::KeyDecoder::Clock::time_point{};
  while (position < input.size()) {
    const auto control = static_cast<std::uint8_t>(input[position++]);
    const std::size_t length = std::min<std::size_t>(control & 0x3F, input.size() - position);
    decoder.Feed(input.substr(position, length), now);
    position += length;
    DrainAndCheck(decoder);
    if (control & 0x40) {
      // No byte until the escape wait has passed (bit 7: until just before it, which ends nothing).
      const auto deadline = decoder.EscapeDeadline();
      const bool early = (control & 0x80) != 0;
      now += host::KeyDecoder::kEscapeWait - std::chrono::milliseconds(early ? 1 : 0);
      decoder.Advance(now);
      if (decoder.HasPartial() != (early && deadline)) std::abort();
      DrainAndCheck(decoder);
    }
    if (auto report = decoder.TakeCursorReport()) {
      if (report->first < 0 || report->second < 0) std::abort();
    }
  }
  decoder.FlushPending();
  if (decoder.HasPartial()) std::abort();
  DrainAndCheck(decoder);
  return 0;
}
