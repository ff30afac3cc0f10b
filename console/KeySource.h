// KeySource: where the line entry takes its keys from (the terminal, a redirected standard input,
// or a script in tests).
#pragma once

#include <optional>

#include "console/Key.h"

namespace console {

class KeySource {
 public:
  virtual ~KeySource() = default;

  // Waits for the next key, keys typed ahead first. Empty when a redirected standard input has no
  // byte left.
  virtual std::optional<Key> NextKey() = 0;
  // True when a key can be had without waiting.
  virtual bool KeyWaiting() = 0;
  // Drops every key typed ahead.
  virtual void DiscardTypeAhead() = 0;
  // True when the keys are bytes of a redirected standard input rather than the console's keys.
  virtual bool Redirected() const = 0;
};

}  // namespace console
