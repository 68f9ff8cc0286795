// Long hostile lines: every row stays linear in the line, so addresses planted among 1,000 to
// 100,000 characters of token runs, repeated "@" and ".", thousands of addresses or a two-letter
// keyword are all found and no search reaches its time limit; the searches that start only where
// a match can begin find exactly what a plain search finds; a search that does reach the limit
// is logged (row and length only) and counted.

#include "PrivacyMaskEngine/DetectionSupport.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>

using namespace qv;

namespace {

QString repeated(QStringView piece, qsizetype length) {
    QString s;
    s.reserve(length + piece.size());
    while (s.size() < length) s += piece;
    s.truncate(length);
    return s;
}

QString base64(qsizetype length) {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString s;
    for (qsizetype i = 0; i < length; ++i) s += alphabet[(i * 7919 + i / 13) % alphabet.size()];
    return s;
}

SensitiveDetector everythingAndTenKeywords() {
    SensitiveDetectionConfig c;
    c.enabledCategories = SensitiveCategorySet(SensitiveCategories::allCases.begin(), SensitiveCategories::allCases.end());
    c.customKeywords = {"ab", "Falcon", "Orion", "Acme Corp", "机密", "Nimbus", "token", "café", "Atlas", "ops"};
    return SensitiveDetector(c);
}

std::vector<TextRange> emailRanges(const std::vector<SensitiveTextMatch>& matches) {
    std::vector<TextRange> out;
    for (const auto& m : matches)
        if (m.category == SensitiveCategory::email) out.push_back(m.range);
    return out;
}

struct LogCapture {
    static inline std::mutex mutex;
    static inline QStringList* lines = nullptr;
    static inline QtMessageHandler previous = nullptr;
    QStringList captured;

    LogCapture() {
        std::lock_guard lock(mutex);
        lines = &captured;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        std::lock_guard lock(mutex);
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && QByteArray(context.category) == "app.quillvane.Quillvane.auto-redaction") {
            std::lock_guard lock(mutex);
            if (lines) lines->append(message);
            return;
        }
        if (previous) previous(type, context, message);
    }
};

}  // namespace

TEST(HostileLines, EveryPlantedAddressIsFoundAndNoSearchIsCutShort) {
    struct Kind {
        const char* name;
        std::function<QString(qsizetype)> make;
    };
    const Kind kinds[] = {
        {"token characters", [](qsizetype n) { return repeated(u"aZ9._%+-", n); }},
        {"letters", [](qsizetype n) { return repeated(u"a", n); }},
        {"base64", base64},
        {"JWT-like", [](qsizetype n) { return repeated(u"eyJ", n); }},
        {"JWT segments", [](qsizetype n) { return repeated(u"eyJhbGciOiJI.", n); }},
        {"at signs", [](qsizetype n) { return repeated(u"@", n); }},
        {"full stops", [](qsizetype n) { return repeated(u".", n); }},
        {"a@", [](qsizetype n) { return repeated(u"a@", n); }},
        {"a.", [](qsizetype n) { return repeated(u"a.", n); }},
        {"a@b.", [](qsizetype n) { return repeated(u"a@b.", n); }},
        {"x@a.a.a", [](qsizetype n) { return QStringLiteral("x@") + repeated(u"a.", n); }},
        {"many addresses", [](qsizetype n) { return repeated(u"ops7@acme.io ", n); }},
        {"two-letter keyword", [](qsizetype n) { return repeated(u"ab", n); }},
        {"digits", [](qsizetype n) { return repeated(u"0123456789", n); }},
        {"digit groups", [](qsizetype n) { return repeated(u"4111 ", n); }},
        {"Bearer", [](qsizetype n) { return repeated(u"Bearer ", n); }},
        {"assignments", [](qsizetype n) { return repeated(u"token=", n); }},
        {"one-time-code cues", [](qsizetype n) { return repeated(u"code is 1234 ", n); }},
        {"dotted digits", [](qsizetype n) { return repeated(u"1.1.", n); }},
    };
    const SensitiveDetector detectors[] = {SensitiveDetector(SensitiveDetectionConfig{}), everythingAndTenKeywords()};
    const QString first = QStringLiteral("jane.doe@example.org");
    const QString second = QStringLiteral("o.k+tag@mail-1.example.co");

    for (qsizetype length : {qsizetype(1000), qsizetype(10000), qsizetype(100000)}) {
        for (const Kind& kind : kinds) {
            const QString half = kind.make(length / 2);
            const QString line = half + u' ' + first + u' ' + half + u' ' + second;
            const TextRange firstAt{half.size() + 1, half.size() + 1 + first.size()};
            const TextRange secondAt{line.size() - second.size(), line.size()};
            for (const SensitiveDetector& detector : detectors) {
                DetectionReport report;
                const std::vector<TextRange> found = emailRanges(detector.detect(line, &report));
                EXPECT_NE(std::find(found.begin(), found.end(), firstAt), found.end()) << kind.name << " " << length;
                EXPECT_NE(std::find(found.begin(), found.end(), secondAt), found.end()) << kind.name << " " << length;
                EXPECT_EQ(report.searchesCutShort, 0) << kind.name << " " << length;
            }
        }
    }
}

