// RawTerminal: raw mode on the terminal while the program runs, with the modes it had put back
// exactly at the end; and the file status flags of the standard streams, kept the same way.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>

namespace host {

// The modes of the terminal on `fd`; nothing when `fd` is no terminal.
std::optional<termios> TerminalModes(int fd);

class RawTerminal {
 public:
  // Takes raw mode on `fd`, whose modes are `saved`: every key arrives as its bytes at once, with
  // no line editing, no echo, no signal keys, no flow control, CR not turned into LF. Output
  // processing stays as it was. The destructor puts `saved` back (after the output already
  // written has drained).
  RawTerminal(int fd, const termios& saved);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Raw mode again, after a stop gave the terminal back to the shell.
  void Enter() const;

 private:
  int fd_;
  termios saved_;
};

// The file status flags (O_NONBLOCK, O_APPEND, ...) of a few descriptors, saved when made and put
// back when destroyed: a library or a stop must not leave the shell's streams changed.
class FileStatusFlags {
 public:
  struct Saved {
    int fd = -1;
    int flags = 0;
  };
  static constexpr std::size_t kMaxDescriptors = 3;

  // Descriptors below 0 and those without flags are passed over.
  explicit FileStatusFlags(std::initializer_list<int> fds);
  ~FileStatusFlags();
  FileStatusFlags(const FileStatusFlags&) = delete;
  FileStatusFlags& operator=(const FileStatusFlags&) = delete;

  std::span<const Saved> All() const { return {saved_.data(), count_}; }

 private:
  std::array<Saved, kMaxDescriptors> saved_{};
  std::size_t count_ = 0;
};

}  // namespace host
