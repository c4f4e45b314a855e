// sites.ini as a user may have left it after editing it by hand: any bytes, CR LF or LF line
// ends, a Ctrl-Z anywhere. The readers work on a file, so each input is written to a folder
// of its own in memory-backed storage first.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "fuzz_target.h"
#include "sitelist/site_list_file.h"
#include "sitelist/site_record.h"
#include "sitelist/text_file.h"

namespace {

using keepstow::fuzz::Require;

// Memory-backed where there is such a folder: a file is written for every input.
std::string ScratchBase() {
  if (std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
  const char* const tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A scratch folder for the whole process, removed when it ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = ScratchBase() + "/keepstow-site-list-fuzz-XXXXXX";
    Require(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
    path_ = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  keepstow::TextFile file(path, "wb");
  file.Write(bytes);
  file.Close();
}

void CheckField(const std::string& field, std::size_t width) {
  Require(field.size() <= width, "a field wider than its column");
  Require(field.find_first_of("\n\x1a") == std::string::npos, "a line end or Ctrl-Z in a field");
  if (field.empty()) return;
  Require(static_cast<unsigned char>(field.front()) > 0x20 &&
              static_cast<unsigned char>(field.back()) > 0x20,
          "an untrimmed field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  const std::string_view bytes = keepstow::fuzz::AsText(data, size);
  const std::string path = keepstow::SiteListPath(folder.Path());
  WriteWholeFile(path, bytes);

  try {
    std::vector<keepstow::SiteRecord> records;
    {
      keepstow::SiteRecordReader reader = keepstow::ReadSiteRecords(folder.Path());
      while (std::optional<keepstow::SiteRecord> record = reader.Next()) {
        CheckField(record->address.Bytes(), keepstow::kURLWidth);
        CheckField(record->login.Bytes(), keepstow::kLoginWidth);
        CheckField(record->password.Bytes(), keepstow::kPasswordWidth);
        records.push_back(std::move(*record));
      }
      Require(!reader.IsOpen(), "the reader kept the file after the last record");
    }

    if (!records.empty()) {
      const keepstow::Win1251Text& address = records.front().address;
      const keepstow::Win1251Text& login = records.front().login;
      keepstow::SiteRecord last;
      for (const auto& record : records) {
        if (record.address == address && record.login == login) last = record;
      }
      Require(keepstow::FindSite(folder.Path(), address, login) == last,
              "FindSite took another record");
    }

    keepstow::TextFile file(path, "rb");
    const keepstow::ReadableExtent extent = keepstow::MeasureReadableText(file);
    Require(extent.size >= 0 && static_cast<std::size_t>(extent.size) <= size,
            "a readable extent outside the file");
    if (extent.stoppedAtCtrlZ) {
      Require(bytes[static_cast<std::size_t>(extent.size)] == '\x1a', "no Ctrl-Z where it stopped");
    } else {
      Require(static_cast<std::size_t>(extent.size) == size, "stopped short without a Ctrl-Z");
    }
    file.Close();

    // Adding a site puts it where the readable text ends, so the records must be exactly
    // those of that text alone.
    WriteWholeFile(path, bytes.substr(0, static_cast<std::size_t>(extent.size)));
    std::vector<keepstow::SiteRecord> readable;
    keepstow::SiteRecordReader reader = keepstow::ReadSiteRecords(folder.Path());
    while (std::optional<keepstow::SiteRecord> record = reader.Next()) readable.push_back(*record);
    Require(readable == records, "the text after the end mark was read");
  } catch (const keepstow::KeepstowError&) {
    // A file error is a message for the user, not a fault of the reader.
  }
  return 0;
}
