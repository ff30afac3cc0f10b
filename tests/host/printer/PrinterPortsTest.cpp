// PrinterPorts: the choice of a port by the setting, what it gives when there is no printer, and
// the condition tables.
#include "host/printer/PrinterPorts.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "PrinterFixtures.h"
#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"

namespace {

using devices::PortCondition;
using runtime::ErrorNumber;
using namespace std::chrono_literals;
using fixtures::InDirectory;
using fixtures::OpenDescriptorsOn;
using fixtures::PrintCopy;
using fixtures::ReadWhole;
using fixtures::TempDir;

// What a failed write becomes for the user: the host's words for the printer's conditions, each
// with the run-time error it ends the program with.
TEST(PrinterPortsTest, FailedWriteBecomesThePrinterTablesError) {
  const struct {
    int error;
    ErrorNumber number;
  } cases[] = {
      {EAGAIN, ErrorNumber::DeviceTimeout},        // the device would not take the byte
      {ETIMEDOUT, ErrorNumber::DeviceTimeout},     // a serial line or network printer gave up
      {EBUSY, ErrorNumber::DeviceTimeout},         // a printer busy with another user
      {ENOSPC, ErrorNumber::OutOfPaper},           // the file's disk is full: no more paper
      {EIO, ErrorNumber::DeviceFault},             // the device reports a fault
      {ENODEV, ErrorNumber::DeviceUnavailable},    // the device went away
      {ENXIO, ErrorNumber::DeviceUnavailable},     // the unit is not there
      {EROFS, ErrorNumber::PermissionDenied},      // write-protected
      {EACCES, ErrorNumber::PermissionDenied},     // no permission to write
      {EPERM, ErrorNumber::PermissionDenied},      // a sealed or immutable file
      {EPIPE, ErrorNumber::DeviceIOError},         // anything else is an I/O error
      {EBADF, ErrorNumber::DeviceIOError},
      {EFBIG, ErrorNumber::DeviceIOError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::strerror(c.error));
    EXPECT_EQ(devices::ErrorForCondition(host::ConditionFromErrno(c.error)), c.number);
  }
}

TEST(PrinterPortsTest, PrinterPortStatusTable) {
  const struct {
    bool paperOut, fault;
    PortCondition condition;
  } cases[] = {
      {false, false, PortCondition::Ok},
      {true, false, PortCondition::OutOfPaper},
      {true, true, PortCondition::OutOfPaper},  // paper out comes first
      {false, true, PortCondition::WriteFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.paperOut) + std::to_string(c.fault));
    EXPECT_EQ(host::ConditionFromPortStatus({c.paperOut, c.fault}), c.condition);
  }
}

TEST(PrinterPortsTest, NothingIsOpenedBeforeTheFirstByte) {
  TempDir dir;
  const std::string path = dir / "unused.prn";
  auto port = host::MakePrinterPort(path.c_str());
  devices::PrinterChannel channel(*port);
  channel.PrintText("");
  channel.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PrinterPortsTest, NoPrinterCases) {
  TempDir dir;
  std::filesystem::create_directory(dir / "subdir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string cases[] = {
      dir / "missing-dir/printer.prn",  // no such directory
      dir / "subdir",                   // a directory is no printer
      dir / "fifo",                     // nor a pipe without a reader
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine(""));
    EXPECT_FALSE(channel.IsOpen());
    channel.Close();
  }
}

// The spooler the program asks, for the life of the object: a socket where none listens. (The
// spooler's library reads CUPS_SERVER in the child that makes each request.) In a build without
// spooler printing a spooler is never asked.
class NoSpoolerAnswers {
 public:
  explicit NoSpoolerAnswers(const std::string& socket) { ::setenv("CUPS_SERVER", socket.c_str(), 1); }
  ~NoSpoolerAnswers() { ::unsetenv("CUPS_SERVER"); }
  NoSpoolerAnswers(const NoSpoolerAnswers&) = delete;
  NoSpoolerAnswers& operator=(const NoSpoolerAnswers&) = delete;
};

// How a setting is taken: spooler words in any case, a new stand-in file only for a path with a
// slash, and a bare word that names no file (a misspelling) no printer at all.
TEST(PrinterPortsTest, SettingIsSpoolerFileOrNothing) {
  TempDir dir;
  InDirectory here(dir / "");
  // Files that a setting taken as a file name would print into: the spooler words must not.
  for (const char* name : {"existing.prn", "CUPS", "Cups:office", "CUPS-RAW:office"}) {
    std::ofstream(name, std::ios::binary) << "earlier\r\n";
  }
  NoSpoolerAnswers noSpooler(dir / "cups.sock");
  enum Outcome { NoPrinter, Spooler, AppendsToFile, MakesFile };
  const struct {
    const char* setting;
    Outcome outcome;
  } cases[] = {
      {"lp0", NoPrinter},           {"cup:office", NoPrinter},  {"cupsraw:office", NoPrinter},
      {"printout.txt", NoPrinter},  {"existing.prn", AppendsToFile},
      {"./printout.txt", MakesFile}, {"CUPS", Spooler},          {"Cups:office", Spooler},
      {"CUPS-RAW:office", Spooler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const bool existed = std::filesystem::exists(c.setting);
    auto port = host::MakePrinterPort(c.setting);
    devices::PrinterChannel channel(*port);
    if (c.outcome == NoPrinter || c.outcome == Spooler) {
      ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine("x"));
    } else {
      channel.PrintLine("x");
    }
    channel.Close();
    switch (c.outcome) {
      case NoPrinter: EXPECT_FALSE(std::filesystem::exists(c.setting)); break;
      case Spooler: EXPECT_EQ(ReadWhole(c.setting), "earlier\r\n"); break;
      case AppendsToFile: EXPECT_EQ(ReadWhole(c.setting), "earlier\r\nx\r\n"); break;
      case MakesFile:
        EXPECT_FALSE(existed);
        EXPECT_EQ(ReadWhole(c.setting), "x\r\n");
        break;
    }
  }
}

TEST(PrinterPortsTest, SpoolerThatDoesNotAnswerIsNoPrinter) {
  TempDir dir;
  NoSpoolerAnswers noSpooler(dir / "cups.sock");
  for (const char* setting : {"cups", "cups:office", "cups-raw:office"}) {
    SCOPED_TRACE(setting);
    auto port = host::MakePrinterPort(setting);
    devices::PrinterChannel channel(*port);
    auto start = std::chrono::steady_clock::now();
    ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine("x"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    channel.Close();
  }
  struct stat st {};
  if (::stat("/dev/lp0", &st) != 0) {
    // Nothing set, no parallel printer and no spooler: no printer at all.
    auto port = host::MakePrinterPort(nullptr);
    EXPECT_FALSE(port->Open());
    port = host::MakePrinterPort("");
    EXPECT_FALSE(port->Open());
  }
}

}  // namespace
