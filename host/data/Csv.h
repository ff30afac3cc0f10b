// Csv: comma-separated records both ways. The reader takes a file's bytes block by block, in the
// file's character set, into records of code page 437 cells with their places; the writer makes
// one UTF-8 line of cells.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/DataFile.h"
#include "host/charset/Cp437.h"
#include "runtime/Text.h"

namespace host {

// A file's bytes, block by block; Rewind starts them again.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  virtual void Rewind() = 0;
};

// Bytes held in memory.
std::unique_ptr<ByteSource> MakeMemorySource(std::string bytes);

// The records of comma-separated text: cells separated by commas, records ended by CR LF, LF or a
// CR alone; a cell in double quotes keeps commas, blanks and line ends, and a doubled quote in it is
// one quote. An empty line is no record. A UTF-8 byte-order mark at the start is passed over.
//
// The text is in `codeset`, except that a file that begins with a byte-order mark, or whose first
// cell is `utf8Marker` (the record's first column), is UTF-8. Each character is taken as its code
// page 437 code; one that has none, and bytes that are no character of the set, are left out and
// told as faults. So are the faults of the grammar: a quote inside a cell that does not begin with
// one, text after a cell's closing quote, a quote never closed, and a line end inside a quoted cell
// (which an answer cannot hold). Places count lines and characters from 1.
class CsvReader final : public devices::DataFile {
 public:
  CsvReader(std::unique_ptr<ByteSource> source, std::string_view codeset, std::string_view utf8Marker);

  bool NextRecord(std::vector<devices::DataCell>& cells, std::vector<devices::DataFault>& faults) override;
  void Rewind() override;

 private:
  // The next byte, or -1 at the end.
  int Next();
  int Peek();
  void StartPass();
  // The raw bytes of the cell, whose first character stands in `column`, taken into its code page
  // 437 text, with a fault for each character that cannot be taken. `passed` holds the offsets in
  // `raw` before which a byte of the file was passed over (a doubled quote's second, a closing
  // quote with text after it), so that each fault's column is the file's.
  void Decode(const std::string& raw, const std::vector<std::size_t>& passed, int column, devices::DataCell& cell,
              std::vector<devices::DataFault>& faults);
  // Appends the bytes up to the next that the grammar acts on (a quote or a line end; outside
  // quotes also a comma) to `raw`, and gives that byte, not taken, or -1 at the end.
  int TakeRun(std::string& raw, bool quoted);
  // Counts a byte into the line's columns.
  void Count(int byte);

  std::unique_ptr<ByteSource> source_;
  std::string codeset_;
  std::string marker_;
  CharsetToCp437 charset_;
  bool utf8_ = false;
  std::string buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool started_ = false;
  int line_ = 1;
  int column_ = 1;  // of the next byte
};

// One line of cells, each code page 437 text written as UTF-8, ended by LF. A cell is put in
// double quotes, with each quote in it doubled, when it holds a comma, a quote or a line end, or
// begins or ends with a blank.
std::string CsvLine(const std::vector<runtime::Text>& cells);

}  // namespace host
