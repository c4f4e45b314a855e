#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/win1251_text.h"
#include "sitelist/password_store.h"
#include "sitelist/site_record.h"

namespace keepstow {

// File names inside the program folder. The folder always ends with a separator.
std::string SiteListPath(const std::string& programFolder);      // sites.ini
std::string SiteListCopyPath(const std::string& programFolder);  // sites.bak

// True when a regular file (not a folder) of that name exists.
bool FileExists(const std::string& path);

// Reads sites.ini one record per request, holding the file open until the last line has
// been taken (or the reader is destroyed). A missing file raises "File not found".
class SiteRecordReader {
 public:
  explicit SiteRecordReader(const std::string& path);
  ~SiteRecordReader();
  SiteRecordReader(const SiteRecordReader&) = delete;
  SiteRecordReader& operator=(const SiteRecordReader&) = delete;

  std::optional<SiteRecord> Next();
  bool IsOpen() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

SiteRecordReader ReadSiteRecords(const std::string& programFolder);

// The last record whose URL and login equal address and login byte for byte; three empty
// fields when none does.
SiteRecord FindSite(const std::string& programFolder, const Win1251Text& address,
                    const Win1251Text& login);

// Copies sites.ini over sites.bak. Returns whether the copy was made; never throws.
bool BackupSiteList(const std::string& programFolder);

// Adds a line for the site and stores its password, exactly as typed, under its address and
// login as the list will give them back.
void AppendSite(const std::string& programFolder, SitePasswordStore& store,
                const Win1251Text& address, const Win1251Text& login, const Win1251Text& password);

// Removes the lines of this address and login, and their stored password; the other accounts
// of the address keep theirs.
void RemoveSite(const std::string& programFolder, SitePasswordStore& store,
                const Win1251Text& address, const Win1251Text& login);

// Gives the lines of this address and login a new login and the site a new password, stored
// under the new login before the list changes; the entry of the old login goes once the list is
// rewritten (from a fresh sites.bak, as RemoveSite does). A password the line held in its own
// column goes with the line's old login: the store holds the new one.
void ChangeSite(const std::string& programFolder, SitePasswordStore& store,
                const Win1251Text& address, const Win1251Text& login, const Win1251Text& newLogin,
                const Win1251Text& password);

// Refuses, as ssh refuses a key file, a sites.ini that holds a password in its column while
// its group or others may read it: the message names the file and "chmod 600".
void RefuseReadableSecrets(const std::string& programFolder);

// The record's own password column, else the stored password. A site with neither raises
// SiteError naming it; a store that cannot answer raises its PasswordStoreError: a run never
// signs in with a password it made up.
Win1251Text ResolvePassword(const SiteRecord& record, SitePasswordStore& store);

// "Для сайта URL не сохранён пароль", with the login when there is one.
Win1251Text NoStoredPasswordMessage(const Win1251Text& URL, const Win1251Text& login);

}  // namespace keepstow
