#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace keepstow {

// An amount of data as the window and the console both write it (UTF-8): whole bytes, kilobytes
// or megabytes, gigabytes with one decimal ("512 Б", "12 КБ", "312 МБ", "1,5 ГБ"); units of 1024.
std::string SizeText(std::uint64_t bytes);

// The progress line of an archive being received (UTF-8): "127.0.0.2: получено 312 МБ, 41 МБ/с",
// with the share received when the panel announced the length ("получено 312 МБ (37%), ..."),
// and the run's rate limit when it has one ("..., 41 МБ/с (предел 50 МБ/с)").
std::string ProgressText(const std::string& site, std::uint64_t received,
                         std::optional<std::uint64_t> length, std::uint64_t bytesPerSecond,
                         std::optional<std::uint64_t> rateLimit = std::nullopt);

// A wait as the progress line counts it (UTF-8): "40 с", "2 мин 10 с", "1 ч 5 мин 0 с".
std::string WaitText(std::chrono::seconds waited);

// The progress line while a panel packs the site's archive, from the request to its first byte
// (UTF-8): "Сайт 127.0.0.2 готовит архив: 2 мин 10 с".
std::string PreparingText(const std::string& site, std::chrono::seconds waited);

}  // namespace keepstow
