// PdfPort: the printouts gathered as bytes and drawn into a new file beside the one named, which is
// flushed and then renamed into place, so that the name only ever holds a whole PDF.
#include "host/printer/PdfPort.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"
#include "host/os/ExclusiveRename.h"
#include "host/os/Signals.h"
#include "host/os/SystemClock.h"
#include "host/printer/PrintedPages.h"
#include "host/printer/PrinterPorts.h"

namespace host {

using devices::PortCondition;

namespace {

// The most names a folder's printout tries before it counts the folder as full.
constexpr int kMostNameTries = 1000;
constexpr std::size_t kMostTitleLength = 60;

// The title of a printout: its second line, where the printed form has its title, without the
// blanks around it (code page 437).
std::string TitleOf(const std::string& printout) {
  std::vector<PrintedPage> pages = LayOutPrintout(printout, LinesPerPage(Paper::Letter));
  if (pages.empty()) return {};
  std::vector<std::string> lines = PageLines(pages.front());
  if (lines.size() < 2) return {};
  std::string title = lines[1];
  title.erase(0, title.find_first_not_of(' '));
  title.erase(title.find_last_not_of(' ') + 1);
  return title;
}

std::string Utf8Of(const std::string& cp437) {
  std::string utf8;
  for (char c : cp437) utf8 += Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return utf8;
}

// The folder a file is made in, with its slash: "" for a name without one.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new file in `folder`, hidden, that nobody else has opened: where a document is written before
// it is given its name. Made as a new file would be, 0666 less the umask.
struct Draft {
  Descriptor fd;
  std::string name;
  int error = 0;  // why there is none
};

Draft MakeDraft(const std::string& folder, const std::string& base) {
  Draft draft;
  // A name longer than the system takes is no file to be made, as for any printer's file.
  if (base.size() > NAME_MAX) {
    draft.error = ENAMETOOLONG;
    return draft;
  }
  // The name's front, so that the hidden name stays one the system takes (NAME_MAX bytes).
  draft.name = folder + "." + base.substr(0, NAME_MAX - std::strlen("..XXXXXX")) + ".XXXXXX";
  int fd = ::mkostemp(draft.name.data(), O_CLOEXEC);
  if (fd < 0) {
    draft.error = errno;
    return draft;
  }
  draft.fd = Descriptor(fd);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return draft;
}

// Whether `named` is the file open on `fd`.
bool SameFile(const struct stat& named, int fd) {
  struct stat open {};
  return ::fstat(fd, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

class PdfPort final : public devices::PrinterPort {
 public:
  PdfPort(std::string path, Paper paper, PdfWriting writing, const CairoLibrary& library, cairo::FontFace* font)
      : path_(std::move(path)),
        folderMode_(!path_.empty() && path_.back() == '/'),
        paper_(paper),
        writing_(folderMode_ ? PdfWriting::EachPrintout : writing),
        library_(library),
        font_(font) {}
  ~PdfPort() override { Close(); }
  PdfPort(const PdfPort&) = delete;
  PdfPort& operator=(const PdfPort&) = delete;

  // A draft is made and taken away at once, so that a folder that is missing or may not be
  // written is told at the first printout, not after a batch's last, and a run killed before its
  // file is written leaves nothing behind.
  bool Open() override {
    EndingSignalsHeld held;  // a hidden file lives here, and in the writings below
    Draft probe = NewDraft();
    if (!probe.fd.Valid()) return false;
    ::unlink(probe.name.c_str());
    return true;
  }

  PortCondition Send(std::uint8_t byte) override {
    current_ += static_cast<char>(byte);
    return PortCondition::Ok;
  }

  PortCondition EndOfJob() override {
    if (folderMode_) {
      std::string printout = std::exchange(current_, {});
      return WriteFolderFile(printout);
    }
    printouts_.push_back(std::exchange(current_, {}));
    return writing_ == PdfWriting::EachPrintout ? WriteDocument() : PortCondition::Ok;
  }

  // One attempt, as a spooler's job has: the run reports a failure here as no form printed, so
  // the close does not write the file after all.
  PortCondition EndOfRun() override {
    if (folderMode_ || !unwritten()) return PortCondition::Ok;
    PortCondition written = WriteDocument();
    if (written != PortCondition::Ok) printouts_.resize(writtenCount_);
    return written;
  }

  // A printout broken off is written as far as it came, with all before it; a failure now is
  // passed over, since nothing more can be done.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (!current_.empty()) {
      if (folderMode_) {
        std::string printout = std::exchange(current_, {});
        WriteFolderFile(printout);
      } else {
        printouts_.push_back(std::exchange(current_, {}));
      }
    }
    if (!folderMode_ && unwritten()) WriteDocument();
    DropDraft();
  }

  std::string EndNote() const override {
    std::string note;
    for (const std::string& name : written_) note += "orbiquil: wrote " + name + "\n";
    return note;
  }

 private:
  bool unwritten() const { return printouts_.size() != writtenCount_; }

  Draft NewDraft() const {
    const std::string folder = folderMode_ ? path_ : FolderOf(path_);
    const std::string base = folderMode_ ? std::string("orbiquil") : path_.substr(folder.size());
    return MakeDraft(folder, base);
  }

  void DropDraft() {
    if (!draft_.fd.Valid()) return;
    draft_.fd.Close();
    ::unlink(draft_.name.c_str());
  }

  // The draft made earlier, or a new one.
  PortCondition TakeDraft() {
    if (draft_.fd.Valid()) return PortCondition::Ok;
    draft_ = NewDraft();
    return draft_.fd.Valid() ? PortCondition::Ok : ConditionFromOpenError(draft_.error);
  }

  // The draft filled with `printouts` and flushed to the disk, still open; on a failure it is gone.
  PortCondition FillDraft(const std::vector<std::string>& printouts, const std::string& title) {
    if (PortCondition ready = TakeDraft(); ready != PortCondition::Ok) return ready;
    int error = WritePdf(draft_.fd.Get(), printouts, paper_, Utf8Of(title), library_, font_);
    if (error == 0 && ::fsync(draft_.fd.Get()) != 0) error = errno;
    if (error != 0) {
      DropDraft();
      return ConditionFromErrno(error);
    }
    return PortCondition::Ok;
  }

  // All the printouts so far, as the file of the name. The first time the name must still be
  // free; later it must still be the file written last time, or gone (moved away: it is made
  // again), never another file that has taken the name meanwhile.
  PortCondition WriteDocument() {
    EndingSignalsHeld held;
    const std::string title = printouts_.empty() ? std::string() : TitleOf(printouts_.front());
    if (PortCondition filled = FillDraft(printouts_, title); filled != PortCondition::Ok) return filled;
    int error = 0;
    struct stat named {};
    if (!installed_.Valid()) {
      error = RenameWithoutReplacing(draft_.name, path_);
    } else if (::lstat(path_.c_str(), &named) == 0 && !SameFile(named, installed_.Get())) {
      error = EEXIST;
    } else if (::rename(draft_.name.c_str(), path_.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) {
      DropDraft();
      return error == EEXIST ? PortCondition::AlreadyExists : ConditionFromErrno(error);
    }
    // Held open, so that no other file can be given its inode number while the name is ours.
    installed_ = std::move(draft_.fd);
    writtenCount_ = printouts_.size();
    return PortCondition::Ok;
  }

  // One printout as a new file of the folder, under the first name not taken.
  PortCondition WriteFolderFile(const std::string& printout) {
    EndingSignalsHeld held;
    const std::string title = TitleOf(printout);
    if (PortCondition filled = FillDraft({printout}, title); filled != PortCondition::Ok) return filled;
    const devices::LocalTime now = SystemClock().Now();
    for (int tries = 0; tries < kMostNameTries; ++tries) {
      std::string name = path_ + PdfFileName(title, now.year, now.month, now.day, now.hour, now.minute,
                                             now.second, sequence_++);
      int error = RenameWithoutReplacing(draft_.name, name);
      if (error == 0) {
        draft_.fd.Close();
        written_.push_back(std::move(name));
        return PortCondition::Ok;
      }
      if (error != EEXIST) {
        DropDraft();
        return ConditionFromErrno(error);
      }
    }
    DropDraft();
    return PortCondition::AlreadyExists;
  }

  std::string path_;
  bool folderMode_;
  Paper paper_;
  PdfWriting writing_;
  const CairoLibrary& library_;
  cairo::FontFace* font_;
  Draft draft_;
  std::string current_;                  // the printout under way
  std::vector<std::string> printouts_;   // the printouts ended, for a single file
  std::size_t writtenCount_ = 0;         // how many of them the file holds
  Descriptor installed_;                 // the file given the name last, held open
  int sequence_ = 1;                     // the next folder file's number
  std::vector<std::string> written_;     // the folder's files, by their paths
  bool closed_ = false;
};

}  // namespace

std::string PdfFileName(std::string_view title, int year, int month, int day, int hour, int minute,
                        int second, int sequence) {
  std::string safe;
  for (char c : title) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (kept) {
      safe += c;
    } else if (!safe.empty() && safe.back() != '-') {
      safe += '-';
    }
    if (safe.size() >= kMostTitleLength) break;
  }
  while (!safe.empty() && safe.back() == '-') safe.pop_back();
  if (safe.empty()) safe = "form";
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d_%d.pdf", year, month, day, hour, minute,
                second, sequence);
  return safe + stamp;
}

std::unique_ptr<devices::PrinterPort> MakePdfPort(std::string path, Paper paper, PdfWriting writing,
                                                  const CairoLibrary& library, cairo::FontFace* font) {
  return std::make_unique<PdfPort>(std::move(path), paper, writing, library, font);
}

}  // namespace host
