// HostFiles: the Linux file system as the program's drive C:, with names looked up as given,
// ignoring case, or else by their short form.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devices/HostFileSystem.h"

namespace host {

// Files are opened read-only and never written. A FIFO's open waits for its writer, and a serial
// port opens without waiting for a carrier; reads wait for data as usual. Every wait is
// host::Wait, so SIGTERM, SIGHUP and SIGQUIT end it; a Ctrl-C typed on the program's own terminal
// while a definition is read from it breaks off.
class HostFiles : public devices::HostFileSystem {
 public:
  // The device files behind serial ports 1 and 2.
  explicit HostFiles(std::array<std::string, 2> serialPorts = {"/dev/ttyS0", "/dev/ttyS1"});

  std::optional<std::vector<std::string>> CurrentDirectory() override;
  // Each component of the name is looked up in its directory as given, ignoring the case of a
  // to z, whatever the 8.3 rules make of it; only where no entry has that name, by its short form:
  // the entry spelt so ignoring case, else the one entry whose own short form it is (`Documents`
  // for DOCUMENT.S). A short form that several entries share names none of them. Of entries
  // equal but for case, the first in byte order, which is the upper-case spelling where there is
  // one. A file held under a lock by another program is refused as held, a directory as access
  // denied.
  devices::HostOpen OpenFile(const devices::HostPath& path) override;
  devices::HostOpen OpenSerialPort(int port) override;

 private:
  std::array<std::string, 2> serialPorts_;
};

// How a refusal by Linux, as its errno, is told to the input. `onPath` says that the call
// concerned a directory on the way to the file rather than the file itself, so that a missing
// directory is told apart from a missing file.
devices::HostFailure FailureFromErrno(int error, bool onPath);

}  // namespace host
