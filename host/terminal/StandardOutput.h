// StandardOutput: a redirected standard output, where the screen's text goes as plain lines.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/Display.h"
#include "host/terminal/Cp437Glyphs.h"

namespace host {

// The screen's text in the locale's character set, as the terminal would show it: each code as its
// glyph (in UTF-8 the code page 437 glyph, elsewhere the set's own character or an ASCII
// look-alike), so that no code of the text reaches the reader as a control it did not mean. Only
// the bell, TAB, LF, VT, form feed and CR stay the bytes they are, the controls of a plain output.
// In the C locale (ASCII) every byte goes out as it is, code page 437 as the program has it.
//
// Buffered, written at each flush and at the end. A write that fails (a full disk, a pipe whose
// reader has gone) is noted, and nothing more is written: the run goes on, its printing above all,
// and its end tells of the failure (WriteError).
class StandardOutput final : public console::PlainOutput {
 public:
  // `fd`, in `codeset` as nl_langinfo(CODESET) names it.
  StandardOutput(std::string_view codeset, int fd);
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void Write(std::string_view bytes) override;
  void Flush() override;

  // The errno of the write that failed; 0 while none has.
  int WriteError() const { return error_; }

 private:
  int fd_;
  std::optional<Cp437Glyphs> glyphs_;  // empty in ASCII: the bytes as they are
  std::string buffer_;
  int error_ = 0;
};

}  // namespace host