TEST(HostileLines, ManyMatchesKeepTheirOrderAndNeverOverlap) {
    // Tens of thousands of matches of several steps on one line: every address, then every
    // keyword occurrence that no address covers.
    const QString line = repeated(u"ab ops@acme.io ", 150000);
    const auto matches = everythingAndTenKeywords().detect(line);
    const qsizetype units = line.size() / 15;  // whole "ab ops@acme.io " units
    std::size_t emails = 0, keywords = 0;
    for (const auto& m : matches) {
        if (m.category == SensitiveCategory::email) {
            EXPECT_EQ(keywords, 0u) << "an address after a keyword";
            EXPECT_EQ(m.range.begin % 15, 3);
            ++emails;
        } else {
            ASSERT_EQ(m.category, SensitiveCategory::customKeyword);
            EXPECT_EQ(m.range.begin % 15, 0);  // "ab"; "ops" lies inside an address
            ++keywords;
        }
    }
    EXPECT_EQ(qsizetype(emails), units);
    EXPECT_EQ(qsizetype(keywords), units);
}

TEST(HostileLines, SearchesFromRunStartsFindWhatAPlainSearchFinds) {
    // The expressions as written, searched at every position by another engine.
    struct Row {
        SensitiveCategory category;
        QRegularExpression plain;
        QStringList pieces;  // random lines are made of these
    };
    const Row rows[] = {
        {SensitiveCategory::email, QRegularExpression(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})")),
         {"a", "Z9", ".", "_", "%", "+", "-", "@", "@", " ", "ab", "co", "é", ",", "x.y"}},
        {SensitiveCategory::secretToken,
         QRegularExpression(QStringLiteral(
             R"((?:eyJ[A-Za-z0-9_\-]{10,}\.eyJ[A-Za-z0-9_\-]{10,}(?:\.[A-Za-z0-9_\-]+)?|(?<![A-Za-z0-9_\-])eyJ[A-Za-z0-9_\-]{30,}|Bearer\s+[A-Za-z0-9\-._~+/]{20,}=*))")),
         {"eyJ", "eyJ", "abcdefghij", "klmnop", "_", "-", ".", " ", "\t", "Bearer", "Bearer ", "=", "/", "~", "+", "1",
          "é"}},
    };
    QRandomGenerator random(20261217);
    for (const Row& row : rows) {
        ASSERT_TRUE(row.plain.isValid());
        const SensitivePatternMatcher matcher(SensitiveCategorySet{row.category});
        for (int i = 0; i < 20000; ++i) {
            QString line;
            const int pieces = random.bounded(1, 30);
            for (int p = 0; p < pieces; ++p) line += row.pieces[random.bounded(row.pieces.size())];

            std::vector<TextRange> expected;
            auto it = row.plain.globalMatch(line);
            while (it.hasNext()) {
                const auto m = it.next();
                expected.push_back({m.capturedStart(), m.capturedEnd()});
            }
            std::vector<TextRange> actual;
            for (const auto& m : matcher.findMatches(line)) actual.push_back(m.range);
            ASSERT_EQ(actual, expected) << "line: " << line.toStdString();
        }
    }
}

