#include "app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/common/application_title.h"
#include "app/common/program_values.h"
#include "app/common/progress_text.h"
#include "app/common/run_settings.h"
#include "app/common/setting_values.h"
#include "app/common/settings_file.h"
#include "app/common/work_folder.h"
#include "app/window/dialogs.h"
#include "app/window/error_box.h"
#include "app/window/failed_sites_box.h"
#include "app/window/footer_links.h"
#include "app/window/history_box.h"
#include "app/window/nightly_run_box.h"
#include "app/window/program_icon.h"
#include "app/window/settings_dialog.h"
#include "app/window/site_status_marks.h"
#include "app/window/text_edge.h"
#include "app/window/tool_strip.h"
#include "app/window/window_place.h"
#include "base/calendar_day.h"
#include "base/errors.h"
#include "folder/archive_names.h"
#include "run/run_engine.h"
#include "run/run_log.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

// Resources of a static library have to be registered by hand, outside any namespace.
static void RegisterWindowPictures() {
  Q_INIT_RESOURCE(keepstow);
}

namespace keepstow {

namespace {

constexpr int kClockInterval = 1000;
// The progress line changes at most four times a second.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
constexpr int kSmallestOpenWidth = 30;
// The window's place on the screen and its outer size, and the size inside its frame.
constexpr QRect kDesignPlace(278, 154, 626, 563);
constexpr QSize kDesignInnerSize(618, 531);
const QColor kClockGreen(0, 128, 0);
const QColor kLinkNavy(0, 0, 128);
const QColor kFailureRed(128, 0, 0);

// Children are owned by their Qt parent, which deletes them with itself.
template <typename Widget>
Widget* MakeChild(QWidget* parent, const char* name) {
  auto* child = new Widget(parent);  // NOLINT(cppcoreguidelines-owning-memory)
  child->setObjectName(QLatin1String(name));
  return child;
}

QLabel* MakeDetailLabel(QWidget* parent, const char* name, const QString& text, int top) {
  QLabel* label = MakeChild<QLabel>(parent, name);
  // An address or login is shown as it is, never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setGeometry(8, top, 209, 17);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& text,
                             const QString& picture, const QRect& place) {
  QToolButton* button = MakeChild<QToolButton>(parent, name);
  button->setText(text);
  button->setIcon(QIcon(picture));
  button->setIconSize(QSize(20, 20));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(place);
  return button;
}

}  // namespace

MainWindow::MainWindow(WindowEnvironment environment) : environment_(std::move(environment)) {
  RegisterWindowPictures();
  CreateControls();
  RunGuarded([this] {
    const QString baseTitle = BaseTitleText();
    setWindowTitle(baseTitle);
    SetApplicationTitle(baseTitle);
    if (environment_.programFolder) {
      programFolder_ = *environment_.programFolder;
    } else {
      const WorkFolder folder = ChooseWorkFolder();
      programFolder_ = folder.path;
      if (!folder.own) {
        AppendLog(ToWin1251ForDisplay(QString::fromStdString(WorkFolderNote(folder))).Bytes());
      }
    }
    LoadSites();
  });
}

// A run still under way is broken off; its part file is removed as it ends.
MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(BaseTitleText());
  setWindowIcon(ProgramIcon());
  QFont font(QStringLiteral("MS Sans Serif"));
  // Where that font is missing, one of the same widths keeps every text whole.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
  font.setPixelSize(11);
  setFont(font);
  PlaceWindow();

  auto* frame = new QHBoxLayout(this);  // NOLINT(cppcoreguidelines-owning-memory)
  frame->setContentsMargins(4, 4, 4, 4);
  frame->setSpacing(0);

  splitter_ = MakeChild<QSplitter>(this, "splitter");
  splitter_->setOrientation(Qt::Horizontal);
  splitter_->setHandleWidth(5);
  splitter_->setOpaqueResize(false);  // a line follows the mouse; the width changes on release
  frame->addWidget(splitter_);

  CreateSiteGroup();
  CreateRightPanel();

  splitter_->addWidget(siteGroup_);
  splitter_->addWidget(runPanel_);
  splitter_->setCollapsible(0, true);
  splitter_->setCollapsible(1, false);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({233, 372});
  splitter_->handle(1)->setCursor(Qt::SizeHorCursor);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { CollapseSiteGroupWhenNarrow(); });

  setTabOrder(siteList_, log_);
  siteList_->setFocus();

  clock_ = new QTimer(this);  // NOLINT(cppcoreguidelines-owning-memory)
  clock_->setObjectName(QStringLiteral("clock"));
  clock_->setInterval(kClockInterval);
  connect(clock_, &QTimer::timeout, this, [this] { OnClockTick(); });
  clock_->start();
}

