/*
 * Picks a word from the mode's type bits; a regular file would get the last, general one too, so
 * callers must rule it out first.
 */
#include "base/file_kind.h"

#include <sys/stat.h>

namespace keepstow {

const char* FileKindWord(mode_t mode) {
  if (S_ISDIR(mode)) return "папка";
  if (S_ISFIFO(mode)) return "канал (FIFO)";
  if (S_ISSOCK(mode)) return "сокет";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "устройство";
  if (S_ISLNK(mode)) return "символическая ссылка";
  return "особый файл";
}

}  // namespace keepstow
