// ParallelPort on Linux: the lp driver's status byte read as the port's lines.
#include "host/os/ParallelPortLinux.h"

#include <linux/lp.h>

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ParallelPortLinuxTest, StatusByteTable) {
  const struct {
    int status;
    bool paperOut, fault;
  } cases[] = {
      {LP_PERRORP | LP_PSELECD, false, false},
      {LP_PERRORP | LP_PSELECD | LP_POUTPA, true, false},
      {LP_PSELECD | LP_POUTPA, true, true},
      {LP_PSELECD, false, true},  // the error line is active low
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    PortStatus status = PortStatusOfLpByte(c.status);
    EXPECT_EQ(status.paperOut, c.paperOut);
    EXPECT_EQ(status.fault, c.fault);
  }
}

}  // namespace
}  // namespace host
