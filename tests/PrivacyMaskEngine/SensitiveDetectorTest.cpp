// The sensitive-text detector: the corpus of fake secrets and ordinary lines, the overlap and
// ignore rules, the Luhn check, fingerprints and use from several threads.

#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

using namespace qv;

namespace {

SensitiveCategorySet allCategories() {
    return SensitiveCategorySet(SensitiveCategories::allCases.begin(), SensitiveCategories::allCases.end());
}

SensitiveDetectionConfig configWith(SensitiveCategorySet categories, QStringList keywords = {}) {
    SensitiveDetectionConfig c;
    c.enabledCategories = std::move(categories);
    c.customKeywords = std::move(keywords);
    return c;
}

using Found = std::vector<std::pair<SensitiveCategory, QString>>;

Found found(const std::vector<SensitiveTextMatch>& matches) {
    Found out;
    for (const SensitiveTextMatch& m : matches) out.emplace_back(m.category, m.text);
    return out;
}

// Every match must name exactly the characters of its range.
void expectRangesMapBack(QStringView line, const std::vector<SensitiveTextMatch>& matches) {
    for (const SensitiveTextMatch& m : matches) {
        ASSERT_GE(m.range.begin, 0);
        ASSERT_LE(m.range.end, line.size());
        EXPECT_EQ(line.mid(m.range.begin, m.range.length()).toString(), m.text);
    }
}

struct CorpusCase {
    QString line;
    SensitiveDetectionConfig config;
    Found expected;
    QString note;
};

std::vector<CorpusCase> loadCorpus() {
    QFile file(QStringLiteral(QV_TEST_DATA_DIR "/detection/corpus.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).object().value(u"cases").toArray();
    std::vector<CorpusCase> out;
    for (const QJsonValue& v : cases) {
        const QJsonObject o = v.toObject();
        CorpusCase c;
        c.line = o.value(u"line").toString();
        c.note = o.value(u"note").toString();
        const QJsonValue enable = o.value(u"enable");
        if (enable.isString() && enable.toString() == u"all") c.config.enabledCategories = allCategories();
        if (enable.isArray()) {
            c.config.enabledCategories.clear();
            for (const QJsonValue& name : enable.toArray())
                c.config.enabledCategories.insert(*SensitiveCategories::fromRawValue(name.toString()));
        }
        for (const QJsonValue& k : o.value(u"keywords").toArray()) c.config.customKeywords.append(k.toString());
        for (const QJsonValue& e : o.value(u"expect").toArray()) {
            const QJsonArray pair = e.toArray();
            c.expected.emplace_back(*SensitiveCategories::fromRawValue(pair.at(0).toString()), pair.at(1).toString());
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

TEST(SensitiveDetector, CorpusGivesExactCategoriesAndTexts) {
    const std::vector<CorpusCase> corpus = loadCorpus();
    ASSERT_FALSE(corpus.empty()) << "corpus missing";
    for (const CorpusCase& c : corpus) {
        SCOPED_TRACE(c.line.toStdString() + (c.note.isEmpty() ? "" : "  [" + c.note.toStdString() + "]"));
        const std::vector<SensitiveTextMatch> matches = SensitiveDetector(c.config).detect(c.line);
        EXPECT_EQ(found(matches), c.expected);
        expectRangesMapBack(c.line, matches);
    }
}

TEST(SensitiveDetector, SameResultsFromSeveralThreadsAtOnce) {
    const std::vector<CorpusCase> corpus = loadCorpus();
    ASSERT_FALSE(corpus.empty());
    std::vector<Found> expected;
    for (const CorpusCase& c : corpus) expected.push_back(found(SensitiveDetector(c.config).detect(c.line)));

    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < corpus.size(); ++i)
                    if (found(SensitiveDetector(corpus[i].config).detect(corpus[i].line)) != expected[i]) ++mismatches[t];
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(SensitiveDetector, WhatIsSearchedFollowsTheEnabledCategories) {
    const QString line = QStringLiteral("mail ops@acme.io, call 13812345678, code 482913 is your login code, Falcon");
    struct Case {
        const char* what;
        SensitiveDetectionConfig config;
        QString text;
        Found expected;
    } cases[] = {
        {"empty text, everything on", configWith(allCategories(), {"Falcon"}), QString(), {}},
        {"nothing enabled, keywords given", configWith({}, {"Falcon"}), line, {}},
        {"keywords only when their category is on", configWith({SensitiveCategory::email}, {"Falcon"}), line,
         {{SensitiveCategory::email, "ops@acme.io"}}},
        {"keyword category on", configWith({SensitiveCategory::customKeyword}, {"Falcon"}), line,
         {{SensitiveCategory::customKeyword, "Falcon"}}},
        {"phones and codes",
         configWith({SensitiveCategory::phone, SensitiveCategory::otpCode}), line,
         {{SensitiveCategory::phone, "13812345678"}, {SensitiveCategory::otpCode, "482913"}}},
        {"addresses only when enabled", SensitiveDetectionConfig{}, "host 10.1.2.3", {}},
        {"addresses enabled", configWith({SensitiveCategory::ipAddress}), "host 10.1.2.3",
         {{SensitiveCategory::ipAddress, "10.1.2.3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(found(SensitiveDetector(c.config).detect(c.text)), c.expected);
    }
}

TEST(SensitiveDetector, OverlapsKeepTheEarlierRowOrMatcher) {
    struct Case {
        const char* what;
        QString line;
        QStringList keywords;
        Found expected;
    } cases[] = {
        {"identity number that also passes as an ungrouped card", "ID 440105199001010000",
         {}, {{SensitiveCategory::cardOrID, "440105199001010000"}}},
        {"bearer credential with an e-mail-like tail", "Bearer Zm9vYmFyLmJhei5xdXV4LmNvcmdl+ops@acme.io",
         {}, {{SensitiveCategory::secretToken, "Bearer Zm9vYmFyLmJhei5xdXV4LmNvcmdl+ops"}}},
        {"vendor token in an assignment", "GITHUB_TOKEN=ghp_aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dF3hJ5",
         {}, {{SensitiveCategory::apiKey, "ghp_aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dF3hJ5"}}},
        {"keywords of different words overlapping", "project falcon wing", {"falcon wing", "project falcon"},
         {{SensitiveCategory::customKeyword, "falcon wing"}}},
        {"two occurrences of one text", "ops@acme.io and ops@acme.io", {},
         {{SensitiveCategory::email, "ops@acme.io"}, {SensitiveCategory::email, "ops@acme.io"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto matches = SensitiveDetector(configWith(SensitiveDetectionConfig::defaultCategories(), c.keywords)).detect(c.line);
        EXPECT_EQ(found(matches), c.expected);
        for (std::size_t i = 0; i < matches.size(); ++i)
            for (std::size_t j = i + 1; j < matches.size(); ++j) EXPECT_FALSE(matches[i].range.overlaps(matches[j].range));
    }
}

TEST(SensitiveDetector, IgnoredFingerprintsHideTheTextInAnyCaseOrSpacing) {
    SensitiveDetectionConfig config;
    config.ignoredFingerprints = {SensitiveDetector::fingerprint(u"  JANE@acme.io\n")};
    const SensitiveDetector detector(config);
    EXPECT_EQ(found(detector.detect(u"write to jane@acme.io or Jane@ACME.io or ops@acme.io")),
              (Found{{SensitiveCategory::email, "ops@acme.io"}}));
}

TEST(SensitiveDetector, FingerprintIsTwentyFourHexOfTheNormalisedText) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abc", "03a8fa5602f1b0001201a757"},
        {"  ABC\t\n", "03a8fa5602f1b0001201a757"},
        {"\u2003Abc\u2029", "03a8fa5602f1b0001201a757"},
        {"jane@acme.io", "7342d1a00bd4fe124809b761"},
        {"482913", "aedfad51db2fd40f4b51d4cc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SensitiveDetector::fingerprint(QString::fromUtf8(c.text)), QString::fromLatin1(c.expected));
    }
    EXPECT_NE(SensitiveDetector::fingerprint(u"abc"), SensitiveDetector::fingerprint(u"abd"));
}

TEST(SensitivePatternMatcher, LuhnCheck) {
    struct Case {
        const char* text;
        bool passes;
    } cases[] = {
        {"", false},
        {"4222222222222", true},            // 13 digits, valid check digit
        {"4222222222223", false},
        {"4222 222222222", false},          // separators are not removed here
        {"4111111111111111", true},
        {"4111111111111112", false},
        {"000000000000", false},            // twelve digits never pass
        {"0000000000000", true},
        {"42222222222a2", false},
        {"\uff14\uff12\uff12\uff12\uff12\uff12\uff12\uff12\uff12\uff12\uff12\uff12\uff12", false},  // fullwidth digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SensitivePatternMatcher::passesLuhn(QString::fromUtf8(c.text)), c.passes);
    }
}

TEST(SensitivePatternMatcher, RangesCountUtf16UnitsAroundWideCharacters) {
    // Characters outside the basic plane before the match take two code units each.
    const QString line = QStringLiteral("\U0001F600\U0001F512 key AKIAQ7X2M4N8P1R5T9VB");
    const auto matches = SensitivePatternMatcher({SensitiveCategory::apiKey}).findMatches(line);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].range, (TextRange{9, 29}));
    EXPECT_EQ(matches[0].text, QStringLiteral("AKIAQ7X2M4N8P1R5T9VB"));
}
