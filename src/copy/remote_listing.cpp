#include "copy/remote_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "base/win1251.h"
#include "copy/rclone.h"

namespace keepstow {

namespace {

RemoteFile FileOf(const QJsonObject& entry) {
  const QJsonObject hashes = entry.value("Hashes").toObject();
  const double size = entry.value("Size").toDouble(-1);
  if (!entry.value("Name").isString() || size < 0) {
    throw std::runtime_error("an entry without a name or a size");
  }
  return RemoteFile{entry.value("Name").toString().toStdString(), static_cast<std::uint64_t>(size),
                    hashes.value("sha256").toString().toLower().toStdString(),
                    hashes.value("md5").toString().toLower().toStdString()};
}

bool IsDirectory(const QJsonObject& entry) {
  return entry.value("IsDir").toBool();
}

// rclone's word for a place that is not there, whichever kind of remote said it.
bool SaysNotFound(const CopyFailed& failure) {
  const std::string message = failure.what();
  return message.find("directory not found") != std::string::npos ||
         message.find("object not found") != std::string::npos ||
         message.find("file not found") != std::string::npos;
}

}  // namespace

std::vector<RemoteFile> ParseRemoteListing(const std::string& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  if (error.error != QJsonParseError::NoError) {
    throw std::runtime_error(error.errorString().toStdString());
  }
  std::vector<RemoteFile> files;
  if (document.isObject()) {
    if (!IsDirectory(document.object())) files.push_back(FileOf(document.object()));
    return files;
  }
  if (!document.isArray()) throw std::runtime_error("neither a list nor an entry");
  for (const QJsonValue& value : document.array()) {
    if (!value.isObject()) throw std::runtime_error("an entry that is no object");
    if (!IsDirectory(value.toObject())) files.push_back(FileOf(value.toObject()));
  }
  return files;
}

namespace {

std::vector<RemoteFile> Listed(const CopyTarget& target, const std::vector<std::string>& arguments,
                               const Win1251Text& what, std::stop_token stop) {
  const std::string output = RunRclone(target, arguments, what, stop);
  try {
    return ParseRemoteListing(output);
  } catch (const std::runtime_error& e) {
    throw CopyFailed(what + Win1251FromUtf8(": rclone ответила не списком файлов (") +
                     Win1251Text::FromAscii(e.what()) + Win1251FromUtf8(")"));
  }
}

}  // namespace

std::vector<RemoteFile> RemoteFilesFacts(const CopyTarget& target,
                                         const std::vector<std::string>& fileNames,
                                         std::stop_token stop) {
  if (fileNames.empty()) return {};
  const Win1251Text what = Win1251FromUtf8("не удалось проверить ") +
                           Win1251ForDisplay(fileNames.front()) +
                           (fileNames.size() > 1 ? Win1251FromUtf8(" и другие") : Win1251Text());
  std::vector<std::string> arguments = {"lsjson",      "--hash", "--hash-type",  "sha256",
                                        "--hash-type", "md5",    "--no-mimetype"};
  // One file is looked up by its name; several are picked out of one listing of the folder.
  if (fileNames.size() == 1) {
    arguments.insert(arguments.end(), {"--stat", "--", target.FileAt(fileNames.front())});
  } else {
    arguments.push_back("--files-only");
    for (const std::string& name : fileNames) {
      arguments.push_back("--include");
      arguments.push_back(RcloneExactFilter(name));
    }
    arguments.insert(arguments.end(), {"--", target.remote});
  }
  try {
    return Listed(target, arguments, what, stop);
  } catch (const CopyFailed& failure) {
    if (SaysNotFound(failure)) return {};
    throw;
  }
}

std::vector<RemoteFile> RemoteFiles(const CopyTarget& target, std::stop_token stop) {
  const Win1251Text what = Win1251FromUtf8("не удалось прочитать список файлов");
  try {
    return Listed(target,
                  {"lsjson", "--files-only", "--no-mimetype", "--no-modtime", "--", target.remote},
                  what, stop);
  } catch (const CopyFailed& failure) {
    if (SaysNotFound(failure)) return {};
    throw;
  }
}

void RemoveRemoteFile(const CopyTarget& target, const std::string& fileName, std::stop_token stop) {
  RunRclone(target, {"deletefile", "--", target.FileAt(fileName)},
            Win1251FromUtf8("не удалось удалить ") + Win1251ForDisplay(fileName), stop);
}

void MakeRemoteFolder(const CopyTarget& target, std::stop_token stop) {
  RunRclone(target, {"mkdir", "--", target.remote}, Win1251FromUtf8("не удалось создать папку"),
            stop);
}

}  // namespace keepstow
