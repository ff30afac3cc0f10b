// HostFilesTest: the sequential input over real Linux files, devices and refusals.
#include "host/files/HostFiles.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/InputFile.h"
#include "fakes/ExpectRaises.h"
#include "fakes/ScriptedKeys.h"

namespace host {
namespace {

using devices::HostFailure;
using runtime::ErrorNumber;
using runtime::Text;

// What each refusal by Linux becomes: the failure the host layer tells of, and the error the user
// sees for it when opening the file and when reading a disk file (a read of a character device
// always fails with 57 "Device I/O error").
TEST(HostFileFailures, FromErrnoToError) {
  struct Row {
    int code;
    bool onPath;
    HostFailure failure;
    ErrorNumber opening;
    ErrorNumber reading;
  };
  const Row rows[] = {
      {ENOENT, false, HostFailure::NoSuchFile, ErrorNumber::FileNotFound, ErrorNumber::PathFileAccessError},
      {ENOENT, true, HostFailure::NoSuchPath, ErrorNumber::PathNotFound, ErrorNumber::PathFileAccessError},
      {ENOTDIR, false, HostFailure::NoSuchPath, ErrorNumber::PathNotFound, ErrorNumber::PathFileAccessError},
      {EAGAIN, false, HostFailure::Held, ErrorNumber::PermissionDenied, ErrorNumber::PermissionDenied},
      {EBUSY, false, HostFailure::Held, ErrorNumber::PermissionDenied, ErrorNumber::PermissionDenied},
      {ETXTBSY, false, HostFailure::Held, ErrorNumber::PermissionDenied, ErrorNumber::PermissionDenied},
      {EACCES, false, HostFailure::AccessDenied, ErrorNumber::PathFileAccessError, ErrorNumber::PathFileAccessError},
      {EACCES, true, HostFailure::AccessDenied, ErrorNumber::PathFileAccessError, ErrorNumber::PathFileAccessError},
      {EPERM, false, HostFailure::AccessDenied, ErrorNumber::PathFileAccessError, ErrorNumber::PathFileAccessError},
      {EISDIR, false, HostFailure::AccessDenied, ErrorNumber::PathFileAccessError, ErrorNumber::PathFileAccessError},
      {ENOMEDIUM, false, HostFailure::NotReady, ErrorNumber::DiskNotReady, ErrorNumber::DiskNotReady},
      {EMEDIUMTYPE, false, HostFailure::UnknownMedium, ErrorNumber::DiskMediaError, ErrorNumber::DiskMediaError},
      {EIO, false, HostFailure::DeviceFault, ErrorNumber::DeviceIOError, ErrorNumber::PathFileAccessError},
      {ENXIO, false, HostFailure::NoSuchUnit, ErrorNumber::DeviceUnavailable, ErrorNumber::DeviceUnavailable},
      {ENODEV, false, HostFailure::NoSuchUnit, ErrorNumber::DeviceUnavailable, ErrorNumber::DeviceUnavailable},
      {EMFILE, false, HostFailure::Other, ErrorNumber::FileNotFound, ErrorNumber::PathFileAccessError},
      {ENFILE, false, HostFailure::Other, ErrorNumber::FileNotFound, ErrorNumber::PathFileAccessError},
      {ELOOP, false, HostFailure::Other, ErrorNumber::FileNotFound, ErrorNumber::PathFileAccessError},
      {ENAMETOOLONG, false, HostFailure::Other, ErrorNumber::FileNotFound, ErrorNumber::PathFileAccessError},
      {EINVAL, false, HostFailure::Other, ErrorNumber::FileNotFound, ErrorNumber::PathFileAccessError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::strerror(row.code));
    HostFailure failure = FailureFromErrno(row.code, row.onPath);
    EXPECT_EQ(failure, row.failure);
    EXPECT_EQ(devices::OpenFailureNumber(failure), row.opening);
    EXPECT_EQ(devices::ReadFailureNumber(failure, false), row.reading);
    EXPECT_EQ(devices::ReadFailureNumber(failure, true), ErrorNumber::DeviceIOError);
  }
}

// A fresh directory that is the current directory while a test runs.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/oqXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    files.CloseFile();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  struct Outcome {
    std::vector<Text> items;
    std::optional<int> error;  // the error that ended the reading, if any
  };
  // Items read one after another, testing for the end after each, as the definition loader does.
  Outcome ReadAll(const Text& name) {
    Outcome outcome;
    try {
      files.OpenInput(1, name);
      do outcome.items.push_back(files.ReadItem(1));
      while (!files.AtEndOfFile(1));
    } catch (const runtime::ProgramEnd& end) {
      outcome.error = end.ExitStatus();
    }
    files.CloseFile();
    return outcome;
  }

