// Xterm: Xvfb, xterm and xdotool started with posix_spawn; xterm's screen print read back.
#include "Xterm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "E2eSupport.h"

extern char** environ;

namespace e2e {
namespace {

// The inherited environment with `changes` set over it.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto equals = entry.find('=');
    if (equals != std::string::npos) all[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) all[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : all) entries.push_back(name + "=" + value);
  return entries;
}

// Starts `arguments` with standard input from /dev/null and standard output and error to
// `outputFd` (-1: /dev/null); `keepFd` stays open in the child.
pid_t Spawn(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
            int outputFd = -1, int keepFd = -1, const std::string& directory = "") {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = Environment(environment);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // A descriptor the child must see is made inheritable in the child alone.
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 3s;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

bool XProgramsAvailable() {
  return std::system("{ command -v Xvfb && command -v xterm && command -v xdotool; } >/dev/null 2>&1") == 0;
}

XServer::XServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "800x600x24"},
               {}, -1, fds[1]);
  close(fds[1]);
  // Xvfb writes the number it took once it accepts clients.
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    Stop(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  number.erase(number.find('\n'));
  display_ = ":" + number;
}

XServer::~XServer() { Stop(pid_); }

Xterm::Xterm(const XServer& server, XtermOptions options) : server_(server), options_(std::move(options)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orbiquil-xterm-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;

  std::vector<std::string> arguments = {
      "xterm", "-geometry", "80x25+0+0", "-hold",
      // Pause prints the screen, attributes and colours included, to a file of its own.
      "-xrm", "XTerm*printFileImmediate: " + directory_ + "/screen",
      "-xrm", "XTerm*printModeImmediate: 2",
      "-xrm", "XTerm*printOptsImmediate: 1",
      "-xrm", "XTerm*VT100.translations: #override <Key>Pause: print-immediate()"};
  if (options_.latin1) {
    arguments.insert(arguments.end(), {"-en", "ISO-8859-1"});
  } else {
    arguments.push_back("-u8");
  }
  // The command's status is left in a file; xterm's own is of no use.
  arguments.insert(arguments.end(), {"-e", "sh", "-c", "\"$@\"; echo $? > '" + directory_ + "/status'", "sh"});
  arguments.insert(arguments.end(), options_.command.begin(), options_.command.end());
  std::map<std::string, std::string> environment = options_.environment;
  environment["DISPLAY"] = server_.Display();
  // xterm's own complaints go to a log that a failure shows. A loaded machine can take a while
  // to map the window; an xterm that ends before it has one is started once more.
  const std::string log = directory_ + "/xterm.log";
  for (int attempt = 1;; ++attempt) {
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = Spawn(arguments, environment, logFd, -1, options_.workingDirectory);
    if (logFd >= 0) close(logFd);
    const std::string ended = WaitForWindow(30s);
    if (ended.empty()) break;
    pid_ = -1;
    if (attempt == 2) throw std::runtime_error(ended);
    std::fprintf(stderr, "%s; starting xterm again\n", ended.c_str());
  }
  X({"mousemove", "200", "150"});
}

// Empty once the window is there; else what went wrong, with xterm's log.
std::string Xterm::WaitForWindow(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto withLog = [this](std::string what) {
    std::ifstream in(directory_ + "/xterm.log");
    std::string line;
    while (std::getline(in, line)) what += "\n  xterm: " + line;
    return what;
  };
  while (X({"search", "--class", "xterm"}).empty()) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return withLog("xterm ended without a window");
    if (std::chrono::steady_clock::now() >= deadline) {
      Stop(pid_);
      return withLog("no xterm window");
    }
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

Xterm::~Xterm() {
  Stop(pid_);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string Xterm::X(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = Spawn(arguments, {{"DISPLAY", server_.Display()}}, out[1]);
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

void Xterm::Keys(const std::vector<std::string>& names) {
  // One key at a time, so that each reaches the program in a read of its own.
  for (const auto& name : names) {
    X({"key", "--clearmodifiers", name});
    std::this_thread::sleep_for(30ms);
  }
}

void Xterm::Type(const std::string& text) { X({"type", "--delay", "20", text}); }

PaneCapture Xterm::PrintScreen() {
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    if (entry.path().filename().string().starts_with("screen")) std::filesystem::remove(entry.path());
  }
  X({"key", "Pause"});
  std::string printed;
  Eventually(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
          if (!entry.path().filename().string().starts_with("screen")) continue;
          // xterm writes the file in one go and ends it with the last row's line end.
          printed = ReadFile(entry.path());
          return !printed.empty() && printed.back() == '\n';
        }
        return false;
      },
      2s);
  // Each row starts with its line attribute (ESC # 5, single width) and ends with CR LF. xterm
  // prints in UTF-8 whatever the terminal's own character set.
  std::string rows;
  for (std::size_t at = 0; at < printed.size(); ++at) {
    if (printed[at] == '\x1b' && at + 2 < printed.size() && printed[at + 1] == '#') {
      at += 2;
    } else if (printed[at] != '\r') {
      rows += printed[at];
    }
  }
  return PaneCapture::Parse(rows);
}

bool Xterm::WaitForText(const std::string& text, Duration timeout, int row) {
  return Eventually(
      [&] {
        PaneCapture screen = PrintScreen();
        for (int r = 1; r <= screen.Rows(); ++r) {
          if ((row == 0 || r == row) && screen.RowText(r).find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

std::optional<int> Xterm::WaitForExit(Duration timeout) {
  std::optional<int> status;
  Eventually(
      [&] {
        std::string text = ReadFile(std::filesystem::path(directory_) / "status");
        if (text.empty() || text.back() != '\n') return false;
        status = std::atoi(text.c_str());
        return true;
      },
      timeout);
  return status;
}

}  // namespace e2e
