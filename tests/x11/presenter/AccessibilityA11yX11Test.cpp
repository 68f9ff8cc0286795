// Password-field focus over the accessibility bus (with-xvfb.sh --a11y): another application's
// fields, focused by real clicks.
#include "FormWindow.h"
#include "InputDriver.h"
#include "X11TestSupport.h"

#include "Platform/X11/X11Accessibility.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using platform::FocusSecurity;
using x11test::waitUntil;

TEST(AccessibilityA11yX11, FocusedPasswordFieldIsSecure) {
    auto input = x11test::InputDriver::open();
    ASSERT_TRUE(input);
    platform::X11Accessibility accessibility;
    // Connected once the accessibility switch has answered.
    ASSERT_TRUE(waitUntil([&] { return accessibility.isAvailable(); }));
    // No focus seen yet: cannot tell.
    EXPECT_EQ(accessibility.focusReport().security, FocusSecurity::unknown);

    x11test::FormWindow form;
    ASSERT_TRUE(form.start());
    struct Step {
        const char* name;
        QRect field;
        FocusSecurity expected;
    } steps[] = {
        {"plain field", form.plainField(), FocusSecurity::notSecure},
        {"password field", form.passwordField(), FocusSecurity::secure},
        {"plain again", form.plainField(), FocusSecurity::notSecure},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(form.focus(
            s.field,
            [&](QPoint p) {
                input->moveTo(p);
                input->click(1);
            },
            [&] { return accessibility.focusReport().security == s.expected; }));
    }
}

}  // namespace
}  // namespace qv
