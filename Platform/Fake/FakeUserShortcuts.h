#pragma once

// The user's shortcuts as the test sets them: the listed names (or an unreadable folder), and
// what each run answers. Answers arrive queued on the main thread, like the real ones; every run
// is recorded by name.

#include "Platform/UserShortcuts.h"

#include <QHash>

namespace qv::platform {

class FakeUserShortcuts final : public UserShortcuts {
public:
    void list(std::function<void(std::optional<QStringList>)> done) override;
    void run(const QString& name, std::chrono::milliseconds timeout, std::function<void(ShortcutRunResult)> done) override;
    void check(const QStringList& names, std::function<void(QList<ShortcutCheck>)> done) override;
    ShortcutRunResult runNow(const QString& name, std::chrono::milliseconds) override {
        m_runs.append(name);
        return m_results.value(name, ShortcutRunResult{});
    }

    // None: the folder cannot be read.
    void setNames(std::optional<QStringList> names) { m_names = std::move(names); }
    // What running `name` answers; a name without a result fails to start.
    void setResult(const QString& name, ShortcutRunResult result) { m_results.insert(name, std::move(result)); }
    // What checking `name` answers; by default a listed name is ready and any other missing.
    void setCheck(const QString& name, ShortcutCheck check) { m_checks.insert(name, std::move(check)); }
    // A successful run with no output.
    static ShortcutRunResult success() { return {ShortcutRunResult::Outcome::Finished, 0, {}}; }

    const QStringList& runs() const { return m_runs; }

private:
    std::optional<QStringList> m_names = QStringList{};
    QHash<QString, ShortcutRunResult> m_results;
    QHash<QString, ShortcutCheck> m_checks;
    QStringList m_runs;
};

}  // namespace qv::platform
