#include "PrivacyMaskEngine/FindingSteps.h"

// Secrets over several lines: a private key's block under its BEGIN line, a token wrapped at the
// right edge of its column or at its hyphens.

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace qv::TextRecognizer::steps {

namespace {

bool isBase64Body(QStringView text) {
    qsizetype n = 0, slips = 0;
    for (const QChar c : text) {
        if (c == QChar(' ')) continue;
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QChar('+') && c != QChar('/') && c != QChar('=')) {
            // A padding "=" or a letter read as a mark ("Qg==" read "Qdg:"): one in a long line.
            if (!QStringLiteral(":;,.'`|").contains(c)) return false;
            ++slips;
        }
        ++n;
    }
    return n >= 4 && (slips == 0 || (n >= 24 && slips * 24 <= n));
}

// A piece of a random token: letters, digits and the marks of token alphabets only, with a digit
// or both letter cases; short pieces (the tail of a wrapped token) need a digit.
bool isTokenPiece(QStringView text) {
    if (text.isEmpty()) return false;
    bool digit = false, lower = false, upper = false;
    for (const QChar c : text) {
        if (c.unicode() >= 128) return false;
        if (c.isDigit()) digit = true;
        else if (c.isLower()) lower = true;
        else if (c.isUpper()) upper = true;
        else if (!QStringLiteral("_-.+/=~").contains(c)) return false;
    }
    // "=" only as padding at the end: "NAME=value" is an assignment, not a piece of a token.
    const qsizetype padding = text.indexOf(QChar('='));
    if (padding >= 0 && text.mid(padding).count(QChar('=')) != text.size() - padding) return false;
    return digit || (lower && upper && text.size() >= 8);
}

// Letters, digits and the marks of token alphabets only (no space): a row of a wrapped token
// may hold any of its characters, however few.
bool isTokenCharset(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral("_-.+/=~").contains(c));
    });
}

// A chunk of a token that the reader split off with a space: random, with a digit or a capital
// letter after its first unit (a word of prose has neither).
bool looksRandom(QStringView chunk) {
    for (qsizetype i = 0; i < chunk.size(); ++i)
        if (chunk[i].isDigit() || (i > 0 && chunk[i].isUpper())) return true;
    return false;
}

// Where a row's trailing words of prose begin ("…b7Lm2Zx9Vt4Rw expires in one hour."): two or
// more words at its end, each letters only (a mark after it aside) and not random; -1 when the
// row does not end so. In proportional text the reader's spaces there may be as narrow as those
// it puts inside a token.
qsizetype proseTail(QStringView row) {
    static const QRegularExpression word(QStringLiteral("^[A-Za-z]+[.,;:!?)]?$"));
    qsizetype tail = -1;
    int words = 0;
    qsizetype end = row.size();
    while (end > 0) {
        while (end > 0 && row[end - 1].isSpace()) --end;
        qsizetype start = end;
        while (start > 0 && !row[start - 1].isSpace()) --start;
        if (start == end) break;
        const QStringView chunk = row.mid(start, end - start);
        if (!word.match(chunk.toString()).hasMatch() || looksRandom(chunk) || start == 0) break;
        tail = start;
        ++words;
        end = start;
    }
    return words >= 2 ? tail : -1;
}

// The text with the strokes the reader makes of a token's "I", "J", "l" or "j" ("|", "}", "]",
// ")"), and the "£" it makes of a serif "f", read as letters: they do not end a piece of a token.
QString strokesAsLetters(QString text) {
    for (QChar& c : text) {
        if (QStringLiteral("|}])").contains(c)) c = QLatin1Char('I');
        else if (c == QChar(0x00A3)) c = QLatin1Char('f');
    }
    return text;
}

// The width of one character of the line (normalised), from the boxes of its glyphs.
double characterWidth(const platform::RecognizedLine& line) {
    int glyphs = 0;
    for (const Rect& b : line.unitBoxes) glyphs += !b.isNull();
    return glyphs > 0 ? line.box.width() / glyphs : line.box.width();
}

