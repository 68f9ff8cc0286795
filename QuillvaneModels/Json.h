#pragma once

// The checked JSON reader and writer of the settings file, over QtCore's JSON classes.
//
// Conventions of every stored type:
//  - UUIDs are strings in the strict 8-4-4-4-12 hexadecimal form, written in upper case and read
//    in either case;
//  - dates are numbers: seconds since 2001-01-01 00:00:00 UTC (qv::Date);
//  - a point is [x, y], a rectangle [[x, y], [width, height]];
//  - an enumeration without payload is its raw value string; one with payloads is an object with
//    exactly one member named after the case, holding an object of the case's payload fields;
//  - an absent optional is left out when writing; reading treats an absent key and null alike;
//  - integers must be whole numbers in range; numbers written must be finite.
//
// Errors are values (Result<T>); the descriptions never quote the data being read, so they are
// safe to log.

#include "QuillvaneModels/Clock.h"
#include "QuillvaneModels/Geometry.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qv::json {

struct Error {
    enum class Kind {
        dataCorrupted,   // not JSON at all, or a value that is the right type but unusable
        typeMismatch,    // a value of the wrong JSON type or form
        keyNotFound,     // a required key is absent
        valueNotFound,   // a required key is null
        invalidValue,    // encoding: a number that JSON cannot hold
    };
    Kind kind = Kind::dataCorrupted;
    QString codingPath;   // e.g. "profiles[2].hideApps"; empty for the top level
    QString description;  // English, never quotes the data

    // "<description> (at <path>)", for logs.
    QString message() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// Values whose present form could not be used and were replaced by a fallback while decoding.
using Replacements = std::vector<Error>;

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_v); }
    T& value() & { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    const Error& error() const { return std::get<1>(m_v); }
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_v;
};

// Paths for error reports.
QString childPath(const QString& path, const QString& key);
QString indexPath(const QString& path, qsizetype index);

// The description used when a one-case object has zero or several case keys.
inline constexpr char kInvalidCaseKeyCount[] = "Invalid number of keys found, expected one.";

// --- reading values ---------------------------------------------------------------------------
Result<QJsonObject> toObject(const QJsonValue& v, const QString& path);
Result<QJsonArray> toArray(const QJsonValue& v, const QString& path);
Result<bool> toBool(const QJsonValue& v, const QString& path);
Result<double> toDouble(const QJsonValue& v, const QString& path);
Result<qint64> toInt64(const QJsonValue& v, const QString& path);
Result<qint32> toInt32(const QJsonValue& v, const QString& path);
Result<quint32> toUInt32(const QJsonValue& v, const QString& path);
Result<QString> toString(const QJsonValue& v, const QString& path);
Result<QStringList> toStringArray(const QJsonValue& v, const QString& path);
Result<QUuid> toUuid(const QJsonValue& v, const QString& path);
Result<Date> toDate(const QJsonValue& v, const QString& path);
Result<Point> toPoint(const QJsonValue& v, const QString& path);
Result<Rect> toRect(const QJsonValue& v, const QString& path);

// Strict 8-4-4-4-12 form, either letter case; nothing for anything else (braces, other lengths).
std::optional<QUuid> parseUuid(const QString& text);

// An absent key and an explicit null are the same.
bool isAbsent(const QJsonObject& o, const QString& key);

// A key that must be there: absent gives keyNotFound, null gives valueNotFound.
template <class F>
auto required(const QJsonObject& o, const QString& key, const QString& path, F read)
    -> decltype(read(QJsonValue(), QString())) {
    const QString p = childPath(path, key);
    if (!o.contains(key))
        return Error{Error::Kind::keyNotFound, p, QStringLiteral("A required key is missing.")};
    const QJsonValue v = o.value(key);
    if (v.isNull())
        return Error{Error::Kind::valueNotFound, p, QStringLiteral("A required value is null.")};
    return read(v, p);
}

// A key that may be absent or null (then `fallback`); a present value must decode.
template <class T, class F>
Result<T> optional(const QJsonObject& o, const QString& key, const QString& path, T fallback, F read) {
    if (isAbsent(o, key)) return fallback;
    return read(o.value(key), childPath(path, key));
}

// A key whose present but undecodable value is replaced by `fallback`; the replacement is
// recorded in `replaced` when given.
template <class T, class F>
T tolerant(const QJsonObject& o, const QString& key, const QString& path, T fallback, F read,
           Replacements* replaced) {
    if (isAbsent(o, key)) return fallback;
    auto r = read(o.value(key), childPath(path, key));
    if (r) return std::move(r).value();
    if (replaced) replaced->push_back(r.error());
    return fallback;
}

// The case key of a one-case object: exactly one member of `o` must name one of `caseNames`
// (other members are not counted); its value must be an object, which is returned with the key.
Result<std::pair<QString, QJsonObject>> singleCase(const QJsonObject& o, const QStringList& caseNames,
                                                   const QString& path);

// --- writing values ---------------------------------------------------------------------------
QJsonValue fromUuid(const QUuid& id);  // upper case, without braces
QJsonValue fromDate(Date d);
QJsonValue fromPoint(Point p);
QJsonValue fromRect(const Rect& r);  // written as stored, not standardised
QJsonArray fromStringList(const QStringList& list);
QString uuidString(const QUuid& id);  // the written form

// The first number in `v` that is not finite (JSON cannot hold it), as an invalidValue error.
std::optional<Error> findNonFiniteNumber(const QJsonValue& v, const QString& path = {});

// --- documents --------------------------------------------------------------------------------
// Pretty-printed, one member per line, the members of every object in ascending key order.
QByteArray write(const QJsonObject& object);

// Any valid JSON text; errors say what and where (byte offset), never the text itself.
Result<QJsonValue> parse(const QByteArray& bytes);

// The description of a key that appears twice in one object.
inline constexpr char kDuplicateKey[] = "The key appears more than once in its object; the last value was read.";

// Every key of `bytes` (a JSON text that parse() accepted) that repeats a key of the same object,
// at any depth, as a dataCorrupted error at the repeated key's path, in document order. The
// parser keeps the last of equal keys, so each of these is a value that was silently dropped.
// Keys are compared as decoded text ("a" and "\u0061" are the same key). Linear in the text.
std::vector<Error> duplicateKeys(const QByteArray& bytes);

}  // namespace qv::json
