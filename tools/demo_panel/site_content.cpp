/*
 * Generates filler content of an exact size from a seed: either raw pseudo-random bytes or lines
 * that look like PHP and HTML. Both kinds draw from a generator local to the call, so equal
 * arguments give equal content and calls share no changing state. For text, lines are built from a
 * fixed word list until the size is reached, then the excess is cut off.
 */
#include "site_content.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace keepstow::demo_panel {
namespace {

// splitmix64: fast, and the same content on every run.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state only ever advances by a fixed odd step, so it runs through all 2^64 values before
  // repeating; the shifts and multiplications scramble a copy of it.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // The bound must not be zero, since it is the divisor; results run from 0 to bound - 1.
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 64> kWords = {
    "site",    "page",     "user",    "content", "title",   "menu",    "item",    "list",
    "header",  "footer",   "sidebar", "article", "comment", "author",  "date",    "category",
    "product", "price",    "order",   "cart",    "image",   "gallery", "news",    "contact",
    "form",    "input",    "button",  "submit",  "search",  "result",  "query",   "table",
    "row",     "column",   "value",   "config",  "session", "cache",   "theme",   "plugin",
    "module",  "widget",   "link",    "style",   "script",  "block",   "region",  "field",
    "account", "profile",  "message", "status",  "error",   "notice",  "version", "update",
    "archive", "document", "upload",  "option",  "filter",  "sort",    "layout",  "wrapper"};

std::string_view Word(Random& random) {
  return kWords[random.Below(kWords.size())];
}

// The separator goes between words only, so a count of 2 with '-' gives something like
// "menu-item".
void AppendWords(std::string& out, Random& random, std::size_t count, char separator) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(separator);
    out += Word(random);
  }
}

// The line's shape and its words come from the same sequence of draws. Adding, removing or
// reordering a draw, or changing the word list, therefore alters the text that follows for a given
// seed.
void AppendLine(std::string& out, Random& random) {
  switch (random.Below(6)) {
    case 0:
      out += "<div class=\"";
      AppendWords(out, random, 2, '-');
      out += "\">";
      // 3 + Below(6) gives 3 to 8 words. This draw happens before the call, so the count is taken
      // from the sequence ahead of the words.
      AppendWords(out, random, 3 + random.Below(6), ' ');
      out += "</div>\n";
      break;
    case 1:
      out += "<?php echo htmlspecialchars($";
      AppendWords(out, random, 2, '_');
      out += "['";
      out += Word(random);
      out += "']); ?>\n";
      break;
    case 2:
      out += "    $";
      out += Word(random);
      out += " = get_";
      AppendWords(out, random, 2, '_');
      out += "($";
      out += Word(random);
      out += ", '";
      AppendWords(out, random, 2, ' ');
      out += "', ";
      out += std::to_string(random.Below(1000));
      out += ");\n";
      break;
    case 3:
      out += "<p>";
      AppendWords(out, random, 8 + random.Below(10), ' ');
      out += ".</p>\n";
      break;
    case 4:
      out += "<li><a href=\"/";
      AppendWords(out, random, 2, '/');
      out += '-';
      out += std::to_string(random.Below(10000));
      out += ".html\">";
      AppendWords(out, random, 2, ' ');
      out += "</a></li>\n";
      break;
    default:
      out += "    if (!empty($";
      out += Word(random);
      out += ")) {\n        return $this->";
      AppendWords(out, random, 2, '_');
      out += "();\n    }\n";
      break;
  }
}

}  // namespace

std::string IncompressibleBytes(std::size_t size, std::uint64_t seed) {
  Random random(seed);
  std::string out(size, '\0');
  for (std::size_t offset = 0; offset < size; offset += 8) {
    const std::uint64_t value = random.Next();
    // The last copy is shortened to what is left: for size 20 the offsets are 0, 8 and 16, and the
    // third copy writes 4 bytes, not 8.
    std::memcpy(out.data() + offset, &value, std::min<std::size_t>(8, size - offset));
  }
  return out;
}

std::string SiteText(std::size_t size, std::uint64_t seed) {
  Random random(seed);
  std::string out;
  // The loop stops only after a line has passed the size; the extra 256 bytes hold that overshoot
  // without a reallocation.
  out.reserve(size + 256);
  out += "<?php\n/* generated page */\n?>\n<!DOCTYPE html>\n<html>\n<body>\n";
  while (out.size() < size) AppendLine(out, random);
  // Cuts the last line wherever the size falls, and cuts into the fixed opening when the size is
  // smaller than that.
  out.resize(size);
  return out;
}

}  // namespace keepstow::demo_panel
