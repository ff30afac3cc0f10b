// ExpectRaises: checks that a statement ends the program with a given run-time error.
#pragma once

#include <gtest/gtest.h>

#include "runtime/ErrorNumber.h"
#include "runtime/ProgramEnd.h"

// Fails unless the statement throws runtime::ProgramEnd of kind Error whose exit status is `number`.
#define ExpectRaises(number, ...)                                                                 \
  do {                                                                                            \
    bool raised_ = false;                                                                         \
    try {                                                                                         \
      __VA_ARGS__;                                                                                \
    } catch (const runtime::ProgramEnd& end_) {                                                   \
      raised_ = true;                                                                             \
      EXPECT_EQ(end_.Kind(), runtime::EndKind::Error) << "from: " #__VA_ARGS__;                   \
      EXPECT_EQ(end_.ExitStatus(), static_cast<int>(number)) << "from: " #__VA_ARGS__;            \
    }                                                                                             \
    EXPECT_TRUE(raised_) << "no run-time error from: " #__VA_ARGS__;                              \
  } while (false)
