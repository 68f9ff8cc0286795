// The assigned-value (entropy) matcher and the custom-keyword matcher.

#include "PrivacyMaskEngine/KeywordMatcher.h"
#include "PrivacyMaskEngine/ShannonEntropyDetector.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <memory>

using namespace qv;

namespace {

QStringList texts(QStringView line, const std::vector<TextRange>& ranges) {
    QStringList out;
    for (const TextRange& r : ranges) out.append(line.mid(r.begin, r.length()).toString());
    return out;
}

}  // namespace

TEST(ShannonEntropyDetector, FindsValuesOfCredentialAssignments) {
    const ShannonEntropyDetector detector(3.6, 16);
    const QString value = QStringLiteral("q7Rk2LmX9vB4nT8w");  // 16 distinct characters
    const QString random32 = QStringLiteral("h3Kq9ZrT2mWx7BvN4pLc8YsD6gFj1QeA");
    struct Case {
        QString line;
        QStringList expected;
    } cases[] = {
        {"DB_PASSWORD=" + random32, {random32}},
        {"db_Password = \"" + random32 + "\"", {random32}},
        {"Connection_String: '" + random32 + "';", {random32}},
        {"MY_APP_SECRET_VALUE_2=" + value, {value}},  // key word inside a longer key
        {"token=" + value, {value}},
        {"token:" + value, {value}},
        {"token := " + value, {value}},
        {"token:=" + value, {value}},
        {"token => " + value, {value}},
        {"token=>" + value, {value}},
        {"\"apiKey\": `" + value + "`", {value}},
        {"pwd=" + value + " passwd=" + random32, {value, random32}},
        {"password=q7Rk2LmX9vB4n", {}},         // 13 characters: matched, too short
        {"password=q7Rk2LmX", {}},              // 8 characters
        {"password=q7Rk2Lm", {}},               // 7 characters: not even a value
        {"username=" + value, {}},              // no key word
        {"token " + value, {}},                 // no operator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(texts(c.line, detector.findSecrets(c.line)), c.expected);
    }
}

// The detector tries the assignment expression only where a key run meets an operator. On
// random lines it must find exactly what a plain left-to-right search with the lazy form of the
// expression finds.
TEST(ShannonEntropyDetector, FindsWhatAPlainSearchFinds) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const std::unique_ptr<icu::RegexPattern> plain(icu::RegexPattern::compile(
        icu::UnicodeString(
            uR"((?i)[A-Za-z0-9_\-.]*?(?:api[_\-]?key|secret|token|passw(?:or)?d|passwd|pwd|private[_\-]?key|access[_\-]?key|auth|credential|client[_\-]?secret|dsn|conn(?:ection)?[_\-]?string)[A-Za-z0-9_\-.]*["']?\s*(?::=|=>|=|:)\s*["'`]?([^\s"'`,;]{8,}))"),
        0, parseError, status));
    ASSERT_TRUE(U_SUCCESS(status));
    const ShannonEntropyDetector detector(3.0, 8);

    const QStringList pieces = {"token", "TOKEN", "Pass", "pwd", "api-key", "APIKEY", "secret", "auth", "dsn",
                                "conn_string", "x", "_", "-", ".", "9", "=", ":", ":=", "=>", " ", "  ", "\"",
                                "'", "`", ",", ";", "q7Rk2LmX9vB4", "Zt8Kq3Lm", "/", "@", "é", "\u017f", "\u212a"};
    QRandomGenerator random(4242);
    int linesWithValues = 0;
    for (int round = 0; round < 3000; ++round) {
        QString line;
        const int parts = random.bounded(1, 14);
        for (int i = 0; i < parts; ++i) line += pieces[random.bounded(qsizetype(pieces.size()))];

        std::vector<TextRange> expected;
        const icu::UnicodeString input(reinterpret_cast<const UChar*>(line.utf16()), int32_t(line.size()));
        std::unique_ptr<icu::RegexMatcher> m(plain->matcher(input, status));
        while (m->find(status)) {
            const TextRange value{m->start(1, status), m->end(1, status)};
            if (detector.isLikelySecret(QStringView(line).mid(value.begin, value.length()))) expected.push_back(value);
        }
        SCOPED_TRACE(line.toStdString());
        ASSERT_EQ(detector.findSecrets(line), expected);
        if (!expected.empty()) ++linesWithValues;
    }
    EXPECT_GT(linesWithValues, 100);  // the random lines do exercise the matching path
}

