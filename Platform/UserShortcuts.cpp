#include "Platform/UserShortcuts.h"

#include "Platform/Environment.h"
#include "QuillvaneModels/FileAccess.h"
#include "QuillvaneModels/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

namespace {

constexpr std::chrono::milliseconds kKillGrace{1000};

// Runs `f` on the main thread's event loop, after the current call has returned.
void post(std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Not writable by group or others.
bool othersCannotWrite(const struct stat& st) { return !(st.st_mode & (S_IWGRP | S_IWOTH)); }

// Whether `program` (absolute) is a regular file this user may execute.
bool canRun(const QString& program) {
    if (!QDir::isAbsolutePath(program)) return false;
    struct stat st {};
    const QByteArray path = QFile::encodeName(program);
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

// A program, or a script whose "#!" line names an interpreter that can run.
ShortcutCheck checkHead(const QByteArray& head) {
    if (head.startsWith("\x7f" "ELF")) return {ShortcutProblem::none, {}};
    if (!head.startsWith("#!")) return {ShortcutProblem::noInterpreterLine, {}};
    const qsizetype end = head.indexOf('\n');
    const QString line = QString::fromUtf8(head.mid(2, end < 0 ? -1 : end - 2)).trimmed();
    const QStringList words = line.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {ShortcutProblem::unknownInterpreter, {}};
    if (!canRun(words.first())) return {ShortcutProblem::unknownInterpreter, words.first()};
    if (QFileInfo(words.first()).fileName() == QLatin1String("env")) {
        // "#!/usr/bin/env NAME": the interpreter is NAME, found in PATH.
        const auto name = std::find_if(words.begin() + 1, words.end(),
                                       [](const QString& w) { return !w.startsWith(QLatin1Char('-')) && !w.contains(QLatin1Char('=')); });
        if (name == words.end()) return {ShortcutProblem::unknownInterpreter, line};
        const QString found = name->contains(QLatin1Char('/')) ? *name : QStandardPaths::findExecutable(*name);
        if (found.isEmpty() || !canRun(found)) return {ShortcutProblem::unknownInterpreter, *name};
    }
    return {ShortcutProblem::none, {}};
}

}  // namespace

ScriptShortcuts::ScriptShortcuts(QString folder) : m_folder(std::move(folder)) {}

QString ScriptShortcuts::folderFor(const Environment& environment) {
    return environment.settingsDirectory() + QStringLiteral("/shortcuts");
}

std::optional<QString> ScriptShortcuts::unsafeFolder(const QString& homeFolder) const {
    if (QFileInfo(m_folder).canonicalFilePath().isEmpty()) return std::nullopt;  // no folder: nothing to run anyway
    return files::unsafeFolder(m_folder, homeFolder);
}

int ScriptShortcuts::openChecked(const QString& name, ShortcutCheck* check) const {
    *check = {ShortcutProblem::missing, {}};
    if (!isPlainName(name)) return -1;
    if (const auto folder = unsafeFolder()) {
        *check = {ShortcutProblem::unsafeFolder, *folder};
        return -1;
    }
    const int dir = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    // Never through a link, never waiting on a FIFO; everything below is asked of this descriptor.
    const int fd = ::openat(dir, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        if (openError != ENOENT) *check = {ShortcutProblem::notUsersAlone, {}};
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || !othersCannotWrite(st)) {
        ::close(fd);
        *check = {ShortcutProblem::notUsersAlone, {}};
        return -1;
    }
    if (!(st.st_mode & S_IXUSR)) {
        ::close(fd);
        *check = {ShortcutProblem::notExecutable, {}};
        return -1;
    }
    char buffer[256];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    *check = checkHead(QByteArray(buffer, got > 0 ? qsizetype(got) : 0));
    if (check->problem != ShortcutProblem::none) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ShortcutCheck ScriptShortcuts::checkNow(const QString& name) const {
    ShortcutCheck check;
    const int fd = openChecked(name, &check);
    if (fd >= 0) ::close(fd);
    return check;
}

std::optional<QStringList> ScriptShortcuts::listNow() const {
    const QByteArray path = QFile::encodeName(m_folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        if (errno == ENOENT) return QStringList{};
        return std::nullopt;  // exists but cannot be read (permissions, not a folder, ...)
    }
    QStringList entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..") continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw) continue;
        entries.append(name);
    }
    ::closedir(dir);
    if (const auto folder = unsafeFolder()) {
        qCWarning(lcFocus, "shortcuts: none run, the folder %s can be changed by others",
                  qPrintable(logSafe(*folder)));
        return QStringList{};
    }
    QStringList names;
    for (const QString& name : entries) {
        if (checkNow(name).problem == ShortcutProblem::none) names.append(name);
        else qCWarning(lcFocus, "shortcuts: skipped \"%s\" (not a ready program that only you can change)",
                       qPrintable(logSafe(name)));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void ScriptShortcuts::check(const QStringList& names, std::function<void(QList<ShortcutCheck>)> done) {
    QList<ShortcutCheck> checks;
    for (const QString& name : names) checks.append(checkNow(name));
    post([done = std::move(done), checks] { done(checks); });
}

void ScriptShortcuts::list(std::function<void(std::optional<QStringList>)> done) {
    auto result = listNow();
    post([done = std::move(done), result = std::move(result)] { done(result); });
}

void ScriptShortcuts::run(const QString& name, std::chrono::milliseconds timeout,
                          std::function<void(ShortcutRunResult)> done) {
    // Exactly one answer, always queued.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done = std::move(done)](ShortcutRunResult r) {
        if (*answered) return;
        *answered = true;
        post([done, r = std::move(r)] { done(r); });
    };

    ShortcutCheck check;
    const int fd = openChecked(name, &check);
    if (fd < 0) {
        answer(ShortcutRunResult{});
        return;
    }
    // The child runs the descriptor that was checked, not the name again: it inherits the
    // descriptor (no close-on-exec) and executes /proc/self/fd/N, which is that very file.
    ::fcntl(fd, F_SETFD, 0);

    auto* process = new QProcess;
    process->setProgram(QStringLiteral("/proc/self/fd/%1").arg(fd));
    process->setArguments({});
    process->setWorkingDirectory(m_folder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // At most kMaxOutput bytes are kept; the rest is read and dropped so the child never stalls.
    auto output = std::make_shared<ShortcutRunResult>();
    auto drain = [process, output] {
        const QByteArray chunk = process->readAllStandardOutput();
        const qsizetype room = ShortcutRunResult::kMaxOutput - output->output.size();
        if (chunk.size() > room) output->outputTruncated = true;
        if (room > 0) output->output.append(chunk.left(room));
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, drain);

    auto* timer = new QTimer(process);
    timer->setSingleShot(true);

    QObject::connect(process, &QProcess::errorOccurred, process, [process, timer, answer](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;  // crashes and time-outs are handled on finish
        timer->stop();
        answer(ShortcutRunResult{});
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, timer, answer, output, drain](int exitCode, QProcess::ExitStatus status) {
                         timer->stop();
                         drain();
                         ShortcutRunResult r;
                         r.outcome = ShortcutRunResult::Outcome::Finished;
                         r.exitStatus = status == QProcess::NormalExit ? exitCode : -1;
                         r.output = output->output;
                         r.outputTruncated = output->outputTruncated;
                         answer(std::move(r));  // ignored after a time-out
                         process->deleteLater();
                     });
    QObject::connect(timer, &QTimer::timeout, process, [process, answer] {
        ShortcutRunResult r;
        r.outcome = ShortcutRunResult::Outcome::TimedOut;
        answer(std::move(r));
        process->terminate();
        QPointer<QProcess> guard(process);
        QTimer::singleShot(kKillGrace, process, [guard] {
            if (guard && guard->state() != QProcess::NotRunning) guard->kill();
        });
    });

    timer->start(timeout);
    process->start(QIODevice::ReadOnly);
    ::close(fd);  // the child has its own copy by now
}

ShortcutRunResult ScriptShortcuts::runNow(const QString& name, std::chrono::milliseconds timeout) {
    ShortcutCheck check;
    const int fd = openChecked(name, &check);
    if (fd < 0) return ShortcutRunResult{};
    ::fcntl(fd, F_SETFD, 0);  // the checked file itself, as run() does
    QProcess process;
    process.setProgram(QStringLiteral("/proc/self/fd/%1").arg(fd));
    process.setWorkingDirectory(m_folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    const bool started = process.waitForStarted();
    ::close(fd);
    if (!started) return ShortcutRunResult{};
    ShortcutRunResult r;
    if (!process.waitForFinished(int(timeout.count()))) {
        process.terminate();
        if (!process.waitForFinished(int(std::chrono::duration_cast<std::chrono::milliseconds>(kKillGrace).count()))) {
            process.kill();
            process.waitForFinished(1000);
        }
        r.outcome = ShortcutRunResult::Outcome::TimedOut;
        return r;
    }
    r.outcome = ShortcutRunResult::Outcome::Finished;
    r.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return r;
}

}  // namespace qv::platform
