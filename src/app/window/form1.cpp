/*
 * Builds the main window in code and runs backups from it on the GUI thread. The constructor
 * creates the controls and then loads the sites; the download button calls BackupRun, handing it
 * the window as its display and NewSession as its source of sessions. While a session receives or
 * waits, it calls back into the window, which handles pending events and so keeps the clock and
 * the progress line alive. runUnderWay_ and closeRequested_ put off a close until the run is over,
 * and receiving_ holds the transfer on show.
 */
#include "app/window/form1.h"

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
#include <optional>

#include "app/common/application_title.h"
#include "app/common/program_values.h"
#include "app/common/progress_text.h"
#include "app/common/work_folder.h"
#include "app/window/error_box.h"
#include "app/window/footer_links.h"
#include "app/window/program_icon.h"
#include "app/window/text_edge.h"
#include "app/window/tool_strip.h"
#include "app/window/window_place.h"
#include "backup/site_backup.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

// Resources of a static library have to be registered by hand, outside any namespace.
static void RegisterWindowPictures() {
  Q_INIT_RESOURCE(keepstow);
}

namespace keepstow {

TForm1* Form1 = nullptr;

namespace {

// In milliseconds.
constexpr int kClockInterval = 1000;
// The progress line changes at most four times a second.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
// While data streams in, the window's events are handled this often rather than after each
// piece of a few kilobytes, whose cost shows in the speed of a fast download.
constexpr auto kPumpWhileReceiving = std::chrono::milliseconds(20);
// In pixels. Serves both as the least width of the right panel and as the width at or below which
// the site group is shut.
constexpr int kSmallestOpenWidth = 30;
// The window's place on the screen and its outer size, and the size inside its frame.
constexpr QRect kDesignPlace(278, 154, 626, 563);
constexpr QSize kDesignInnerSize(618, 531);
const QColor kClockGreen(0, 128, 0);
const QColor kLinkNavy(0, 0, 128);

// Children are owned by their Qt parent, which deletes them with itself.
template <typename Widget>
Widget* MakeChild(QWidget* parent, const char* name) {
  auto* child = new Widget(parent);  // NOLINT(cppcoreguidelines-owning-memory)
  child->setObjectName(QLatin1String(name));
  return child;
}

QLabel* MakeDetailLabel(QWidget* parent, const char* name, const QString& text, int top) {
  QLabel* label = MakeChild<QLabel>(parent, name);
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
  // A click on a tool button leaves the keyboard focus where it was, for example in the site list.
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(place);
  return button;
}

// A disabled site group must look like an enabled one: only its input is cut off.
void KeepLookWhenDisabled(QWidget* widget) {
  QPalette palette = widget->palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto colorRole = static_cast<QPalette::ColorRole>(role);
    // Makes both colour groups equal for every role. ClassicStyle::LooksEnabledWhenDisabled tests
    // exactly this before it draws disabled text without etching, so one differing role would
    // bring the etching back.
    palette.setBrush(QPalette::Disabled, colorRole, palette.brush(QPalette::Active, colorRole));
  }
  widget->setPalette(palette);
}

void KeepIconWhenDisabled(QToolButton* button) {
  QIcon icon = button->icon();
  // Without a pixmap for the disabled mode Qt derives a greyed one. The normal picture is stored
  // for that mode instead, so the icon and its size must be set before this call.
  icon.addPixmap(icon.pixmap(button->iconSize()), QIcon::Disabled);
  button->setIcon(icon);
}

}  // namespace

TForm1::TForm1(FormEnvironment environment) : environment_(std::move(environment)) {
  // Has to come before CreateControls, which loads button pictures from the resource paths.
  RegisterWindowPictures();
  Form1 = this;
  CreateControls();
  // Comes last because it may write to the log and loads the sites, and both need the controls.
  FormCreate();
}

// Gives a new session its hooks into this window. The hooks capture this, so a session must not
// outlive the window.
std::unique_ptr<ControlPanelSession> TForm1::NewSession() {
  auto session = std::make_unique<ControlPanelSession>(environment_.session);
  session->OnWork = [this](std::size_t bytes) {
    // Counted before the time check below, so a piece that triggers no event handling still adds
    // to the progress figure.
    ProgressReceived(bytes);
    const ProgressClock::time_point now = ProgressClock::now();
    // Pieces arriving 5, 15 and 21 ms after the last pump lead to one pump, at 21 ms.
    if (now - pumpedWhileReceiving_ < kPumpWhileReceiving) return;
    // Stamped before the events are handled, so the time they take counts towards the next 20 ms.
    pumpedWhileReceiving_ = now;
    IdHTTP1Work();
  };
  session->OnBodyStart = [this](std::optional<std::uint64_t> length) { BodyStarting(length); };
  // A panel that packs a site or a stalled network may keep a request waiting for minutes:
  // the clock goes on ticking and the window goes on answering meanwhile.
  session->WhileWaiting([this] { IdHTTP1Work(); });
  return session;
}

