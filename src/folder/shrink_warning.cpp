#include "folder/shrink_warning.h"

#include <sys/stat.h>

#include <vector>

#include "folder/archive_names.h"
#include "folder/archive_retention.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

std::optional<unsigned long long> FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<unsigned long long>(info.st_size);
}

}  // namespace

std::string TimesSmaller(unsigned long long previousSize, unsigned long long newSize) {
  // In whole numbers, so that no locale turns the point into a comma.
  const unsigned long long tenths =
      static_cast<unsigned long long>(static_cast<long double>(previousSize) * 10 / newSize + 0.5L);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::optional<Win1251Text> ShrinkWarning(const std::string& programFolder, const std::string& URL,
                                         const std::string& fileName, const std::string& login) {
  const std::vector<std::string> archives = SiteArchives(programFolder, URL, login);
  // Names differ only by their date, so the one before today's name is the newest older one.
  std::optional<std::string> previous;
  for (const std::string& name : archives) {
    if (name < fileName) previous = name;
  }
  if (!previous) return std::nullopt;
  const std::optional<unsigned long long> newSize = FileSize(programFolder + fileName);
  const std::optional<unsigned long long> previousSize = FileSize(programFolder + *previous);
  if (!newSize || !previousSize || *newSize == 0 || *newSize * 2 >= *previousSize) {
    return std::nullopt;
  }
  return Win1251FromUtf8("Внимание: архив сайта ") + Win1251Text::FromListBytes(URL) +
         Win1251FromUtf8(" в ") + Win1251Text::FromAscii(TimesSmaller(*previousSize, *newSize)) +
         Win1251FromUtf8(" раз меньше предыдущего");
}

}  // namespace keepstow
