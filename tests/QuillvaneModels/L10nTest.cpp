#include "QuillvaneModels/CurtainStyle.h"
#include "QuillvaneModels/GhostNotes.h"
#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/PrivacyMask.h"
#include "QuillvaneModels/SensitiveDetection.h"
#include "QuillvaneModels/ShieldProfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <vector>

using namespace qv;

// Readable failure messages for texts.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Restores the process-wide language state after each test.
class L10nTest : public ::testing::Test {
protected:
    void SetUp() override { CoreL10n::setSystemPreferredLanguages({QStringLiteral("en-US")}); }
    void TearDown() override {
        CoreL10n::setLanguageOverride(std::nullopt);
        CoreL10n::setSystemPreferredLanguages({QStringLiteral("en-US")});
    }
};

QJsonObject chineseTable() {
    QFile file(QStringLiteral(":/l10n/zh-Hans.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

TEST_F(L10nTest, LookupFollowsOverrideAndFallsBackToKey) {
    EXPECT_EQ(L(QStringLiteral("Meeting")), QStringLiteral("Meeting"));
    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    EXPECT_EQ(CoreL10n::currentLanguage(), QStringLiteral("zh-Hans"));
    EXPECT_EQ(L(QStringLiteral("Meeting")), QString::fromUtf8("会议"));
    EXPECT_EQ(CoreL10n::string(QStringLiteral("Meeting")), L(QStringLiteral("Meeting")));
    const QString absent = QStringLiteral("A text no table has");
    EXPECT_EQ(L(absent), absent);
    CoreL10n::setLanguageOverride(QStringLiteral("en"));
    EXPECT_EQ(L(QStringLiteral("Meeting")), QStringLiteral("Meeting"));
}

TEST_F(L10nTest, TableIsEmbeddedInTheLibrary) {
    // Read through the resource system, not the source tree: a program linking the static
    // library must find the table by itself.
    const QJsonObject table = chineseTable();
    ASSERT_FALSE(table.isEmpty());
    EXPECT_EQ(CoreL10n::string(QStringLiteral("Client Demo"), QStringLiteral("zh-Hans")), QString::fromUtf8("客户演示"));
    EXPECT_EQ(CoreL10n::string(QStringLiteral("Client Demo"), QStringLiteral("en")), QStringLiteral("Client Demo"));
    EXPECT_EQ(CoreL10n::string(QStringLiteral("Client Demo"), QStringLiteral("fr")), QStringLiteral("Client Demo"));
}

TEST_F(L10nTest, OverrideAcceptsOnlyExactSupportedCodes) {
    CoreL10n::setSystemPreferredLanguages({QStringLiteral("zh-CN")});
    const std::optional<QString> rejected[] = {QStringLiteral("EN"), QStringLiteral("zh-hans"), QStringLiteral(""),
                                               QStringLiteral("de"), QStringLiteral("zh-Hant"), QStringLiteral(" en"),
                                               std::nullopt};
    for (const auto& value : rejected) {
        CoreL10n::setLanguageOverride(QStringLiteral("en"));
        CoreL10n::setLanguageOverride(value);
        EXPECT_FALSE(CoreL10n::languageOverride().has_value()) << value.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(CoreL10n::currentLanguage(), QStringLiteral("zh-Hans"));
    }
    for (const QString& code : CoreL10n::supportedLanguages()) {
        CoreL10n::setLanguageOverride(code);
        EXPECT_EQ(CoreL10n::languageOverride(), code);
        EXPECT_EQ(CoreL10n::currentLanguage(), code);
    }
    EXPECT_EQ(CoreL10n::supportedLanguages(), (QStringList{"en", "zh-Hans"}));
}

TEST(CoreL10nResolve, PreferredLanguages) {
    struct Case { QStringList preferences; const char* expected; };
    const Case cases[] = {
        {{"zh-cn"}, "zh-Hans"},
        {{"ZH-SG"}, "zh-Hans"},
        {{"Zh"}, "zh-Hans"},
        {{"zh-Hans-CN"}, "zh-Hans"},
        {{"ZH-HANS"}, "zh-Hans"},
        {{"zh_CN"}, "zh-Hans"},
        {{"zh-Hant-TW"}, "en"},
        {{"zh-TW"}, "en"},
        {{"zh-HK"}, "en"},
        {{"de-DE"}, "en"},
        {{}, "en"},
        {{"de", "zh-Hans"}, "zh-Hans"},          // first acceptable one wins
        {{"en-GB", "zh-Hans"}, "en"},
        {{"zh-Hant", "fr", "zh-CN", "en"}, "zh-Hans"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoreL10n::resolve(c.preferences), QString::fromLatin1(c.expected)) << c.preferences.join(',').toStdString();
}

TEST(CoreL10nEnvironment, LocaleNamesBecomeTags) {
    struct Case { const char* locale; const char* tag; };
    const Case cases[] = {
        {"zh_CN.UTF-8", "zh-Hans-CN"}, {"zh_TW", "zh-Hant-TW"}, {"zh_HK.Big5", "zh-Hant-HK"},
        {"zh", "zh-Hans"},             {"en_US@euro", "en-US"}, {"de_DE.UTF-8", "de-DE"},
        {"C", ""},                     {"POSIX", ""},           {"C.UTF-8", ""},
        {"", ""},                      {"fr", "fr"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoreL10n::languageTagFromLocaleName(QString::fromLatin1(c.locale)), QString::fromLatin1(c.tag)) << c.locale;
}

TEST(CoreL10nEnvironment, PreferredLanguagesFromVariables) {
    struct Case { const char* language; const char* lcAll; const char* lcMessages; const char* lang; QStringList expected; };
    const Case cases[] = {
        {"", "", "", "zh_CN.UTF-8", {"zh-Hans-CN"}},
        {"de:zh_CN:de", "", "", "en_US.UTF-8", {"de", "zh-Hans-CN", "en-US"}},
        {"zh_CN", "", "", "C", {}},  // LANGUAGE is ignored without a real locale
        {"", "fr_FR", "de_DE", "en_US", {"fr-FR"}},
        {"", "", "de_DE", "en_US", {"de-DE"}},
    };
    const QByteArray names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    QByteArray saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) { had[i] = qEnvironmentVariableIsSet(names[i].constData()); saved[i] = qgetenv(names[i].constData()); }
    for (const Case& c : cases) {
        const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 4; ++i) qputenv(names[i].constData(), values[i]);
        EXPECT_EQ(CoreL10n::preferredLanguagesFromEnvironment(), c.expected) << c.language << "|" << c.lang;
    }
    for (int i = 0; i < 4; ++i) {
        if (had[i]) qputenv(names[i].constData(), saved[i]);
        else qunsetenv(names[i].constData());
    }
}

TEST(CoreL10nFormat, PlaceholderSignatures) {
    struct Case { const char* format; const char* translation; bool match; };
    const Case cases[] = {
        {"%d keywords", "%d 个关键词", true},
        {"%d keywords", "%ld 个关键词", true},           // length modifiers do not change the kind
        {"%d keywords", "%@ 个关键词", false},           // integer vs object
        {"%d keywords", "个关键词", false},              // argument dropped
        {"%d keywords", "%d %d 个", false},              // extra argument
        {"%@ of %d", "%2$d 中的 %1$@", true},            // reordered positional form
        {"%@ of %d", "%2$@ 中的 %1$d", false},
        {"%@ of %d", "%1$@ 中的 %3$d", false},
        {"%.1f%%", "%.2f%%", true},
        {"%f", "%d", false},
        {"Plain", "纯文本", true},
        {"Plain", "100%", false},                      // lone '%' is malformed
        {"%n", "%n", false},                           // never accepted
        {"%1$@ %1$d", "%1$@", false},                  // one position, two kinds
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoreL10n::placeholdersMatch(QString::fromUtf8(c.format), QString::fromUtf8(c.translation)), c.match)
            << c.format << " / " << c.translation;
}

TEST(CoreL10nFormat, FillsTypedArguments) {
    const QString en = QStringLiteral("en"), zh = QStringLiteral("zh-Hans");
    struct Case { QString format; std::vector<LFArg> args; QString language; QString expected; };
    const std::vector<Case> cases = {
        {"%d keywords", {3}, en, "3 keywords"},
        {"%d keywords", {1234567}, en, "1,234,567 keywords"},
        {"%ld items", {-42L}, en, "-42 items"},
        {"%lld", {std::numeric_limits<long long>::min()}, en, "-9,223,372,036,854,775,808"},
        {"%u", {4000000000U}, en, "4,000,000,000"},
        {"Version %@", {QStringLiteral("1.2")}, en, "Version 1.2"},
        {"Missing: %@", {"Screen Recording"}, en, "Missing: Screen Recording"},
        {"%2$@ before %1$@", {"a", "b"}, en, "b before a"},
        {"%.1f%%", {12.345}, en, "12.3%"},
        {"%.2f", {2}, en, "2.00"},                         // an integer fills a floating placeholder
        {"%05d|%-4d|%+d|%4d", {42, 7, 5, 9}, en, "00042|7   |+5|   9"},
        {"%x %X %#x %o", {255, 255, 255, 8}, en, "ff FF 0xff 10"},
        {"%5.2s|%-3@|", {"abcdef", "z"}, en, "   ab|z  |"},
        {"%c", {0x4E2D}, en, QString::fromUtf8("中")},
        {"%e|%E|%g", {1234.5, 0.5, 0.0001}, en, "1.234500e+03|5.000000E-01|0.0001"},
        {"%@", {1500}, en, "1,500"},
        // Wrong kinds and missing arguments stay as written instead of reading garbage.
        {"%d and %@", {"text"}, en, "%d and %@"},
        {"%@ %@", {"one"}, en, "one %@"},
        {"100% sure", {}, en, "100% sure"},             // malformed: shown as written
        {"%d%%", {}, en, "%d%"},
        // Numbers follow the interface language's conventions.
        {"%d keywords", {1234567}, zh, "1,234,567 keywords"},
        {"%.2f", {1234.5}, zh, "1,234.50"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoreL10n::format(c.format, std::span<const LFArg>(c.args), c.language),
                  c.expected)
            << c.format.toStdString();
    }
}

TEST(CoreL10nFormat, TranslationWithOtherPlaceholdersFallsBackToEnglish) {
    const QString zh = QStringLiteral("zh-Hans");
    struct Case { const char* format; const char* translation; std::vector<LFArg> args; const char* expected; };
    const std::vector<Case> cases = {
        {"%d keywords", "%d 个关键词", {5}, "5 个关键词"},
        {"%d keywords", "%@ 个关键词", {5}, "5 keywords"},
        {"%d keywords", "%s%s%s%s 个", {5}, "5 keywords"},
        {"%d keywords", "%n 个", {5}, "5 keywords"},
        {"%@ of %d", "%2$d 中的 %1$@", {"a", 3}, "3 中的 a"},
        {"%@ of %d", "%1$d 中的 %2$@", {"a", 3}, "a of 3"},
        {"Version %@", "版本", {"1.0"}, "Version 1.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoreL10n::formatTranslated(QString::fromUtf8(c.format), QString::fromUtf8(c.translation), c.args, zh),
                  QString::fromUtf8(c.expected))
            << c.translation;
}

TEST_F(L10nTest, LFUsesTranslationAndLocale) {
    EXPECT_EQ(LF(QStringLiteral("%d keywords"), 2500), QStringLiteral("2,500 keywords"));
    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    EXPECT_EQ(LF(QStringLiteral("%d keywords"), 2500), QString::fromUtf8("2,500 个关键词"));
    EXPECT_EQ(LF(QStringLiteral("Version %@"), QStringLiteral("0.1.0")), QString::fromUtf8("版本 0.1.0"));
    EXPECT_EQ(LF(QStringLiteral("Missing: %@"), "X"), QString::fromUtf8("缺少：X"));
    // The locale used is the one of zh-Hans, whatever the process locale is.
    const QLocale zh(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    EXPECT_EQ(LF(QStringLiteral("%.1f"), 1234.25), zh.toString(1234.25, 'f', 1));
}

TEST(CoreL10nTable, EveryTranslationKeepsItsPlaceholders) {
    const QJsonObject table = chineseTable();
    ASSERT_FALSE(table.isEmpty());
    // A key that parses as a format must be translated with the same placeholders; a key with a
    // lone '%' is plain text and its translation must not invent placeholders either.
    static const QRegularExpression anyPlaceholder(QStringLiteral("%(?!%)"));
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        ASSERT_TRUE(it.value().isString()) << it.key().toStdString();
        const QString translation = it.value().toString();
        EXPECT_FALSE(translation.trimmed().isEmpty()) << it.key().toStdString();
        if (it.key().contains(QLatin1Char('%')) || translation.contains(QLatin1Char('%'))) {
            EXPECT_TRUE(CoreL10n::placeholdersMatch(it.key(), translation))
                << it.key().toStdString() << " -> " << translation.toStdString();
        }
    }
}

TEST(CoreL10nTable, OneChineseTermForEachThing) {
    // The terms of docs/localisation.md: every text naming the thing uses its term, and no text
    // uses a term the table set aside.
    const struct {
        const char* english;  // a word of the key (whole word, any case)
        const char* term;
        std::vector<const char*> setAside;
    } terms[] = {
        {"shield", "护盾", {"防护罩", "防护配置"}},
        {"profile", "方案", {"配置"}},
        {"notes?", "便笺", {"笔记", "便签"}},
        {"curtain", "幕布", {"窗帘", "帘幕"}},
        {"masks?", "遮罩", {"蒙版", "面具"}},
    };
    const QJsonObject table = chineseTable();
    ASSERT_FALSE(table.isEmpty());
    for (const auto& t : terms) {
        SCOPED_TRACE(t.english);
        const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QLatin1String(t.english)),
                                      QRegularExpression::CaseInsensitiveOption);
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            const QString zh = it.value().toString();
            if (word.match(it.key()).hasMatch()) {
                EXPECT_TRUE(zh.contains(QString::fromUtf8(t.term))) << it.key().toStdString() << " -> " << zh.toStdString();
            }
            for (const char* other : t.setAside)
                EXPECT_FALSE(zh.contains(QString::fromUtf8(other))) << it.key().toStdString() << " -> " << zh.toStdString();
        }
    }
}

TEST_F(L10nTest, ConcurrentLookupsWhileOverrideChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    const QString english = QStringLiteral("Meeting"), chinese = QString::fromUtf8("会议");
    std::vector<QThread*> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(QThread::create([&] {
            while (!stop.load()) {
                const QString s = L(english);
                if (s != english && s != chinese) bad.fetch_add(1);
                const QString f = LF(QStringLiteral("%d keywords"), 7);
                if (f != QStringLiteral("7 keywords") && f != QString::fromUtf8("7 个关键词")) bad.fetch_add(1);
            }
        }));
        readers.back()->start();
    }
    for (int i = 0; i < 2000; ++i)
        CoreL10n::setLanguageOverride(i % 2 ? std::optional<QString>(QStringLiteral("zh-Hans")) : std::nullopt);
    stop = true;
    for (QThread* t : readers) { t->wait(); delete t; }
    EXPECT_EQ(bad.load(), 0);
}

