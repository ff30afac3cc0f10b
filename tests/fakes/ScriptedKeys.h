// ScriptedKeys: a KeySource that plays a fixed list of keys, with control over which of them are
// already typed ahead and which arrive only once the reader waits.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "console/Key.h"
#include "console/KeySource.h"

namespace fakes {

// Each key is either typed ahead (already in the keyboard's buffer once the keys before it have
// been taken) or arrives after a wait (only when NextKey is called with nothing waiting). So
//   keys.TypeAhead("abc").Type("d")
// makes KeyWaiting() true before a, b and c, false before d; NextKey() then waits once for d.
// Burst("ef") then waits once for e, and f is already waiting behind it.
//
// Redirected: the keys are the bytes of a redirected standard input. KeyWaiting() is then true
// while bytes are left, and NextKey() returns empty once they are used up (the end of input).
// On the console the script running out returns empty as well.
class ScriptedKeys : public console::KeySource {
 public:
  explicit ScriptedKeys(bool redirected = false) : redirected_(redirected) {}

  // The bytes of a redirected standard input.
  static ScriptedKeys RedirectedInput(std::string_view bytes) {
    ScriptedKeys keys(true);
    keys.TypeAhead(bytes);
    return keys;
  }

  ScriptedKeys& TypeAhead(std::initializer_list<console::Key> keys) { return Add(keys, false); }
  ScriptedKeys& TypeAhead(std::string_view characters) { return Add(characters, false); }
  ScriptedKeys& Type(std::initializer_list<console::Key> keys) { return Add(keys, true); }
  ScriptedKeys& Type(std::string_view characters) { return Add(characters, true); }
  // Keys that arrive together once the reader waits, as a paste or a burst of fast typing: the
  // first after a wait, the others already behind it.
  ScriptedKeys& Burst(std::string_view characters) {
    if (characters.empty()) return *this;
    Add(characters.substr(0, 1), true);
    return Add(characters.substr(1), false);
  }
  ScriptedKeys& Burst(std::initializer_list<console::Key> keys) {
    bool first = true;
    for (const console::Key& key : keys) {
      queue_.push_back({key, first});
      first = false;
    }
    return *this;
  }
  // A key that arrives after a wait.
  ScriptedKeys& Press(console::Key key) { return Add({key}, true); }
  ScriptedKeys& Press(console::ExtendedKey key, std::uint8_t number = 0) {
    return Add({console::Key::Ext(key, number)}, true);
  }
  // Enter (13), arriving after a wait.
  ScriptedKeys& Enter() { return Add({console::Key::Char(13)}, true); }
  // The characters, then Enter, each arriving after a wait.
  ScriptedKeys& Line(std::string_view characters) { return Type(characters).Enter(); }

  std::optional<console::Key> NextKey() override {
    if (!queue_.empty() && queue_.front().afterWait) ++waits_;
    if (queue_.empty()) {
      ++waits_;
      ++endsOfInput_;
      return std::nullopt;
    }
    console::Key key = queue_.front().key;
    queue_.pop_front();
    ++taken_;
    return key;
  }

  bool KeyWaiting() override {
    ++waitingChecks_;
    if (redirected_) return !queue_.empty();
    return !queue_.empty() && !queue_.front().afterWait;
  }

  // Drops the keys that have already arrived; the keys still to come stay in the script.
  void DiscardTypeAhead() override {
    ++discards_;
    if (redirected_) return;
    while (!queue_.empty() && !queue_.front().afterWait) queue_.pop_front();
  }

  bool Redirected() const override { return redirected_; }

  // What the reader did.
  std::size_t Remaining() const { return queue_.size(); }
  std::size_t Taken() const { return taken_; }
  int Waits() const { return waits_; }  // NextKey calls that had to wait, end of input included
  int Discards() const { return discards_; }
  int EndsOfInput() const { return endsOfInput_; }
  int WaitingChecks() const { return waitingChecks_; }

 private:
  struct Scripted {
    console::Key key;
    bool afterWait;
  };

  ScriptedKeys& Add(std::initializer_list<console::Key> keys, bool afterWait) {
    for (const console::Key& key : keys) queue_.push_back({key, afterWait});
    return *this;
  }
  ScriptedKeys& Add(std::string_view characters, bool afterWait) {
    for (char c : characters) queue_.push_back({console::Key::Char(static_cast<std::uint8_t>(c)), afterWait});
    return *this;
  }

  bool redirected_;
  std::deque<Scripted> queue_;
  std::size_t taken_ = 0;
  int waits_ = 0;
  int discards_ = 0;
  int endsOfInput_ = 0;
  int waitingChecks_ = 0;
};

}  // namespace fakes
