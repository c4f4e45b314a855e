/*
 * Edits the run settings of one program folder in a modal dialog. The constructor builds the
 * widgets, connects the buttons and ends with Load, which fills the fields from the file; Save
 * checks the fields and writes them back. The place check runs on a thread of its own with the
 * rclone_ value that Load read, and its result returns to the window's thread as a queued call to
 * ShowCheck.
 */
#include "app/window/settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/common/run_settings.h"
#include "app/common/setting_values.h"
#include "app/common/settings_file.h"
#include "app/window/nightly_run_box.h"
#include "base/errors.h"
#include "base/win1251.h"
#include "copy/copy_target.h"
#include "copy/remote_listing.h"
#include "status/site_status_report.h"

namespace keepstow {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FromWin1251Text(const Win1251Text& text) {
  return FromUtf8(Utf8FromWin1251(text));
}

// Hands the widget back in its own type, so it can be created, named and assigned in one
// expression.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// A count where 0 has a word of its own ("все").
QSpinBox* CountBox(QWidget* parent, const char* name, int lowest, int highest,
                   const QString& zeroText) {
  auto* box = Named(new QSpinBox(parent), name);  // NOLINT(cppcoreguidelines-owning-memory)
  box->setRange(lowest, highest);
  // Qt shows this text in place of the box's minimum, so it stands for 0 only while lowest is 0.
  // An empty zeroText leaves the plain number.
  if (!zeroText.isEmpty()) box->setSpecialValueText(zeroText);
  return box;
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, std::string programFolder)
    : QDialog(parent), programFolder_(std::move(programFolder)) {
  setObjectName(QStringLiteral("SettingsBox"));
  setWindowTitle(QStringLiteral("Настройки"));
  // Children are owned by their Qt parent.
  auto* column = new QVBoxLayout(this);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* form = new QFormLayout;          // NOLINT(cppcoreguidelines-owning-memory)
  // The form has no parent when created; adding it here hands it to the column, as adding placeRow
  // to the form does for that row.
  column->addLayout(form);
  keep_ = CountBox(this, "keepBox", 0, 100000, QStringLiteral("все"));
  form->addRow(QStringLiteral("Хранить архивов каждого сайта:"), keep_);

  copyTo_ = Named(new QLineEdit(this), "copyToEdit");  // NOLINT(cppcoreguidelines-owning-memory)
  copyTo_->setPlaceholderText(QStringLiteral("не копировать (или ХРАНИЛИЩЕ:ПУТЬ rclone)"));
  checkButton_ = Named(new QPushButton(QStringLiteral("Проверить"), this),  // NOLINT
                       "checkPlaceButton");
  auto* placeRow = new QHBoxLayout;  // NOLINT(cppcoreguidelines-owning-memory)
  placeRow->addWidget(copyTo_);
  placeRow->addWidget(checkButton_);
  form->addRow(QStringLiteral("Копировать архивы в:"), placeRow);
  checkLabel_ = Named(new QLabel(this), "checkPlaceLabel");  // NOLINT
  // The result can hold a typed path or an error message; as plain text, Qt does not read markup
  // into it.
  checkLabel_->setTextFormat(Qt::PlainText);
  checkLabel_->setWordWrap(true);
  form->addRow(QString(), checkLabel_);
  copyKeep_ = CountBox(this, "copyKeepBox", 0, 100000, QStringLiteral("как в папке"));
  form->addRow(QStringLiteral("Хранить копий там:"), copyKeep_);
  maxAge_ = CountBox(this, "maxAgeBox", 0, 36500, QString());
  form->addRow(QStringLiteral("Копия в порядке, пока ей не больше дней:"), maxAge_);

  // The timer is set at once, as the window's own box sets it; Cancel leaves it as it is.
  auto* nightly = new QGroupBox(QStringLiteral("Ночной запуск"), this);                  // NOLINT
  auto* nightlyColumn = new QVBoxLayout(nightly);                                        // NOLINT
  nightlyColumn->addWidget(Named(new NightlyRunBox(nightly), "settingsNightlyRunBox"));  // NOLINT
  column->addWidget(nightly);

  errorLabel_ = Named(new QLabel(this), "settingsError");  // NOLINT
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setWordWrap(true);
  column->addWidget(errorLabel_);
  auto* buttons = new QDialogButtonBox(this);  // NOLINT(cppcoreguidelines-owning-memory)
  Named(buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole),
        "saveSettingsButton");
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  column->addWidget(buttons);
  // The button does not close the dialog by itself: after a refused Save it stays open with the
  // typed values.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(checkButton_, &QPushButton::clicked, this, [this] { OnCheckClicked(); });
  Load();
}