TEST(CoreL10nTable, MultiLineTranslationsKeepTheirMarkdown) {
    // Notes bodies are Markdown-lite: a translation must keep each line's kind (heading, check
    // box, bullet, numbered item) and its bold markers, or the note renders differently.
    static const QRegularExpression marker(QStringLiteral("^(#{1,6} |- \\[[ xX]\\] |[-*] |\\d+\\. )"));
    auto shape = [](const QString& line) {
        const QRegularExpressionMatch m = marker.match(line);
        QString kind = m.hasMatch() ? m.captured(1) : QString();
        kind.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("1"));
        return kind + QString::number(line.count(QStringLiteral("**")));
    };
    const QJsonObject table = chineseTable();
    int multiLine = 0;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (!it.key().contains(QLatin1Char('\n'))) continue;
        ++multiLine;
        const QStringList en = it.key().split(QLatin1Char('\n'));
        const QStringList zh = it.value().toString().split(QLatin1Char('\n'));
        ASSERT_EQ(en.size(), zh.size()) << it.key().toStdString();
        for (qsizetype i = 0; i < en.size(); ++i)
            EXPECT_EQ(shape(en[i]), shape(zh[i])) << en[i].toStdString() << " / " << zh[i].toStdString();
    }
    EXPECT_GE(multiLine, 1);  // the starter note's body
}

