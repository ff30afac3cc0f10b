// E2eSupport: paths from the test's environment, per-test directories, the printer's
// pseudo-terminal, and rows run in threads of their own.
#include "E2eSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace e2e {

// A variable that is set but empty counts as unset, so the path built in at compile time is used
// then too. SourceDirectory follows the same rule.
std::string ProgramPath() {
  const char* binary = std::getenv("ORBIQUIL_BINARY");
  if (binary == nullptr || *binary == '\0') return ORBIQUIL_DEFAULT_BINARY;
  return binary;
}

std::filesystem::path SourceDirectory() {
  const char* source = std::getenv("ORBIQUIL_SOURCE");
  if (source == nullptr || *source == '\0') return ORBIQUIL_DEFAULT_SOURCE;
  return source;
}

// A file that cannot be opened reads as an empty string rather than an error, so callers that poll
// for output may ask before the file exists. Binary mode keeps each CR LF as written.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Workspace::Workspace() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orbiquil-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so after this call pattern holds the name of the directory
  // it made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::copy_file(SourceDirectory() / "tests/e2e/forms/ORBIQUIL.CFG", path_ / "ORBIQUIL.CFG");
}

Workspace::~Workspace() {
  // The error_code overload is used because an exception must not leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string Workspace::Printed() const { return ReadFile(PrinterPath()); }

void Workspace::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << bytes;
}

TerminalOptions Workspace::Options(std::vector<std::string> arguments, int rows, int columns) const {
  TerminalOptions options;
  options.rows = rows;
  options.columns = columns;
  options.command = {ProgramPath()};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.environment["ORBIQUIL_PRINTER"] = PrinterPath();
  options.workingDirectory = path_.string();
  return options;
}

// Splits at CR LF only; a lone CR or LF stays inside its line. "A\r\n\r\nB" gives "A", "" and "B".
// Text after the last CR LF counts as a line, but a closing CR LF adds no empty one.
std::vector<std::string> PrintedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string DefinitionFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Each entry of /proc/PID/fd is a link to what the descriptor has open. The kernel gives resolved
// absolute names, so target must be one as well. If the directory cannot be opened, as when the
// process is gone, the loop has no entries and the count is 0.
int OpenCount(pid_t pid, const std::filesystem::path& target) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == target) ++count;
  }
  return count;
}

bool HasOpen(pid_t pid, const std::filesystem::path& path) { return OpenCount(pid, path) > 0; }

bool MakeLatin1Locale(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return false;
  const std::filesystem::path locale = directory / kLatin1Locale;
  const std::string command =
      "localedef -i en_US -f ISO-8859-1 '" + locale.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(locale);
}

// The condition is tested before the clock, so even a zero timeout tests it once, and it gets a
// last test after the final sleep.
bool Eventually(const std::function<bool()>& condition, Duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::string FieldRow(const std::string& label, const std::string& answer) {
  std::string row = label;
  // "Name" gets 24 blanks, which puts the colon after 28 characters and the answer right behind
  // it. A longer label is not cut; it pushes the colon to the right.
  if (row.size() < 28) row.resize(28, ' ');
  return row + ":" + answer;
}

bool WaitForField(VirtualTerminal& vt, int row, const std::string& label, const std::string& typed,
                  Duration timeout) {
  std::string expected = FieldRow(label, typed);
  return vt.WaitUntil(
      [&] {
        return vt.RowTextLocked(row) == expected &&
               vt.CursorPositionLocked() == Position{row, 30 + static_cast<int>(typed.size())};
      },
      timeout);
}

namespace {

TerminalOptions OneFieldOptions(const Workspace& workspace, const std::map<std::string, std::string>& environment) {
  // The definition is written while the base class's argument is being built, so it is on disk
  // before the VirtualTerminal is constructed.
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  TerminalOptions options = workspace.Options({"one.cfg"});
  // Applied after Options, so a caller's value replaces the workspace's own, ORBIQUIL_PRINTER
  // included.
  for (const auto& [name, value] : environment) options.environment[name] = value;
  return options;
}

}  // namespace

OneFieldRun::OneFieldRun(const Workspace& workspace, const std::map<std::string, std::string>& environment)
    : VirtualTerminal(OneFieldOptions(workspace, environment)) {}

testing::AssertionResult OneFieldRun::AsksTheField() {
  if (WaitForField(*this, 6, "Name")) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the field was not asked\n" << ScreenText();
}

bool WaitForMenu(VirtualTerminal& vt, int top, Duration timeout) {
  std::string expected = std::string(14, ' ') + kMenu;
  expected.pop_back();  // the prompt's closing blank is not seen as text
  return vt.WaitUntil(
      [&] { return vt.RowTextLocked(top + 11) == expected && vt.CursorPositionLocked() == Position{top + 11, 68}; },
      timeout);
}

bool WaitsForKey(pid_t pid) {
  // The system call it is blocked in, then its arguments; "running" when it is in none. The
  // program waits for a key in a read of its input or a poll on it, and sleeps (the key prompt's
  // pause) in a poll on no descriptor at all. The POSIX forms' poll has its wake-up pipe besides.
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string descriptors, count;
  // A read's line begins with the call number, the descriptor and the buffer; a poll's second
  // argument is its number of descriptors, in hex. "running" fails to parse as a number and ends
  // here with false.
  if (!(file >> number >> descriptors >> count)) return false;
  bool poll = number == SYS_ppoll;
#ifdef SYS_poll
  // Some architectures, such as arm64, have no poll call of their own, only ppoll.
  poll = poll || number == SYS_poll;
#endif
  return number == SYS_read || (poll && std::strtoul(count.c_str(), nullptr, 16) == 1 + ORBIQUIL_HOST_POSIX);
}

bool AnswerKeyPrompt(VirtualTerminal& vt, Duration timeout) {
  if (!vt.WaitForText(kKeyPrompt, timeout)) return false;
  // A key pressed during the prompt's pause is discarded: press it once the pause is over.
  Eventually([&] { return !vt.Running() || WaitsForKey(vt.ProgramPid()); }, 10s);
  vt.SendKeys("x");
  return true;
}

bool WaitForPrinted(const Workspace& workspace, size_t lines, Duration timeout) {
  return Eventually([&] { return PrintedLines(workspace.Printed()).size() >= lines; }, timeout);
}

PtyPrinter::PtyPrinter() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  // Neither end is the program's to inherit: it opens the slave by name.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  termios modes{};
  tcgetattr(slave_, &modes);
  // Raw mode stops the terminal from changing the bytes, such as turning LF into CR LF on output,
  // so the master reads exactly what was written.
  cfmakeraw(&modes);
  tcsetattr(slave_, TCSANOW, &modes);
  // Fill and Read depend on both ends not blocking: a full terminal must refuse a write, and an
  // empty one must return from read. The flag belongs to this open of the slave, so a program
  // opening it by name keeps its own mode.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  // ttyname's buffer is shared by every thread; rows make their printers side by side.
  char name[256];
  if (ttyname_r(slave_, name, sizeof name) != 0) throw std::runtime_error("ttyname_r");
  path_ = name;
}

