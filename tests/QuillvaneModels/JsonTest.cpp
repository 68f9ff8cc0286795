#include "QuillvaneModels/Json.h"

#include "ModelTestSupport.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace qv;
using qv::test::js;
using qv::test::jsScalar;

namespace {
using Kind = json::Error::Kind;
}

TEST(Json, UuidIsStrictEightFourFourFourTwelve) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"9E4D7000-0000-4000-8000-000000000001", true},
        {"9e4d7000-0000-4000-8000-00000000000a", true},   // lower case read
        {"00000000-0000-0000-0000-000000000000", true},   // the null UUID is a UUID
        {"{9E4D7000-0000-4000-8000-000000000001}", false},  // braces
        {"9E4D70000000400080000000000000001", false},       // no hyphens
        {"9E4D7000-0000-4000-8000-00000000001", false},     // one short
        {"9E4D7000-0000-4000-8000-0000000000011", false},   // one long
        {"9E4D7000-0000-4000-8000-00000000000G", false},    // not hex
        {"9E4D7000+0000-4000-8000-000000000001", false},    // wrong separator
        {"9E4D700-00000-4000-8000-000000000001", false},    // hyphen misplaced
        {"", false},
    };
    for (const Case& c : cases) {
        auto r = json::toUuid(QJsonValue(QString::fromLatin1(c.text)), QStringLiteral("id"));
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (!r.ok()) {
            EXPECT_EQ(r.error().codingPath, QStringLiteral("id"));
        }
    }
    EXPECT_EQ(json::toUuid(QJsonValue(5), {}).error().kind, Kind::typeMismatch);

    const auto lower = json::toUuid(QJsonValue(QStringLiteral("9e4d7000-0000-4000-8000-00000000000a")), {});
    ASSERT_TRUE(lower.ok());
    EXPECT_EQ(json::fromUuid(lower.value()).toString(), QStringLiteral("9E4D7000-0000-4000-8000-00000000000A"));
}

