#include "QuillvaneModels/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <cmath>
#include <limits>

namespace qv::json {

namespace {
Error mismatch(const QString& path, const char* expected) {
    return Error{Error::Kind::typeMismatch, path, QStringLiteral("Expected %1.").arg(QLatin1String(expected))};
}

bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The whole number held by v, if it is one that fits in [lo, hi].
Result<qint64> wholeNumber(const QJsonValue& v, const QString& path, qint64 lo, qint64 hi, const char* what) {
    if (!v.isDouble()) return mismatch(path, what);
    // Integers are kept exactly by the parser when they fit in 64 bits.
    const qint64 sentinelA = std::numeric_limits<qint64>::min();
    const qint64 sentinelB = sentinelA + 1;
    qint64 n = v.toInteger(sentinelA);
    if (n == sentinelA && v.toInteger(sentinelB) == sentinelB) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d))
            return Error{Error::Kind::dataCorrupted, path,
                         QStringLiteral("Expected %1, found a number with a fraction.").arg(QLatin1String(what))};
        return Error{Error::Kind::dataCorrupted, path,
                     QStringLiteral("Expected %1, found a number out of range.").arg(QLatin1String(what))};
    }
    if (n < lo || n > hi)
        return Error{Error::Kind::dataCorrupted, path,
                     QStringLiteral("Expected %1, found a number out of range.").arg(QLatin1String(what))};
    return n;
}
}  // namespace

QString Error::message() const {
    if (codingPath.isEmpty()) return description;
    return QStringLiteral("%1 (at %2)").arg(description, codingPath);
}

QString childPath(const QString& path, const QString& key) {
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

QString indexPath(const QString& path, qsizetype index) {
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

Result<QJsonObject> toObject(const QJsonValue& v, const QString& path) {
    if (!v.isObject()) return mismatch(path, "an object");
    return v.toObject();
}

Result<QJsonArray> toArray(const QJsonValue& v, const QString& path) {
    if (!v.isArray()) return mismatch(path, "an array");
    return v.toArray();
}

Result<bool> toBool(const QJsonValue& v, const QString& path) {
    if (!v.isBool()) return mismatch(path, "a Boolean value");
    return v.toBool();
}

Result<double> toDouble(const QJsonValue& v, const QString& path) {
    if (!v.isDouble()) return mismatch(path, "a number");
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return Error{Error::Kind::dataCorrupted, path, QStringLiteral("Expected a finite number.")};
    return d;
}

Result<qint64> toInt64(const QJsonValue& v, const QString& path) {
    return wholeNumber(v, path, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                       "a 64-bit integer");
}

Result<qint32> toInt32(const QJsonValue& v, const QString& path) {
    auto r = wholeNumber(v, path, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(),
                         "a 32-bit integer");
    if (!r) return r.error();
    return static_cast<qint32>(r.value());
}

Result<quint32> toUInt32(const QJsonValue& v, const QString& path) {
    auto r = wholeNumber(v, path, 0, std::numeric_limits<quint32>::max(), "an unsigned 32-bit integer");
    if (!r) return r.error();
    return static_cast<quint32>(r.value());
}

Result<QString> toString(const QJsonValue& v, const QString& path) {
    if (!v.isString()) return mismatch(path, "a string");
    return v.toString();
}

Result<QStringList> toStringArray(const QJsonValue& v, const QString& path) {
    if (!v.isArray()) return mismatch(path, "an array of strings");
    const QJsonArray a = v.toArray();
    QStringList out;
    out.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonValue e = a.at(i);
        if (!e.isString()) return mismatch(indexPath(path, i), "a string");
        out.append(e.toString());
    }
    return out;
}

std::optional<QUuid> parseUuid(const QString& text) {
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text.at(i) != QLatin1Char('-') : !isHex(text.at(i))) return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    return id;  // the null UUID (all zeros) is a valid UUID string too
}

Result<QUuid> toUuid(const QJsonValue& v, const QString& path) {
    if (!v.isString()) return mismatch(path, "a UUID string");
    if (auto id = parseUuid(v.toString())) return *id;
    return Error{Error::Kind::dataCorrupted, path, QStringLiteral("Expected a UUID string, found another string.")};
}

Result<Date> toDate(const QJsonValue& v, const QString& path) {
    auto r = toDouble(v, path);
    if (!r) return r.error();
    return Date{r.value()};
}

Result<Point> toPoint(const QJsonValue& v, const QString& path) {
    if (!v.isArray() || v.toArray().size() != 2) return mismatch(path, "a point [x, y]");
    const QJsonArray a = v.toArray();
    auto x = toDouble(a.at(0), indexPath(path, 0));
    if (!x) return x.error();
    auto y = toDouble(a.at(1), indexPath(path, 1));
    if (!y) return y.error();
    return Point{x.value(), y.value()};
}

Result<Rect> toRect(const QJsonValue& v, const QString& path) {
    if (!v.isArray() || v.toArray().size() != 2) return mismatch(path, "a rectangle [[x, y], [width, height]]");
    const QJsonArray a = v.toArray();
    auto origin = toPoint(a.at(0), indexPath(path, 0));
    if (!origin) return origin.error();
    auto size = toPoint(a.at(1), indexPath(path, 1));
    if (!size) return size.error();
    return Rect(origin.value(), Size{size.value().x, size.value().y});
}

bool isAbsent(const QJsonObject& o, const QString& key) {
    return !o.contains(key) || o.value(key).isNull();
}

