// Csv: the reader's grammar one byte at a time, the cells' characters taken into code page 437, and
// the writer's quoting.
#include "host/data/Csv.h"

#include <cstdio>
#include <utility>

namespace host {

using devices::DataCell;
using devices::DataFault;

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - at_);
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }
  void Rewind() override { at_ = 0; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// The code point of the UTF-8 character at the start of `bytes`, for a message; 0 when broken.
char32_t CodePoint(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.empty()) return 0;
  if (b(0) < 0x80) return b(0);
  std::size_t length = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : 2;
  if (bytes.size() < length) return 0;
  char32_t c = b(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = c << 6 | (b(i) & 0x3F);
  return c;
}

std::string Hex(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) {
    char piece[8];
    std::snprintf(piece, sizeof piece, "%s0x%02X", text.empty() ? "" : " ", static_cast<unsigned char>(byte));
    text += piece;
  }
  return text;
}

}  // namespace

std::unique_ptr<ByteSource> MakeMemorySource(std::string bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

CsvReader::CsvReader(std::unique_ptr<ByteSource> source, std::string_view codeset, std::string_view utf8Marker)
    : source_(std::move(source)), codeset_(codeset), marker_(utf8Marker), charset_(codeset) {}

void CsvReader::Rewind() {
  source_->Rewind();
  at_ = filled_ = 0;
  started_ = false;
}

int CsvReader::Peek() {
  if (at_ == filled_) {
    if (buffer_.size() != kBlockSize) buffer_.resize(kBlockSize);
    filled_ = source_->Read(buffer_.data(), buffer_.size());
    at_ = 0;
    if (filled_ == 0) return -1;
  }
  return static_cast<unsigned char>(buffer_[at_]);
}

int CsvReader::Next() {
  int byte = Peek();
  if (byte >= 0) {
    ++at_;
    Count(byte);
  }
  return byte;
}

int CsvReader::TakeRun(std::string& raw, bool quoted) {
  for (;;) {
    if (Peek() < 0) return -1;
    const char* begin = buffer_.data() + at_;
    const char* end = buffer_.data() + filled_;
    const char* stop = begin;
    if (quoted) {
      while (stop < end && *stop != '"' && *stop != '\r' && *stop != '\n') ++stop;
    } else {
      while (stop < end && *stop != ',' && *stop != '"' && *stop != '\r' && *stop != '\n') ++stop;
    }
    raw.append(begin, stop);
    for (const char* c = begin; c < stop; ++c) Count(static_cast<unsigned char>(*c));
    at_ += static_cast<std::size_t>(stop - begin);
    if (stop < end) return static_cast<unsigned char>(*stop);
  }
}

void CsvReader::Count(int byte) {
  if (byte == '\n' || byte == '\r') return;  // the line ends count lines, not columns
  // In UTF-8 a continuation byte is part of the character before it.
  if (utf8_ && (byte & 0xC0) == 0x80) return;
  ++column_;
}

// The start of a pass: the set of the file told by its first bytes, the mark passed over.
void CsvReader::StartPass() {
  started_ = true;
  line_ = column_ = 1;
  // Enough of the start to tell the mark and the marker, however few bytes a read gives.
  const std::size_t look = kByteOrderMark.size() + marker_.size() + 1;
  if (buffer_.size() != kBlockSize) buffer_.resize(kBlockSize);
  while (filled_ < look) {
    std::size_t n = source_->Read(buffer_.data() + filled_, buffer_.size() - filled_);
    if (n == 0) break;
    filled_ += n;
  }
  std::string_view start(buffer_.data() + at_, filled_ - at_);
  bool mark = start.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (mark) at_ += kByteOrderMark.size();
  std::string_view rest = start.substr(mark ? kByteOrderMark.size() : 0);
  bool marker = !marker_.empty() && rest.substr(0, marker_.size()) == marker_ &&
                (rest.size() == marker_.size() || rest[marker_.size()] == ',' || rest[marker_.size()] == '\r' ||
                 rest[marker_.size()] == '\n');
  utf8_ = mark || marker || NamesUtf8(codeset_);
  charset_ = CharsetToCp437(utf8_ ? std::string_view("UTF-8") : std::string_view(codeset_));
}

bool CsvReader::NextRecord(std::vector<DataCell>& cells, std::vector<DataFault>& faults) {
  if (!started_) StartPass();
  cells.clear();
  for (;;) {
    // At the start of a record: an empty line is passed over.
    int byte = Peek();
    if (byte < 0) return false;
    if (byte == '\r' || byte == '\n') {
      Next();
      if (byte == '\r' && Peek() == '\n') Next();
      ++line_;
      column_ = 1;
      continue;
    }
    break;
  }
  std::string raw;
  std::vector<std::size_t> passed;
  for (;;) {
    // One cell.
    DataCell cell;
    cell.line = line_;
    cell.column = column_;
    raw.clear();
    passed.clear();
    bool recordEnds = false;
    const bool quoted = Peek() == '"';
    if (quoted) {
      Next();
      bool lineEndTold = false;
      const std::size_t faultsBefore = faults.size();
      for (;;) {
        TakeRun(raw, true);
        int byte = Next();
        if (byte < 0) {
          // The line ends it ran over follow from the quote that is never closed: that alone is told.
          faults.resize(faultsBefore);
          faults.push_back({cell.line, cell.column, "a quote that is never closed"});
          recordEnds = true;
          break;
        }
        if (byte == '"') {
          if (Peek() == '"') {
            Next();
            raw += '"';
            passed.push_back(raw.size());  // the second quote of the pair
            continue;
          }
          break;
        }
        if (byte == '\r' || byte == '\n') {
          if (!lineEndTold) {
            faults.push_back({line_, column_, "a line end inside a quoted cell: an answer cannot hold one"});
            lineEndTold = true;
          }
          if (byte == '\r' && Peek() == '\n') Next();
          ++line_;
          column_ = 1;
          raw += ' ';
          continue;
        }
        raw += static_cast<char>(byte);
      }
      if (!recordEnds) {
        // After the closing quote: a comma, a line end or the end; anything else is told once and kept.
        int next = Peek();
        if (next >= 0 && next != ',' && next != '\r' && next != '\n') {
          faults.push_back({line_, column_, "text after the closing quote of a cell"});
          passed.push_back(raw.size());  // the closing quote
          while ((next = Peek()) >= 0 && next != ',' && next != '\r' && next != '\n') raw += static_cast<char>(Next());
        }
      }
    } else {
      bool quoteTold = false;
      for (int next; (next = TakeRun(raw, false)) >= 0 && next != ',' && next != '\r' && next != '\n';) {
        // A quote: kept, and told once.
        if (!quoteTold) {
          faults.push_back({line_, column_, "a quote inside a cell that does not begin with one"});
          quoteTold = true;
        }
        raw += static_cast<char>(Next());
      }
    }
    Decode(raw, passed, quoted ? cell.column + 1 : cell.column, cell, faults);
    cells.push_back(std::move(cell));
    if (recordEnds) return true;
    int end = Next();
    if (end == ',') continue;
    if (end == '\r' && Peek() == '\n') Next();
    if (end >= 0) {
      ++line_;
      column_ = 1;
    }
    return true;
  }
}

void CsvReader::Decode(const std::string& raw, const std::vector<std::size_t>& passed, int column, DataCell& cell,
                       std::vector<DataFault>& faults) {
  std::string_view rest(raw);
  std::size_t started = 0;
  // The file's column of the character at `offset` in `raw`.
  const auto columnAt = [&](std::size_t offset) {
    int skipped = 0;
    for (std::size_t at : passed) skipped += at <= offset ? 1 : 0;
    return column + static_cast<int>(started) + skipped;
  };
  while (!rest.empty()) {
    // ASCII is itself in every set the program reads.
    if (static_cast<unsigned char>(rest.front()) < 0x80) {
      cell.text += rest.front();
      rest.remove_prefix(1);
      ++started;
      continue;
    }
    ReadCharacter c = charset_.Read(rest);
    std::size_t length = c.kind == ReadCharacter::Kind::Incomplete ? rest.size() : std::max<std::size_t>(c.length, 1);
    if (c.kind == ReadCharacter::Kind::Code) {
      cell.text += static_cast<char>(c.code);
    } else {
      std::string_view bytes = rest.substr(0, length);
      runtime::Text what;
      if (c.kind == ReadCharacter::Kind::NoPlace) {
        what = "a character that code page 437 has no place for";
        if (utf8_) {
          char code[16];
          std::snprintf(code, sizeof code, " (U+%04X)", static_cast<unsigned>(CodePoint(bytes)));
          what += code;
        }
      } else {
        what = "bytes that are no character of ";
        what += utf8_ ? "UTF-8" : codeset_ == "ANSI_X3.4-1968" ? "ASCII, the C locale's set" : codeset_;
        what += " (";
        what += Hex(bytes);
        what += ')';
      }
      faults.push_back({cell.line, columnAt(raw.size() - rest.size()), what});
    }
    rest.remove_prefix(length);
    ++started;
  }
}

std::string CsvLine(const std::vector<runtime::Text>& cells) {
  std::string line;
  bool first = true;
  for (const runtime::Text& cell : cells) {
    if (!first) line += ',';
    first = false;
    bool quoted = cell.find_first_of(",\"\r\n") != runtime::Text::npos ||
                  (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
    if (quoted) line += '"';
    for (char c : cell) {
      if (c == '"') line += '"';
      line += Cp437ToUtf8(static_cast<std::uint8_t>(c));
    }
    if (quoted) line += '"';
  }
  line += '\n';
  return line;
}

}  // namespace host