TEST(Json, IntegersMustBeWholeAndInRange) {
    struct Case {
        const char* text;
        bool int64, int32, uint32;
    };
    const Case cases[] = {
        {"1", true, true, true},
        {"1.0", true, true, true},  // a whole number written with a fraction part
        {"1e3", true, true, true},
        {"1.5", false, false, false},
        {"-1", true, true, false},
        {"2147483648", true, false, true},
        {"4294967295", true, false, true},
        {"4294967296", true, false, false},
        {"-2147483649", true, false, false},
        {"9223372036854775807", true, false, false},
        {"1e300", false, false, false},
        {"\"1\"", false, false, false},
        {"true", false, false, false},
    };
    for (const Case& c : cases) {
        const QJsonValue v = jsScalar(c.text);
        EXPECT_EQ(json::toInt64(v, {}).ok(), c.int64) << c.text;
        EXPECT_EQ(json::toInt32(v, {}).ok(), c.int32) << c.text;
        EXPECT_EQ(json::toUInt32(v, {}).ok(), c.uint32) << c.text;
    }
    EXPECT_EQ(json::toInt64(jsScalar("9223372036854775807"), {}).value(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(json::toUInt32(jsScalar("4294967295"), {}).value(), 4294967295u);
}

TEST(Json, TypesAreCheckedBeforeReading) {
    const QJsonValue values[] = {jsScalar("true"), jsScalar("1.5"), jsScalar("\"x\""), js("[1]"), js("{}"), jsScalar("null")};
    // For each reader, the index in `values` of the one value it accepts.
    EXPECT_TRUE(json::toBool(values[0], {}).ok());
    EXPECT_TRUE(json::toDouble(values[1], {}).ok());
    EXPECT_TRUE(json::toString(values[2], {}).ok());
    EXPECT_TRUE(json::toArray(values[3], {}).ok());
    EXPECT_TRUE(json::toObject(values[4], {}).ok());
    for (int i = 0; i < 6; ++i) {
        if (i != 0) { EXPECT_EQ(json::toBool(values[i], {}).error().kind, Kind::typeMismatch) << i; }
        if (i != 1) { EXPECT_FALSE(json::toDouble(values[i], {}).ok()) << i; }
        if (i != 2) { EXPECT_FALSE(json::toString(values[i], {}).ok()) << i; }
        if (i != 3) { EXPECT_FALSE(json::toArray(values[i], {}).ok()) << i; }
        if (i != 4) { EXPECT_FALSE(json::toObject(values[i], {}).ok()) << i; }
    }
    EXPECT_FALSE(json::toStringArray(js(R"(["a", 1])"), QStringLiteral("k")).ok());
    EXPECT_EQ(json::toStringArray(js(R"(["a", 1])"), QStringLiteral("k")).error().codingPath, QStringLiteral("k[1]"));
    EXPECT_EQ(json::toStringArray(js(R"(["a", "b"])"), {}).value(), (QStringList{"a", "b"}));
}

TEST(Json, RectanglesAndPoints) {
    struct Case {
        const char* text;
        bool rect;
        bool point;
    };
    const Case cases[] = {
        {"[[1, 2], [3, 4]]", true, false},
        {"[[1.5, -2], [-3, 0]]", true, false},
        {"[1, 2]", false, true},
        {"[[1, 2]]", false, false},
        {"[1, 2, 3, 4]", false, false},
        {"[[1, \"2\"], [3, 4]]", false, false},
        {"[[1, 2], [3]]", false, false},
        {"[1]", false, false},
        {"{\"x\": 1, \"y\": 2}", false, false},
    };
    for (const Case& c : cases) {
        const QJsonValue v = js(c.text);
        EXPECT_EQ(json::toRect(v, {}).ok(), c.rect) << c.text;
        EXPECT_EQ(json::toPoint(v, {}).ok(), c.point) << c.text;
    }
    const Rect r = json::toRect(js("[[1.5, -2], [-3, 0]]"), {}).value();
    EXPECT_EQ(r.origin.x, 1.5);
    EXPECT_EQ(r.size.width, -3);  // read as written
    EXPECT_EQ(json::fromRect(Rect(1, 2, 3, 4)), js("[[1, 2], [3, 4]]"));
    EXPECT_EQ(json::fromPoint(Point{5, -6}), js("[5, -6]"));
}

TEST(Json, NullIsAbsentForOptionalAndRequiredKeys) {
    const QJsonObject o = js(R"({"a": null, "b": true, "c": "x"})").toObject();
    EXPECT_TRUE(json::isAbsent(o, QStringLiteral("a")));
    EXPECT_TRUE(json::isAbsent(o, QStringLiteral("missing")));
    EXPECT_FALSE(json::isAbsent(o, QStringLiteral("b")));

    EXPECT_EQ(json::optional(o, QStringLiteral("a"), {}, false, json::toBool).value(), false);
    EXPECT_EQ(json::optional(o, QStringLiteral("missing"), {}, false, json::toBool).value(), false);
    EXPECT_EQ(json::optional(o, QStringLiteral("b"), {}, false, json::toBool).value(), true);
    auto wrong = json::optional(o, QStringLiteral("c"), QStringLiteral("root"), false, json::toBool);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().codingPath, QStringLiteral("root.c"));

    EXPECT_EQ(json::required(o, QStringLiteral("missing"), {}, json::toBool).error().kind, Kind::keyNotFound);
    EXPECT_EQ(json::required(o, QStringLiteral("a"), {}, json::toBool).error().kind, Kind::valueNotFound);

    json::Replacements replaced;
    EXPECT_EQ(json::tolerant(o, QStringLiteral("c"), {}, true, json::toBool, &replaced), true);
    EXPECT_EQ(json::tolerant(o, QStringLiteral("a"), {}, true, json::toBool, &replaced), true);
    ASSERT_EQ(replaced.size(), 1u);  // only the present value counts as replaced
    EXPECT_EQ(replaced[0].codingPath, QStringLiteral("c"));
}

TEST(Json, SingleCaseObjects) {
    const QStringList cases = {QStringLiteral("one"), QStringLiteral("two")};
    struct Case {
        const char* text;
        const char* key;  // nullptr: fails with the key-count description
    };
    const Case table[] = {
        {R"({"one": {}})", "one"},
        {R"({"two": {"x": 1}, "other": 5})", "two"},  // unknown keys are not counted
        {R"({})", nullptr},
        {R"({"other": {}})", nullptr},
        {R"({"one": {}, "two": {}})", nullptr},
    };
    for (const Case& c : table) {
        auto r = json::singleCase(js(c.text).toObject(), cases, QStringLiteral("style"));
        if (c.key) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(r.value().first, QLatin1String(c.key));
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().kind, Kind::typeMismatch);
            EXPECT_EQ(r.error().description, QStringLiteral("Invalid number of keys found, expected one."));
            EXPECT_EQ(r.error().codingPath, QStringLiteral("style"));
        }
    }
    auto notObject = json::singleCase(js(R"({"one": true})").toObject(), cases, {});
    ASSERT_FALSE(notObject.ok());
    EXPECT_EQ(notObject.error().codingPath, QStringLiteral("one"));
}

TEST(Json, DatesKeepDoublePrecisionThroughText) {
    const double values[] = {0, -1.25, 700000000.123456789, 1e-7, 1.7976931348623157e308, 123456789012.5};
    for (double d : values) {
        const QJsonObject o{{QStringLiteral("t"), json::fromDate(Date{d})}};
        auto parsed = json::parse(json::write(o));
        ASSERT_TRUE(parsed.ok());
        auto back = json::toDate(parsed.value().toObject().value(QStringLiteral("t")), {});
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().secondsSinceReferenceDate, d);
    }
}

