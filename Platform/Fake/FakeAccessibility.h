#pragma once

// Accessibility that a test sets: available or not, and what the focused element is (a query that
// runs into the time-out answers unknown, as the real one does).

#include "Platform/Accessibility.h"

namespace qv::platform {

class FakeAccessibility final : public Accessibility {
    Q_OBJECT
public:
    using Accessibility::Accessibility;

    bool isAvailable() const override { return m_available; }
    FocusSecurity focusedElementSecurity() override {
        ++m_queries;
        if (!m_available || m_timesOut) return FocusSecurity::unknown;
        return m_security;
    }

    void setAvailable(bool available) { m_available = available; }
    void setFocusedSecurity(FocusSecurity s) { m_security = s; }
    // The focused application does not answer within the time-out.
    void setTimesOut(bool timesOut) { m_timesOut = timesOut; }
    int queryCount() const { return m_queries; }

private:
    bool m_available = true;
    bool m_timesOut = false;
    FocusSecurity m_security = FocusSecurity::notSecure;
    int m_queries = 0;
};

}  // namespace qv::platform
