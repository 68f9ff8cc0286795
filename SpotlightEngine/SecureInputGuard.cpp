#include "SpotlightEngine/SecureInputGuard.h"

#include "Platform/KeyTranslation.h"

namespace qv::SecureInputGuard {

bool isFocusedElementSecure(platform::Accessibility* accessibility) {
    return accessibility && accessibility->focusReport().security == platform::FocusSecurity::secure;
}

bool isSecureInputActive(platform::Accessibility* accessibility) {
    if (accessibility && accessibility->isSecureEventInputEnabled()) return true;
    return isFocusedElementSecure(accessibility);
}

bool mayShowKeystroke(bool secureInputEnabled, bool focusedIsSecureField) {
    return !secureInputEnabled && !focusedIsSecureField;
}

Verdict verdict(platform::FocusSecurity focus, bool secureInputEnabled) {
    if (secureInputEnabled) return Verdict::showNothing;
    switch (focus) {
    case platform::FocusSecurity::secure: return Verdict::showNothing;
    case platform::FocusSecurity::unknown: return Verdict::shortcutsOnly;
    case platform::FocusSecurity::notSecure: return Verdict::showAll;
    }
    return Verdict::shortcutsOnly;
}

bool movesFocus(std::uint16_t keyCode, const QString& characters) {
    constexpr std::uint16_t keypadEnter = 76;
    if (keyCode == platform::KeyCode::tab || keyCode == platform::KeyCode::returnKey || keyCode == keypadEnter)
        return true;
    return characters.contains(u'\n') || characters.contains(u'\r') || characters.contains(u'\t');
}

}  // namespace qv::SecureInputGuard

namespace qv {

void FocusVerdict::reported(const platform::FocusReport& report, MonotonicTime now) {
    if (m_haveReport && report.serial == m_report.serial) return;  // the same report again
    m_report = report;
    m_haveReport = report.serial != 0;
    m_reportAt = now;
}

void FocusVerdict::activeWindowChanged(std::uint32_t window, std::int32_t pid, MonotonicTime now) {
    if (m_haveActive && window == m_window && pid == m_pid) return;
    m_window = window;
    m_pid = pid;
    m_haveActive = true;
    m_activeSinceStart = false;
    m_activeSince = now;
}

void FocusVerdict::setActiveWindow(std::uint32_t window, std::int32_t pid) {
    m_window = window;
    m_pid = pid;
    m_haveActive = true;
    m_activeSinceStart = true;
}

void FocusVerdict::focusMoving(MonotonicTime pressedAt) {
    if (m_haveReport && m_reportAt <= pressedAt) m_droppedThrough = m_report.serial;
}

void FocusVerdict::reset() { *this = FocusVerdict(); }

bool FocusVerdict::counts(bool processMayBeUnknown) const {
    if (!m_haveReport || !m_haveActive) return false;
    if (m_report.serial <= m_droppedThrough) return false;
    if (m_window == 0 || m_pid == 0) return false;
    if (m_report.pid != m_pid && !(processMayBeUnknown && m_report.pid == 0)) return false;
    return m_activeSinceStart || m_reportAt >= m_activeSince;
}

platform::FocusSecurity FocusVerdict::security() const {
    return counts(false) ? m_report.security : platform::FocusSecurity::unknown;
}

bool FocusVerdict::pending() const {
    return counts(true) && m_report.pending && m_report.security == platform::FocusSecurity::unknown;
}

}  // namespace qv
