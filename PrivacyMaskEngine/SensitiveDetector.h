#pragma once

// Sensitive text in one recognised line of screen text: credentials, tokens, e-mail
// addresses, phone, card and identity numbers, one-time codes, IPv4 addresses, high-entropy
// assigned values and the user's keywords.
//
// A detector is an immutable value built from a SensitiveDetectionConfig; any thread may use
// it (the scanner runs it on its own thread). The regular expressions behind it are compiled
// once per process and shared read-only. Matched text and fingerprints are never logged.

#include "PrivacyMaskEngine/KeywordMatcher.h"
#include "PrivacyMaskEngine/ShannonEntropyDetector.h"
#include "PrivacyMaskEngine/TextRange.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <vector>

namespace qv {

namespace detection {
class AcceptedRanges;
}

struct SensitiveTextMatch {
    SensitiveCategory category = SensitiveCategory::apiKey;
    TextRange range;  // UTF-16 code units of the searched text
    QString text;     // the searched text within range

    friend bool operator==(const SensitiveTextMatch&, const SensitiveTextMatch&) = default;
};
std::size_t hashValue(const SensitiveTextMatch& m);

// The fixed table of credential, token, contact, number and address patterns, followed by the
// search for one-time codes.
struct SensitivePatternMatcher {
    SensitiveCategorySet enabledCategories;

    SensitivePatternMatcher() = default;
    explicit SensitivePatternMatcher(SensitiveCategorySet enabledCategories)
        : enabledCategories(std::move(enabledCategories)) {}

    // Table rows in order (each row's matches by position), then one-time codes. A later match
    // that overlaps an earlier one is dropped.
    std::vector<SensitiveTextMatch> findMatches(QStringView text) const;
    // The same, also dropping matches that overlap the ranges already in `accepted`, to which it
    // adds its own.
    std::vector<SensitiveTextMatch> findMatches(QStringView text, detection::AcceptedRanges& accepted) const;

    // Luhn check over ASCII digits only: any other character fails, as do fewer than 13 digits.
    static bool passesLuhn(QStringView text);

    friend bool operator==(const SensitivePatternMatcher&, const SensitivePatternMatcher&) = default;
};

// What one detection left undone. Every search of a row is bounded in time so that no line can
// stall the scanner; a search that reaches the bound is logged (row and line length) and counted
// here, since that row may have missed text later on the line.
struct DetectionReport {
    int searchesCutShort = 0;
};

// Counts the searches cut short by the time limit on the calling thread while it is alive, by
// every detector that runs there (the scanner wraps each display's detection in one).
class CutShortSearchCount {
public:
    CutShortSearchCount();
    int value() const;

private:
    int m_start = 0;
};

struct SensitiveDetector {
    SensitiveDetectionConfig config;
    SensitivePatternMatcher patterns;
    ShannonEntropyDetector entropy;
    KeywordMatcher keywords;

    explicit SensitiveDetector(const SensitiveDetectionConfig& config = {});

    // Pattern matches, then high-entropy values, then keywords; nothing that overlaps an
    // earlier match; finally drops matches whose fingerprint the configuration ignores.
    // Each step is linear or linearithmic in the line's length. `report`, when given, gets the
    // searches that were cut short added to it.
    std::vector<SensitiveTextMatch> detect(QStringView text, DetectionReport* report = nullptr) const;

    // The one fingerprint of detected text: 24 lower-case hexadecimal characters, the same for
    // texts that differ only in letter case or surrounding white space. Never contains "+".
    static QString fingerprint(QStringView text);

    friend bool operator==(const SensitiveDetector&, const SensitiveDetector&) = default;
};

}  // namespace qv

template <> struct std::hash<qv::SensitiveTextMatch> {
    std::size_t operator()(const qv::SensitiveTextMatch& m) const noexcept { return qv::hashValue(m); }
};
