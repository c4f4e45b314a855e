#pragma once

#include <QDialog>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace keepstow {

// "Настройки": the run's settings in the folder's keepstow.conf, which the window's runs and
// keepstow-run at night both read: how many archives each site keeps, where a second copy goes
// (with "Проверить", which lists that place through rclone), how many copies stay there, and
// the age a copy may reach before the site is marked. Saved, the file keeps its other lines.
// It also holds the nightly run's box, as the window does.
class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  SettingsDialog(QWidget* parent, std::string programFolder);
  ~SettingsDialog() override;

  // Writes the fields into the file; false, with the reason shown, when a field or the file
  // refuses.
  bool Save();

 private:
  void Load();
  void OnCheckClicked();
  void ShowCheck(const QString& text);

  std::string programFolder_;
  std::string rclone_ = "rclone";
  QSpinBox* keep_ = nullptr;
  QLineEdit* copyTo_ = nullptr;
  QPushButton* checkButton_ = nullptr;
  QLabel* checkLabel_ = nullptr;
  QSpinBox* copyKeep_ = nullptr;
  QSpinBox* maxAge_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  std::jthread check_;  // the place's listing, off the window's thread
};

// Shows the dialog until it is saved or closed.
void ShowSettingsBox(QWidget* owner, const std::string& programFolder);

}  // namespace keepstow
