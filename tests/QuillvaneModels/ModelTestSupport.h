#pragma once

// Shared helpers of the data-model tests: JSON literals, a fixed clock and UUID source, and the
// English interface language so titles compare against their English keys.

#include "QuillvaneModels/AppSettings.h"
#include "QuillvaneModels/Clock.h"
#include "QuillvaneModels/L10n.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace qv::test {

// Parses a JSON text that must be an object or array.
inline QJsonValue js(const char* text) {
    QJsonParseError err;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(text), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << text;
    return d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
}

// Wraps a scalar JSON text in an array and returns the element (Qt parses only objects and arrays).
inline QJsonValue jsScalar(const char* text) {
    return js((QByteArray("[") + text + "]").constData()).toArray().at(0);
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ManualClock>(Date{700000000.5});
        setClock(clock);
        setUuidSource(std::make_shared<SequentialUuidSource>());
        CoreL10n::setLanguageOverride(QStringLiteral("en"));
    }
    void TearDown() override {
        setClock(nullptr);
        setUuidSource(nullptr);
        CoreL10n::setLanguageOverride(std::nullopt);
    }
    std::shared_ptr<ManualClock> clock;
};

}  // namespace qv::test

namespace qv::test {

// Walks a JSON text on its own (independently of Qt's parser) and checks that the members of
// every object stand in ascending key order and that each member starts its own line.
class LayoutChecker {
public:
    explicit LayoutChecker(const QByteArray& text) : s(text) {}
    bool check() {
        skip();
        if (!value()) return false;
        skip();
        return ok && i == s.size();
    }
    QString problem;

private:
    void skip() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    }
    bool fail(const char* why) {
        ok = false;
        if (problem.isEmpty()) problem = QStringLiteral("%1 at %2").arg(QLatin1String(why)).arg(i);
        return false;
    }
    bool string(QByteArray* out) {
        if (i >= s.size() || s[i] != '"') return fail("expected string");
        ++i;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') ++i;
            if (out && i < s.size()) out->append(s[i]);
            ++i;
        }
        if (i >= s.size()) return fail("unterminated string");
        ++i;
        return true;
    }
    bool startsLine(qsizetype pos) {
        for (qsizetype k = pos - 1; k >= 0 && s[k] != '\n'; --k)
            if (s[k] != ' ' && s[k] != '\t') return false;
        return true;
    }
    bool value() {
        if (i >= s.size()) return fail("unexpected end");
        const char c = s[i];
        if (c == '{') {
            ++i;
            skip();
            QByteArray previous;
            bool first = true;
            if (i < s.size() && s[i] == '}') { ++i; return true; }
            for (;;) {
                skip();
                if (!startsLine(i)) return fail("member does not start a line");
                QByteArray key;
                if (!string(&key)) return false;
                if (!first && !(previous < key)) return fail("keys not in ascending order");
                previous = key;
                first = false;
                skip();
                if (i >= s.size() || s[i] != ':') return fail("expected colon");
                ++i;
                skip();
                if (!value()) return false;
                skip();
                if (i < s.size() && s[i] == ',') { ++i; continue; }
                if (i < s.size() && s[i] == '}') { ++i; return true; }
                return fail("expected , or }");
            }
        }
        if (c == '[') {
            ++i;
            skip();
            if (i < s.size() && s[i] == ']') { ++i; return true; }
            for (;;) {
                skip();
                if (!value()) return false;
                skip();
                if (i < s.size() && s[i] == ',') { ++i; continue; }
                if (i < s.size() && s[i] == ']') { ++i; return true; }
                return fail("expected , or ]");
            }
        }
        if (c == '"') return string(nullptr);
        while (i < s.size() && QByteArray("-+.0123456789eEtruefalsn").contains(s[i])) ++i;
        return true;
    }
    QByteArray s;
    qsizetype i = 0;
    bool ok = true;
};

}  // namespace qv::test

namespace qv::test {

// The invariants that hold after AppSettings::normalize().
inline void expectSettingsInvariants(const AppSettings& s) {
    for (BuiltInProfile b : BuiltInProfiles::allCases) {
        EXPECT_TRUE(std::ranges::any_of(s.profiles,
                                        [&](const ShieldProfile& p) { return p.id == BuiltInProfiles::id(b); }));
    }
    EXPECT_TRUE(std::ranges::any_of(s.profiles, [&](const ShieldProfile& p) { return p.id == s.activeProfileID; }));
    ASSERT_FALSE(s.notes.empty());
    ASSERT_TRUE(s.activeNoteID.has_value());
    EXPECT_TRUE(std::ranges::any_of(s.notes, [&](const GhostNoteDocument& n) { return n.id == *s.activeNoteID; }));
    if (s.languageOverride) {
        EXPECT_TRUE(*s.languageOverride == QLatin1String("en") || *s.languageOverride == QLatin1String("zh-Hans"));
    }
    EXPECT_TRUE(GhostNotesAppearance::opacityRange.contains(s.notesAppearance.opacity));
    EXPECT_TRUE(GhostNotesAppearance::fontSizeRange.contains(s.notesAppearance.fontSize));
    EXPECT_TRUE(SpotlightConfig::radiusRange.contains(s.spotlight.radius));
    EXPECT_TRUE(SpotlightConfig::dimRange.contains(s.spotlight.dimOpacity));
}

}  // namespace qv::test