TEST(HostileLines, SearchesFromPossibleStartsFindWhatASearchOfEveryPositionFinds) {
    // Every row, the same engine: only where a match can begin versus at every position.
    const QStringList pieces = {
        "0", "1", "4", "7", "9", "12", "86", "415", "555", "2671", "4111", "1234", "19491231", "\u0663",
        "\U0001D7D8", " ", " ", "-", ".", "+", "(", ")", "\t", "a", "Z", "@", "x.io", "eyJ", "abcdefghij",
        "_", "Bearer ", "sk-", "code is ", "\u9a8c\u8bc1\u7801", "X", QString(QChar(0xD835)),
        // whole findings, so that their edges meet every neighbour above
        "(415) 555-2671", "+1 415.555.2671", "+86 138 1234 5678", "13812345678", "4111 1111 1111 1111",
        "4111111111111111", "3782 822463 10005", "11010519491231002X", "192.168.1.254", "jane@x.io",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0", "Bearer abcdefghijklmnopqrstuvwxyz"};
    const SensitivePatternMatcher matcher(
        SensitiveCategorySet(SensitiveCategories::allCases.begin(), SensitiveCategories::allCases.end()));
    QRandomGenerator random(4111);
    for (int i = 0; i < 30000; ++i) {
        QString line;
        const int count = random.bounded(1, 40);
        for (int p = 0; p < count; ++p) line += pieces[random.bounded(pieces.size())];
        const auto fast = matcher.findMatches(line);
        const detection::PlainSearches plain;
        const auto everywhere = matcher.findMatches(line);
        ASSERT_EQ(fast, everywhere) << "line: " << line.toStdString();
    }
}

TEST(HostileLines, SearchesCutShortAreLoggedAndCounted) {
    // A vendor prefix makes the vendor-token row search the whole long line.
    const QString line = QStringLiteral("ghp_ ") + repeated(u"x ", 100000) + QStringLiteral("call (415) 555-2671");
    const SensitiveDetector detector{SensitiveDetectionConfig{}};
    {
        LogCapture log;
        DetectionReport report;
        const auto matches = detector.detect(line, &report);
        EXPECT_EQ(report.searchesCutShort, 0);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches.front().category, SensitiveCategory::phone);
        EXPECT_TRUE(log.captured.isEmpty());
    }
    LogCapture log;
    const detection::SearchTimeLimitOverride tight(1, 0);
    DetectionReport report;
    const CutShortSearchCount count;
    const auto matches = detector.detect(line, &report);
    EXPECT_EQ(report.searchesCutShort, 1);
    EXPECT_EQ(count.value(), 1);
    ASSERT_EQ(log.captured.size(), 1);
    EXPECT_TRUE(log.captured.front().contains(QStringLiteral("\"vendor token\""))) << log.captured.front().toStdString();
    EXPECT_TRUE(log.captured.front().contains(QString::number(line.size())));
    EXPECT_FALSE(log.captured.front().contains(QStringLiteral("415")));
    EXPECT_FALSE(log.captured.front().contains(QStringLiteral("ghp")));
    ASSERT_EQ(matches.size(), 1u);  // the other rows still searched the line
}

TEST(HostileLines, AcceptedRangesAnswerLikeAComparisonWithEveryRange) {
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        detection::AcceptedRanges index;
        std::vector<TextRange> accepted;
        for (int i = 0; i < 200; ++i) {
            const qsizetype begin = random.bounded(0, 400);
            const TextRange r{begin, begin + random.bounded(0, 12)};  // some empty
            const bool naive = std::any_of(accepted.begin(), accepted.end(), [&](const TextRange& a) { return a.overlaps(r); });
            ASSERT_EQ(index.overlaps(r), naive) << r.begin << ".." << r.end;
            if (!naive) {
                index.insert(r);
                accepted.push_back(r);
            }
        }
    }
}
