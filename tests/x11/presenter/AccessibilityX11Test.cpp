// Without an accessibility bus the focus cannot be judged.
#include "FormWindow.h"
#include "InputDriver.h"
#include "X11TestSupport.h"

#include "Platform/X11/X11Accessibility.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AccessibilityX11, WithoutTheBusFocusIsUnknown) {
    auto input = x11test::InputDriver::open();
    ASSERT_TRUE(input);
    platform::X11Accessibility accessibility;
    EXPECT_FALSE(accessibility.isAvailable());
    x11test::FormWindow form;
    ASSERT_TRUE(form.start());
    input->moveTo(form.passwordField().center());
    input->click(1);
    EXPECT_EQ(accessibility.focusReport().security, platform::FocusSecurity::unknown);
}

}  // namespace
}  // namespace qv
