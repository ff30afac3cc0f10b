// Descriptor: a file descriptor the program owns, closed once by its owner; and the one way the
// host layer writes a whole buffer to a descriptor.
#pragma once

#include <string_view>
#include <utility>

namespace host {

// Move-only; closing cannot fail the program (a failed close at the end is passed over).
class Descriptor {
 public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  void Close() noexcept;

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after an interruption and waiting for room when the
// descriptor is non-blocking. False when the descriptor stops taking them (a closed pipe, a
// terminal that has gone, no room for a second, or a signal that ends the program): the caller
// decides whether that matters. Never throws.
bool WriteAll(int fd, std::string_view bytes) noexcept;

}  // namespace host
