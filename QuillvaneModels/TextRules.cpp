#include "QuillvaneModels/TextRules.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <memory>

namespace qv::TextRules {

bool isWhitespaceOrNewline(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

QString trimmed(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end) {
        char32_t c = text[begin].unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && begin + 1 < end && text[begin + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[begin], text[begin + 1]);
            len = 2;
        }
        if (!isWhitespaceOrNewline(c)) break;
        begin += len;
    }
    while (end > begin) {
        char32_t c = text[end - 1].unicode();
        qsizetype len = 1;
        if (text[end - 1].isLowSurrogate() && end - 2 >= begin && text[end - 2].isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text[end - 2], text[end - 1]);
            len = 2;
        }
        if (!isWhitespaceOrNewline(c)) break;
        end -= len;
    }
    return text.mid(begin, end - begin).toString();
}

namespace {
icu::BreakIterator* characterIterator() {
    // One iterator per thread: ICU break iterators are not thread-safe, their clones are cheap.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}
}  // namespace

std::vector<qsizetype> graphemeBoundaries(QStringView text) {
    std::vector<qsizetype> out;
    out.push_back(0);
    if (text.isEmpty()) return out;
    bool simple = true;  // ASCII without CR: every code unit is a character
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c.unicode() == u'\r') {
            simple = false;
            break;
        }
    }
    icu::BreakIterator* it = simple ? nullptr : characterIterator();
    if (!it) {
        // ASCII, or no ICU data: code points are the best split there is.
        out.reserve(static_cast<std::size_t>(text.size()) + 1);
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (i < text.size() && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) continue;
            out.push_back(i);
        }
        return out;
    }
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    it->setText(u);
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
    // Detach from the caller's buffer before it goes away.
    it->setText(icu::UnicodeString());
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

int graphemeCount(QStringView text) {
    return static_cast<int>(graphemeBoundaries(text).size()) - 1;
}

QString lowercased(QStringView text) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

}  // namespace qv::TextRules