// The first unit of `line` that begins within two characters of `left` after a space (or at the
// line's start); -1 when none does.
qsizetype unitAtLeftEdge(const platform::RecognizedLine& line, double left, double character) {
    if (line.unitBoxes.size() != size_t(line.text.size())) return -1;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        const Rect& b = line.unitBoxes[size_t(i)];
        if (b.isNull() || isSpaceAt(line.text, i)) continue;
        if (std::fabs(b.minX() - left) <= 2 * character && (i == 0 || isSpaceAt(line.text, i - 1))) return i;
        if (b.minX() > left + 2 * character) break;
    }
    return -1;
}

// Whether line `b` stands right under line `a`: lower by half a line or more, its top within a
// line's height of `a`'s bottom.
bool rightUnder(const platform::RecognizedLine& a, const platform::RecognizedLine& b) {
    const double height = a.box.height();
    const double drop = a.box.minY() - b.box.maxY();  // y grows upwards
    return b.box.maxY() < a.box.maxY() - 0.5 * height && drop <= 1.0 * height;
}

// The right edge of the block of lines that `line` belongs to: the lines at its left edge
// (within two characters) one right under another, up and down from it (a gap wider than a
// line, as between a page's paragraphs, ends the block); and how many of them reach that edge
// within three characters (a block that wraps its lines has several).
struct BlockEdge {
    double right = 0;
    int fullRows = 0;
    bool reaches(const platform::RecognizedLine& l, double character) const { return l.box.maxX() >= right - 3 * character; }
};
BlockEdge blockEdgeOf(const std::vector<platform::RecognizedLine>& lines, size_t line, double left, double character) {
    std::vector<size_t> block{line};
    auto atEdge = [&](size_t j) { return !lines[j].text.trimmed().isEmpty() && std::fabs(lines[j].box.minX() - left) <= 2 * character; };
    for (const int direction : {-1, 1}) {
        size_t at = line;
        for (size_t guard = 0; guard < lines.size(); ++guard) {
            std::optional<size_t> nearest;
            for (size_t j = 0; j < lines.size(); ++j) {
                if (j == at || !atEdge(j)) continue;
                const bool next = direction > 0 ? rightUnder(lines[at], lines[j]) : rightUnder(lines[j], lines[at]);
                if (!next) continue;
                if (!nearest || (direction > 0 ? lines[j].box.maxY() > lines[*nearest].box.maxY()
                                               : lines[j].box.minY() < lines[*nearest].box.minY()))
                    nearest = j;
            }
            if (!nearest || std::find(block.begin(), block.end(), *nearest) != block.end()) break;
            block.push_back(*nearest);
            at = *nearest;
        }
    }
    BlockEdge edge;
    for (const size_t j : block) edge.right = std::max(edge.right, lines[j].box.maxX());
    for (const size_t j : block) edge.fullRows += edge.reaches(lines[j], character);
    return edge;
}

// The nearest line under `above` (within a line's height) that starts at `left`; with
// `spanning`, also one that starts further left and has a word starting at `left` (an editor's
// line number read into the line of a crop, where the line above was read without its own).
std::optional<size_t> lineBelow(const std::vector<platform::RecognizedLine>& lines, size_t above, double left,
                                bool spanning = false) {
    const double character = characterWidth(lines[above]);
    std::optional<size_t> best;
    for (size_t j = 0; j < lines.size(); ++j) {
        if (j == above || lines[j].text.trimmed().isEmpty()) continue;
        const Rect& b = lines[j].box;
        if (!rightUnder(lines[above], lines[j])) continue;
        if (std::fabs(b.minX() - left) > 2 * character &&
            !(spanning && b.minX() < left && unitAtLeftEdge(lines[j], left, character) >= 0))
            continue;
        if (!best || b.maxY() > lines[*best].box.maxY()) best = j;
    }
    return best;
}

