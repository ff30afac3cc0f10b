#!/usr/bin/env bash
# The calls and headers only Linux has stay in the Linux forms of host/os (host/os/*Linux.cpp and
# *Linux.h), so that a build for another system needs no more than the POSIX forms: the tree has
# none elsewhere, and a copy with one planted is told, with its file and line.
#   tests/build/linux-only.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Linux's headers, and the calls, flags and signals of Linux alone, in code (not in comments).
marks='#include <(linux/|sys/prctl\.h|sys/statfs\.h|sys/sysmacros\.h|sys/epoll\.h|sys/signalfd\.h)'
marks+='|\b(O_PATH|O_TMPFILE|F_OFD_[A-Z]+|RENAME_NOREPLACE|SIGPWR|SIGSTKFLT|PR_SET_[A-Z]+)\b'
marks+='|\b(ppoll|pipe2|prctl|renameat2|fstatfs|statfs|memfd_create|dup3|accept4)\s*\('
marks+='|"/proc/'
scan() {  # TREE: the offending lines, as FILE:LINE: TEXT
  (cd "$1" && grep -rnE --include='*.cpp' --include='*.h' "$marks" runtime console devices workflow host main.cpp |
    grep -vE '^host/os/[A-Za-z]+Linux\.(cpp|h):' | grep -vE '^[^:]+:[0-9]+:\s*//') || true
}

found=$(scan "$source_dir")
[[ -z $found ]] || fail "Linux's own calls outside host/os's Linux forms:"$'\n'"$found"

# file | planted line
while IFS='|' read -r file line; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir "$tree"
  cp -r "$source_dir"/{runtime,console,devices,workflow,host} "$source_dir/main.cpp" "$tree"/
  sed -i "1a $line" "$tree/$file"  # on line 2
  grep -qF "$file:2:$line" <<<"$(scan "$tree")" || fail "$line planted in $file was not told"
done <<'ROWS'
host/terminal/TerminalKeys.cpp|return ::ppoll(nullptr, 0, nullptr, nullptr);
host/printer/StandInFilePort.cpp|#include <linux/fs.h>
host/files/HostFiles.cpp|int flags = O_PATH | O_CLOEXEC;
host/os/Signals.cpp|std::ifstream stat("/proc/self/stat");
host/os/PipesPosix.cpp|if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
ROWS

if (( failures )); then exit 1; fi
echo "linux-only: the Linux forms hold every Linux-only call"
