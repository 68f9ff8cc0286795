#include "Platform/LoginItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qv::platform;

TEST(LoginItem, ExecLineRoundTripsAwkwardPaths) {
    const QStringList paths = {
        QStringLiteral("/usr/bin/quillvane"),
        QStringLiteral("/home/ann/My Apps/quillvane"),
        QStringLiteral("/home/o'neil/\"quoted\" dir/quillvane"),
        QStringLiteral("/opt/$HOME/`x`/back\\slash/quillvane"),
        QStringLiteral("/opt/100%/%f/quillvane"),
        QStringLiteral("/opt/tab\there;new\nline/(x)|y&z*?#~<>"),
    };
    for (const QString& path : paths) {
        const QString line = desktopExecLine({path});
        EXPECT_FALSE(line.contains(u'\n')) << line.toStdString();
        EXPECT_EQ(parseDesktopExecLine(line), QStringList{path}) << line.toStdString();
    }
    EXPECT_EQ(desktopExecLine({QStringLiteral("/usr/bin/quillvane")}), QStringLiteral("/usr/bin/quillvane"));
    EXPECT_EQ(desktopExecLine({QStringLiteral("/a b/q")}), QStringLiteral("\"/a b/q\""));
    // Backslash doubles twice: once for the quoting, once for the key file.
    EXPECT_EQ(desktopExecLine({QStringLiteral("/a\\b")}), QStringLiteral("\"/a\\\\\\\\b\""));
    EXPECT_FALSE(parseDesktopExecLine(QStringLiteral("\"/unterminated")));
    EXPECT_FALSE(parseDesktopExecLine(QStringLiteral("/bad\\qescape")));
}

TEST(LoginItem, OnMeansOurEntryIsThereAndNotHidden) {
    QTemporaryDir home;
    const QString dir = home.filePath(QStringLiteral("autostart"));
    const QString exe = QStringLiteral("/opt/My \"Quill\" vane/quillvane");
    auto item = makeAutostartLoginItem(exe, dir);
    EXPECT_FALSE(item->isEnabled());

    EXPECT_EQ(item->setEnabled(true), std::nullopt);
    EXPECT_TRUE(item->isEnabled());
    QFile f(QDir(dir).filePath(QStringLiteral("app.quillvane.Quillvane.desktop")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(f.readAll());
    f.close();
    const QString execLine = content.section(QStringLiteral("Exec="), 1).section(u'\n', 0, 0);
    EXPECT_EQ(parseDesktopExecLine(execLine), QStringList{exe});
    EXPECT_TRUE(content.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));

    // The desktop's own switch hides the entry: that counts as off.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->setEnabled(true), std::nullopt);  // turning on rewrites it without Hidden
    EXPECT_TRUE(item->isEnabled());

    EXPECT_EQ(item->setEnabled(false), std::nullopt);
    EXPECT_FALSE(f.exists());
    EXPECT_EQ(item->setEnabled(false), std::nullopt);  // already off

    // A FIFO in the entry's place is off, and asking does not wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.fileName()).constData(), 0600), 0);
    auto asked = std::async(std::launch::async, [&] { return item->isEnabled(); });
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "waited on the FIFO";
    EXPECT_FALSE(asked.get());
}

TEST(LoginItem, AFolderThatCannotBeMadeIsReported) {
    QTemporaryDir home;
    QFile blocker(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto item = makeAutostartLoginItem(QStringLiteral("/usr/bin/quillvane"), blocker.fileName() + QStringLiteral("/autostart"));
    const std::optional<QString> error = item->setEnabled(true);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(item->isEnabled());
}