TForm1::~TForm1() {
  // Another window may have taken over the pointer since; only the window it names clears it.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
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

  Splitter1 = MakeChild<QSplitter>(this, "Splitter1");
  Splitter1->setOrientation(Qt::Horizontal);
  Splitter1->setHandleWidth(5);
  Splitter1->setOpaqueResize(false);  // a line follows the mouse; the width changes on release
  frame->addWidget(Splitter1);

  CreateSiteGroup();
  CreateRightPanel();

  Splitter1->addWidget(GroupBox1);
  Splitter1->addWidget(Panel2);
  Splitter1->setCollapsible(0, true);
  Splitter1->setCollapsible(1, false);
  // When the window is resized, the site group keeps its width and the right panel takes up the
  // difference.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // The two widths and the handle fill the design's inner width less the margins: 233 + 372 + 5 =
  // 610 = 618 - 2 * 4.
  Splitter1->setSizes({233, 372});
  // Handle 1 lies between the two widgets and exists only once both have been added; handle 0 is
  // one that Qt keeps hidden.
  Splitter1->handle(1)->setCursor(Qt::SizeHorCursor);
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { CollapseSiteGroupWhenNarrow(); });

  setTabOrder(SitesListBox, StatusMemo);
  SitesListBox->setFocus();

  Timer = new QTimer(this);  // NOLINT(cppcoreguidelines-owning-memory)
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(kClockInterval);
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  Timer->start();
}

void TForm1::PlaceWindow() {
  // The frame's share of the outer size, as the design counts it.
  const QSize frame = kDesignPlace.size() - kDesignInnerSize;
  const QScreen* const screen = QGuiApplication::primaryScreen();
  // Without a primary screen the design's place is used as it is.
  const QRect place =
      screen != nullptr ? PlaceOnScreen(kDesignPlace, screen->availableGeometry()) : kDesignPlace;
  move(place.topLeft());
  // resize() takes the size inside the frame. The design gives the frame 626 - 618 = 8 by 563 -
  // 531 = 32, so an unchanged place yields 618 by 531.
  resize(place.size() - frame);
}

void TForm1::CreateSiteGroup() {
  GroupBox1 = MakeChild<QGroupBox>(this, "GroupBox1");
  GroupBox1->setTitle(QStringLiteral("  Список сайтов  "));
  // The splitter may shut the group completely; its contents do not hold it open.
  GroupBox1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(GroupBox1);  // NOLINT(cppcoreguidelines-owning-memory)
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(0);

  ToolBar1 = MakeChild<ToolStrip>(GroupBox1, "ToolBar1");
  ToolBar1->setFixedHeight(29);
  SpeedButton1 = MakeSpeedButton(ToolBar1, "SpeedButton1", QStringLiteral("Добавить"),
                                 QStringLiteral(":/keepstow/add.png"), QRect(0, 2, 97, 22));
  SpeedButton3 = MakeSpeedButton(ToolBar1, "SpeedButton3", QStringLiteral("Удалить"),
                                 QStringLiteral(":/keepstow/delete.png"), QRect(97, 2, 88, 22));
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  // Called after MakeSpeedButton has set the icon and its size, which the copy is made from.
  KeepIconWhenDisabled(SpeedButton1);
  KeepIconWhenDisabled(SpeedButton3);
  column->addWidget(ToolBar1);

  Panel1 = MakeChild<QWidget>(GroupBox1, "Panel1");
  Panel1->setFixedHeight(61);
  SiteURLLabel = MakeDetailLabel(Panel1, "SiteURLLabel", QStringLiteral("Сайта: нет"), 8);
  SiteLoginLabel = MakeDetailLabel(Panel1, "SiteLoginLabel", QStringLiteral("Логин: нет"), 24);
  SitePasswordLabel =
      MakeDetailLabel(Panel1, "SitePasswordLabel", QStringLiteral("Пароль: нет"), 40);
  column->addWidget(Panel1);

  SitesListBox = MakeChild<QListWidget>(GroupBox1, "SitesListBox");
  SitesListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  SitesListBox->setUniformItemSizes(true);
  SitesListBox->setMinimumSize(0, 0);
  // Fires for a choice by mouse or keyboard; refills of the list are not the user's choice.
  connect(SitesListBox, &QListWidget::itemSelectionChanged, this, [this] {
    if (!refilling_) SitesListBoxClick();
  });
  column->addWidget(SitesListBox, 1);

  KeepLookWhenDisabled(GroupBox1);
}

