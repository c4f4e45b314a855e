#include "run/site_backup.h"

#include <optional>

#include "base/errors.h"
#include "base/win1251.h"
#include "folder/archive_file.h"
#include "folder/archive_retention.h"
#include "folder/archive_sink.h"
#include "folder/set_aside.h"
#include "folder/shrink_warning.h"
#include "run/password_command.h"
#include "sitelist/site_list_file.h"
#include "status/copy_judgement.h"
#include "status/folder_archives.h"
#include "status/site_status_text.h"

namespace keepstow {

namespace {

// What today's name holds decides what the site's turn does: its good copy is skipped; an
// archive another account saved sends the site to the login form of the name; an archive that
// cannot count as today's backup (written before today, empty, or nothing vouches for it) is
// set aside under another name, never deleted, and the site is fetched.
struct TodaysArchive {
  std::string fileName;              // where today's archive is, or is to be
  std::optional<SiteArchive> saved;  // the good copy that is there already
};

Win1251Text Shown(const std::string& fileName) {
  return Win1251ForDisplay(fileName);
}

// The digest of the good copy found in place: as the history recorded it, else as its own
// ".sha256" holds it.
std::string DigestOf(const ListedSite& site, const FolderFile& file,
                     const std::vector<history::SiteRun>& runs) {
  for (const history::SiteRun& run : runs) {
    if (!run.sha256Hex.empty() && run.size == file.size && SameAccount(run, site)) {
      return run.sha256Hex;
    }
  }
  return {};
}

Win1251Text WhyNotToday(CopyJudgement judgement, const FolderFile& file) {
  switch (judgement) {
    case CopyJudgement::WrittenEarlier:
      return Win1251FromUtf8("записан ") + Win1251FromUtf8(DateText(file.written)) +
             Win1251FromUtf8(", раньше дня в своём имени");
    case CopyJudgement::Empty: return Win1251FromUtf8("пуст");
    default:
      return Win1251FromUtf8(
          "ничем не подтверждён: его нет в истории запусков и рядом нет его файла .sha256");
  }
}

TodaysArchive FindTodaysArchive(const SiteTurn& turn, const RunSite& run, RunEvents& events) {
  const ListedSite& site = run.site;
  const ArchiveNaming& names = *site.archives;
  const std::string& folder = turn.plan.folder;
  for (const bool loginForm : {false, true}) {
    const std::string fileName = names.FileName(turn.today, loginForm);
    // A name that is not a plain file name can never have been saved.
    if (!ArchiveFile::IsPlainFileName(fileName)) return {fileName, std::nullopt};
    const std::optional<FolderFile> file = ArchiveFileAt(folder, fileName);
    // Nothing there, or something that is no regular file: the archive file refuses the latter.
    if (!file) return {fileName, std::nullopt};
    const std::vector<history::SiteRun> runs = turn.witness.RunsNaming(fileName);
    const CopyJudgement judgement = JudgeCopy(site, turn.today, *file, runs, turn.today);
    if (judgement == CopyJudgement::Good) {
      return {fileName, SiteArchive{fileName, file->size, DigestOf(site, *file, runs)}};
    }
    if (judgement == CopyJudgement::AnotherAccounts && !loginForm &&
        names.loginStem != names.stem) {
      events.SiteWarning(run, Win1251FromUtf8("Внимание: под именем ") + Shown(fileName) +
                                  Win1251FromUtf8(" уже сохранён архив другой учётной записи; "
                                                  "архив сайта ") +
                                  site.Name() + Win1251FromUtf8(" сохраняется как ") +
                                  Shown(names.FileName(turn.today, true)));
      continue;
    }
    const std::string aside = SetAsideArchive(folder, fileName);
    events.SiteWarning(run, Win1251FromUtf8("Внимание: архив ") + Shown(fileName) +
                                Win1251FromUtf8(" не засчитан как копия за сегодня: ") +
                                WhyNotToday(judgement, *file) +
                                Win1251FromUtf8(". Он переименован в ") + Shown(aside) +
                                Win1251FromUtf8(", копия сайта скачивается заново"));
    return {fileName, std::nullopt};
  }
  return {names.FileName(turn.today, true), std::nullopt};
}

// The list's own password column first; else the user's command, when there is one, else the
// password store.
Win1251Text SitePassword(const RunPlan& plan, const SiteRecord& record, SitePasswordStore& store) {
  if (record.password.Empty() && plan.passwordCommand) {
    return PasswordFromCommand(*plan.passwordCommand, record);
  }
  return ResolvePassword(record, store);
}

// The connection's own message, then what became of the archive: a transfer cut short never
// reads as a mere network hiccup that might have left something usable.
ArchiveCutShort CutShort(const KeepstowError& cut, const Win1251Text& siteName) {
  std::string message = cut.Message().Bytes();
  if (!message.empty() && message.back() != '.') message += '.';
  return ArchiveCutShort(Win1251Text::FromListBytes(message) + Win1251FromUtf8(" Архив сайта ") +
                         siteName + Win1251FromUtf8(" получен не полностью, ничего не сохранено"));
}

// The body of the archive's answer, on to the download of the moment: an answer with the whole
// archive where its rest was asked for starts a download of its own.
class ToDownload : public BodySink {
 public:
  explicit ToDownload(const std::unique_ptr<ArchiveDownload>& download) : download_(download) {}
  void Write(const char* data, std::size_t size) override { download_->Sink().Write(data, size); }