void MainWindow::PlaceWindow() {
  // The frame's share of the outer size, as the design counts it.
  const QSize frame = kDesignPlace.size() - kDesignInnerSize;
  const QScreen* const screen = QGuiApplication::primaryScreen();
  const QRect place =
      screen != nullptr ? PlaceOnScreen(kDesignPlace, screen->availableGeometry()) : kDesignPlace;
  move(place.topLeft());
  resize(place.size() - frame);
}

void MainWindow::CreateSiteGroup() {
  siteGroup_ = MakeChild<QGroupBox>(this, "siteGroup");
  siteGroup_->setTitle(QStringLiteral("  Список сайтов  "));
  // The splitter may shut the group completely; its contents do not hold it open.
  siteGroup_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(siteGroup_);  // NOLINT(cppcoreguidelines-owning-memory)
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(0);

  siteTools_ = MakeChild<ToolStrip>(siteGroup_, "siteTools");
  // Two rows: the list's commands, then those of the selected site.
  siteTools_->setFixedHeight(53);
  addButton_ = MakeSpeedButton(siteTools_, "addButton", QStringLiteral("Добавить"),
                               QStringLiteral(":/keepstow/add.png"), QRect(0, 2, 97, 22));
  deleteButton_ = MakeSpeedButton(siteTools_, "deleteButton", QStringLiteral("Удалить"),
                                  QStringLiteral(":/keepstow/delete.png"), QRect(97, 2, 88, 22));
  connect(addButton_, &QToolButton::clicked, this, [this] { OnAddClicked(); });
  connect(deleteButton_, &QToolButton::clicked, this, [this] { OnDeleteClicked(); });
  editButton_ = MakeSpeedButton(siteTools_, "editButton", QStringLiteral("Изменить"), QString(),
                                QRect(0, 26, 97, 22));
  checkButton_ = MakeSpeedButton(siteTools_, "checkButton", QStringLiteral("Проверить вход"),
                                 QString(), QRect(97, 26, 120, 22));
  connect(editButton_, &QToolButton::clicked, this, [this] { OnEditClicked(); });
  connect(checkButton_, &QToolButton::clicked, this, [this] { OnCheckClicked(); });
  column->addWidget(siteTools_);

  siteDetails_ = MakeChild<QWidget>(siteGroup_, "siteDetails");
  // Three lines of the site, then two of its backups.
  siteDetails_->setFixedHeight(93);
  siteAddressLabel_ =
      MakeDetailLabel(siteDetails_, "siteAddressLabel", QStringLiteral("Сайта: нет"), 8);
  siteLoginLabel_ =
      MakeDetailLabel(siteDetails_, "siteLoginLabel", QStringLiteral("Логин: нет"), 24);
  sitePasswordLabel_ =
      MakeDetailLabel(siteDetails_, "sitePasswordLabel", QStringLiteral("Пароль: нет"), 40);
  siteLatestCopyLabel_ = MakeDetailLabel(siteDetails_, "siteLatestCopyLabel", QString(), 56);
  siteFailureLabel_ = MakeDetailLabel(siteDetails_, "siteFailureLabel", QString(), 72);
  QPalette red = siteFailureLabel_->palette();
  red.setColor(QPalette::WindowText, kFailureRed);
  siteFailureLabel_->setPalette(red);
  column->addWidget(siteDetails_);

  siteList_ = MakeChild<QListWidget>(siteGroup_, "siteList");
  siteList_->setSelectionMode(QAbstractItemView::SingleSelection);
  siteList_->setUniformItemSizes(true);
  siteList_->setMinimumSize(0, 0);
  siteList_->setIconSize(QSize(12, 12));
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the list owns its delegate
  siteList_->setItemDelegate(new MarkAtRowEndDelegate(siteList_));
  // Fires for a choice by mouse or keyboard; refills of the list are not the user's choice.
  connect(siteList_, &QListWidget::itemSelectionChanged, this, [this] {
    if (!refilling_) OnSiteSelected();
  });
  column->addWidget(siteList_, 1);
}

