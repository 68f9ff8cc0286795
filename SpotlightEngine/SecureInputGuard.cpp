#include "SpotlightEngine/SecureInputGuard.h"

namespace qv::SecureInputGuard {

platform::FocusSecurity focusedElementSecurity(platform::Accessibility* accessibility) {
    if (!accessibility) return platform::FocusSecurity::unknown;
    return accessibility->focusedElementSecurity();
}

bool isFocusedElementSecure(platform::Accessibility* accessibility) {
    return focusedElementSecurity(accessibility) == platform::FocusSecurity::secure;
}

bool isSecureInputActive(platform::Accessibility* accessibility) {
    if (accessibility && accessibility->isSecureEventInputEnabled()) return true;
    return isFocusedElementSecure(accessibility);
}

bool mayShowKeystroke(bool secureInputEnabled, bool focusedIsSecureField) {
    return !secureInputEnabled && !focusedIsSecureField;
}

Verdict verdict(platform::Accessibility* accessibility) {
    if (accessibility && accessibility->isSecureEventInputEnabled()) return Verdict::showNothing;
    switch (focusedElementSecurity(accessibility)) {
    case platform::FocusSecurity::secure: return Verdict::showNothing;
    case platform::FocusSecurity::unknown: return Verdict::shortcutsOnly;
    case platform::FocusSecurity::notSecure: return Verdict::showAll;
    }
    return Verdict::shortcutsOnly;
}

}  // namespace qv::SecureInputGuard
