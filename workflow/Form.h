// Form: the form definition read from the file and the answers typed on the pages.
#pragma once

#include <array>

#include "runtime/Text.h"

namespace workflow {

constexpr int kMaxFields = 20;

struct FormDefinition {
  runtime::Text title;
  std::array<runtime::Text, kMaxFields> labels;  // labels[0] is label 1
};

struct FormAnswers {
  std::array<runtime::Text, kMaxFields> answers;  // answers[0] is answer 1
};

}  // namespace workflow
