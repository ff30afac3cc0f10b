// KeyString: the bytes a terminal sends for one key, and the PC key they stand for.
#pragma once

#include <string>

#include "console/Key.h"

namespace host {

struct KeyString {
  std::string bytes;
  console::Key key;

  bool operator==(const KeyString&) const = default;
};

}  // namespace host
