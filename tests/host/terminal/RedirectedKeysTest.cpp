// RedirectedKeys: a redirected standard input read in the locale's character set, as typed keys are,
// and as plain bytes in the C locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "fakes/KeyNames.h"
#include "host/os/Descriptor.h"
#include "host/terminal/RedirectedKeys.h"

namespace host {
namespace {

using console::ExtendedKey;
using console::Key;
using fakes::KeyNames;

const Key kUntypable = Key::Ext(ExtendedKey::Untypable);

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    reader = Descriptor(fds[0]);
    writer = Descriptor(fds[1]);
  }
  Descriptor reader, writer;
};

std::vector<Key> Chars(std::string_view codes) {
  std::vector<Key> keys;
  for (char c : codes) keys.push_back(Key::Char(static_cast<std::uint8_t>(c)));
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Waits until nothing is left in the pipe for its reader.
bool PipeDrained(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return false;
    if (waiting == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(RedirectedKeys, EachCharacterOfTheLocalesSetIsTheKeyOfItsCode) {
  using namespace std::string_literals;
  struct Row {
    const char* codeset;
    std::string input;
    std::vector<Key> keys;
  };
  const Row rows[] = {
      {"UTF-8", "M\xC3\xBCller", Chars("M\x81ller")},
      // The ASCII bytes, controls among them, are the keys they always were: the line entry's byte
      // rules act on them (CR ends the line, LF does nothing, NUL types 254).
      {"UTF-8", "\r\n\0\x1b\b\t\x7f"s, Chars("\r\n\0\x1b\b\t\x7f"s)},
      {"UTF-8", "\xE2\x96\x91\xE2\x8C\x82\xC2\xA0", Chars("\xB0\x7F\xFF")},  // shade, house, no-break space
      {"UTF-8", "\xE2\x96\xA0", Chars("\xFE")},   // the square, code 254: the line entry refuses it
      // Characters without a code page 437 place: refused, each as one key.
      {"UTF-8", "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80", {Key::Char('a'), kUntypable, Key::Char('b'), kUntypable}},
      // A glyph whose code is a control code would act as that key: the note (13), the face (1).
      {"UTF-8", "\xE2\x99\xAA\xE2\x98\xBA", {kUntypable, kUntypable}},
      // Bytes that are no UTF-8: one key for each broken sequence; the byte that broke it is read
      // afresh.
      {"UTF-8", "\xFF" "a\xC3(\xE0\x80",
       {kUntypable, Key::Char('a'), kUntypable, Key::Char('('), kUntypable, kUntypable}},
      {"UTF-8", "ab\xE2\x94", {Key::Char('a'), Key::Char('b'), kUntypable}},  // the input ends inside one
      {"ISO-8859-1", "J\xE9r\xF4me\xA3", Chars("J\x82r\x93me\x9C")},
      {"ISO-8859-1", "\x80\xA4", {kUntypable, kUntypable}},  // a C1 control, the currency sign
      {"KOI8-R", "\x80\x9B\xC1", Chars("\xC4\xF5") + std::vector<Key>{kUntypable}},  // a Cyrillic letter: no place
      {"EUC-JP", "\xA4\xA2" "a", {kUntypable, Key::Char('a')}},
      // The C locale: every byte is its own code, as code page 437.
      {"ANSI_X3.4-1968", "M\x81ller\xC3\xBC\xFE\0\r"s, Chars("M\x81ller\xC3\xBC\xFE\0\r"s)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.codeset) + ": " + row.input);
    Pipe pipe;
    ASSERT_TRUE(WriteAll(pipe.writer.Get(), row.input));
    pipe.writer = Descriptor();
    RedirectedKeys keys(pipe.reader.Get(), row.codeset);
    std::vector<Key> got;
    while (std::optional<Key> key = keys.NextKey()) got.push_back(*key);
    EXPECT_EQ(KeyNames(got), KeyNames(row.keys));
  }
}

// A character that reads of the pipe split is read whole: the first part waits for the rest.
TEST(RedirectedKeys, ACharacterSplitAcrossReadsIsReadWhole) {
  struct Row {
    const char* codeset;
    std::vector<std::string> parts;
    std::vector<Key> keys;
  };
  const Row rows[] = {
      {"UTF-8", {"M\xC3", "\xBCl"}, Chars("M\x81l")},
      {"UTF-8", {"\xE2", "\x95", "\x94"}, Chars("\xC9")},
      {"UTF-8", {"\xF0\x9F", "\x98", "\x80" "a"}, {kUntypable, Key::Char('a')}},  // refused once, not thrice
      {"EUC-JP", {"\xA4", "\xA2"}, {kUntypable}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codeset + (": " + row.parts[0]));
    Pipe pipe;
    RedirectedKeys keys(pipe.reader.Get(), row.codeset);
    std::vector<Key> got;
    std::thread reader([&] {
      while (std::optional<Key> key = keys.NextKey()) got.push_back(*key);
    });
    for (const std::string& part : row.parts) {
      EXPECT_TRUE(WriteAll(pipe.writer.Get(), part));
      // The next part is written once the program has read this one, so each is a read of its own.
      EXPECT_TRUE(PipeDrained(pipe.reader.Get()));
    }
    pipe.writer = Descriptor();
    reader.join();
    EXPECT_EQ(KeyNames(got), KeyNames(row.keys));
  }
}

}  // namespace
}  // namespace host