  std::filesystem::path previous_;
  std::filesystem::path directory_;
  HostFiles hostFiles;
  fakes::ScriptedKeys keys;
  devices::InputFiles files{hostFiles, keys};
};

TEST_F(HostFilesTest, ItemsFromFiles) {
  const std::string letters(300, 'L');
  struct Row {
    std::string content;
    std::vector<Text> items;
    std::optional<int> error = std::nullopt;
  };
  const Row rows[] = {
      {"Name, Address\r\n", {"Name", "Address"}},
      {"  Name  \r\n", {"Name"}},
      {"\tName\t\r\n", {"Name\t"}},
      {"\"Name, Address\"\r\n", {"Name, Address"}},
      {"\" Name \"\r\n", {" Name "}},
      {"\"Name\" x\r\n", {"Name", "x"}},
      {"\"Name\"  ,x\r\n", {"Name", "x"}},
      {"Name,\r\n", {"Name", ""}},
      {"\r\n", {""}},
      {"   \r\n", {""}},
      {"A\r\r\nB\r\n", {"A", "", "B"}},
      {"Name\rNext\r\n", {"Name", "Next"}},
      {"Title\nName\nAddress\n", {"TitleNameAddress"}},
      {"Say \"hi\" there\r\n", {"Say \"hi\" there"}},
      {"\t\"AB,C\"\r\n", {"AB", "C\""}},
      {std::string("Na\0me\r\n", 7), {"Name"}},
      {"\"A\r\nB\"\r\n", {"A\r\nB"}},
      {"\"open\r\nrest", {"open\r\nrest"}},
      {letters + "\r\n", {letters}},
      // How files end.
      {"", {}, 62},
      {"   ", {}, 62},
      {"\x1A", {}, 62},
      {"Last", {"Last"}},
      {"Last\r\n\x1AMore\r\n", {"Last"}},
      {"Na\x1Ame\r\n", {"Na"}},
      {"Last\r\n   ", {"Last"}, 62},
      {"Last\r\n\r\n", {"Last", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.content));
    Write("ITEMS.TXT", row.content);
    Outcome outcome = ReadAll("items.txt");
    EXPECT_EQ(outcome.items, row.items);
    EXPECT_EQ(outcome.error, row.error);
  }
}