TEST(Json, NonFiniteNumbersAreFoundWithTheirPath) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double b : bad) {
        const QJsonObject o{{QStringLiteral("a"), 1},
                            {QStringLiteral("list"), QJsonArray{1, QJsonObject{{QStringLiteral("x"), b}}}}};
        auto e = json::findNonFiniteNumber(o);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind, Kind::invalidValue);
        EXPECT_EQ(e->codingPath, QStringLiteral("list[1].x"));
    }
    EXPECT_FALSE(json::findNonFiniteNumber(js(R"({"a": [1, 2.5, {"b": -3}]})")).has_value());
}

TEST(Json, WriterSortsKeysAtEveryDepthOneMemberPerLine) {
    QJsonObject inner{{QStringLiteral("zeta"), 1}, {QStringLiteral("Alpha"), 2}, {QStringLiteral("beta"), 3}};
    QJsonObject deep{{QStringLiteral("y"), QJsonArray{QJsonObject{{QStringLiteral("q"), 1}, {QStringLiteral("p"), 2}}}},
                     {QStringLiteral("x"), inner}};
    QJsonObject root{{QStringLiteral("b"), deep}, {QStringLiteral("a"), QJsonArray{inner, inner}},
                     {QStringLiteral("activeProfileID"), 1}, {QStringLiteral("activeNoteID"), 2},
                     {QStringLiteral("autoMaskStyle"), 3}};
    const QByteArray text = json::write(root);
    qv::test::LayoutChecker checker(text);
    EXPECT_TRUE(checker.check()) << checker.problem.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(text.startsWith('{'));
    EXPECT_LT(text.indexOf("\"activeNoteID\""), text.indexOf("\"activeProfileID\""));
    EXPECT_LT(text.indexOf("\"activeProfileID\""), text.indexOf("\"autoMaskStyle\""));

    // The checker itself rejects unsorted and single-line output.
    qv::test::LayoutChecker unsorted("{\n\"b\": 1,\n\"a\": 2\n}");
    EXPECT_FALSE(unsorted.check());
    qv::test::LayoutChecker oneLine("{\n\"a\": 1, \"b\": 2\n}");
    EXPECT_FALSE(oneLine.check());
}

TEST(Json, ParseErrorsNameKindAndOffsetButNoContent) {
    const char* texts[] = {R"({"secret-word": tru})", R"({"secret-word": "unterminated)", "", "secret-word"};
    for (const char* t : texts) {
        auto r = json::parse(QByteArray(t));
        ASSERT_FALSE(r.ok()) << t;
        EXPECT_EQ(r.error().kind, Kind::dataCorrupted);
        EXPECT_FALSE(r.error().message().contains(QStringLiteral("secret"))) << r.error().message().toStdString();
        EXPECT_TRUE(r.error().message().contains(QStringLiteral("offset"))) << r.error().message().toStdString();
    }
    EXPECT_TRUE(json::parse(QByteArray(" { \"a\" : [ 1 , 2 ] } ")).ok());
}

TEST(Json, DuplicateKeysAreFoundAtAnyDepthWithTheirPath) {
    struct Case {
        const char* text;
        std::vector<QString> paths;  // of the repeated keys, in document order
    };
    const Case cases[] = {
        {R"({"a": 1, "b": 2})", {}},
        {R"({"a": 1, "a": 2})", {"a"}},
        {R"({"a": 1, "\u0061": 2})", {"a"}},  // equal once decoded
        {R"({"a\"b": 1, "a\"b": 2, "a\\b": 3})", {"a\"b"}},
        {R"({"notes": [{"title": "x", "body": "y"}, {"title": "x", "title": "z"}]})", {"notes[1].title"}},
        {R"({"p": {"q": {"r": 1, "r": 2}}, "p": 3})", {"p.q.r", "p"}},
        {R"([{"k": 1}, {"k": 2}, [{"k": 3, "k": 4}]])", {"[2][0].k"}},
        // Keys and punctuation inside string values are text, not structure.
        {R"({"s": "{\"s\": 1, \"s\": 2}", "t": "[,]", "u": "\\"})", {}},
        // The same key in sibling and nested objects is no repeat.
        {R"({"k": {"k": {"k": 1}}, "o": [{"k": 1}, {"k": 1}]})", {}},
    };
    for (const Case& c : cases) {
        const QByteArray bytes(c.text);
        ASSERT_TRUE(json::parse(bytes).ok()) << c.text;
        const std::vector<json::Error> found = json::duplicateKeys(bytes);
        ASSERT_EQ(found.size(), c.paths.size()) << c.text;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].codingPath, c.paths[i]) << c.text;
            EXPECT_EQ(found[i].kind, json::Error::Kind::dataCorrupted);
            EXPECT_EQ(found[i].description, QString::fromLatin1(json::kDuplicateKey));
        }
    }
}