 private:
  const std::unique_ptr<ArchiveDownload>& download_;
};

// Fetches one site's archive into the folder; leaves nothing behind unless it is complete. A
// download cut on an earlier try goes on with the rest of the archive; one cut now is left in
// `cut` when the panel can send its rest.
SiteArchive FetchArchive(ControlPanelSession& session, const RunSite& run, RunEvents& events,
                         const std::string& folder, const std::string& fileName,
                         std::unique_ptr<ArchiveDownload>& cut) {
  std::unique_ptr<ArchiveDownload> download = std::move(cut);
  // An archive that is to go elsewhere today is not patched together with it.
  if (download && download->FileName() != fileName) download.reset();
  const std::optional<RestRequest> rest = download ? download->Rest() : std::nullopt;
  const auto startAfresh = [&] {
    download.reset();
    download = std::make_unique<ArchiveDownload>(folder, fileName, run.site.Name());
    events.ArchiveStarting(run, download->PartPath());
  };
  if (rest) {
    events.ArchiveStarting(run, download->PartPath());
  } else {
    startAfresh();
  }
  session.OnBodyHead = [&](const ResponseHead& head) {
    if (rest && head.code == 206) {
      download->TakeRest(head, *rest);
      events.ArchiveResuming(run, rest->from);
      return;
    }
    if (rest) {
      startAfresh();
      events.ArchiveRestarting(run);
    }
    download->TakeWhole(head);
  };
  bool bodyBegan = false;
  session.OnBodyStart = [&events, &bodyBegan,
                         slot = run.slot](std::optional<std::uint64_t> length) {
    bodyBegan = true;
    events.BodyStarting(slot, length);
  };
  ToDownload sink(download);
  try {
    session.FetchBackup(*run.site.address, sink, rest ? &*rest : nullptr);
  } catch (const KeepstowError& failure) {
    session.Disconnect();
    // The archive's own verdict, a stop and a failing disk say what they are already.
    const bool saysItself = dynamic_cast<const SiteError*>(&failure) ||
                            dynamic_cast<const RunStopped*>(&failure) ||
                            dynamic_cast<const FileError*>(&failure);
    // What came of the archive so far waits for the next try, whether this one cut it or
    // failed before its rest began (a busy panel, a refused connection).
    if (!saysItself && download->Rest()) cut = std::move(download);
    if (bodyBegan && !saysItself) throw CutShort(failure, run.site.Name());
    throw;
  } catch (...) {
    session.Disconnect();
    throw;
  }
  session.Disconnect();
  CheckedArchiveSink& checked = download->Sink();
  std::string sha256Hex = checked.Commit();
  return SiteArchive{fileName, checked.Size(), std::move(sha256Hex)};
}

void RemoveOldArchivesOf(const SiteTurn& turn, const RunSite& run,
                         const std::vector<DatedArchive>& archives, RunEvents& events) {
  for (const RetentionStep& step :
       RemoveOldArchives(turn.plan.folder, run.site.Name(), archives, turn.today, turn.plan.keep)) {
    if (step.removed) {
      events.OldArchiveRemoved(run, step.fileName);
    } else {
      events.SiteWarning(run, step.warning);
    }
  }
}

// The site's own archives in the folder (never another account's), or none with a warning when
// the folder cannot be read: today's archive is safe all the same.
std::optional<std::vector<DatedArchive>> ArchivesOf(const SiteTurn& turn, const RunSite& run,
                                                    RunEvents& events) {
  try {
    std::vector<DatedArchive> archives = SiteArchives(turn.plan.folder, *run.site.archives);
    std::erase_if(archives, [&](const DatedArchive& archive) {
      return SavedByAnotherAccount(run.site, turn.witness.RunsNaming(archive.fileName));
    });
    return archives;
  } catch (const FileError& e) {
    events.SiteWarning(run, Win1251FromUtf8("Внимание: старые архивы сайта ") + run.site.Name() +
                                Win1251FromUtf8(" не проверены и не удалены: ") + e.Message());
    return std::nullopt;
  }
}

}  // namespace

SiteResult BackupSite(const SiteTurn& turn, const RunSite& run, ControlPanelSession& session,
                      SitePasswordStore& store, RunEvents& events,
                      std::unique_ptr<ArchiveDownload>& cut) {
  const ListedSite& site = run.site;
  events.SiteStarted(run);
  if (!site.address || !site.archives) throw SiteError(site.refusal);
  const std::string& folder = turn.plan.folder;
  const TodaysArchive today = FindTodaysArchive(turn, run, events);
  const std::string& fileName = today.fileName;

  SiteResult result;
  SiteOutcome& outcome = result.outcome;
  if (today.saved) {
    events.SiteSkipped(run, *today.saved);
    result.archive = *today.saved;
  } else {
    // Without its password a site is not even connected to: a made-up one would only be
    // refused.
    const Win1251Text password = SitePassword(turn.plan, site.record, store);
    events.SiteConnecting(run);
    session.OnWork = [&events, slot = run.slot](std::size_t bytes) {
      events.Received(slot, bytes);
    };
    // Told before the password goes out unencrypted, whatever becomes of the request.
    session.OnPlainPassword = [&events, &run] { events.SitePlainPassword(run); };
    session.SignIn(*site.address, site.record.login, password);
    events.SiteConnected(run);
    result.archive = FetchArchive(session, run, events, folder, fileName, cut);
    events.SiteSaved(run, result.archive);
    outcome = SiteOutcome::Saved;
  }
  // The shrink warning and retention only once today's archive is safe: a failed site keeps
  // all it has.
  if (outcome == SiteOutcome::AlreadySaved && turn.plan.keep < 1) return result;
  const std::optional<std::vector<DatedArchive>> archives = ArchivesOf(turn, run, events);
  if (!archives) return result;
  if (outcome == SiteOutcome::Saved) {
    if (const std::optional<Win1251Text> shrunk = ShrinkWarning(site.Name(), *archives, fileName)) {
      events.SiteShrunk(run, *shrunk);
      outcome = SiteOutcome::SavedShrunk;
    }
  }
  if (turn.plan.keep > 0) RemoveOldArchivesOf(turn, run, *archives, events);
  return result;
}

}  // namespace keepstow