// A private key's END line right under `above` that the reader gave without some or all of the
// dashes it starts with ("END RSA PRIVATE KEY", five characters right of the block's left edge,
// with an editor's line number read as a line of its own): the line and the unit its text
// starts at, or none. The dashes it lost are ink of the key the finding must still cover.
std::optional<std::pair<size_t, qsizetype>> endLineBelow(const std::vector<platform::RecognizedLine>& lines,
                                                         size_t above, double left, double character) {
    std::optional<std::pair<size_t, qsizetype>> best;
    for (size_t j = 0; j < lines.size(); ++j) {
        const auto& line = lines[j];
        if (j == above || !rightUnder(lines[above], line) || line.unitBoxes.size() != size_t(line.text.size())) continue;
        if (best && line.box.maxY() <= lines[best->first].box.maxY()) continue;
        for (qsizetype i = 0; i < line.text.size(); ++i) {
            const Rect& b = line.unitBoxes[size_t(i)];
            if (b.isNull() || isSpaceAt(line.text, i) || (i > 0 && !isSpaceAt(line.text, i - 1))) continue;
            if (b.minX() > left + 7 * character) break;
            if (b.minX() < left - 2 * character) continue;
            QStringView rest = QStringView(line.text).mid(i);
            while (!rest.isEmpty() && QStringLiteral("-\u2013\u2014\u4e00").contains(rest.front())) rest = rest.mid(1);
            if (rest.startsWith(QLatin1String("END")) && rest.contains(QLatin1String("KEY"))) {
                best = std::pair{j, i};
                break;
            }
        }
    }
    return best;
}

// The findings that continue the findings of their lines onto the lines under them.
class Continuations {
public:
    Continuations(const std::vector<platform::RecognizedLine>& lines, std::vector<Placed>& placed,
                  const std::vector<std::vector<qsizetype>>& narrowSpaces)
        : lines(lines), placed(placed), narrowSpaces(narrowSpaces), taken(lines.size(), 0) {
        for (const auto& p : placed) taken[p.line] = 1;
    }

    // A private key's body lines under its BEGIN line, to its END line.
    void privateKeyBlock(const Placed& from) {
        size_t at = from.line;
        const double left = lines[at].box.minX();
        const double character = characterWidth(lines[at]);
        for (int guard = 0; guard < 200; ++guard) {
            auto next = lineBelow(lines, at, left, true);
            QString body;
            qsizetype start = 0;
            if (next && !taken[*next]) {
                // From the word at the block's left edge (a line number before it stays).
                start = lines[*next].box.minX() < left - 2 * character
                            ? std::max<qsizetype>(0, unitAtLeftEdge(lines[*next], left, character))
                            : 0;
                body = lines[*next].text.mid(start).trimmed();
            }
            bool end = body.contains(QLatin1String("END")) && body.contains(QLatin1String("KEY"));
            // Encrypted keys carry header lines ("Proc-Type: …", "DEK-Info: …") before the body.
            const bool header = body.startsWith(QLatin1String("Proc-Type:")) || body.startsWith(QLatin1String("DEK-Info:"));
            if (!end && !isBase64Body(body) && !header) {
                const auto endLine = endLineBelow(lines, at, left, character);
                if (!endLine || taken[endLine->first]) break;
                next = endLine->first;
                start = endLine->second;
                body = lines[*next].text.mid(start).trimmed();
                end = true;
            }
            const qsizetype begin = lines[*next].text.indexOf(body, start);
            // The END line also over the ink of its dashes, which the reader may have lost.
            if (!add(from, *next, {begin, begin + body.size()}, end)) break;
            if (end) break;
            at = *next;
        }
    }