void MainWindow::CreateRightPanel() {
  runPanel_ = MakeChild<QWidget>(this, "runPanel");
  runPanel_->setMinimumWidth(kSmallestOpenWidth);
  auto* column = new QVBoxLayout(runPanel_);  // NOLINT(cppcoreguidelines-owning-memory)
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);

  runTools_ = MakeChild<ToolStrip>(runPanel_, "runTools");
  runTools_->setFixedHeight(29);
  downloadButton_ =
      MakeSpeedButton(runTools_, "downloadButton", QStringLiteral("Скачать бэкапы за сегодня"),
                      QStringLiteral(":/keepstow/download.png"), QRect(0, 2, 185, 22));
  connect(downloadButton_, &QToolButton::clicked, this, [this] { OnDownloadClicked(); });
  historyButton_ = MakeSpeedButton(runTools_, "historyButton", QStringLiteral("История"), QString(),
                                   QRect(185, 2, 80, 22));
  connect(historyButton_, &QToolButton::clicked, this, [this] { OnHistoryClicked(); });
  settingsButton_ = MakeSpeedButton(runTools_, "settingsButton", QStringLiteral("Настройки…"),
                                    QString(), QRect(265, 2, 90, 22));
  connect(settingsButton_, &QToolButton::clicked, this, [this] { OnSettingsClicked(); });
  column->addWidget(runTools_);

  statusStrip_ = MakeChild<QWidget>(runPanel_, "statusStrip");
  statusStrip_->setFixedHeight(24);
  clockLabel_ = MakeChild<QLabel>(statusStrip_, "clockLabel");
  clockLabel_->setText(QStringLiteral("12:00:00"));
  clockLabel_->move(320, 4);
  clockLabel_->adjustSize();
  QPalette green = clockLabel_->palette();
  green.setColor(QPalette::WindowText, kClockGreen);
  clockLabel_->setPalette(green);
  clockLabel_->setCursor(Qt::WhatsThisCursor);
  clockLabel_->setToolTip(QStringLiteral("Пока часики тикают - программа не зависла :-)"));
  clockLabel_->setToolTipDuration(2500);
  // Ends a little short of the clock, so that a long line is cut before it.
  progressLabel_ = MakeChild<QLabel>(statusStrip_, "progressLabel");
  progressLabel_->setTextFormat(Qt::PlainText);
  progressLabel_->setGeometry(4, 4, 312, 13);
  progressLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(statusStrip_);

  log_ = MakeChild<QPlainTextEdit>(runPanel_, "log");
  log_->setReadOnly(true);
  log_->setFrameShape(QFrame::NoFrame);
  log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_->setWordWrapMode(QTextOption::WordWrap);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_->setFocusPolicy(Qt::StrongFocus);
  QPalette face = log_->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  log_->setPalette(face);
  column->addWidget(log_, 1);
  nightlyRunBox_ = MakeChild<NightlyRunBox>(runPanel_, "nightlyRunBox");
  column->addWidget(nightlyRunBox_);

  CreateFooter();
  column->addWidget(footer_);
}

void MainWindow::CreateFooter() {
  footer_ = MakeChild<QFrame>(runPanel_, "footer");
  footer_->setFixedHeight(49);
  footer_->setFrameShape(QFrame::Panel);
  footer_->setFrameShadow(QFrame::Sunken);
  footer_->setLineWidth(1);
  copyrightLink_ =
      CreateLink(QStringLiteral("copyrightLink"), QString::fromUtf8(kCopyrightLine), 8, true);
  aboutLink_ = CreateLink(QStringLiteral("aboutLink"), QStringLiteral("О программе"), 136, false);
  contactsLink_ =
      CreateLink(QStringLiteral("contactsLink"), QStringLiteral("Контакты"), 216, false);
  forumLink_ = CreateLink(QStringLiteral("forumLink"), QStringLiteral("Форум"), 280, false);
}

QLabel* MainWindow::CreateLink(const QString& name, const QString& text, int left, bool bold) {
  QLabel* link = MakeChild<QLabel>(footer_, "");
  link->setObjectName(name);
  link->setText(text);
  QFont font = link->font();
  font.setUnderline(true);
  font.setBold(bold);
  link->setFont(font);
  QPalette navy = link->palette();
  navy.setColor(QPalette::WindowText, kLinkNavy);
  link->setPalette(navy);
  link->setCursor(Qt::PointingHandCursor);
  link->move(left, 16);
  link->adjustSize();
  link->installEventFilter(this);
  return link;
}

// ---- The backup run -------------------------------------------------------------------------

