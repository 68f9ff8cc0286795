#include "StageCurtainEngine/ShortcutsFocusBridge.h"

#include "QuillvaneModels/Logging.h"

#include <QStringDecoder>

namespace qv {

namespace {

// The output as UTF-8 text; none when it is not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

ShortcutsFocusBridge::ShortcutsFocusBridge(std::shared_ptr<platform::UserShortcuts> shortcuts,
                                           std::chrono::milliseconds runTimeout)
    : m_shortcuts(std::move(shortcuts)), m_runTimeout(runTimeout) {}

ShortcutsFocusBridge::Installation ShortcutsFocusBridge::installation(const QSet<QString>& listedNames) {
    QStringList missing;
    for (const QString& name : {onShortcutName, offShortcutName})
        if (!listedNames.contains(name)) missing.append(name);
    if (missing.isEmpty()) return Installation::installed();
    if (missing.size() == 2) return Installation::notInstalled();
    return Installation::partiallyInstalled(missing);
}

void ShortcutsFocusBridge::installation(std::function<void(Installation)> done) const {
    m_shortcuts->list([done = std::move(done)](std::optional<QStringList> names) {
        if (!names) {
            done(Installation::shortcutsUnavailable());
            return;
        }
        done(installation(QSet<QString>(names->begin(), names->end())));
    });
}

void ShortcutsFocusBridge::check(std::function<void(QList<platform::ShortcutCheck>)> done) const {
    m_shortcuts->check({onShortcutName, offShortcutName}, std::move(done));
}

void ShortcutsFocusBridge::turnOn(std::function<void(bool)> done) const { runShortcut(onShortcutName, std::move(done)); }

void ShortcutsFocusBridge::turnOff(std::function<void(bool)> done) const { runShortcut(offShortcutName, std::move(done)); }

bool ShortcutsFocusBridge::succeeded(const platform::ShortcutRunResult& r) {
    using Outcome = platform::ShortcutRunResult::Outcome;
    switch (r.outcome) {
    case Outcome::FailedToStart: qCCritical(lcFocus, "shortcuts %s failed to start", "run"); return false;
    case Outcome::TimedOut: return false;
    case Outcome::Finished:
        if (r.exitStatus != 0) {
            qCCritical(lcFocus, "shortcuts %s exited with %d", "run", r.exitStatus);
            return false;
        }
        // Output past the kept part may end inside a character: only the exit status counts then.
        return r.outputTruncated || strictUtf8(r.output).has_value();
    }
    return false;
}

void ShortcutsFocusBridge::runShortcut(const QString& name, std::function<void(bool)> done) const {
    m_shortcuts->run(name, m_runTimeout, [done = std::move(done)](platform::ShortcutRunResult r) { done(succeeded(r)); });
}

bool ShortcutsFocusBridge::turnOffNow() const {
    if (!m_shortcuts) return false;
    return succeeded(m_shortcuts->runNow(offShortcutName, m_runTimeout));
}

}  // namespace qv