    // A token that runs to the end of its line and on at the same left edge of the next lines.
    void wrappedToken(const Placed& from, const QString& text, QStringView matched) {
        // A token that runs to the end of its line: the match, or the match and the rest of its
        // unbroken run (a token's next segment begun at the row's end, ".ey", that the match
        // stopped before).
        qsizetype lastInk = text.size();
        while (lastInk > 0 && isSpaceAt(text, lastInk - 1)) --lastInk;
        const SensitiveCategory category = from.found.category;
        const bool token = category == SensitiveCategory::secretToken || category == SensitiveCategory::apiKey ||
                           category == SensitiveCategory::highEntropySecret;
        // Only long tokens wrap: a line that ends with a short code does not run on. A stroke the
        // reader made of a letter ("|" or "}" for "J" or "I") does not end a token.
        const QString rest = text.mid(from.range.end, lastInk - from.range.end);
        QString joined = strokesAsLetters(matched.toString() + rest);
        joined.removeIf([](QChar c) { return c.isSpace(); });
        size_t at = from.line;
        const double left = lines[at].box.minX();
        // A line is wrapped where it is full: it reaches as far right as the longest line that
        // starts at its left edge, within three characters. Where several lines do, the block
        // wraps its lines (a page's paragraph, a cell), and a token may end inside its last row.
        const double character = characterWidth(lines[at]);
        const BlockEdge edge = blockEdgeOf(lines, at, left, character);
        const double rightmost = edge.right;
        const bool full = edge.reaches(lines[at], character);
        const int fullRows = edge.fullRows;
        // On a full row the reader's spaces inside the token's rest split it into chunks that
        // are each random ("…CJUYW LIljoiT", a browser's wrapped token).
        const QStringList chunks = rest.split(QLatin1Char(' '));
        const bool randomChunks = full && !rest.contains(QLatin1String("  ")) &&
                                  (chunks.front().isEmpty() || isTokenCharset(chunks.front())) &&
                                  std::all_of(chunks.begin() + 1, chunks.end(), [](const QString& chunk) {
                                      return isTokenCharset(chunk) && looksRandom(chunk);
                                  });
        const bool runsOn = from.range.end == lastInk || isTokenCharset(rest) || randomChunks;
        if (!token || !runsOn || joined.size() < 16 || !isTokenPiece(joined)) return;
        if (from.range.end < lastInk) add(from, at, {from.range.end, lastInk});
        if (!full) return;
        for (int guard = 0; guard < 50; ++guard) {
            const auto next = lineBelow(lines, at, left);
            if (!next || taken[*next]) break;
            const QString& nextText = lines[*next].text;
            qsizetype begin = 0;
            while (begin < nextText.size() && isSpaceAt(nextText, begin)) ++begin;
            auto narrow = [&](qsizetype k) {
                return *next < narrowSpaces.size() && k + 1 < nextText.size() && !isSpaceAt(nextText, k + 1) &&
                       std::binary_search(narrowSpaces[*next].begin(), narrowSpaces[*next].end(), k);
            };
            qsizetype end = begin;
            while (end < nextText.size() && (!isSpaceAt(nextText, end) || narrow(end))) ++end;
            // A row as full as the token's first one, of token pieces and single spaces only, is
            // all the token (the reader put the spaces in: "…Mj QwMH0 . Qp8g…").
            qsizetype lastInk = nextText.size();
            while (lastInk > begin && isSpaceAt(nextText, lastInk - 1)) --lastInk;
            if (end < lastInk && lines[*next].box.maxX() >= rightmost - 3 * character &&
                !nextText.mid(begin, lastInk - begin).contains(QLatin1String("  "))) {
                QString row = strokesAsLetters(nextText.mid(begin, lastInk - begin));
                row.removeIf([](QChar c) { return c.isSpace(); });
                if (isTokenPiece(row)) end = lastInk;
            }
            // Words of prose after the token's last piece are not the token's.
            bool prose = false;
            if (const qsizetype tail = proseTail(QStringView(nextText).mid(begin, end - begin)); tail > 0) {
                end = begin + tail;
                while (end > begin && isSpaceAt(nextText, end - 1)) --end;
                prose = true;
            }
            QString piece = strokesAsLetters(nextText.mid(begin, end - begin));
            piece.removeIf([](QChar c) { return c.isSpace(); });
            if (!isTokenPiece(piece)) break;
            // The piece is all of its row: a wrapped token's rows hold nothing else. On a page of
            // short lines the token's line is the longest and counts as full; a word after the
            // piece ("worker_4 restarts at noon") shows the row is prose of its own. In a block
            // that wraps its lines the token may end inside its last row, words after it
            // ("…b7Lm2Zx9Vt4Rw expires in one hour."): a random piece is the token's end.
            if (end != lastInk) {
                if ((prose || fullRows >= 2) && piece.size() >= 4 && looksRandom(piece)) add(from, *next, {begin, end});
                break;
            }
            // An editor's line number read into the token's line ("12 glpat-…") while the lines
            // under it were read without the text beside their numbers: a row of digits alone
            // there is the next line's number, not the token's tail.
            static const QRegularExpression numbered(QStringLiteral("^\\s*\\d{1,5}\\s"));
            if (numbered.match(text).hasMatch() &&
                std::all_of(nextText.begin() + begin, nextText.begin() + end, [](QChar c) { return c.isDigit(); }))
                break;
            if (!add(from, *next, {begin, end})) break;
            at = *next;
        }
    }

private:
    // A finding like `from`'s over `range` of line `line`.
    bool add(const Placed& from, size_t line, TextRange range, bool overInk = false) {
        const auto& l = lines[line];
        const auto box = l.boundingBox(range.begin, range.end);
        if (!box || box->isEmpty()) return false;
        const QString text = l.text.mid(range.begin, range.length());
        placed.push_back({Found{from.found.category, SensitiveDetector::fingerprint(text), *box, l.confidence}, line,
                          range, overInk});
        taken[line] = 1;
        return true;
    }