void MainWindow::OnDownloadClicked() {
  RunCommand([this] {
    if (run_ || check_) return;
    const auto timeText = [] { return ToWin1251ForDisplay(LongTimeText()); };
    // Without a site there is no run: the log says why, naming the folder.
    if (const std::optional<Win1251Text> nothing = NothingToRunMessage(programFolder_)) {
      ClearLog();
      AppendLog((timeText() + ":  " + *nothing).Bytes());
      return;
    }
    // The settings keepstow-run reads at night serve the window's runs too.
    RunSettings settings;
    try {
      settings = ReadRunSettings(programFolder_);
    } catch (const SettingsFileError& e) {
      ClearLog();
      AppendLog(
          (timeText() + Win1251FromUtf8(":  Ошибка: ") + Win1251ForDisplay(e.what())).Bytes());
      return;
    }
    RunPlan plan;
    plan.folder = programFolder_;
    plan.today = LocalToday;
    // The window tries every site and tells of all failures at the end.
    plan.keepGoing = true;
    plan.keep = settings.keep;
    // One site at a time, whatever the file says of the nightly runs: the window shows the
    // progress of one archive.
    if (settings.copyTo) plan.copyTo = CopyTarget{settings.rclone, *settings.copyTo};
    plan.copyKeep = settings.copyKeep.value_or(settings.keep);
    plan.retries = settings.retries.value_or(kDefaultRetries);
    plan.retryDelay = settings.retryDelay.value_or(std::chrono::seconds(kDefaultRetryDelay));
    SessionSettings session = environment_.session;
    if (settings.siteTimeLimit) session.siteTimeLimit = *settings.siteTimeLimit;
    if (settings.limitRate) {
      session.rateLimit = std::make_shared<DownloadRateLimit>(*settings.limitRate);
    }
    runRateLimit_ = settings.limitRate;
    SetCommandsEnabled(false);
    run_ =
        std::make_unique<WindowRun>(this, plan, session, environment_.store, timeText, RunView());
  });
}

void MainWindow::OnSettingsClicked() {
  RunGuarded([this] {
    ShowSettingsBox(this, programFolder_);
    // The age allowed and the copy place decide the marks; the box may have set the timer.
    RefreshSiteStatuses();
    if (!nightlyRunBox_->Busy()) nightlyRunBox_->Refresh();
  });
}

void MainWindow::OnHistoryClicked() {
  // Only reads: the history is written a site at a time, and a reader sees what is committed.
  RunGuarded([this] {
    const std::optional<ListEntry> entry = SelectedEntry();
    ShowHistoryBox(this, programFolder_, listedSites_, entry ? ListedSiteOfEntry(*entry) : nullptr);
  });
}

WindowRunView MainWindow::RunView() {
  WindowRunView view;
  view.started = [this](int N) {
    runSite_ = 0;
    runLength_ = N;
    ClearLog();
  };
  view.siteStarted = [this](int n) { runSite_ = n; };
  view.logLine = [this](const std::string& line) { AppendLog(line); };
  view.siteConnecting = [this](int n, int N) { SetTitle(ProgressTitle(n, N, BaseTitle())); };
  view.progress = [this](const std::optional<ArchiveProgress>& archive) {
    if (!archive) {
      EndProgress();
      return;
    }
    // A new archive is first shown after a quarter of a second, with what has come by then.
    if (!receiving_ || receiving_->received != archive->received) progressShown_ = archive->started;
    receiving_ = archive;
    ShowProgress();
  };
  view.finished = [this](const RunTally& tally, const std::vector<FailedSite>& failures,
                         std::exception_ptr runFailure) {
    RunGuarded([&] { RunFinished(tally, failures, runFailure); });
  };
  return view;
}

