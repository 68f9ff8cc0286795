#include "QuillvaneModels/Clock.h"

#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <mutex>

namespace qv {

namespace {
const QDateTime& referenceDate() {
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return ref;
}

std::mutex g_mutex;
std::shared_ptr<Clock> g_clock;
std::shared_ptr<UuidSource> g_uuids;
}  // namespace

Date Date::fromDateTime(const QDateTime& t) {
    return Date{static_cast<double>(referenceDate().msecsTo(t)) / 1000.0};
}

QDateTime Date::toDateTime() const {
    return referenceDate().addMSecs(static_cast<qint64>(std::llround(secondsSinceReferenceDate * 1000.0)));
}

Date SystemClock::now() const {
    // Microseconds: QDateTime would cut the time to whole milliseconds.
    using namespace std::chrono;
    constexpr qint64 kUnixSecondsAtReferenceDate = 978307200;  // 2001-01-01T00:00:00Z
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date{static_cast<double>(micros - kUnixSecondsAtReferenceDate * 1000000) / 1e6};
}

QUuid SequentialUuidSource::make() {
    const quint64 n = m_next++;
    return QUuid(0, 0, 0x4000, 0x80, 0, static_cast<uchar>(n >> 40), static_cast<uchar>(n >> 32),
                 static_cast<uchar>(n >> 24), static_cast<uchar>(n >> 16), static_cast<uchar>(n >> 8),
                 static_cast<uchar>(n));
}

Date now() {
    std::shared_ptr<Clock> clock;
    {
        std::lock_guard lock(g_mutex);
        clock = g_clock;
    }
    return clock ? clock->now() : SystemClock().now();
}

QUuid newUuid() {
    std::shared_ptr<UuidSource> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_uuids;
    }
    return source ? source->make() : QUuid::createUuid();
}

void setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

void setUuidSource(std::shared_ptr<UuidSource> source) {
    std::lock_guard lock(g_mutex);
    g_uuids = std::move(source);
}

}  // namespace qv
