// Fuzz target for the CSV reader: random file bytes, read record by record. Reads of any size must
// give the same records and faults, a second pass the same as the first, and records read without
// a fault, written again, must read back as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/data/Csv.h"

namespace {

// The bytes handed over at most `most` at a time.
class ShortReads final : public host::ByteSource {
 public:
  ShortReads(std::string bytes, std::size_t most) : bytes_(std::move(bytes)), most_(most) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, most_, bytes_.size() - at_});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }
  void Rewind() override { at_ = 0; }

 private:
  std::string bytes_;
  std::size_t most_;
  std::size_t at_ = 0;
};

struct Outcome {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> faults;
  bool operator==(const Outcome&) const = default;
};

Outcome ReadAll(host::CsvReader& reader, std::size_t bound) {
  Outcome outcome;
  std::vector<devices::DataCell> cells;
  std::vector<devices::DataFault> faults;
  while (reader.NextRecord(cells, faults)) {
    if (outcome.records.size() > bound) std::abort();  // every record takes at least one byte
    std::vector<std::string> record;
    for (const auto& cell : cells) {
      record.push_back(std::to_string(cell.line) + ":" + std::to_string(cell.column) + ":" + cell.text);
      if (cell.line < 1 || cell.column < 1) std::abort();
    }
    outcome.records.push_back(record);
  }
  for (const auto& fault : faults)
    outcome.faults.push_back(std::to_string(fault.line) + ":" + std::to_string(fault.column));
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t most = 1 + data[0] % 7;
  const char* sets[] = {"UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"};
  const char* codeset = sets[data[0] / 7 % 3];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  host::CsvReader whole(host::MakeMemorySource(bytes), codeset, "orbiquil-printed");
  Outcome first = ReadAll(whole, bytes.size());
  whole.Rewind();
  if (!(ReadAll(whole, bytes.size()) == first)) std::abort();
  host::CsvReader pieces(std::make_unique<ShortReads>(bytes, most), codeset, "orbiquil-printed");
  if (!(ReadAll(pieces, bytes.size()) == first)) std::abort();

  // Without a fault, the cells written again read back as they were (in UTF-8, the writer's set).
  if (first.faults.empty()) {
    host::CsvReader again(host::MakeMemorySource(bytes), codeset, "orbiquil-printed");
    std::vector<devices::DataCell> cells;
    std::vector<devices::DataFault> faults;
    while (again.NextRecord(cells, faults)) {
      std::vector<std::string> texts;
      for (const auto& cell : cells) texts.push_back(cell.text);
      // A cell of control codes (shown as symbols) or a lone NUL reads back as its symbol's code.
      bool plain = std::all_of(texts.begin(), texts.end(), [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 32; });
      });
      if (!plain) continue;
      host::CsvReader back(host::MakeMemorySource("\xef\xbb\xbf" + host::CsvLine(texts)), "UTF-8", "");
      std::vector<devices::DataCell> read;
      std::vector<devices::DataFault> readFaults;
      bool any = back.NextRecord(read, readFaults);
      bool emptyLine = texts.size() == 1 && texts[0].empty();
      if (emptyLine) continue;  // a lone empty cell is an empty line: no record
      if (!any || !readFaults.empty() || read.size() != texts.size()) std::abort();
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (read[i].text != texts[i]) std::abort();
      }
    }
  }
  return 0;
}
