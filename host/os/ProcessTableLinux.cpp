// ProcessTable on Linux: each process's stat file in /proc.
#include "host/os/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Of the process `pid`: its parent and process group; false when it is gone or has exited.
bool ReadProcess(pid_t pid, pid_t& parent, pid_t& group) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t count = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (count <= 0) return false;
  text[count] = '\0';
  // The command's name, in parentheses, may hold anything: the fields follow the last ')'.
  const char* fields = std::strrchr(text, ')');
  char state = 0;
  int p = 0, g = 0;
  if (fields == nullptr || std::sscanf(fields + 1, " %c %d %d", &state, &p, &g) != 3) return false;
  parent = p;
  group = g;
  return state != 'Z' && state != 'X';
}

}  // namespace

std::optional<bool> AnyGroupMembersParent(pid_t group, const std::function<bool(pid_t)>& test) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return std::nullopt;
  bool found = false;
  while (dirent* entry = ::readdir(processes)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    pid_t parent = 0, memberGroup = 0;
    if (end == entry->d_name || *end != '\0' || pid == ::getpid()) continue;
    if (!ReadProcess(static_cast<pid_t>(pid), parent, memberGroup) || memberGroup != group) continue;
    if (test(parent)) {
      found = true;
      break;
    }
  }
  ::closedir(processes);
  return found;
}

}  // namespace host