Result<std::pair<QString, QJsonObject>> singleCase(const QJsonObject& o, const QStringList& caseNames,
                                                   const QString& path) {
    QString found;
    int count = 0;
    for (const QString& name : caseNames) {
        if (o.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        return Error{Error::Kind::typeMismatch, path, QString::fromLatin1(kInvalidCaseKeyCount)};
    auto payload = toObject(o.value(found), childPath(path, found));
    if (!payload) return payload.error();
    return std::pair{found, payload.value()};
}

QString uuidString(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QJsonValue fromUuid(const QUuid& id) { return uuidString(id); }

QJsonValue fromDate(Date d) { return d.secondsSinceReferenceDate; }

QJsonValue fromPoint(Point p) { return QJsonArray{p.x, p.y}; }

QJsonValue fromRect(const Rect& r) {
    return QJsonArray{QJsonArray{r.origin.x, r.origin.y}, QJsonArray{r.size.width, r.size.height}};
}

QJsonArray fromStringList(const QStringList& list) { return QJsonArray::fromStringList(list); }

std::optional<Error> findNonFiniteNumber(const QJsonValue& v, const QString& path) {
    switch (v.type()) {
    case QJsonValue::Double:
        if (!std::isfinite(v.toDouble()))
            return Error{Error::Kind::invalidValue, path, QStringLiteral("A number is not finite and cannot be written.")};
        return std::nullopt;
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            if (auto e = findNonFiniteNumber(a.at(i), indexPath(path, i))) return e;
        return std::nullopt;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (auto e = findNonFiniteNumber(it.value(), childPath(path, it.key()))) return e;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QByteArray write(const QJsonObject& object) {
    // QJsonObject keeps its members sorted by key, and the indented form puts one member per line.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

Result<QJsonValue> parse(const QByteArray& bytes) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        return Error{Error::Kind::dataCorrupted, QString(),
                     QStringLiteral("The data is not valid JSON: %1 at byte offset %2.").arg(err.errorString()).arg(err.offset)};
    if (doc.isObject()) return QJsonValue(doc.object());
    if (doc.isArray()) return QJsonValue(doc.array());
    return Error{Error::Kind::dataCorrupted, QString(), QStringLiteral("The data is not valid JSON.")};
}

namespace {
// The decoded text of the JSON string whose opening quote is at bytes[i]; i ends after the
// closing quote. Escapes are decoded as the parser decodes them, so equal keys compare equal.
QString readString(const QByteArray& bytes, qsizetype& i) {
    const qsizetype n = bytes.size();
    QString out;
    ++i;  // opening quote
    qsizetype runStart = i;
    auto flush = [&](qsizetype end) {
        if (end > runStart) out += QString::fromUtf8(bytes.constData() + runStart, end - runStart);
    };
    while (i < n) {
        const char c = bytes[i];
        if (c == '"') {
            flush(i);
            ++i;
            return out;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        flush(i);
        if (i + 1 >= n) {
            i = n;
            return out;
        }
        const char e = bytes[i + 1];
        i += 2;
        switch (e) {
        case 'b': out += QChar(u'\b'); break;
        case 'f': out += QChar(u'\f'); break;
        case 'n': out += QChar(u'\n'); break;
        case 'r': out += QChar(u'\r'); break;
        case 't': out += QChar(u'\t'); break;
        case 'u': {
            char16_t unit = 0;
            int digits = 0;
            for (; digits < 4 && i < n; ++digits, ++i) {
                const char h = bytes[i];
                const int v = h >= '0' && h <= '9' ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                if (v < 0) break;
                unit = char16_t(unit * 16 + v);
            }
            out += QChar(unit);
            break;
        }
        default: out += QChar(char16_t(static_cast<unsigned char>(e))); break;  // \" \\ \/
        }
        runStart = i;
    }
    flush(n);
    return out;
}

struct Container {
    bool object = false;
    QString path;
    QSet<QString> keys;     // objects: the keys seen so far
    QString currentKey;     // objects: the key whose value is being read
    bool expectKey = true;  // objects: the next string is a key
    qsizetype index = 0;    // arrays: the index of the current element
};
}  // namespace

std::vector<Error> duplicateKeys(const QByteArray& bytes) {
    std::vector<Error> found;
    std::vector<Container> stack;
    auto childValuePath = [&]() -> QString {
        if (stack.empty()) return QString();
        const Container& top = stack.back();
        return top.object ? childPath(top.path, top.currentKey) : indexPath(top.path, top.index);
    };
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const char c = bytes[i];
        switch (c) {
        case '{':
        case '[': {
            Container next;
            next.object = c == '{';
            next.path = childValuePath();
            stack.push_back(std::move(next));
            ++i;
            break;
        }
        case '}':
        case ']':
            if (!stack.empty()) stack.pop_back();
            ++i;
            break;
        case ',':
            if (!stack.empty()) {
                if (stack.back().object) stack.back().expectKey = true;
                else ++stack.back().index;
            }
            ++i;
            break;
        case '"': {
            QString text = readString(bytes, i);
            if (!stack.empty() && stack.back().object && stack.back().expectKey) {
                Container& top = stack.back();
                top.expectKey = false;
                if (top.keys.contains(text))
                    found.push_back(Error{Error::Kind::dataCorrupted, childPath(top.path, text),
                                          QString::fromLatin1(kDuplicateKey)});
                else
                    top.keys.insert(text);
                top.currentKey = std::move(text);
            }
            break;
        }
        default:
            ++i;  // white space, ':', numbers and literals
            break;
        }
    }
    return found;
}

}  // namespace qv::json