// check_ is declared last and so destroyed first: it requests a stop and joins while the other
// fields and the QDialog base still exist.
SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::Load() {
  // Set before the read, so an unreadable file leaves the default age here and not 0.
  maxAge_->setValue(kDefaultMaxAgeDays);
  try {
    const RunSettings settings = ReadRunSettings(programFolder_);
    keep_->setValue(settings.keep);
    copyTo_->setText(FromUtf8(settings.copyTo.value_or("")));
    // No value of its own shows as 0, which the box words as "как в папке".
    copyKeep_->setValue(settings.copyKeep.value_or(0));
    maxAge_->setValue(settings.maxAgeDays.value_or(kDefaultMaxAgeDays));
    rclone_ = settings.rclone;
  } catch (const SettingsFileError& e) {
    // Saving writes the fields over the lines they name; the others stay as they are.
    errorLabel_->setText(FromUtf8(e.what()));
  }
}

bool SettingsDialog::Save() {
  const std::string place = copyTo_->text().trimmed().toStdString();
  // An empty place means no copying, so it is saved without the place check.
  if (!place.empty()) {
    if (const auto refusal = CopyPlaceRefusal(place)) {
      errorLabel_->setText(FromWin1251Text(*refusal));
      return false;
    }
  }
  // Turns 0 into an empty value and 5 into "5". The age bypasses this and is written even as "0",
  // because Load shows a missing age as kDefaultMaxAgeDays.
  const auto count = [](const QSpinBox* box) {
    return box->value() == 0 ? std::string() : std::to_string(box->value());
  };
  try {
    WriteSettings(programFolder_, {{"keep", count(keep_)},
                                   {"copy-to", place},
                                   {"copy-keep", count(copyKeep_)},
                                   {"max-age", std::to_string(maxAge_->value())}});
  } catch (const SettingsFileError& e) {
    errorLabel_->setText(FromUtf8(e.what()));
    return false;
  }
  return true;
}

void SettingsDialog::OnCheckClicked() {
  const std::string place = copyTo_->text().trimmed().toStdString();
  if (const auto refusal = CopyPlaceRefusal(place)) {
    ShowCheck(FromWin1251Text(*refusal));
    return;
  }
  // Stays off until ShowCheck, so one listing runs at a time.
  checkButton_->setEnabled(false);
  checkLabel_->setText(QStringLiteral("Проверяется…"));
  // The button comes back through the call the earlier thread posts as its last step, so this wait
  // is short.
  if (check_.joinable()) check_.join();
  // The target is copied into the thread, so later edits of the field do not reach a running
  // check.
  check_ = std::jthread([this, target = CopyTarget{rclone_, place}](std::stop_token stop) {
    QString text;
    try {
      const std::size_t files = RemoteFiles(target, stop).size();
      text = QStringLiteral("Доступно: ") + FromWin1251Text(target.Shown()) +
             QStringLiteral(", файлов там: ") + QString::number(files);
    } catch (const KeepstowError& e) {
      text = QStringLiteral("Недоступно: ") + FromWin1251Text(target.Shown()) +
             QStringLiteral(": ") + FromWin1251Text(e.Message());
    }
    // A stop is requested when the dialog is being destroyed, so the result is dropped.
    if (stop.stop_requested()) return;
    // The dialog waits for this thread before it goes, so it is there to receive the call.
    QMetaObject::invokeMethod(
        this, [this, text] { ShowCheck(text); }, Qt::QueuedConnection);
  });
}

void SettingsDialog::ShowCheck(const QString& text) {
  checkLabel_->setText(text);
  checkButton_->setEnabled(true);
}

void ShowSettingsBox(QWidget* owner, const std::string& programFolder) {
  SettingsDialog box(owner, programFolder);
  // Returns once the dialog is accepted or rejected; a check still running then holds up the
  // return until its thread ends.
  box.exec();
}

}  // namespace keepstow
