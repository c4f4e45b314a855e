#include "folder/shrink_warning.h"

#include "base/win1251.h"

namespace keepstow {

std::string TimesSmaller(unsigned long long previousSize, unsigned long long newSize) {
  // In whole numbers, so that no locale turns the point into a comma.
  const unsigned long long tenths =
      static_cast<unsigned long long>(static_cast<long double>(previousSize) * 10 / newSize + 0.5L);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::optional<Win1251Text> ShrinkWarning(const Win1251Text& siteName,
                                         const std::vector<DatedArchive>& archives,
                                         const std::string& fileName) {
  const DatedArchive* saved = nullptr;
  for (const DatedArchive& archive : archives) {
    if (archive.fileName == fileName) saved = &archive;
  }
  if (!saved || saved->size == 0) return std::nullopt;
  // Oldest first: the last of an earlier day is the previous one.
  const DatedArchive* previous = nullptr;
  for (const DatedArchive& archive : archives) {
    if (archive.day < saved->day) previous = &archive;
  }
  if (!previous || saved->size * 2 >= previous->size) return std::nullopt;
  return Win1251FromUtf8("Внимание: архив сайта ") + siteName + Win1251FromUtf8(" в ") +
         Win1251Text::FromAscii(TimesSmaller(previous->size, saved->size)) +
         Win1251FromUtf8(" раз меньше предыдущего");
}

}  // namespace keepstow
