#include "QuillvaneModels/Geometry.h"
#include "QuillvaneModels/SensitiveDetection.h"
#include "QuillvaneModels/TextRules.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Rect, EqualityIsStandardisedAndHashAgrees) {
    const Rect a(20, 0, -10, 5), b(10, 0, 10, 5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    const Rect z1(0.0, 1, 2, 3), z2(-0.0, 1, 2, 3);
    EXPECT_EQ(z1, z2);
    EXPECT_EQ(hashValue(z1), hashValue(z2));
    EXPECT_NE(Rect(0, 0, 1, 1), Rect(0, 0, 1, 2));
}

TEST(Rect, IntersectionTouchingAndDisjoint) {
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersected(Rect(20, 20, 5, 5)).isNull());
    const Rect edge = Rect(0, 0, 10, 10).intersected(Rect(10, 0, 10, 10));
    EXPECT_FALSE(edge.isNull());
    EXPECT_EQ(edge.width(), 0);
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersects(Rect(10, 0, 10, 10)));
    EXPECT_EQ(Rect(0, 0, 10, 10).intersected(Rect(5, 5, 10, 10)), Rect(5, 5, 5, 5));
}

TEST(TextRules, TrimGraphemesLowercase) {
    struct Case { QString in; QString trimmed; int graphemes; };
    const Case cases[] = {
        {QStringLiteral("  a b \t\n"), QStringLiteral("a b"), 3},
        {QString::fromUtf8("\u3000\u00A0x\u2028\u0085"), QStringLiteral("x"), 1},
        {QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"), QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},
        {QString::fromUtf8("e\u0301"), QString::fromUtf8("e\u0301"), 1},
        {QString::fromUtf8("\u4E2D\u6587"), QString::fromUtf8("\u4E2D\u6587"), 2},
        {QStringLiteral(""), QStringLiteral(""), 0},
    };
    for (const Case& c : cases) {
        const QString t = TextRules::trimmed(c.in);
        EXPECT_EQ(t, c.trimmed) << c.in.toStdString();
        EXPECT_EQ(TextRules::graphemeCount(t), c.graphemes) << c.in.toStdString();
    }
    EXPECT_EQ(TextRules::lowercased(QString::fromUtf8("\u0130")), QString::fromUtf8("i\u0307"));
    EXPECT_EQ(TextRules::lowercased(QStringLiteral("ABC")), QStringLiteral("abc"));
}

TEST(SensitiveDetectionConfig, ParseKeywords) {
    const QString text = QString::fromUtf8("Acme,acme\uFF1BProject X\n\n, x ,ACME");
    EXPECT_EQ(SensitiveDetectionConfig::parseKeywords(text), (QStringList{"Acme", "Project X"}));
    EXPECT_TRUE(SensitiveDetectionConfig::parseKeywords(QString()).isEmpty());
    EXPECT_TRUE(SensitiveDetectionConfig::parseKeywords(QStringLiteral(",;\n")).isEmpty());
    EXPECT_EQ(SensitiveDetectionConfig::parseKeywords(QString::fromUtf8("\u4E2D,\u4E2D\u6587")),
              QStringList{QString::fromUtf8("\u4E2D\u6587")});
}

TEST(SensitiveHit, ZeroSignAndNegativeWidth) {
    SensitiveHit a{SensitiveCategory::email, "f", 1, Rect(0.0, 0, 10, 10), 0.5f};
    SensitiveHit b{SensitiveCategory::email, "f", 1, Rect(-0.0, 0, 10, 10), 0.5f};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    SensitiveHit c{SensitiveCategory::email, "f", 1, Rect(20, 0, -10, 10), 0.5f};
    SensitiveHit d{SensitiveCategory::email, "f", 1, Rect(10, 0, 10, 10), 0.5f};
    EXPECT_EQ(c, d);
    EXPECT_EQ(hashValue(c), hashValue(d));
}
