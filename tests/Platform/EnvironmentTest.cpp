#include "Platform/Environment.h"
#include "Platform/Fake/FakeEnvironment.h"
#include "QuillvaneModels/L10n.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

using namespace qv::platform;

namespace {
// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};
}  // namespace

TEST(SystemEnvironment, SettingsDirectoryFollowsXdgConfigHome) {
    const QString home = QDir::homePath();
    struct Case { std::optional<QByteArray> xdg; QString expected; };
    const Case cases[] = {
        {QByteArray("/tmp/xdg-config"), QStringLiteral("/tmp/xdg-config/Quillvane")},
        {QByteArray("/tmp/xdg-config/"), QStringLiteral("/tmp/xdg-config/Quillvane")},
        {QByteArray("relative/dir"), home + QStringLiteral("/.config/Quillvane")},  // invalid per XDG
        {QByteArray(""), home + QStringLiteral("/.config/Quillvane")},
        {std::nullopt, home + QStringLiteral("/.config/Quillvane")},
    };
    for (const Case& c : cases) {
        ScopedEnv env("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(SystemEnvironment().settingsDirectory(), c.expected) << (c.xdg ? c.xdg->constData() : "(unset)");
    }
}

TEST(SystemEnvironment, PreferredLanguagesFromTheLocale) {
    ScopedEnv lcAll("LC_ALL", std::nullopt);
    ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", QByteArray("zh_CN.UTF-8"));
    ScopedEnv language("LANGUAGE", QByteArray("en_GB:zh_CN"));
    EXPECT_EQ(SystemEnvironment().preferredLanguages(), (QStringList{"en-GB", "zh-Hans-CN"}));
}

TEST(FakeEnvironment, ItsLanguagesChooseTheInterfaceLanguage) {
    struct Case { QStringList preferred; QString language; QString meeting; };
    const Case cases[] = {
        {{"zh-Hans-CN", "en-US"}, "zh-Hans", QString::fromUtf8("\u4F1A\u8BAE")},
        {{"de-DE", "zh-Hant-TW"}, "en", "Meeting"},
        {{"en-GB", "zh-Hans"}, "en", "Meeting"},
    };
    qv::CoreL10n::setLanguageOverride(std::nullopt);
    for (const Case& c : cases) {
        FakeEnvironment env(QStringLiteral("/tmp/unused"), c.preferred);
        qv::CoreL10n::setSystemPreferredLanguages(env.preferredLanguages());
        EXPECT_EQ(qv::CoreL10n::currentLanguage(), c.language) << c.preferred.join(',').toStdString();
        EXPECT_EQ(qv::L(QStringLiteral("Meeting")), c.meeting);
    }
    qv::CoreL10n::setSystemPreferredLanguages(qv::CoreL10n::preferredLanguagesFromEnvironment());
}
