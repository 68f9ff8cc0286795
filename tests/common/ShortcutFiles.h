#pragma once

// Test helpers for the user's shortcut files: writing them with a given mode, the ready scripts
// that docs/do-not-disturb.md gives, and waiting for a queued answer.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QThread>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace qv::testing {

inline bool writeShortcut(const QString& folder, const QString& name, const QByteArray& body, mode_t mode = 0700) {
    QDir().mkpath(folder);
    QFile f(folder + "/" + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(body);
    f.close();
    return ::chmod(QFile::encodeName(f.fileName()).constData(), mode) == 0;
}

// The ready scripts of docs/do-not-disturb.md for one desktop family ("GNOME-family desktops",
// "dunst"): shortcut name → script text, as the document shows them.
inline QMap<QString, QByteArray> documentedScripts(const QString& family) {
    QFile doc(QStringLiteral(QV_SOURCE_DIR "/docs/do-not-disturb.md"));
    QMap<QString, QByteArray> out;
    if (!doc.open(QIODevice::ReadOnly)) return out;
    const QString text = QString::fromUtf8(doc.readAll());
    static const QRegularExpression block(QStringLiteral("```sh\\n(#!/bin/sh\\n# (Quillvane DND O(?:n|ff)) — ([^\\n]+)\\n[^`]*)```"));
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(3) == family) out.insert(m.captured(2), m.captured(1).toUtf8());
    }
    return out;
}

// Runs the event loop until `start` has answered through its callback, up to `timeoutMs`.
template <class T>
std::optional<T> awaitAnswer(const std::function<void(std::function<void(T)>)>& start, int timeoutMs = 20000) {
    std::optional<T> result;
    start([&result](T v) { result = std::move(v); });
    QDeadlineTimer deadline(timeoutMs);
    while (!result && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!result) QThread::msleep(5);
    }
    return result;
}

}  // namespace qv::testing
