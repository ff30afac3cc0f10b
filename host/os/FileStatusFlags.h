// FileStatusFlags: the file status flags of the standard streams, saved and put back.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace host {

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