TEST(ShannonEntropyDetector, JudgesValues) {
    const ShannonEntropyDetector detector(3.6, 16);
    struct Case {
        const char* value;
        bool secret;
    } cases[] = {
        {"q7Rk2LmX9vB4nT8w", true},                  // 16 distinct from three classes: 4.0 bits
        {"abcdefgh12345678", true},                  // 16 distinct from two classes
        {"aabbccdd11223344", false},                 // 8 distinct, each twice: 3.0 bits
        {"q7Rk2LmX9vB4nT8", false},                  // 15 characters
        {"q7Rk2LmXyourB4nT8w", false},               // deny fragments anywhere, any case
        {"q7Rk2LmXYOURB4nT8w", false},
        {"q7Rk2noneX9vB4nT8w", false},
        {"Xk9mQ2vLtrueZ8s4Wd", false},
        {"q7Rk2LmX<9vB4nT8w", false},
        {"q7Rk2L${mX9vB4nT8w", false},
        {"/etc/ssl/private/k9Q2xL7.pem", false},     // paths
        {"./secrets/k9Q2xL7vR3mZ8.key", false},
        {"~/keys/k9Q2xL7vR3mZ8.pem", false},
        {"https://k9Q2xL7vR3.acme.io/v2/hook", false},  // plain web address
        {"https://ops:k9Q2xL7vR3mZ8s@acme", true},   // credentials inside the address
        {"Primary_Database-Credentials", false},     // plain identifier
        {"org.acme.auth2.client", false},            // dotted name
        {"x9.acme.internal.zone", false},            // host name whose pieces hold digits
        {"o4505.ingest.sentry.io", false},           // host names, one label begun with a digit
        {"04505.ingest.sentry.io", false},           // (the "o" read as a zero)
        {"4k3xq9.Lm2vt8.rw4np", true},               // dotted, but not in a host name's lower case
        {"4k3xq9.lm2vt8.rw4np7", true},              // its last label not a top-level domain
        {"12345678901234567890", false},             // one class
        {"lower_case_only_name", false},
        {"Ab3Ab3Ab3Ab3Ab3Ab3Ab3", false},            // low entropy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(detector.isLikelySecret(QString::fromUtf8(c.value)), c.secret);
    }
}

TEST(ShannonEntropyDetector, EntropyAndClassesOfTexts) {
    struct Case {
        const char* text;
        double entropy;
        int classes;
    } cases[] = {
        {"", 0.0, 0},
        {"aaaa", 0.0, 1},
        {"abcdefghijklmnop", 4.0, 1},
        {"aabbccddeeffgghh", 3.0, 1},
        {"aB1-", 2.0, 4},
        {"e\u0301e\u0301", 0.0, 2},   // one character (e with acute) twice; the mark is "other"
        {"\u00e9A", 1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_DOUBLE_EQ(ShannonEntropyDetector::entropy(text), c.entropy);
        EXPECT_EQ(ShannonEntropyDetector::characterClassCount(text), c.classes);
    }
}

TEST(KeywordMatcher, NormalisesTheList) {
    EXPECT_EQ(KeywordMatcher::normalize({" Acme ", "x", "  y ", "机", "机密", "Acme", "\u2003\n", "e\u0301"}),
              (QStringList{"Acme", "机密", "Acme"}));
    EXPECT_EQ(KeywordMatcher({"  Project X\t"}).keywords, QStringList{"Project X"});
}

TEST(KeywordMatcher, FindsKeywordsIgnoringCaseAndDiacritics) {
    struct Case {
        QStringList keywords;
        QString line;
        QStringList expected;
    } cases[] = {
        {{"acme"}, "acme, ACME and Acme", {"acme", "ACME", "Acme"}},
        {{"cafe"}, "Café and cafe\u0301 and CAFÉ", {"Café", "cafe\u0301", "CAFÉ"}},
        {{"café"}, "cafe", {"cafe"}},
        {{"aa"}, "aaaaa", {"aa", "aa"}},                          // occurrences never overlap
        {{"falcon", "project"}, "project falcon", {"falcon", "project"}},
        {{"strasse"}, "Straße", {"Straße"}},
        {{"sa"}, "ßa", {}},                                          // would split a character
        {{"机密"}, "这是机密文件，机密！", {"机密", "机密"}},
        {{"e\u0301x"}, "ex", {"ex"}},
        {{"\U0001F512\U0001F512"}, "a\U0001F512\U0001F512b", {"\U0001F512\U0001F512"}},
        {{"\u0301\u0301"}, "e\u0301\u0301", {}},                     // two marks are one character: dropped
        {{"ab"}, "", {}},
        {{}, "ab", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const KeywordMatcher matcher(c.keywords);
        EXPECT_EQ(texts(c.line, matcher.findMatches(c.line)), c.expected);
    }
}
