/*
 * Holds the console program's help and error texts and turns its command line into RunOptions.
 * ParseRunOptions is the way in: it hands the arguments to ParseOptions, which reads them in one
 * pass and then checks which options may stand together. A bad value or a forbidden pair ends the
 * parse with a UsageError, whose message UsageErrorText can turn into the text to print. The
 * messages are UTF-8.
 */
#include "app/console/run_options.h"

#include <charconv>

#include "app/common/setting_values.h"
#include "app/console/run_ping.h"
#include "app/console/terminal_text.h"
#include "base/win1251.h"
#include "copy/copy_target.h"

namespace keepstow {

// The ranges and defaults in this text are typed by hand, such as 1 to 16 for --jobs or 2 for
// --retries. Nothing ties them to the code, so a changed limit or a new option has to be written
// here too.
const char* RunUsage() {
  return "Использование: keepstow-run [ПАРАМЕТР]...\n"
         "               keepstow-run --verify [ПАРАМЕТР]... [ФАЙЛ]...\n"
         "\n"
         "Скачивает сегодняшний архив резервной копии каждого сайта из sites.ini, кроме\n"
         "сайтов, уже сохранённых сегодня. Журнал идёт в стандартный вывод, ошибки - в\n"
         "стандартный поток ошибок; код выхода 0, когда сохранены все сайты, 1, когда с\n"
         "каким-то сайтом была ошибка, 2 при ошибке в командной строке.\n"
         "С --verify вместо этого проверяет сохранённые архивы, по строке на каждый.\n"
         "\n"
         "  --folder ПАПКА  папка sites.ini и архивов (по умолчанию - папка этой\n"
         "                 программы или ~/Keepstow/)\n"
         "  --keep-going   после ошибки перейти к следующему сайту\n"
         "  --keep N       хранить только N самых новых архивов каждого сайта, удаляя\n"
         "                 более старые\n"
         "  --jobs N       скачивать до N сайтов сразу (от 1 до 16, по умолчанию 1);\n"
         "                 с --verify проверять N архивов сразу (по умолчанию по одному\n"
         "                 на процессор)\n"
         "  --limit-rate СКОРОСТЬ  скачивать все сайты вместе не быстрее СКОРОСТИ байт в\n"
         "                 секунду; можно с K, M или G (по 1024): 500K, 50M\n"
         "  --site-time-limit ЧАСЫ  отказаться от сайта, резервная копия которого идёт\n"
         "                 дольше, от первого подключения до последнего байта архива\n"
         "                 (по умолчанию 12); для каждой попытки заново\n"
         "  --retries N    сайт, ошибка которого может пройти сама (отказ в соединении,\n"
         "                 обрыв, истёкшее время ожидания, ответ 5xx или 429, архив\n"
         "                 получен не полностью), пробовать ещё до N раз после\n"
         "                 остальных сайтов (от 0 до 10, по умолчанию 2); архив,\n"
         "                 полученный не полностью с сайта, который отдаёт части\n"
         "                 файла, при повторе докачивается\n"
         "  --retry-delay СЕКУНДЫ  ждать перед первым повтором (от 0 до 3600, по\n"
         "                 умолчанию 60), перед каждым следующим вдвое дольше; Retry-After\n"
         "                 ответа 429 или 503 - не дольше 10 минут\n"
         "  --quiet        выводить только предупреждения и ошибки, а затем итог; с\n"
         "                 --status - только сайты, с которыми что-то не так\n"
         "  --password-command КОМАНДА  выполнять КОМАНДУ (оболочкой) для каждого\n"
         "                 пароля, которого нет в sites.ini, с KEEPSTOW_SITE и\n"
         "                 KEEPSTOW_LOGIN в окружении; первая строка её вывода - пароль\n"
         "  --notify-command КОМАНДА  когда был сбой, предупреждение или сайт без\n"
         "                 архива за 2 дня, выполнить КОМАНДУ (оболочкой) с итогом на\n"
         "                 стандартном входе и KEEPSTOW_FAILED, KEEPSTOW_SAVED,\n"
         "                 KEEPSTOW_STALE (числа сайтов) в окружении; ей даётся минута\n"
         "  --copy-to ХРАНИЛИЩЕ:ПУТЬ  копировать каждый сохранённый архив и его .sha256\n"
         "                 ещё и туда через rclone (ХРАНИЛИЩЕ - из настроек rclone) и\n"
         "                 проверять копию там по размеру и SHA-256 или MD5; несделанная\n"
         "                 копия - ошибка запуска, архив в папке остаётся, а следующий\n"
         "                 запуск копирует недостающее; с --status показать и копии\n"
         "                 там, а сайт без копии там не старше --max-age отметить «!»\n"
         "  --copy-keep N  с --copy-to: хранить там только N самых новых копий каждого\n"
         "                 сайта по тем же правилам, что и в папке (по умолчанию N из\n"
         "                 --keep, а без обоих там ничего не удаляется)\n"
         "  --rclone ПРОГРАММА  с --copy-to: какой rclone запускать (по умолчанию rclone\n"
         "                 из PATH)\n"
         "  --ping-url АДРЕС  сообщать службе наблюдения о запуске: в начале запрос на\n"
         "                 АДРЕС/start, в конце на АДРЕС, когда всё сохранено, или на\n"
         "                 АДРЕС/fail, с итогом в теле запроса; ответа ждать до 10 с,\n"
         "                 неудача - только предупреждение\n"
         "  --metrics-file ФАЙЛ  после запуска записать в ФАЙЛ метрики в текстовом формате\n"
         "                 Prometheus (для textfile collector у node_exporter): по\n"
         "                 каждому сайту время и размер последней исправной копии, итог\n"
         "                 и число попыток, по запуску - время, длительность и счётчики\n"
         "  --verify [ФАЙЛ]...  проверить архивы папки (или ФАЙЛЫ): gzip и tar полные,\n"
         "                 SHA-256 как в их .sha256; код выхода 1, если какой-то плох\n"
         "  --status       показать по строке на каждый сайт: его последнюю исправную\n"
         "                 копию (дату, возраст, размер) и ошибки последних запусков;\n"
         "                 сайты без копии не старше --max-age отмечены «!», и тогда\n"
         "                 код выхода 1. Папку не занимает: работает и во время запуска\n"
         "  --json         с --status: то же в виде JSON для программ\n"
         "  --max-age ДНИ  какой возраст копии ещё в порядке (по умолчанию 2): для\n"
         "                 --status и для сайтов без свежей копии в итоге запуска\n"
         "\n"
         "Параметры запуска можно записать и в файл keepstow.conf рядом с sites.ini,\n"
         "по строке «параметр = значение» без «--» в имени (keep = 7, copy-to =\n"
         "облако:сайты, keep-going = да); указанные в командной строке важнее.\n"
         "\n"
         "  --version      показать версию программы\n"
         "  --help         показать эту справку\n";
}

// The CopyTarget is built only to get the place as it is shown to the user; without --copy-to
// there is no place.
std::optional<std::string> CopyPlaceOf(const RunOptions& options) {
  if (!options.CopyTo) return std::nullopt;
  return CopyTarget{options.Rclone, *options.CopyTo}.ShownUtf8();
}

// KEEPSTOW_VERSION is joined to its neighbours at compile time, so the build must define it as a
// string literal.
std::string RunVersion() {
  return "keepstow-run " KEEPSTOW_VERSION "\n";
}

std::string UsageErrorText(const std::string& what) {
  // On one line whatever the argument holds, then where to read more.
  return "keepstow-run: " + VisibleName(what) + "\nПодробнее: keepstow-run --help\n";
}

// Has neither the program's name nor a line end, like the UsageError messages below, since
// UsageErrorText adds both.
std::string NoFolderText(const std::string& folder) {
  return "--folder: папки «" + folder + "» нет";
}

namespace {

// An option given twice keeps its last value, while file names add up. Checks on a single value
// are made as it is read, checks between options after the loop.
RunOptions ParseOptions(const std::vector<std::string>& arguments) {
  RunOptions options;
  std::vector<std::string> files;  // only with --verify
  // Both flags record that the option was given, whatever its value: --max-age 2 repeats the
  // default named in the help and is still refused with --verify.
  bool maxAgeGiven = false;
  bool rcloneGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A copy, because the name may be cut below while arguments[i] must stay whole for file names
    // and error messages.
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Splits at the first equals sign only, so --password-command=a=b gives the value a=b.
    // Arguments without the two dashes are left alone, which keeps a file named x=1.tar.gz in one
    // piece.
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Takes the part after the equals sign, or else the next argument, moving i past it. Call it
    // once for an option, as a second call could swallow another argument. The next argument is
    // taken whatever it looks like: --folder --quiet names a folder called --quiet.
    const auto takesValue = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 == arguments.size()) throw UsageError(name + ": нужно значение");
      return arguments[++i];
    };
    // Makes --quiet=no an error instead of silently switching the option on.
    const auto takesNone = [&] {
      if (value) throw UsageError(name + " не принимает значения");
    };
    if (name == "--help" || name == "-h") {
      takesNone();
      // Reading goes on after --help and --version, so the rest of the line must be valid too:
      // --help --json still ends at the check for --json.
      options.Help = true;
    } else if (name == "--version") {
      takesNone();
      options.Version = true;
    } else if (name == "--folder") {
      options.Folder = takesValue();
      // An empty value can come from --folder= or from an empty quoted argument, as takesValue
      // lets both through.
      if (options.Folder->empty()) throw UsageError("--folder: нужно имя папки");
    } else if (name == "--keep-going") {
      takesNone();
      options.KeepGoing = true;
    } else if (name == "--quiet") {
      takesNone();
      options.Quiet = true;
    } else if (name == "--jobs") {
      // CountSetting is given the name without dashes, RateIn and HoursIn the name as typed. A
      // SettingValueError from any of them becomes a UsageError in ParseRunOptions.
      options.Jobs = CountSetting("jobs", takesValue());
    } else if (name == "--limit-rate") {
      options.LimitRate = RateIn(name, takesValue());
    } else if (name == "--site-time-limit") {
      options.SiteTimeLimit = HoursIn(name, takesValue());
    } else if (name == "--retries") {
      options.Retries = CountSetting("retries", takesValue());
    } else if (name == "--retry-delay") {
      options.RetryDelay = std::chrono::seconds(CountSetting("retry-delay", takesValue()));
    } else if (name == "--keep") {
      options.Keep = CountSetting("keep", takesValue());
    } else if (name == "--password-command") {
      options.PasswordCommand = takesValue();
      if (options.PasswordCommand->empty()) throw UsageError("--password-command: нужна команда");
    } else if (name == "--status") {
      takesNone();
      options.Status = true;
    } else if (name == "--json") {
      takesNone();
      options.Json = true;
    } else if (name == "--max-age") {
      options.MaxAgeDays = CountSetting("max-age", takesValue());
      maxAgeGiven = true;
    } else if (name == "--notify-command") {
      options.NotifyCommand = takesValue();
      if (options.NotifyCommand->empty()) throw UsageError("--notify-command: нужна команда");
    } else if (name == "--copy-to") {
      options.CopyTo = takesValue();
      // A result here means the place is refused. Its text is in Windows-1251, so it is converted
      // before it joins the UTF-8 message.
      if (const auto refusal = CopyPlaceRefusal(*options.CopyTo)) {
        throw UsageError("--copy-to: " + Utf8FromWin1251(*refusal));
      }
    } else if (name == "--copy-keep") {
      options.CopyKeep = CountSetting("copy-keep", takesValue());
    } else if (name == "--rclone") {
      options.Rclone = takesValue();
      rcloneGiven = true;
      if (options.Rclone.empty()) throw UsageError("--rclone: нужна программа");
    } else if (name == "--ping-url") {
      options.PingUrl = takesValue();
      // This text is used as it comes, with no option name put before it.
      if (const std::optional<std::string> fault = PingUrlFault(*options.PingUrl)) {
        throw UsageError(*fault);
      }
    } else if (name == "--metrics-file") {
      options.MetricsFile = takesValue();
      if (options.MetricsFile->empty()) throw UsageError("--metrics-file: нужно имя файла");
    } else if (name == "--verify") {
      takesNone();
      options.Verify = true;
    } else if (!name.starts_with("-")) {
      // Whether files are allowed is not known yet, as --verify may still follow. A file whose
      // name begins with a dash has to be given with a path, such as ./-old.tar.gz.
      files.push_back(arguments[i]);
    } else {
      throw UsageError("неизвестный параметр «" + arguments[i] + "»");
    }
  }
  // The checks from here on wait for the whole line, so the order of arguments does not matter:
  // a.tar.gz --verify is as good as --verify a.tar.gz. When several rules are broken, the first
  // check that fails picks the message.
  if (!options.Verify && !files.empty())
    throw UsageError("неизвестный параметр «" + files[0] + "»");
  // Keep counts as asked for only when it is above 0.
  if (options.Verify && (options.KeepGoing || options.Keep > 0)) {
    throw UsageError("--verify не сочетается ни с --keep, ни с --keep-going");
  }
  if (options.Json && !options.Status) throw UsageError("--json только вместе с --status");
  // A plain run accepts --max-age as well as --status does, since its summary names the sites
  // without a fresh copy.
  if (maxAgeGiven && options.Verify) throw UsageError("--max-age не сочетается с --verify");
  if (options.Status && (options.Verify || options.KeepGoing || options.Keep > 0)) {
    throw UsageError("--status не сочетается ни с --verify, ни с --keep, ни с --keep-going");
  }
  // With both options given and no --copy-to, the message names --rclone.
  if ((rcloneGiven || options.CopyKeep) && !options.CopyTo) {
    throw UsageError(std::string(rcloneGiven ? "--rclone" : "--copy-keep") +
                     " только вместе с --copy-to");
  }
  // Together with the check above this also keeps --rclone and --copy-keep away from --verify:
  // without --copy-to they fail there, with it they fail here. --status with --copy-to stays
  // allowed, to show the copies at that place.
  if (options.CopyTo && options.Verify) {
    throw UsageError("--copy-to не сочетается с --verify");
  }
  // --status only shows the copies, while --copy-keep sets how many of them survive deletion.
  if (options.Status && options.CopyKeep) {
    throw UsageError("--copy-keep не сочетается с --status");
  }
  // The limit is for downloads, and neither of these modes downloads a site.
  if (options.LimitRate && (options.Status || options.Verify)) {
    throw UsageError("--limit-rate не сочетается ни с --status, ни с --verify");
  }
  // Both options report on a run, and these two modes make none. When both are given, the message
  // names --ping-url.
  if ((options.PingUrl || options.MetricsFile) && (options.Status || options.Verify)) {
    throw UsageError(std::string(options.PingUrl ? "--ping-url" : "--metrics-file") +
                     " не сочетается ни с --status, ни с --verify");
  }
  // Moved only now because the first check still reads files. An empty list with --verify stands
  // for the archives of the folder.
  options.VerifyFiles = std::move(files);
  return options;
}

}  // namespace

// Expects the arguments without the program's name, as reading starts at the first element. Values
// that the shared setting readers refuse are rethrown as UsageError with the same message, so
// callers can handle them like any other mistake on the command line.
RunOptions ParseRunOptions(const std::vector<std::string>& arguments) {
  try {
    return ParseOptions(arguments);
  } catch (const SettingValueError& e) {
    throw UsageError(e.what());
  }
}

}  // namespace keepstow
