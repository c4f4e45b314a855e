#pragma once

#include <sys/types.h>

namespace keepstow {

// What stands at a name that is no regular file, in the user's words (UTF-8): "папка",
// "канал (FIFO)", "сокет", "устройство", "символическая ссылка", else "особый файл". One word
// for every message that refuses such a thing.
const char* FileKindWord(mode_t mode);

}  // namespace keepstow