// A disk file is read to its end however many characters the item rules skip or drop; only
// collected text past the longest text is refused.
TEST_F(HostFilesTest, SkippedAndDroppedCharactersInDiskFiles) {
  auto run = [](char c) { return std::string(70000, c); };
  struct Row {
    std::string content;
    std::vector<Text> items;
    std::optional<int> error = std::nullopt;
  };
  const Row rows[] = {
      {run(' ') + "Title\r\nName\r\n", {"Title", "Name"}},
      {run('\0') + "Title\r\nName\r\n", {"Title", "Name"}},
      {run('\n') + "Title\r\nName\r\n", {"Title", "Name"}},
      {run(' ') + run('\0') + run('\n') + "Title\r\nName\r\n", {"Title", "Name"}},
      {"Title\r\n\"Na" + run('\0') + "me\"\r\nCity\r\n", {"Title", "Name", "City"}},
      {"Title\r\nNa" + run('\0') + run('\n') + "me\r\n", {"Title", "Name"}},
      {"Title\r\n\"Name\"" + run(' ') + ",City\r\n", {"Title", "Name", "City"}},
      {"Title\r\n" + run(' ') + "Name\r\n", {"Title", "Name"}},
      // Blanks and line ends inside quotes are the label's text.
      {"Title\r\n\"" + run(' ') + "\"\r\n", {"Title"}, 5},
      {"Title\r\n\"" + run('\n') + "\"\r\n", {"Title"}, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(&row - rows);
    Write("SPARSE.CFG", row.content);
    Outcome outcome = ReadAll("sparse.cfg");
    EXPECT_EQ(outcome.items, row.items);
    EXPECT_EQ(outcome.error, row.error);
  }
}

// Each component is found as given, ignoring case, before the 8.3 rules are asked; only a name
// no entry has goes by its short form, and a short form that several entries share finds none.
TEST_F(HostFilesTest, Names) {
  Write("Form.Cfg", "mixed");
  Write("longfile.nam", "long");
  Write("lpt1", "no colon");
  Write("tie/form.cfg", "lower");
  Write("tie/Form.cfg", "capital");
  Write("tie/fORM.CFG", "odd");
  Write("Sub/Inner.Txt", "inner");
  Write("\xC3\xA9t\xC3\xA9.txt", "accented");  // é in UTF-8; CP437 writes it as 0x82
  // Long names, found as given or by their short forms.
  Write("Documents/ORBIQUIL.CFG", "documents");
  Write("Documents/Quarterly/report.txt", "quarterly");
  Write("form.config", "config");
  Write("invoices2024", "invoices");
  Write("longfilename.cfg", "long name");
  Write("notes.backup.txt", "two dots");
  Write("a+b.cfg", "refused character");
  Write("v1.2.3/form.cfg", "dotted directory");
  Write("Cat\xC3\xA9gories/x.cfg", "accented long");
  Write("both/Documents", "long");
  Write("both/document.s", "exact");
  // Siblings with one short form, INVOICES.202: each long name opens its own file, and the
  // short form names neither.
  Write("same/invoices2025", "lower");
  Write("same/Invoices2029", "capital");
  Write("years/Projects2024/x.cfg", "2024");
  Write("years/Projects2025/x.cfg", "2025");
  // Equal but for case: one name to the short form, the upper-case spelling first in byte order.
  Write("case/Report2024.txt", "capital");
  Write("case/report2024.txt", "lower");
  Write("case/Invoices2024", "capital");
  Write("case/invoices2024", "lower");
  struct Row {
    std::string name;
    std::string item;  // the one item of the file opened, empty when an error is expected
    int error;
  };
  const Row rows[] = {
      {"form.cfg", "mixed", 0},
      {"FORM.CFG EXTRA", "mixed", 0},
      {"FORM.CFG ", "mixed", 0},
      {"FORM.CFG" + std::string(300, ' '), "mixed", 0},  // too long for the host as given
      {"LONGFILENAME", "long", 0},
      {"LPT1", "no colon", 0},
      {"tie\\form.cfg", "capital", 0},
      {"./SUB/inner.txt", "inner", 0},
      {"sub\\..\\Form.cfg", "mixed", 0},
      {"\x82t\x82.txt", "accented", 0},
      {"Documents/ORBIQUIL.CFG", "documents", 0},
      {"DOCUMENT.S\\orbiquil.cfg", "documents", 0},
      {"documents\\quarterly\\REPORT.TXT", "quarterly", 0},
      {"form.config", "config", 0},
      {"FORM.CON", "config", 0},
      {"invoices2024", "invoices", 0},
      {"cat\x82gories\\x.cfg", "accented long", 0},
      {"both\\documents", "long", 0},      // the long name as given, not the entry its short form spells
      {"both\\DOCUMENT.S", "exact", 0},
      {"same\\invoices2025", "lower", 0},  // as given, beside a sibling of the same short form
      {"same\\Invoices2029", "capital", 0},
      {"same\\INVOICES.202", "", 53},      // ambiguous: found neither
      {"years\\projects2025\\x.cfg", "2025", 0},
      {"years\\PROJECTS.202\\x.cfg", "", 76},
      {"case\\report2024.txt", "capital", 0},
      {"case\\INVOICES.202", "capital", 0},
      // Names the 8.3 rules refuse: opened where they exist, a bad name where they do not.
      {"LONGFILENAME.CFG", "long name", 0},
      {"notes.backup.txt", "two dots", 0},
      {"a+b.cfg", "refused character", 0},
      {"v1.2.3\\form.cfg", "dotted directory", 0},
      {"v1.2.3\\nosuch.cfg", "", 53},     // the directory is there, the file is not
      {"v9.9.9\\form.cfg", "", 64},
      {"nosuch\\a+b.cfg", "", 64},
      {"notes.bac", "", 53},
      {"other.backup.txt", "", 64},
      {"c+d.cfg", "", 64},
      {"documents\\nosuch.cfg", "", 53},
      {"documents\\nosuch\\form.cfg", "", 76},
      {"A.CFG B.CFG", "", 64},
      {"*.CFG", "", 64},
      {"FORM.CFG,", "", 64},
      {".CFG", "", 64},
      {"LPT1:", "", 54},
      {"PIPE:", "", 68},
      {"E:FORM.CFG", "", 68},
      {"nosuch.cfg", "", 53},
      {"nosuch\\form.cfg", "", 76},
      {"form.cfg\\x", "", 76},  // a file where a directory should be
      {"sub", "", 75},          // a directory given as the file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome outcome = ReadAll(row.name);
    if (row.error == 0) {
      EXPECT_EQ(outcome.items, std::vector<Text>{row.item});
      EXPECT_EQ(outcome.error, std::nullopt);
    } else {
      EXPECT_EQ(outcome.error, row.error);
    }
  }

  files.OpenInput(1, "kybd:");
  ExpectRaises(ErrorNumber::IllegalFunctionCall, files.AtEndOfFile(1));
  files.CloseFile();

  std::filesystem::current_path("/");
  EXPECT_EQ(ReadAll("..").error, 64);
  EXPECT_EQ(ReadAll("\\").error, 75);
}

TEST_F(HostFilesTest, HeldByAnotherProgram) {
  Write("HELD.CFG", "A");
  {
    int holder = ::open("HELD.CFG", O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ExpectRaises(ErrorNumber::PermissionDenied, files.OpenInput(1, "HELD.CFG"));
    ::close(holder);
  }
  {
    int holder = ::open("HELD.CFG", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
    ExpectRaises(ErrorNumber::PermissionDenied, files.OpenInput(1, "HELD.CFG"));
    ::close(holder);
  }
  {
    int reader = ::open("HELD.CFG", O_RDONLY);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);  // another reader does not stand in the way
    EXPECT_EQ(ReadAll("HELD.CFG").items, std::vector<Text>{"A"});
    ::close(reader);
  }
}

TEST_F(HostFilesTest, NoReadPermission) {
  Write("SECRET.CFG", "A");
  ASSERT_EQ(::chmod("SECRET.CFG", 0), 0);
  // In a child process, as a user the file's permissions bind (root's do not).
  auto readAsUser = [&] {
    if (::geteuid() == 0) {
      std::filesystem::permissions(directory_, std::filesystem::perms::all);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
    }
    std::_Exit(ReadAll("SECRET.CFG").error.value_or(0));
  };
  EXPECT_EXIT(readAsUser(), ::testing::ExitedWithCode(75), "");
}

TEST_F(HostFilesTest, CharacterDevices) {
  EXPECT_EQ(ReadAll("/dev/null").error, 62);
  // A device that never ends and holds only NULs: the first item is cut off, nothing hangs.
  EXPECT_EQ(ReadAll("/dev/zero").error, 5);
  files.OpenInput(1, "\\DEV\\ZERO");
  EXPECT_FALSE(files.AtEndOfFile(1));  // a NUL is a character to the end test
  files.CloseFile();
}

// A pipe may be a writer stuck in a loop: what a disk file may skip, a pipe may not.
TEST_F(HostFilesTest, PipesKeepTheBoundOnOneItem) {
  const std::pair<int, std::optional<int>> rows[] = {{30000, std::nullopt}, {70000, 5}};
  for (const auto& [nuls, error] : rows) {
    SCOPED_TRACE(nuls);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&, count = nuls] {
      std::string bytes = std::string(static_cast<std::size_t>(count), '\0') + "Title\r\n";
      for (std::size_t done = 0; done < bytes.size();) {
        ssize_t written = ::write(ends[1], bytes.data() + done, bytes.size() - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
      }
      ::close(ends[1]);
    });
    Outcome outcome = ReadAll("/proc/self/fd/" + std::to_string(ends[0]));
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(outcome.error, error);
    if (!error) {
      EXPECT_EQ(outcome.items, std::vector<Text>{"Title"});
    }
  }
}

// A FIFO's open waits for a writer that comes later, and the FIFO is then read to the writer's
// close, across pauses in its writing.
TEST_F(HostFilesTest, FifoWaitsForItsWriterAndIsReadToItsEnd) {
  ASSERT_EQ(::mkfifo("PIPE.TXT", 0600), 0);
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int fd = ::open("PIPE.TXT", O_WRONLY);
    if (fd < 0) return;
    [[maybe_unused]] auto first = ::write(fd, "A,\x1A\r\n", 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    [[maybe_unused]] auto second = ::write(fd, "B\r\n", 3);
    ::close(fd);
  });
  auto start = std::chrono::steady_clock::now();
  Outcome outcome = ReadAll("pipe.txt");
  writer.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Read like a character device: Ctrl-Z is data.
  EXPECT_EQ(outcome.items, (std::vector<Text>{"A", "\x1A", "B"}));
  EXPECT_EQ(outcome.error, std::nullopt);
}