void TForm1::CreateRightPanel() {
  Panel2 = MakeChild<QWidget>(this, "Panel2");
  Panel2->setMinimumWidth(kSmallestOpenWidth);
  auto* column = new QVBoxLayout(Panel2);  // NOLINT(cppcoreguidelines-owning-memory)
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);

  ToolBar2 = MakeChild<ToolStrip>(Panel2, "ToolBar2");
  ToolBar2->setFixedHeight(29);
  SpeedButton2 =
      MakeSpeedButton(ToolBar2, "SpeedButton2", QStringLiteral("Скачать бэкапы за сегодня"),
                      QStringLiteral(":/keepstow/download.png"), QRect(0, 2, 185, 22));
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  column->addWidget(ToolBar2);

  Panel3 = MakeChild<QWidget>(Panel2, "Panel3");
  Panel3->setFixedHeight(24);
  TimeLabel = MakeChild<QLabel>(Panel3, "TimeLabel");
  // Stands until the first ClockTick replaces it. No layout manages this label, so adjustSize()
  // has to fit it to its text.
  TimeLabel->setText(QStringLiteral("12:00:00"));
  TimeLabel->move(320, 4);
  TimeLabel->adjustSize();
  QPalette green = TimeLabel->palette();
  green.setColor(QPalette::WindowText, kClockGreen);
  TimeLabel->setPalette(green);
  TimeLabel->setCursor(Qt::WhatsThisCursor);
  TimeLabel->setToolTip(QStringLiteral("Пока часики тикают - программа не зависла :-)"));
  TimeLabel->setToolTipDuration(2500);
  // Ends a little short of the clock, so that a long line is cut before it.
  ProgressLabel = MakeChild<QLabel>(Panel3, "ProgressLabel");
  // Starts at 4 and is 312 wide, so it ends at 316, four pixels before the clock at 320.
  ProgressLabel->setGeometry(4, 4, 312, 13);
  ProgressLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(Panel3);

  StatusMemo = MakeChild<QPlainTextEdit>(Panel2, "StatusMemo");
  StatusMemo->setReadOnly(true);
  StatusMemo->setFrameShape(QFrame::NoFrame);
  StatusMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  StatusMemo->setWordWrapMode(QTextOption::WordWrap);
  StatusMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With no scroll bars, the newest line stays in sight because AppendLog scrolls to it;
  // StrongFocus below lets the keyboard reach the log.
  StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StatusMemo->setFocusPolicy(Qt::StrongFocus);
  QPalette face = StatusMemo->palette();
  // Gives the log the button colour as its background, so that it blends with the panel around it.
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  StatusMemo->setPalette(face);
  column->addWidget(StatusMemo, 1);

  CreateFooter();
  column->addWidget(Panel4);
}

void TForm1::CreateFooter() {
  Panel4 = MakeChild<QFrame>(Panel2, "Panel4");
  Panel4->setFixedHeight(49);
  Panel4->setFrameShape(QFrame::Panel);
  Panel4->setFrameShadow(QFrame::Sunken);
  Panel4->setLineWidth(1);
  Label1 = CreateLink(QStringLiteral("Label1"), QString::fromUtf8(kCopyrightLine), 8, true);
  Label2 = CreateLink(QStringLiteral("Label2"), QStringLiteral("О программе"), 136, false);
  Label3 = CreateLink(QStringLiteral("Label3"), QStringLiteral("Контакты"), 216, false);
  Label4 = CreateLink(QStringLiteral("Label4"), QStringLiteral("Форум"), 280, false);
}

QLabel* TForm1::CreateLink(const QString& name, const QString& text, int left, bool bold) {
  QLabel* link = MakeChild<QLabel>(Panel4, "");
  // MakeChild takes a plain character string, so the QString name is set here over the empty one.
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
  // Sized after the font is set, because bold text is wider and would be cut.
  link->adjustSize();
  // A QLabel has no clicked signal, so eventFilter watches its mouse events and opens the page.
  link->installEventFilter(this);
  return link;
}

