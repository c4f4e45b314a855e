#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace keepstow {

// An amount of data as the window shows it: whole bytes, kilobytes or megabytes, gigabytes
// with one decimal ("512 Б", "12 КБ", "312 МБ", "1,5 ГБ"); units of 1024.
QString AmountText(std::uint64_t bytes);

// The progress line of an archive being received: "127.0.0.2: получено 312 МБ, 41 МБ/с", with
// the share received when the panel announced the length ("получено 312 МБ (37%), ...").
QString ProgressText(const QString& site, std::uint64_t received,
                     std::optional<std::uint64_t> length, std::uint64_t bytesPerSecond);

}  // namespace keepstow
