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

// A clock that only moves when told to. Other threads (the scanner's) may read it while the
// test thread moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{}) : m_seconds(start.secondsSinceReferenceDate) {}
    Date now() const override { return Date{m_seconds.load(std::memory_order_acquire)}; }
    void set(Date d) { m_seconds.store(d.secondsSinceReferenceDate, std::memory_order_release); }
    void advance(double seconds) {
        double current = m_seconds.load(std::memory_order_relaxed);
        while (!m_seconds.compare_exchange_weak(current, current + seconds, std::memory_order_acq_rel)) {
        }
    }

private:
    std::atomic<double> m_seconds;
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