void MainWindow::RunFinished(const RunTally& tally, const std::vector<FailedSite>& failures,
                             std::exception_ptr runFailure) {
  run_.reset();
  EndProgress();
  SetCommandsEnabled(true);
  SetTitle(BaseTitle());
  if (closeRequested_) {
    close();
    return;
  }
  // Shown before the end-of-run box, so that the marks behind it are already the new ones.
  RefreshSiteStatuses();
  // A user who went elsewhere during a long run learns from the taskbar that it is over.
  if (!isActiveWindow()) {
    if (environment_.askForAttention) {
      environment_.askForAttention(this);
    } else {
      QApplication::alert(this);
    }
  }
  if (runFailure) {
    ShowErrorBox(FromWin1251(ExceptionMessage(runFailure)));
  } else if (!tally.Stopped && !failures.empty()) {
    ShowFailedSitesBox(this, failures);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A run is stopped only when the user says so; the window closes once it has, its part file
  // removed. A second close while the question is open or the run is stopping changes nothing.
  if (run_) {
    event->ignore();
    if (closeRequested_ || closeQuestionOpen_) return;
    if (!AskToStopForClose()) return;
    // The run may have ended while the question was open.
    if (run_) {
      closeRequested_ = true;
      run_->RequestStop();
      return;
    }
  }
  event->accept();
}

bool MainWindow::AskToStopForClose() {
  closeQuestionOpen_ = true;
  const auto answered = qScopeGuard([this] { closeQuestionOpen_ = false; });
  return AskYesNo(this, QStringLiteral("Идёт скачивание (сайт %1 из %2). Остановить и закрыть?")
                            .arg(std::max(runSite_, 1))
                            .arg(runLength_));
}

void MainWindow::ClearLog() {
  log_->clear();
  logHasLines_ = false;
}

void MainWindow::AppendLog(const std::string& line) {
  // Written by hand because appendPlainText would swallow an empty first line.
  QTextDocument* log = log_->document();
  QTextCursor cursor(log);
  cursor.movePosition(QTextCursor::End);
  if (logHasLines_) cursor.insertBlock();
  cursor.insertText(FromWin1251(line));
  logHasLines_ = true;
  log_->setTextCursor(cursor);
  log_->ensureCursorVisible();
}

void MainWindow::AppendTimedLog(const Win1251Text& text) {
  AppendLog((ToWin1251ForDisplay(LongTimeText()) + ":  " + text).Bytes());
}

void MainWindow::SetTitle(const std::string& text) {
  const QString title = FromWin1251(text);
  setWindowTitle(title);
  SetApplicationTitle(title);
}

void MainWindow::SetCommandsEnabled(bool on) {
  downloadButton_->setEnabled(on);
  if (!on && siteGroup_->isAncestorOf(QApplication::focusWidget())) setFocus();
  // They show as off: a run reads the list once, so a change now would not reach it. The
  // details stay readable.
  siteTools_->setEnabled(on);
  siteList_->setEnabled(on);
  splitter_->handle(1)->setEnabled(on);
}

// ---- Progress line --------------------------------------------------------------------------

void MainWindow::ShowProgress() {
  if (!receiving_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - progressShown_ < kProgressEvery) return;
  progressShown_ = now;
  const std::string site = FromWin1251(receiving_->site).toStdString();
  if (!receiving_->received) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - receiving_->started);
    progressLabel_->setText(QString::fromStdString(PreparingText(site, waited)));
    return;
  }
  const std::uint64_t received = *receiving_->received;
  const double seconds = std::chrono::duration<double>(now - receiving_->started).count();
  const auto rate = static_cast<std::uint64_t>(static_cast<double>(received) / seconds);
  progressLabel_->setText(QString::fromStdString(
      ProgressText(site, received, receiving_->length, rate, runRateLimit_)));
}

void MainWindow::EndProgress() {
  receiving_.reset();
  progressLabel_->clear();
}

// ---- Clock and links ------------------------------------------------------------------------

void MainWindow::OnClockTick() {
  RunGuarded([this] {
    // Also while nothing arrives: a stalled download shows where it stands, its rate falling.
    ShowProgress();
    clockLabel_->setText(environment_.clockText ? environment_.clockText() : LongTimeText());
    clockLabel_->adjustSize();
  });
}

void MainWindow::OnCopyrightClicked() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kHomePageAddress))); });
}

void MainWindow::OnAboutClicked() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kProgramPageAddress))); });
}

void MainWindow::OnForumClicked() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kForumAddress))); });
}

void MainWindow::OnContactsClicked() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kContactsPageAddress))); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == copyrightLink_) OnCopyrightClicked();
    if (watched == aboutLink_) OnAboutClicked();
    if (watched == contactsLink_) OnContactsClicked();
    if (watched == forumLink_) OnForumClicked();
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) InvalidateLongTimeFormat();
  QWidget::changeEvent(event);
}

void MainWindow::CollapseSiteGroupWhenNarrow() {
  const QList<int> sizes = splitter_->sizes();
  if (sizes.size() == 2 && sizes[0] > 0 && sizes[0] <= kSmallestOpenWidth) {
    splitter_->setSizes({0, sizes[0] + sizes[1]});
  }
}

}  // namespace keepstow
