#pragma once

// Finds the values of key-value assignments whose key names a credential ("API_KEY=...",
// "password: ...", "--token ...=") and keeps those that look random enough and are not a
// placeholder, a path, a web address or a plain name.
// Immutable; safe to use from any thread.

#include "PrivacyMaskEngine/TextRange.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace qv {

struct ShannonEntropyDetector {
    double minimumEntropy = 3.6;  // bits per character
    int minimumLength = 16;       // user-perceived characters

    ShannonEntropyDetector() = default;
    ShannonEntropyDetector(double minimumEntropy, int minimumLength)
        : minimumEntropy(minimumEntropy), minimumLength(minimumLength) {}

    // Ranges of the assigned values judged secret, in order of position (value only, without
    // key, operator or quotes).
    std::vector<TextRange> findSecrets(QStringView text) const;

    // The test findSecrets applies to each value: length, placeholder fragments, shape,
    // character classes, then entropy.
    bool isLikelySecret(QStringView value) const;

    // How many of {a-z, A-Z, 0-9, anything else} occur: 0 to 4.
    static int characterClassCount(QStringView text);
    // Shannon entropy over user-perceived characters, in bits per character; 0 for "".
    static double entropy(QStringView text);
    // Paths, plain web addresses, plain identifiers and dotted names.
    static bool looksLikeNonSecret(QStringView value);

    friend bool operator==(const ShannonEntropyDetector&, const ShannonEntropyDetector&) = default;
};

}  // namespace qv
