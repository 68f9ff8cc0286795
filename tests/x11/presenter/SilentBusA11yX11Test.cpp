// Password-field detection whose accessibility switch takes its time to answer: focus stays
// unknown meanwhile, the main thread goes on, and the bus is used once the switch reads on.
#include "FormWindow.h"
#include "InputDriver.h"
#include "SilentBus.h"

#include "Platform/X11/X11Accessibility.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using platform::FocusSecurity;
using x11test::waitUntil;

TEST(SilentBusA11yX11, FocusIsUnknownUntilTheSwitchAnswers) {
    auto input = x11test::InputDriver::open();
    ASSERT_TRUE(input);
    // The switch is asked on a bus of its own; the accessibility bus itself is the real one.
    x11test::SilentBus a11y(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"));
    ASSERT_TRUE(a11y.isUp());
    platform::X11Accessibility accessibility(a11y.connection());
    EXPECT_FALSE(accessibility.isAvailable());
    ASSERT_TRUE(a11y.holds("Get")) << a11y.output().constData();
    EXPECT_FALSE(accessibility.isAvailable());

    // The password field takes the focus, and its window becomes the active one, meanwhile.
    x11test::FormWindow form;
    ASSERT_TRUE(form.start());
    input->moveTo(form.passwordField().center());
    input->click(1);
    accessibility.queryFocus(form.pid(), form.title());
    EXPECT_EQ(accessibility.focusReport().security, FocusSecurity::unknown);

    ASSERT_TRUE(a11y.answer(true));
    ASSERT_TRUE(waitUntil([&] { return accessibility.isAvailable(); }, 15000));
    // The active window's program is asked once the bus is connected.
    EXPECT_TRUE(waitUntil([&] { return accessibility.focusReport().security == FocusSecurity::secure; }, 15000));
    // And focus changes are followed from now on.
    EXPECT_TRUE(form.focus(
        form.plainField(),
        [&](QPoint p) {
            input->moveTo(p);
            input->click(1);
        },
        [&] { return accessibility.focusReport().security == FocusSecurity::notSecure; }));
}

}  // namespace
}  // namespace qv