    const std::vector<platform::RecognizedLine>& lines;
    std::vector<Placed>& placed;
    const std::vector<std::vector<qsizetype>>& narrowSpaces;
    std::vector<char> taken;
};

}  // namespace

// A private key's block and a token wrapped onto the next lines are one secret: the block's
// body lines (to its END line, or to the last line of base64 when that is off screen) and the
// pieces of a token that a line ended with and the next lines continue at the same left edge
// are found too, with the category of the line's finding.
// `narrowSpaces[line]`: spaces of the line's text with no gap of ink under them as wide as a
// character cell (SpaceGaps::withinCell); a wrapped token's piece runs on across them.
void acrossLines(const std::vector<platform::RecognizedLine>& lines, std::vector<Placed>& placed,
                 const std::vector<std::vector<qsizetype>>& narrowSpaces) {
    const size_t found = placed.size();
    Continuations continuations(lines, placed, narrowSpaces);
    for (size_t k = 0; k < found; ++k) {
        const Placed from = placed[k];
        const QString& text = lines[from.line].text;
        const QStringView matched = QStringView(text).mid(from.range.begin, from.range.length());
        if (matched.contains(QLatin1String("PRIVATE KEY")) && matched.contains(QLatin1String("BEGIN")))
            continuations.privateKeyBlock(from);
        else
            continuations.wrappedToken(from, text, matched);
    }
}

