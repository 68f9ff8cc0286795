// Random and adversarial lines: the detector never crashes, every match maps back onto its
// line without overlapping another, and no search on any line needs the time limit.

#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace qv;

namespace {

SensitiveDetector everythingOn() {
    SensitiveDetectionConfig c;
    c.enabledCategories = SensitiveCategorySet(SensitiveCategories::allCases.begin(), SensitiveCategories::allCases.end());
    c.customKeywords = {"falcon", "token", "café", "机密", "\u0301\u0301x"};
    c.ignoredFingerprints = {SensitiveDetector::fingerprint(u"nothing")};
    return SensitiveDetector(c);
}

QString repeated(QStringView piece, int length) {
    QString s;
    while (s.size() < length) s += piece;
    s.truncate(length);
    return s;
}

void checkLine(const SensitiveDetector& detector, const QString& line) {
    DetectionReport report;
    const auto matches = detector.detect(line, &report);
    // Run-away matching shows as a search the time limit had to cut short.
    EXPECT_EQ(report.searchesCutShort, 0) << "line of " << line.size() << " units";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const SensitiveTextMatch& m = matches[i];
        ASSERT_TRUE(m.range.begin >= 0 && m.range.end <= line.size() && m.range.begin < m.range.end);
        EXPECT_EQ(line.mid(m.range.begin, m.range.length()), m.text);
        for (std::size_t j = i + 1; j < matches.size(); ++j) EXPECT_FALSE(m.range.overlaps(matches[j].range));
    }
}

}  // namespace

TEST(DetectorFuzz, AdversarialLinesFinish) {
    const SensitiveDetector detector = everythingOn();
    const int n = 10000;
    const QString lines[] = {
        repeated(u"0123456789", n),
        repeated(u"4", n),
        repeated(u"1 ", n),
        repeated(u"eyJ", n),
        QStringLiteral("a") + repeated(u"eyJ", n),
        repeated(u"eyJabc.", n),
        repeated(u"token", n),
        repeated(u"token", n) + QStringLiteral("="),
        repeated(u"token", n) + QStringLiteral("=short"),
        repeated(u"api_key=", n),
        repeated(u"password: ", n),
        repeated(u"a", n),
        repeated(u"a.", n),
        repeated(u"a@", n),
        repeated(u"a@b.", n),
        repeated(u"verification ", n),
        repeated(u"code is 1234 ", n),
        repeated(u"验证码", n),
        repeated(u"Bearer ", n),
        QStringLiteral("Bearer ") + repeated(u"a", n),
        repeated(u"-----BEGIN A ", n),
        repeated(u"sk-", n),
        repeated(u"ghp_", n),
        repeated(u"AKIA", n),
        repeated(u"1.1.", n),
        repeated(u"(415) 555-", n),
        repeated(u"4111 ", n),
        repeated(u"e\u0301", n),
        repeated(u"\U0001F600", n),
        repeated(QStringView(u"\xD800"), n),                       // lone high surrogates
        repeated(QStringView(u"\xDC00" u"a"), n),                  // lone low surrogates
        repeated(QStringView(u"token=\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800\xD800 "), n),
        repeated(u"falcon", n),
        repeated(u"FALCONfalcon", n),
    };
    for (const QString& line : lines) {
        SCOPED_TRACE(line.left(24).toStdString());
        checkLine(detector, line);
    }
}

TEST(DetectorFuzz, RandomLinesFinish) {
    const SensitiveDetector detector = everythingOn();
    QRandomGenerator random(20261217);
    const QStringList pieces = {
        "token", "=", ":", ":=", "=>", " ", "\"", "'", "`", "eyJ", ".", "-", "_", "@", "+", "1", "4111",
        "Bearer", "sk-", "ghp_", "AKIA", "xoxb-", "验证码", "是", "：", "code", "is", "your", "OTP", "é",
        "\u0301", "ß", "İ", "\U0001F600", "falcon", "Falcon", "café", "/", "~/", "http://", "${",
    };
    for (int round = 0; round < 400; ++round) {
        QString line;
        const int parts = random.bounded(1, 80);
        for (int i = 0; i < parts; ++i) {
            switch (random.bounded(4)) {
            case 0: line += QChar(char16_t(random.bounded(0x20, 0x7f))); break;
            case 1: line += QChar(char16_t(random.bounded(0x80, 0xFFFF))); break;  // may be a lone surrogate
            default: line += pieces[random.bounded(qsizetype(pieces.size()))]; break;
            }
        }
        SCOPED_TRACE(round);
        checkLine(detector, line);
    }
}
