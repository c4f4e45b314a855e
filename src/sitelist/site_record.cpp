/*
 * Splits a fixed-column list line into trimmed fields and builds such a line back; a value wider
 * than its column is cut, so it can read back shorter.
 */
#include "sitelist/site_record.h"

namespace keepstow {

namespace {
bool IsBlankOrControl(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and be trimmed as
  // blanks.
  return static_cast<unsigned char>(c) <= 0x20;
}
}  // namespace

std::string FieldAt(std::string_view line, std::size_t from, std::size_t count) {
  // On a 100-byte line the login is bytes 81 to 100, and the password, from 121, is empty.
  if (from == 0 || from > line.size()) return {};
  std::string_view field = line.substr(from - 1, count);
  while (!field.empty() && IsBlankOrControl(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsBlankOrControl(field.back())) field.remove_suffix(1);
  return std::string(field);
}

std::string PadField(std::string_view value, std::size_t width) {
  std::string padded(value.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

SiteRecord RecordFromLine(std::string_view line) {
  return SiteRecord{Win1251Text::FromListBytes(FieldAt(line, kURLFrom, kURLWidth)),
                    Win1251Text::FromListBytes(FieldAt(line, kLoginFrom, kLoginWidth)),
                    Win1251Text::FromListBytes(FieldAt(line, kPasswordFrom, kPasswordWidth))};
}

std::string RecordLine(const Win1251Text& address, const Win1251Text& login) {
  return PadField(address.Bytes(), kURLWidth) + PadField(login.Bytes(), kLoginWidth) +
         std::string(kPasswordWidth, ' ');
}

}  // namespace keepstow
