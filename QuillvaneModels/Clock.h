#pragma once

// Time and identity sources. Value types that need "now" or a fresh UUID (a new note, a new
// mask) ask these process-wide sources, so tests can fix both.

#include <QDateTime>
#include <QUuid>

#include <atomic>
#include <compare>
#include <memory>

namespace qv {

// A point in time: seconds (with fraction) since 2001-01-01 00:00:00 UTC, the form stored in
// the settings file.
struct Date {
    double secondsSinceReferenceDate = 0;

    static Date fromDateTime(const QDateTime& t);
    QDateTime toDateTime() const;
    Date addingSeconds(double s) const { return Date{secondsSinceReferenceDate + s}; }
    double secondsSince(const Date& other) const {
        return secondsSinceReferenceDate - other.secondsSinceReferenceDate;
    }

    friend auto operator<=>(const Date&, const Date&) = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{}) : m_now(start) {}
    Date now() const override { return m_now; }
    void set(Date d) { m_now = d; }
    void advance(double seconds) { m_now = m_now.addingSeconds(seconds); }

private:
    Date m_now;
};

class UuidSource {
public:
    virtual ~UuidSource() = default;
    virtual QUuid make() = 0;
};

class RandomUuidSource final : public UuidSource {
public:
    QUuid make() override { return QUuid::createUuid(); }
};

// Hands out 00000000-0000-4000-8000-000000000001, ...02, ... in turn.
class SequentialUuidSource final : public UuidSource {
public:
    QUuid make() override;

private:
    std::atomic<quint64> m_next{1};
};

// The process-wide sources (system clock, random UUIDs unless replaced). Safe on any thread.
Date now();
QUuid newUuid();
// Replace the sources; nullptr restores the defaults. For the application's start and for tests.
void setClock(std::shared_ptr<Clock> clock);
void setUuidSource(std::shared_ptr<UuidSource> source);

}  // namespace qv