void TForm1::FormCreate() {
  RunGuarded([this] {
    const QString baseTitle = BaseTitleText();
    setWindowTitle(baseTitle);
    // Set before anything that can fail, because ShowErrorBox puts the application title on its
    // box.
    SetApplicationTitle(baseTitle);
    // A folder given by the environment is taken as it is, without ChooseWorkFolder and without a
    // note in the log.
    if (environment_.programFolder) {
      programFolder_ = *environment_.programFolder;
    } else {
      const WorkFolder folder = ChooseWorkFolder();
      programFolder_ = folder.path;
      if (!folder.own) {
        // The log takes Windows-1251 bytes, so the note is converted here and AppendLog turns it
        // back into a QString.
        AppendLog(ToWin1251ForDisplay(QString::fromStdString(WorkFolderNote(folder))));
      }
    }
    LoadSites();
  });
}

// ---- The backup run -------------------------------------------------------------------------

RunContext TForm1::MakeRunContext() {
  RunContext context;
  // Remembers the site when its fetch starts, because the later body-start hook passes only a
  // length.
  context.FetchStarting = [this](const std::string& URL, const std::string&) {
    ProgressStarting(URL);
  };
  context.ProgramFolder = programFolder_;
  context.BaseTitle = BaseTitle();
  // Passed as a function and not as a value, so each call reads the time afresh during a long run.
  // Today is handed over the same way.
  context.LongTimeText = [] { return ToWin1251ForDisplay(LongTimeText()); };
  context.Today = LocalToday;
  return context;
}

