#!/usr/bin/env bash
# The rule of the rooms as the configuration applies it: the tree as it is passes, and a copy of
# it with one planted include fails, naming the file, the line, the include and the rule.
#   tests/build/room-rule.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

check() { cmake -DROOM_RULE_TREE="$1" -P "$source_dir/cmake/RoomRule.cmake" 2>&1; }

check "$source_dir" >"$work/tree.log" || fail "the tree itself breaks the rule: $(cat "$work/tree.log")"

# file | planted include | the words of the rule the message must give
while IFS='|' read -r file include rule; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir "$tree"
  cp -r "$source_dir"/{runtime,console,devices,workflow,host} "$tree"/
  # Planted after the file's first line, so it stands on line 2.
  sed -i "1a #include \"$include\"" "$tree/$file"
  if output=$(check "$tree"); then
    fail "$file including $include passed"
  elif ! grep -qF "$file:2: #include \"$include\": $rule" <<<"$output"; then
    fail "$file including $include: the message lacks the place or the rule: $output"
  fi
done <<'ROWS'
host/printer/DevicePort.cpp|host/terminal/KeyString.h|a room of host/ includes itself, host/os and host/charset
host/files/HostFiles.h|host/printer/PrinterPath.h|a room of host/ includes itself, host/os and host/charset
host/terminal/AnsiDisplay.cpp|host/files/CommandLine.h|a room of host/ includes itself, host/os and host/charset
host/os/Wait.h|host/terminal/RawTerminal.h|host/os and host/charset include no other room
host/charset/Cp437.cpp|host/os/Descriptor.h|host/os and host/charset include no other room
runtime/ErrorNumber.cpp|console/TextScreen.h|a layer includes itself and the layers below it
console/TextScreen.h|devices/PrinterChannel.h|a layer includes itself and the layers below it
devices/Strings.h|workflow/Form.h|a layer includes itself and the layers below it
workflow/FormWorkflow.cpp|host/os/Descriptor.h|a layer includes itself and the layers below it
host/os/Descriptor.cpp|workflow/Form.h|host/os and host/charset include no other room
ROWS

[[ $failures -eq 0 ]] && echo "The rule of the rooms: the tree passes, every planted include fails."
exit $((failures > 0))
