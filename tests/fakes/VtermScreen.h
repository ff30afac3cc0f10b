// VtermScreen: a libvterm terminal of a given size, fed the bytes a terminal receives and read back
// cell by cell. The tests' one terminal emulator: the display's bytes replayed, a console in a
// pseudo-terminal, the whole program on one.
#pragma once

#include <vterm.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace fakes {

class VtermScreen {
 public:
  // `utf8`: the terminal reads UTF-8; otherwise one byte is one character (and one column).
  VtermScreen(int rows, int columns, bool utf8 = true) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VtermScreen::OnProperty;
    callbacks_.bell = &VtermScreen::OnBell;
    // Registered before the reset, which reports the defaults.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_output_set_callback(vt_, &VtermScreen::OnOutput, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // The bytes as the terminal receives them; with `lineFeedReturns` each LF arrives as CR LF, as
  // the terminal driver's output processing (ONLCR) passes it on.
  void Feed(std::string_view bytes) {
    if (!lineFeedReturns) {
      vterm_input_write(vt_, bytes.data(), bytes.size());
      return;
    }
    std::string fed;
    for (char c : bytes) {
      if (c == '\n') fed += '\r';
      fed += c;
    }
    vterm_input_write(vt_, fed.data(), fed.size());
  }
  // Where the terminal's answers (the cursor-position report, mode reports) go; nowhere until set.
  void OnAnswer(std::function<void(std::string_view)> answer) { answer_ = std::move(answer); }
  // For an 8-colour terminal that shows bright foregrounds as bold.
  void BoldIsBright() { vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1); }
  // A terminal keeps the cursor on the screen when it shrinks. libvterm 0.1.4 moves it up by the
  // rows it pushes off the top, above the first row where it was near the top, and the next
  // character written then lands before its line buffer; the cursor is put on the first row.
  void Resize(int rows, int columns) {
    vterm_set_size(vt_, rows, columns);
    const auto [row, column] = Cursor();
    if (row >= 1) return;
    const std::string home = "\x1b[1;" + std::to_string(column) + "H";
    vterm_input_write(vt_, home.data(), home.size());
  }

  int Rows() const { return Size().first; }
  int Columns() const { return Size().second; }
  // Rows and columns count from 1; a cell outside the terminal is a blank.
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell cell{};
    if (row < 1 || row > Rows() || column < 1 || column > Columns()) return cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // Columns 1 to `lastColumn` of `row` (0: all) as UTF-8, the blanks at its end taken off.
  std::string RowText(int row, int lastColumn = 0) const {
    std::string text;
    const int last = lastColumn > 0 ? lastColumn : Columns();
    for (int column = 1; column <= last; ++column) text += CellText(Cell(row, column));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // A cell's characters as UTF-8; a blank for one never written.
  static std::string CellText(const VTermScreenCell& cell) {
    std::string text;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(text, cell.chars[i]);
    return text.empty() ? " " : text;
  }
  // The cursor's row and column.
  std::pair<int, int> Cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return {position.row + 1, position.col + 1};
  }

  bool lineFeedReturns = false;
  bool cursorVisible = true;
  bool cursorBlink = true;
  int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells = 0;

 private:
  std::pair<int, int> Size() const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    return {rows, columns};
  }
  static void AppendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  static int OnProperty(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = value->number;
    return 1;
  }
  static int OnBell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells;
    return 1;
  }
  static void OnOutput(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (self->answer_) self->answer_(std::string_view(bytes, length));
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::function<void(std::string_view)> answer_;
};

}  // namespace fakes