// A token that a narrow column, a table cell or a page's paragraph wrapped, at its hyphens
// ("xoxp-" over "2841937465-" over "7Hq3ZxW9-" …) or anywhere (a browser's or a word processor's
// break inside a word: "ghp_u8jzQp4yL" over "gR2mW7xTq9v" over "f0aZ"): no row alone is a token
// the detector knows. A line that ends with a token's piece and a hyphen, or with a token's piece
// at the right edge of its block, and the rows right under it at its left edge that continue it
// (each one run of a token's characters that is all of its row, on while a row ends with a hyphen
// or reaches the block's right edge), are read as one text; what the detector finds there that
// begins in the first row is a finding on each of those rows, the last one however short.
void wrappedInColumn(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                     std::vector<Placed>& placed) {
    std::vector<char> taken(lines.size(), 0);
    for (const auto& p : placed) taken[p.line] = 1;
    for (size_t first = 0; first < lines.size(); ++first) {
        const QString& text = lines[first].text;
        qsizetype lastInk = text.size();
        while (lastInk > 0 && isSpaceAt(text, lastInk - 1)) --lastInk;
        if (taken[first] || lastInk == 0) continue;
        qsizetype wordBegin = lastInk;
        while (wordBegin > 0 && !isSpaceAt(text, wordBegin - 1)) --wordBegin;
        const QStringView word = QStringView(text).mid(wordBegin, lastInk - wordBegin);
        const double left = lines[first].box.minX(), character = characterWidth(lines[first]);
        const BlockEdge edge = blockEdgeOf(lines, first, left, character);
        // A vendor's prefix alone ("xoxp-", read "XOXp-") is a piece too before its hyphen.
        const bool atHyphen = word.endsWith(QLatin1Char('-')) && (isTokenPiece(word) || (isTokenCharset(word) && word.size() >= 3));
        const bool atEdge = isTokenPiece(word) && word.size() >= 4 && edge.reaches(lines[first], character);
        if (!atHyphen && !atEdge) continue;
        const double rightmost = edge.right;
        // The rows: (line, begin, end) of each piece, and the joined text.
        std::vector<std::tuple<size_t, qsizetype, qsizetype>> rows{{first, wordBegin, lastInk}};
        QString joined = text.mid(wordBegin, lastInk - wordBegin);
        size_t at = first;
        for (int guard = 0; guard < 20; ++guard) {
            const auto next = lineBelow(lines, at, left);
            if (!next || taken[*next]) break;
            const QString& row = lines[*next].text;
            qsizetype begin = 0, end = row.size();
            while (begin < end && isSpaceAt(row, begin)) ++begin;
            while (end > begin && isSpaceAt(row, end - 1)) --end;
            const QStringView piece = QStringView(row).mid(begin, end - begin);
            if (!isTokenCharset(piece)) break;
            rows.emplace_back(*next, begin, end);
            joined += piece;
            at = *next;
            const bool wraps = piece.endsWith(QLatin1Char('-')) || lines[*next].box.maxX() >= rightmost - 3 * character;
            if (!wraps) break;
        }
        if (rows.size() < 2) continue;
        const qsizetype firstLength = lastInk - wordBegin;
        // The joined text as read, else repaired as a line is (a prefix read in capitals…): the
        // match's range in the text as read.
        std::vector<SensitiveTextMatch> matches = detector.detect(joined);
        if (matches.empty()) {
            const RepairedText repaired = repairedTokenText(joined);
            for (SensitiveTextMatch m : detector.detect(repaired.text)) {
                if (m.range.isEmpty() || size_t(m.range.end) > repaired.origin.size()) continue;
                m.range = {repaired.origin[size_t(m.range.begin)], repaired.origin[size_t(m.range.end - 1)] + 1};
                matches.push_back(std::move(m));
            }
        }
        for (const auto& match : matches) {
            if (match.range.begin >= firstLength || match.range.end <= firstLength) continue;
            // Each row's share of the match.
            qsizetype offset = 0;
            for (const auto& [line, begin, end] : rows) {
                const qsizetype from = std::max(match.range.begin, offset), to = std::min(match.range.end, offset + (end - begin));
                if (from < to) {
                    const TextRange range{begin + (from - offset), begin + (to - offset)};
                    if (const auto box = lines[line].boundingBox(range.begin, range.end)) {
                        placed.push_back({Found{match.category, SensitiveDetector::fingerprint(match.text), *box,
                                                lines[line].confidence},
                                          line, range, false});
                        taken[line] = 1;
                    }
                }
                offset += end - begin;
            }
            break;
        }
    }
}

}  // namespace qv::TextRecognizer::steps
