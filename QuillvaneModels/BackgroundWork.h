#pragma once

// Work that reads or decodes something the user (or another program) chose: a desktop picture,
// an application icon. It runs on a small pool of our own, never on Qt's global pool (which also
// paints: a decode that stalls there would stall drawing on the main thread), and it answers
// within a time limit: when the work has not finished by then, the answer is "none" and the
// late result is dropped. A stalled work item keeps only its own pool thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv::background {

// The pool for reading and decoding files: two threads.
QThreadPool& filePool();

// Runs `work` on `pool`; then calls `done` on the main thread with its result, or with none once
// `limit` has passed without one. `done` is called exactly once, always from the event loop
// (never inside run()), and not at all when `context` is gone by then. `arrived` (optional) runs
// on the main thread with every result that comes back, also a late one, even when `context` is
// gone (for caches).
template <class T>
void run(QThreadPool& pool, QObject* context, std::chrono::milliseconds limit, std::function<std::optional<T>()> work,
         std::function<void(std::optional<T>)> done, std::function<void(const std::optional<T>&)> arrived = {}) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    QPointer<QObject> guard(context);
    QTimer::singleShot(limit, context, [answered, done] {
        if (!answered->exchange(true)) done(std::nullopt);
    });
    pool.start([answered, guard, work = std::move(work), done, arrived = std::move(arrived)] {
        std::optional<T> result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answered, guard, done, arrived, result = std::move(result)] {
                if (arrived) arrived(result);
                if (answered->exchange(true)) return;  // the time limit answered already
                if (guard) done(result);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace qv::background
