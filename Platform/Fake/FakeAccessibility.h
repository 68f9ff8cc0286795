#pragma once

// Accessibility that a test sets: available or not, and what the focused element is, published by
// which process (a query that runs into the time-out answers unknown, as the real one does).
// queryFocus() is recorded and, as the real one does, publishes at once a pending report of the
// program asked; the test answers it with setFocusedSecurity().

#include "Platform/Accessibility.h"

namespace qv::platform {

class FakeAccessibility final : public Accessibility {
    Q_OBJECT
public:
    using Accessibility::Accessibility;

    bool isAvailable() const override { return m_available; }
    FocusReport focusReport() override {
        ++m_queries;
        if (!m_available) return {};
        if (m_timesOut) return {FocusSecurity::unknown, m_report.pid, m_report.serial, false, false};
        return m_report;
    }
    void queryFocus(std::int32_t pid, const QString& windowTitle) override {
        m_queriedPid = pid;
        m_queriedTitle = windowTitle;
        if (!m_available || pid == 0) return;
        m_report = {FocusSecurity::unknown, pid, ++m_serial, false, true};
        emit focusReported();
    }

    void setAvailable(bool available) { m_available = available; }
    // A focus change published by `pid` (a new report, announced at once).
    void setFocusedSecurity(FocusSecurity s, std::int32_t pid = 1000, bool awaitingText = false) {
        m_report = {s, pid, ++m_serial, awaitingText, false};
        emit focusReported();
    }
    // Still being judged (its role or text not yet answered).
    void setFocusPending(std::int32_t pid = 1000) {
        m_report = {FocusSecurity::unknown, pid, ++m_serial, false, true};
        emit focusReported();
    }
    // The program last asked for its focus (0: a query was ended), and its window's title.
    std::int32_t queriedPid() const { return m_queriedPid; }
    QString queriedTitle() const { return m_queriedTitle; }
    // The focused application does not answer within the time-out.
    void setTimesOut(bool timesOut) { m_timesOut = timesOut; }
    int queryCount() const { return m_queries; }

private:
    bool m_available = true;
    bool m_timesOut = false;
    FocusReport m_report;
    std::uint64_t m_serial = 0;
    int m_queries = 0;
    std::int32_t m_queriedPid = 0;
    QString m_queriedTitle;
};

}  // namespace qv::platform
