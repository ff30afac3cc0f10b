// FormData: the columns matched to the fields, the answers checked as typed ones, the batch's two
// passes, the record's rows and the prefilled answers.
#include "workflow/FormData.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/LineEditor.h"
#include "devices/Strings.h"
#include "runtime/ProgramEnd.h"

namespace workflow {

using devices::DataCell;
using devices::DataFault;

namespace {

// The letters of code page 437 in one case: a to z, and the accented letters the set has in both.
char FoldCase(char c) {
  // The cast matters where char is signed: codes above 127 would be negative there and match no
  // case. Each listed code turns into its capital's code, so 129 and 154 compare equal.
  switch (static_cast<unsigned char>(c)) {
    case 135: return static_cast<char>(128);  // ç
    case 129: return static_cast<char>(154);  // ü
    case 130: return static_cast<char>(144);  // é
    case 132: return static_cast<char>(142);  // ä
    case 134: return static_cast<char>(143);  // å
    case 145: return static_cast<char>(146);  // æ
    case 148: return static_cast<char>(153);  // ö
    case 164: return static_cast<char>(165);  // ñ
    default: return runtime::UpperCase(c);
  }
}

// A name as columns and labels are compared: blanks (and TABs) around it left out, in one case.
runtime::Text Comparable(const runtime::Text& name) {
  // An empty or all-blank name ends here as the empty text. Past this test a nonblank character
  // exists, so the search from the end needs no test of its own. " Name\t" gives "NAME".
  std::size_t first = name.find_first_not_of(" \t");
  if (first == runtime::Text::npos) return {};
  std::size_t last = name.find_last_not_of(" \t");
  runtime::Text folded;
  for (std::size_t i = first; i <= last; ++i) folded += FoldCase(name[i]);
  return folded;
}

bool IsPrintedColumn(const runtime::Text& name) {
  return Comparable(name) == Comparable(runtime::Text(kPrintedColumn));
}

// The labels in front of the first empty one: the form's fields.
int FieldCount(const FormDefinition& definition) {
  // Labels behind a gap are not fields, the same stop FillEntryPages makes. The bound is tested
  // first, so a full form of 20 labels never indexes past the array.
  int count = 0;
  while (count < kMaxFields && !devices::StringsEqual(definition.labels[static_cast<std::size_t>(count)], "")) {
    ++count;
  }
  return count;
}

runtime::Text Number(long n) { return std::to_string(n); }
runtime::Text InQuotes(const runtime::Text& text) { return "\"" + text + "\""; }

void Add(std::vector<DataFault>& faults, const DataCell& cell, runtime::Text what) {
  faults.push_back({cell.line, cell.column, std::move(what)});
}

// A character no key types, named as a user knows it.
runtime::Text CharacterName(unsigned char c) {
  switch (c) {
    case 0: return "a NUL";
    case 9: return "a TAB";
    case 8: return "a backspace";
    case 27: return "an escape character";
    case 12: return "a form feed";
    default: return "the control character " + Number(c);
  }
}

// Keeps the first kFaultsTold faults, counting the rest in `dropped`.
void Bound(std::vector<DataFault>& faults, std::size_t& dropped) {
  // Callers run this after each record, so a file full of faults does not grow the list without
  // end. With 23 faults, the first 20 found stay and `dropped` grows by 3; the full count is then
  // faults.size() + dropped.
  if (faults.size() > kFaultsTold) {
    dropped += faults.size() - kFaultsTold;
    faults.resize(kFaultsTold);
  }
}

}  // namespace

// The result has one entry per header cell, in header order, because TakeAnswers looks fields up
// by cell position. A column that fits no field gets -2 and a fault.
std::vector<int> MatchColumns(const FormDefinition& definition, const std::vector<DataCell>& header,
                              std::vector<DataFault>& faults) {
  const int fields = FieldCount(definition);
  std::vector<runtime::Text> labels;
  for (int k = 0; k < fields; ++k) labels.push_back(Comparable(definition.labels[static_cast<std::size_t>(k)]));
  std::vector<runtime::Text> names;
  std::vector<int> fieldOf;
  for (const DataCell& cell : header) {
    runtime::Text name = Comparable(cell.text);
    if (IsPrintedColumn(cell.text)) {
      fieldOf.push_back(-1);
      names.push_back(name);
      continue;
    }
    // The k-th column of this name goes to the k-th field of that label.
    int occurrence = 0;
    // Counts the earlier columns of this name. With labels Name, Date, Name and a header of name,
    // NAME, the first column has occurrence 0 and takes field 0; the second has occurrence 1,
    // passes over field 0 and takes field 2.
    for (const runtime::Text& earlier : names) occurrence += earlier == name ? 1 : 0;
    names.push_back(name);
    int field = -1, seen = 0;
    for (int k = 0; k < fields && field < 0; ++k) {
      // `seen` moves only when the label matches, since && stops before it otherwise. When no
      // field is found, it therefore holds the number of fields with that label, which the fault
      // text below uses.
      if (labels[static_cast<std::size_t>(k)] == name && seen++ == occurrence) field = k;
    }
    fieldOf.push_back(field < 0 ? -2 : field);
    if (field >= 0) continue;
    if (name.empty()) {
      Add(faults, cell, "a column without a name: each column names the label of a field");
    } else if (seen > 0) {
      // A third column for a label that two fields carry is told as given 3 times against 2
      // fields.
      Add(faults, cell, "the column " + InQuotes(cell.text) + " is given " + Number(occurrence + 1) +
                            " times, but the form has " + Number(seen) + " field" + (seen == 1 ? "" : "s") +
                            " of that label");
    } else {
      Add(faults, cell, "the column " + InQuotes(cell.text) + " names no field of the form");
    }
  }
  return fieldOf;
}

void TakeAnswers(const std::vector<int>& fieldOf, const std::vector<DataCell>& cells, FormAnswers& answers,
                 std::vector<DataFault>& faults) {
  // Clears the previous record's answers, which would otherwise remain in fields without a column.
  // A record with fewer cells than the header is accepted, and its missing answers stay empty.
  answers = FormAnswers{};
  for (std::size_t j = 0; j < cells.size(); ++j) {
    const DataCell& cell = cells[j];
    // One fault at the first surplus cell stands for all of them; the cells in front of it have
    // been checked by then.
    if (j >= fieldOf.size()) {
      Add(faults, cell, "this record has " + Number(static_cast<long>(cells.size())) + " cells, but the header names " +
                            Number(static_cast<long>(fieldOf.size())) + " columns");
      return;
    }
    // Covers both -1 and -2: the text of such a cell is neither checked nor stored.
    if (fieldOf[j] < 0) continue;
    if (cell.text.size() > static_cast<std::size_t>(console::kMaxLineLength)) {
      Add(faults, cell, "an answer of " + Number(static_cast<long>(cell.text.size())) +
                            " characters; an answer holds at most 255");
      continue;
    }
    // A cell gives at most one fault, for its first bad character, and is stored only when all its
    // characters pass.
    bool held = true;
    for (char c : cell.text) {
      if (!console::LineCanHold(static_cast<std::uint8_t>(c))) {
        Add(faults, cell, "an answer with " + CharacterName(static_cast<unsigned char>(c)) +
                              " in it, which no key types into an answer");
        held = false;
        break;
      }
    }
    if (held) answers.answers[static_cast<std::size_t>(fieldOf[j])] = cell.text;
  }
}

void RefuseFaults(const runtime::Text& name, const std::vector<DataFault>& faults, std::size_t total) {
  // In the order of their places in the file.
  std::vector<DataFault> sorted = faults;
  // Reading faults and answer faults share one list, so the order found need not be the order in
  // the file. The stable sort leaves faults at the same place in the order they were found.
  std::stable_sort(sorted.begin(), sorted.end(), [](const DataFault& a, const DataFault& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  std::string lines;
  std::size_t told = 0;
  for (const DataFault& fault : sorted) {
    if (told++ == kFaultsTold) break;
    lines += name + ":" + Number(fault.line) + ":" + Number(fault.column) + ": " + fault.what + "\n";
  }
  if (total > told) lines += name + ": " + Number(static_cast<long>(total - told)) + " more faults\n";
  runtime::RefuseData(runtime::kExitDataFault, std::move(lines));
}

// The data file is held by reference and must outlive the batch. `from` counts from 1, and the
// arithmetic below relies on that.
FormBatch::FormBatch(devices::DataFile& data, runtime::Text name, long from,
                     std::function<void(long printed, long total)> progress)
    : data_(data), name_(std::move(name)), from_(from), progress_(std::move(progress)) {}

// Must run before NextAnswers: it sets the column mapping and the total, and leaves the file at
// the first record to print. Reading the file twice avoids holding all the records in memory.
void FormBatch::CheckAll(const FormDefinition& definition) {
  std::vector<DataFault> faults;
  std::vector<DataCell> cells;
  std::size_t dropped = 0;
  data_.Rewind();
  if (!data_.NextRecord(cells, faults)) {
    faults.push_back({1, 1, "the data is empty: its first row names the columns"});
    RefuseFaults(name_, faults, faults.size());
  }
  // Header faults do not stop the pass, so they are told together with those of the records.
  fieldOf_ = MatchColumns(definition, cells, faults);
  long records = 0;
  FormAnswers answers;
  while (data_.NextRecord(cells, faults)) {
    ++records;
    TakeAnswers(fieldOf_, cells, answers, faults);
    Bound(faults, dropped);
  }
  // The NextRecord call that ended the loop, or a header without records, can leave faults the
  // loop has not bounded.
  Bound(faults, dropped);
  if (!faults.empty()) RefuseFaults(name_, faults, faults.size() + dropped);
  // With `from` at 1, a header without records is accepted and gives a batch of no forms.
  if (from_ > 1 && from_ > records) {
    runtime::RefuseData(runtime::kExitDataFault, name_ + ": --from " + Number(from_) + ", but the data has " +
                                                     Number(records) + " records\n");
  }
  // With 10 records and `from` 4, this gives 7 forms: records 4 to 10.
  total_ = records - from_ + 1;
  if (total_ < 0) total_ = 0;
  // The second pass starts after the header and the records skipped.
  data_.Rewind();
  data_.NextRecord(cells, faults);
  // Reads from_ - 1 records: for `from` 4, records 1 to 3. current_ then stands at 3, and the
  // first NextAnswers raises it to 4.
  for (long skipped = 1; skipped < from_; ++skipped) data_.NextRecord(cells, faults);
  current_ = from_ - 1;
  headerRead_ = true;
}

bool FormBatch::NextAnswers(FormAnswers& answers) {
  std::vector<DataCell> cells;
  std::vector<DataFault> faults;
  // current_ - from_ + 1 is the number of records already handed out: 0 at first for `from` 4, and
  // 7 after record 10, which ends a batch of 7. Records added to the file since the check are
  // therefore not printed.
  if (!headerRead_ || current_ - from_ + 1 >= total_) return false;
  if (!data_.NextRecord(cells, faults)) {
    // The file was cut short between the passes: the forms it no longer holds are not printed.
    runtime::RefuseData(runtime::kExitDataFault, name_ + ": the data ends at record " + Number(current_) +
                                                     ", but it held " + Number(from_ - 1 + total_) +
                                                     " when it was checked: it changed while it was printed\n");
  }
  ++current_;
  TakeAnswers(fieldOf_, cells, answers, faults);
  // The file changed between the passes: what it holds now is told, not printed.
  if (!faults.empty()) RefuseFaults(name_, faults, faults.size());
  return true;
}

// PrintStep calls this once for a new form, after all its copies. The callback is tested because
// calling an empty std::function throws.
void FormBatch::FormPrinted() {
  ++printed_;
  if (progress_) progress_(printed_, total_);
}

FormRecord::FormRecord(devices::RecordFile& file, runtime::Text name) : file_(file), name_(std::move(name)) {}

namespace {

// Check compares against this header and Append passes it on with the row, so both follow the same
// column order.
std::vector<runtime::Text> RecordHeader(const FormDefinition& definition) {
  std::vector<runtime::Text> header{runtime::Text(kPrintedColumn)};
  for (int k = 0; k < FieldCount(definition); ++k) header.push_back(definition.labels[static_cast<std::size_t>(k)]);
  return header;
}

}  // namespace

void FormRecord::Check(const FormDefinition& definition) {
  std::vector<DataFault> faults;
  std::vector<DataCell> header = file_.Header(faults);
  if (!faults.empty()) RefuseFaults(name_, faults, faults.size());
  // Without a header there is nothing to compare. The return also guarantees that header.back()
  // below has a cell to refer to.
  if (header.empty()) return;
  const std::vector<runtime::Text> expected = RecordHeader(definition);
  // Runs to the longer of the two headers, so missing and surplus columns are both found. The
  // first difference ends the program; a missing column is told at the place of the last header
  // cell.
  for (std::size_t i = 0; i < header.size() || i < expected.size(); ++i) {
    if (i < header.size() && i < expected.size() && Comparable(header[i].text) == Comparable(expected[i])) continue;
    const DataCell at = i < header.size() ? header[i] : DataCell{{}, header.back().line, header.back().column};
    runtime::Text what = "the record's header does not fit the form: ";
    if (i >= header.size()) {
      what += "it ends where the form has " + InQuotes(expected[i]);
    } else if (i >= expected.size()) {
      what += InQuotes(header[i].text) + " is past the form's last label";
    } else {
      what += InQuotes(header[i].text) + " where the form has " + InQuotes(expected[i]);
    }
    faults.push_back({at.line, at.column, what + " (nothing is appended)"});
    RefuseFaults(name_, faults, faults.size());
  }
}

void FormRecord::Append(const FormDefinition& definition, const FormAnswers& answers,
                        const devices::LocalTime& printed) {
  // The time comes first and the answers follow in label order, cut at the same field count, so
  // the row has as many cells as RecordHeader.
  std::vector<runtime::Text> row{devices::IsoDateTime(printed)};
  for (int k = 0; k < FieldCount(definition); ++k) row.push_back(answers.answers[static_cast<std::size_t>(k)]);
  file_.Append(RecordHeader(definition), row);
}

FormPrefill::FormPrefill(std::function<std::unique_ptr<devices::DataFile>()> open, runtime::Text name)
    : open_(std::move(open)), name_(std::move(name)) {}

FormAnswers FormPrefill::Read(const FormDefinition& definition) {
  std::unique_ptr<devices::DataFile> data = open_();
  std::vector<DataFault> faults;
  std::vector<DataCell> header, cells, last;
  std::size_t dropped = 0;
  FormAnswers answers;
  if (!data->NextRecord(header, faults)) {
    // No header and no fault means there is nothing to start from, so the form opens with empty
    // answers.
    if (!faults.empty()) RefuseFaults(name_, faults, faults.size());
    return answers;
  }
  std::vector<int> fieldOf = MatchColumns(definition, header, faults);
  while (data->NextRecord(cells, faults)) {
    // Keeps the latest record without copying it. After the loop `cells` has been through the call
    // that found no record, so `last` is the one to use. Only that record's answers are checked;
    // earlier ones count only for the faults NextRecord reports.
    last.swap(cells);
    Bound(faults, dropped);
  }
  if (!last.empty()) TakeAnswers(fieldOf, last, answers, faults);
  // Bounds what TakeAnswers has just added, and the header's faults when no record followed.
  Bound(faults, dropped);
  if (!faults.empty()) RefuseFaults(name_, faults, faults.size() + dropped);
  return answers;
}

}  // namespace workflow
