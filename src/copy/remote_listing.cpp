/*
 * Turns rclone's JSON about a remote folder into RemoteFile records. RemoteFiles runs lsjson and
 * passes the parsed list to RemoteFilesOf, which reads it through FilesOf and FileOf. Those
 * helpers report a malformed entry as a plain std::runtime_error, and RemoteFilesOf turns that
 * into CopyFailed with the caller's words in front. A folder that is not there gives an empty
 * result, not a failure.
 */
#include "copy/remote_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "base/win1251.h"

namespace keepstow {

namespace {

RemoteFile FileOf(const QJsonObject& entry) {
  const QJsonObject hashes = entry.value("Hashes").toObject();
  // The default of -1 makes a missing or non-numeric size fail the check below, while the 0 of an
  // empty file passes.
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

std::vector<RemoteFile> FilesOf(const QJsonValue& listing) {
  std::vector<RemoteFile> files;
  // Only a real JSON null means "no such file"; an Undefined value is not null and falls through
  // to the throw below.
  if (listing.isNull()) return files;
  if (listing.isObject()) {
    if (!IsDirectory(listing.toObject())) files.push_back(FileOf(listing.toObject()));
    return files;
  }
  if (!listing.isArray()) throw std::runtime_error("neither a list nor an entry");
  for (const QJsonValue& value : listing.toArray()) {
    if (!value.isObject()) throw std::runtime_error("an entry that is no object");
    if (!IsDirectory(value.toObject())) files.push_back(FileOf(value.toObject()));
  }
  return files;
}

}  // namespace

std::vector<RemoteFile> RemoteFilesOf(const QJsonValue& listing, const Win1251Text& what) {
  try {
    return FilesOf(listing);
  } catch (const std::runtime_error& e) {
    throw CopyFailed(what + Win1251FromUtf8(": rclone ответила не списком файлов (") +
                     Win1251Text::FromAscii(e.what()) + Win1251FromUtf8(")"));
  }
}

bool SaysNotFound(const CopyFailed& failure) {
  const std::string message = failure.what();
  return message.find("directory not found") != std::string::npos ||
         message.find("object not found") != std::string::npos ||
         message.find("file not found") != std::string::npos;
}

std::vector<RemoteFile> RemoteFiles(const CopyTarget& target, std::stop_token stop) {
  const Win1251Text what = Win1251FromUtf8("не удалось прочитать список файлов");
  std::string output;
  try {
    output = RunRclone(
        target, {"lsjson", "--files-only", "--no-mimetype", "--no-modtime", "--", target.remote},
        what, stop);
  } catch (const CopyFailed& failure) {
    if (SaysNotFound(failure)) return {};
    throw;
  }
  // Anything but a list (text that is no JSON included) is refused as not one.
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(output));
  // Undefined, not null, stands for a wrong answer: null would pass as an empty folder. A lone
  // object is refused here too, though FilesOf would take one as a single entry.
  return RemoteFilesOf(
      document.isArray() ? QJsonValue(document.array()) : QJsonValue(QJsonValue::Undefined), what);
}

}  // namespace keepstow
