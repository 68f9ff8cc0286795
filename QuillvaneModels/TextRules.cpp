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

int graphemeCount(QStringView text) {
    if (text.isEmpty()) return 0;
    icu::BreakIterator* it = characterIterator();
    if (!it) return static_cast<int>(text.size());
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    it->setText(u);
    int count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    // Detach from the caller's buffer before it goes away.
    it->setText(icu::UnicodeString());
    return count;
}

QString lowercased(QStringView text) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

}  // namespace qv::TextRules
