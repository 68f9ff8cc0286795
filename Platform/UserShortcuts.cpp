#include "Platform/UserShortcuts.h"

#include "Platform/Environment.h"
#include "QuillvaneModels/Logging.h"

#include <QCoreApplication>
#include <QFile>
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

// A regular file (through a link: its target), executable by its owner, owned by this user and
// not writable by group or others.
bool userAloneControls(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & S_IXUSR) &&
           !(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

ScriptShortcuts::ScriptShortcuts(QString folder) : m_folder(std::move(folder)) {}

QString ScriptShortcuts::folderFor(const Environment& environment) {
    return environment.settingsDirectory() + QStringLiteral("/shortcuts");
}

std::optional<QStringList> ScriptShortcuts::listNow() const {
    const QByteArray path = QFile::encodeName(m_folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        if (errno == ENOENT) return QStringList{};
        return std::nullopt;  // exists but cannot be read (permissions, not a folder, ...)
    }
    QStringList names;
    const int fd = ::dirfd(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..") continue;
        const QString name = QFile::decodeName(raw);
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, 0) == 0 && userAloneControls(st) && QFile::encodeName(name) == raw) {
            names.append(name);
        } else {
            qCWarning(lcFocus, "shortcuts: skipped \"%s\" (not an executable file that only you can change)",
                      qPrintable(name));
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool ScriptShortcuts::isRunnable(const QString& name) const {
    if (!isPlainName(name)) return false;
    struct stat st {};
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + name);
    return ::stat(path.constData(), &st) == 0 && userAloneControls(st);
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

    if (!isRunnable(name)) {
        answer(ShortcutRunResult{});
        return;
    }

    auto* process = new QProcess;
    process->setProgram(m_folder + QLatin1Char('/') + name);
    process->setArguments({});
    process->setWorkingDirectory(m_folder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    auto* timer = new QTimer(process);
    timer->setSingleShot(true);

    QObject::connect(process, &QProcess::errorOccurred, process, [process, timer, answer](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;  // crashes and time-outs are handled on finish
        timer->stop();
        answer(ShortcutRunResult{});
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, timer, answer](int exitCode, QProcess::ExitStatus status) {
                         timer->stop();
                         ShortcutRunResult r;
                         r.outcome = ShortcutRunResult::Outcome::Finished;
                         r.exitStatus = status == QProcess::NormalExit ? exitCode : -1;
                         r.output = process->readAllStandardOutput();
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
}

}  // namespace qv::platform