void TForm1::SpeedButton2Click() {
  RunCommand([this] {
    const RunContext context = MakeRunContext();
    // Without a site there is no run: the log says why, naming the folder.
    if (const std::optional<std::string> nothing = NothingToRunMessage(programFolder_)) {
      ClearLog();
      AppendLog(context.LongTimeText() + ":  " + *nothing);
      return;
    }
    // Set before BackupRun, because events are handled during the run and closeEvent relies on
    // this flag.
    runUnderWay_ = true;
    // Runs on every way out of this block, also when the failure handling below throws. Otherwise
    // the flag would stay set and the window would refuse to close.
    const auto runOver = qScopeGuard([this] {
      runUnderWay_ = false;
      EndProgress();
    });
    try {
      BackupRun(
          *this, [this] { return NewSession(); }, environment_.store, context);
    } catch (...) {
      // The error box runs its own event loop, in which the timer keeps ticking. Without this,
      // ShowProgress would go on updating the line of the broken transfer behind the box.
      EndProgress();
      // Shown while the failing site's title is still up, then back to idle.
      ShowErrorBox(CurrentExceptionMessage());
      EndFailedRun(*this, context);
    }
    // A user who went elsewhere during a long run learns from the taskbar that it is over.
    if (!isActiveWindow()) {
      // The environment's own function, if there is one, replaces the taskbar alert.
      if (environment_.askForAttention) {
        environment_.askForAttention(this);
      } else {
        QApplication::alert(this);
      }
    }
  });
  // Makes up for a close put off by closeEvent. It stands after the command, when the guard has
  // cleared runUnderWay_; inside the run, close() would only be put off again.
  if (closeRequested_ && !runUnderWay_) {
    closeRequested_ = false;
    close();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A run is never broken off: the request is kept until it has finished.
  if (runUnderWay_) {
    closeRequested_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

// ---- RunDisplay -----------------------------------------------------------------------------

int TForm1::ListedSiteCount() {
  return SitesListBox->count();
}

void TForm1::ClearLog() {
  StatusMemo->clear();
  logHasLines_ = false;
}

void TForm1::AppendLog(const std::string& line) {
  // The next line of the log ends whatever was being received.
  EndProgress();
  // Written by hand because appendPlainText would swallow an empty first line.
  QTextDocument* log = StatusMemo->document();
  QTextCursor cursor(log);
  cursor.movePosition(QTextCursor::End);
  if (logHasLines_) cursor.insertBlock();
  cursor.insertText(FromWin1251(line));
  logHasLines_ = true;
  // The text went in through a separate cursor, and the memo scrolls to its own. So that one is
  // moved to the end before ensureCursorVisible().
  StatusMemo->setTextCursor(cursor);
  StatusMemo->ensureCursorVisible();
}

void TForm1::SetTitle(const std::string& text) {
  const QString title = FromWin1251(text);
  setWindowTitle(title);
  // Keeps boxes opened from now on under the same title as the window.
  SetApplicationTitle(title);
}

void TForm1::SetCommandsEnabled(bool on) {
  SpeedButton2->setEnabled(on);
  // Moves the focus to the window itself before the group is disabled, since Qt does not leave it
  // on a disabled widget and would pass it on to another.
  if (!on && GroupBox1->isAncestorOf(QApplication::focusWidget())) setFocus();
  GroupBox1->setEnabled(on);
  // The site group cannot be resized or shut by dragging while commands are off.
  Splitter1->handle(1)->setEnabled(on);
}

void TForm1::PumpEvents() {
  // Runs whatever handlers are pending, user input and close requests included, before it returns.
  // Callers in the middle of a run depend on the disabled controls and on closeEvent to keep such
  // input from disturbing it.
  QCoreApplication::processEvents();
}

// ---- Progress line --------------------------------------------------------------------------

void TForm1::ProgressStarting(const std::string& URL) {
  progressSite_ = FromWin1251(URL);
}

void TForm1::BodyStarting(std::optional<std::uint64_t> length) {
  Receiving receiving;
  receiving.site = progressSite_;
  receiving.length = length;
  // Starting shown at the same moment as started holds back the first text for 250 ms. It also
  // means that ShowProgress never divides by a time of zero.
  receiving.started = receiving.shown = ProgressClock::now();
  receiving_ = receiving;
}

void TForm1::ProgressReceived(std::size_t bytes) {
  // Bytes reported while no body is being followed, for example after EndProgress, are not
  // counted.
  if (!receiving_) return;
  receiving_->received += bytes;
  ShowProgress();
}

void TForm1::ShowProgress() {
  if (!receiving_) return;
  const ProgressClock::time_point now = ProgressClock::now();
  if (now - receiving_->shown < kProgressEvery) return;
  receiving_->shown = now;
  // The rate is the average since the body began, not the speed of the moment: 3,000,000 bytes
  // after 1.5 seconds give 2,000,000 a second.
  const double seconds = std::chrono::duration<double>(now - receiving_->started).count();
  const auto rate = static_cast<std::uint64_t>(static_cast<double>(receiving_->received) / seconds);
  ProgressLabel->setText(QString::fromStdString(ProgressText(
      receiving_->site.toStdString(), receiving_->received, receiving_->length, rate)));
}

void TForm1::EndProgress() {
  // With receiving_ empty, ProgressReceived and ShowProgress return at once, so a later tick
  // cannot write the cleared line again.
  receiving_.reset();
  ProgressLabel->clear();
}

// ---- Clock and links ------------------------------------------------------------------------

void TForm1::ClockTick() {
  PumpEvents();
  // Also while nothing arrives: a stalled download shows where it stands, its rate falling.
  ShowProgress();
  // Read after the events have been handled, so the label shows the present time even when they
  // took long.
  TimeLabel->setText(environment_.clockText ? environment_.clockText() : LongTimeText());
  TimeLabel->adjustSize();
}

void TForm1::IdHTTP1Work() {
  // RunGuarded is noexcept and shows a failure itself, so a failing tick does not throw into the
  // session that called the hook.
  RunGuarded([this] { ClockTick(); });
}

void TForm1::TimerTimer() {
  RunGuarded([this] { ClockTick(); });
}

void TForm1::Label1Click() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kHomePageAddress))); });
}

void TForm1::Label2Click() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kProgramPageAddress))); });
}

void TForm1::Label4Click() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kForumAddress))); });
}

void TForm1::Label3Click() {
  RunGuarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kContactsPageAddress))); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The filter is installed on the four links only, and each is told apart by its pointer.
    if (watched == Label1) Label1Click();
    if (watched == Label2) Label2Click();
    if (watched == Label3) Label3Click();
    if (watched == Label4) Label4Click();
  }
  // The event is passed on rather than consumed, so the label still receives it.
  return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) InvalidateLongTimeFormat();
  QWidget::changeEvent(event);
}

void TForm1::CollapseSiteGroupWhenNarrow() {
  const QList<int> sizes = Splitter1->sizes();
  // Shuts a group left 1 to 30 pixels wide and gives its width to the right panel: 25 and 580
  // become 0 and 605. A width of 0 is already shut and needs nothing. setSizes() does not emit
  // splitterMoved, so this handler does not set itself off.
  if (sizes.size() == 2 && sizes[0] > 0 && sizes[0] <= kSmallestOpenWidth) {
    Splitter1->setSizes({0, sizes[0] + sizes[1]});
  }
}

}  // namespace keepstow
