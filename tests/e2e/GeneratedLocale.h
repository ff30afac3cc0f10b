// GeneratedLocale: a locale made with localedef for the test run, into a directory of its own
// (given to the program as LOCPATH), so that the machine needs none installed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace e2e {

class GeneratedLocale {
 public:
  // `name` such as "ru_RU.KOI8-R", made from the locale source `source` ("ru_RU") and the
  // character map `charmap` ("KOI8-R").
  GeneratedLocale(const std::string& name, const std::string& source, const std::string& charmap)
      : name_(name),
        directory_(std::filesystem::temp_directory_path() /
                   ("orbiquil-locale-" + std::to_string(getpid()) + "-" + name)) {
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    const std::filesystem::path locale = directory_ / name;
    const std::string command =
        "localedef -i " + source + " -f " + charmap + " '" + locale.string() + "' >/dev/null 2>&1";
    made_ = !error && std::system(command.c_str()) == 0 && std::filesystem::exists(locale);
  }
  ~GeneratedLocale() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  GeneratedLocale(const GeneratedLocale&) = delete;
  GeneratedLocale& operator=(const GeneratedLocale&) = delete;

  // False when localedef (the package locales) could not make it.
  bool Made() const { return made_; }
  // The program's environment chooses the locale: LC_ALL over whatever the tests inherit.
  void Choose(std::map<std::string, std::string>& environment) const {
    environment["LC_ALL"] = name_;
    environment["LOCPATH"] = directory_.string();
  }

 private:
  std::string name_;
  std::filesystem::path directory_;
  bool made_ = false;
};

// Each made once for the whole test program.
inline const GeneratedLocale& Latin1Locale() {
  static const GeneratedLocale locale("en_US.ISO-8859-1", "en_US", "ISO-8859-1");
  return locale;
}
inline const GeneratedLocale& Koi8rLocale() {
  static const GeneratedLocale locale("ru_RU.KOI8-R", "ru_RU", "KOI8-R");
  return locale;
}

}  // namespace e2e