TEST_F(HostFilesTest, CurrentDirectoryGone) {
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(directory_ / "gone");
  EXPECT_EQ(ReadAll("FORM.CFG").error, 68);
  Write(directory_ / "ABS.CFG", "abs");
  EXPECT_EQ(ReadAll((directory_ / "ABS.CFG").string()).items, std::vector<Text>{"abs"});
}

// A pseudo-terminal stands in for the serial port and for a terminal opened by its file name.
TEST_F(HostFilesTest, TerminalsAndSerialPorts) {
  int master = -1;
  int slave = -1;
  char slaveName[64] = {};
  ASSERT_EQ(::openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);

  HostFiles ports({slaveName, directory_ / "NOPORT"});
  devices::InputFiles input(ports, keys);
  // A pseudo-terminal keeps the speed and the stop bits but always has 8 data bits, no parity.
  ExpectRaises(ErrorNumber::IllegalFunctionCall, input.OpenInput(1, "COM1:1200,E,7,1"));
  input.OpenInput(1, "COM1:1200,N,8,2");
  termios during{};
  ASSERT_EQ(::tcgetattr(slave, &during), 0);
  EXPECT_EQ(::cfgetispeed(&during), static_cast<speed_t>(B1200));
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8 | CSTOPB));
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  ASSERT_EQ(::write(master, "OK\r\n", 4), 4);
  EXPECT_EQ(input.ReadItem(1), "OK");  // opened by a device name: the LF stays for the next item
  input.CloseFile();
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);

  ExpectRaises(ErrorNumber::FileNotFound, input.OpenInput(1, "COM2:"));
  ExpectRaises(ErrorNumber::IllegalFunctionCall, input.OpenInput(1, "COM1:12345"));
  ExpectRaises(ErrorNumber::IllegalFunctionCall, input.OpenInput(1, "COM1:9600,N,8,1,CS"));

  // By its file name the terminal is raw while open, and the LF after CR goes with the line end.
  input.OpenInput(1, slaveName);
  ASSERT_EQ(::tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  ASSERT_EQ(::write(master, "Hi\r\nX", 5), 5);
  EXPECT_EQ(input.ReadItem(1), "Hi");  // the LF left over from the port is dropped
  EXPECT_FALSE(input.AtEndOfFile(1));
  input.CloseFile();
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace host
