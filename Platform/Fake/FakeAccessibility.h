#pragma once

// Accessibility that a test sets: available or not, and what the focused element is, published by
// which process (a query that runs into the time-out answers unknown, as the real one does).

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
        if (m_timesOut) return {FocusSecurity::unknown, m_report.pid, m_report.serial, false};
        return m_report;
    }

    void setAvailable(bool available) { m_available = available; }
    // A focus change published by `pid` (a new report, announced at once).
    void setFocusedSecurity(FocusSecurity s, std::int32_t pid = 1000, bool awaitingText = false) {
        m_report = {s, pid, ++m_serial, awaitingText};
        emit focusReported();
    }
    // The focused application does not answer within the time-out.
    void setTimesOut(bool timesOut) { m_timesOut = timesOut; }
    int queryCount() const { return m_queries; }

private:
    bool m_available = true;
    bool m_timesOut = false;
    FocusReport m_report;
    std::uint64_t m_serial = 0;
    int m_queries = 0;
};

}  // namespace qv::platform