PtyPrinter::~PtyPrinter() {
  close(master_);
  close(slave_);
}

size_t PtyPrinter::Fill(char filler) {
  size_t written = 0;
  // Written bytes move on to the master's side in the background, so room can return after a
  // refusal. Only ten refusals in a row, about 200 ms without room, count as full; any accepted
  // byte starts the count again.
  for (int refusals = 0; refusals < 10;) {
    if (write(slave_, &filler, 1) == 1) {
      ++written;
      refusals = 0;
    } else {
      ++refusals;
      std::this_thread::sleep_for(20ms);
    }
  }
  return written;
}

// The stop applies to the terminal itself, not to this descriptor, so it also holds up writes from
// a program that opened the slave by name.
void PtyPrinter::Hold() { tcflow(slave_, TCOOFF); }

void PtyPrinter::Release() { tcflow(slave_, TCOON); }

std::string PtyPrinter::Read(size_t most) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < most) {
    // Never asks for more than is still wanted: with most at 5000 and 4096 bytes already read, the
    // next read is for 904.
    ssize_t n = read(master_, buffer, std::min(sizeof buffer, most - bytes.size()));
    if (n <= 0) {
      pollfd ready{master_, POLLIN, 0};
      // Ends the read after 200 ms of silence, with whatever has arrived. As slave_ stays open
      // here, the program closing its end causes no hang-up on the master.
      if (poll(&ready, 1, 200) <= 0) break;
      continue;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

void RunSideBySide(size_t count, const std::function<void(size_t)>& row) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (size_t index = 0; index < count; ++index) {
    // row is captured by reference, which is sound because every thread is joined before the
    // return; index is copied, since the loop goes on changing it.
    threads.emplace_back([&row, index] {
      try {
        row(index);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "row " << index << " ended by an exception: " << error.what();
      } catch (...) {
        ADD_FAILURE() << "row " << index << " ended by an exception";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

int RunWithoutTerminal(const Workspace& workspace, const std::vector<std::string>& arguments,
                       const std::string& input, std::map<std::string, std::string> settings, int inputFd,
                       long* peakKilobytes, int outputFd) {
  workspace.WriteFile("stdin.txt", input);
  std::vector<std::string> words = {ProgramPath()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so the list must be complete before this loop and
  // stay unchanged until the spawn. The same goes for environment and envp.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Leaves a printer named by the caller alone, including an empty one, which removes the variable
  // from the program's environment.
  settings.try_emplace("ORBIQUIL_PRINTER", workspace.PrinterPath());
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Inherited variables that settings names are dropped here, so none appears twice. An empty
    // setting is not added back below: LANG set to "" means the program sees no LANG.
    if (settings.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& [name, value] : settings) {
    if (!value.empty()) environment.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string directory = workspace.Path().string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so this must come first for the relative names below to
  // fall in the workspace. A relative program path would be looked up from there too.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (inputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "stdin.txt", O_RDONLY, 0);
  }
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session has no controlling terminal, so the program cannot reach the tester's through
  // /dev/tty.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns an error number instead of setting errno; there is then no child to wait
  // for.
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this child alone, so the peak is not mixed with that of other
  // children. Linux gives ru_maxrss in kilobytes.
  wait4(pid, &status, 0, &usage);
  if (peakKilobytes != nullptr) *peakKilobytes = usage.ru_maxrss;
  // An exit status is passed on as it is; death by a signal is given as shells do, so signal 11
  // becomes 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


}  // namespace e2e
