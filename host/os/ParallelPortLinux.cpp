// ParallelPort on Linux: the lp and usblp drivers, told by their major numbers, and LPGETSTATUS.
#include "host/os/ParallelPortLinux.h"

#include <linux/lp.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

namespace host {

const char* DefaultParallelPrinter() { return "/dev/lp0"; }

PrinterPortKind PrinterPortOf(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return PrinterPortKind::None;
  const unsigned int devMajor = major(st.st_rdev), devMinor = minor(st.st_rdev);
  if (devMajor == LP_MAJOR) return PrinterPortKind::StatusNeeded;
  if (devMajor == USB_CHAR_MAJOR && devMinor < 16) return PrinterPortKind::StatusAsked;
  return PrinterPortKind::None;
}

PortStatus PortStatusOfLpByte(int status) {
  // The error line is active low.
  return PortStatus{(status & LP_POUTPA) != 0, (status & LP_PERRORP) == 0};
}

std::optional<PortStatus> ReadPortStatus(int fd) {
  int status = 0;
  if (::ioctl(fd, LPGETSTATUS, &status) != 0) return std::nullopt;
  return PortStatusOfLpByte(status);
}

}  // namespace host
