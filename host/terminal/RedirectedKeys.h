// RedirectedKeys: the keys of a redirected standard input, a character at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/KeySource.h"
#include "host/charset/Cp437.h"

namespace host {

// Keys from a redirected standard input: every character is the key of its code, and there is no
// key at the end of the input. The characters are read in the locale's set as typed keys are: one
// that code page 437 has no place for, or bytes that are no character of the set, come as the
// Untypable key (refused with a beep). The ASCII bytes, controls among them, are their own keys. In
// the C locale (ASCII) every byte is the key of its code, as code page 437.
class RedirectedKeys final : public console::KeySource {
 public:
  // `codeset` as nl_langinfo(CODESET) names it.
  RedirectedKeys(int fd, std::string_view codeset);

  std::optional<console::Key> NextKey() override;
  bool KeyWaiting() override;
  void DiscardTypeAhead() override;
  bool Redirected() const override { return true; }

 private:
  // The key of the next character read; none while what is read ends inside a character that
  // more input may complete.
  std::optional<console::Key> TakeCharacter();

  int fd_;
  std::optional<CharsetToCp437> charset_;  // empty in ASCII: bytes
  std::string buffer_;  // read and not yet taken from `next_` on
  std::size_t next_ = 0;
  bool atEnd_ = false;
};

}  // namespace host