TEST_F(L10nTest, EveryModelTextHasAChineseTranslation) {
    // Each title the data model shows, read once in English and once in Chinese.
    const std::vector<std::function<QString()>> texts = [] {
        std::vector<std::function<QString()>> t;
        for (auto v : BuiltInProfiles::allCases) t.push_back([v] { return BuiltInProfiles::displayName(v); });
        for (auto v : CurtainStyleKinds::allCases) t.push_back([v] { return CurtainStyleKinds::displayName(v); });
        for (auto v : StudioBackdrops::allCases) t.push_back([v] { return StudioBackdrops::displayName(v); });
        for (auto v : AutoRedactionModes::allCases) t.push_back([v] { return AutoRedactionModes::displayName(v); });
        for (auto v : RedactionStyles::allCases) t.push_back([v] { return RedactionStyles::displayName(v); });
        for (auto v : SensitiveCategories::allCases) {
            t.push_back([v] { return SensitiveCategories::displayName(v); });
            t.push_back([v] { return SensitiveCategories::shortLabel(v); });
        }
        t.push_back([] { return GhostNoteDocument::starter().title; });
        t.push_back([] { return GhostNoteDocument::starter().markdownBody; });
        return t;
    }();
    const QJsonObject table = chineseTable();
    const QStringList sameInBothLanguages{QStringLiteral("IP")};
    for (const auto& text : texts) {
        CoreL10n::setLanguageOverride(QStringLiteral("en"));
        const QString english = text();
        CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
        const QString chinese = text();
        EXPECT_TRUE(table.contains(english)) << english.toStdString();
        if (!sameInBothLanguages.contains(english)) {
            EXPECT_NE(chinese, english) << english.toStdString();
        }
    }
}
