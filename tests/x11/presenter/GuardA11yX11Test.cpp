// The keystroke display and password fields, with the accessibility bus on (with-xvfb.sh
// --a11y): typing in another application's password field shows nothing, in its plain field
// shows as the settings say.
#include "FormWindow.h"
#include "PresenterRig.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using x11test::waitUntil;

TEST(GuardA11yX11, PasswordFieldSilencesTheDisplay) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    // Connected once the accessibility switch has answered.
    ASSERT_TRUE(waitUntil([&] { return rig.services->accessibility->isAvailable(); }));
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    x11test::KeyWitness witness;
    ASSERT_TRUE(witness.start());
    x11test::FormWindow form;
    ASSERT_TRUE(form.start());
    auto& in = *rig.input;

    struct Case {
        const char* name;
        QRect field;
        bool shortcutsOnly;
        QStringList expected;  // after "a" then Ctrl+Z (the shortcut at once, "a" after the hold)
    } cases[] = {
        {"plain field, all keys", form.plainField(), false, {u"Ctrl+Z"_s, u"a"_s}},
        {"plain field, shortcuts only", form.plainField(), true, {u"Ctrl+Z"_s}},
        {"password field, all keys", form.passwordField(), false, {}},
        {"password field, shortcuts only", form.passwordField(), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.controller->setKeystrokeHUD(false);
        ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
        rig.setConfig(c.shortcutsOnly);
        // Focus reached the field once the accessibility bus says so.
        const auto expectedFocus =
            c.field == form.passwordField() ? platform::FocusSecurity::secure : platform::FocusSecurity::notSecure;
        ASSERT_TRUE(form.focus(
            c.field,
            [&](QPoint p) {
                in.moveTo(p);
                in.click(1);
            },
            [&] { return rig.controller->focusVerdict().security() == expectedFocus; }));
        in.chord({XKB_KEY_a});
        in.chord({XKB_KEY_Control_L, XKB_KEY_z});
        if (c.expected.isEmpty()) {
            // Nothing may show: wait until a second tap has seen a later key ("q", typed into the
            // same password field), then look.
            ASSERT_TRUE(witness.flush(in));
            EXPECT_TRUE(rig.shown().isEmpty());
            EXPECT_FALSE(rig.hudViewable());
        } else {
            // Both entries are kept, so "a" shown by mistake would be in the list.
            EXPECT_TRUE(waitUntil([&] { return rig.shown() == c.expected; })) << rig.shown().join(u',').toStdString();
        }
    }
}

}  // namespace
}  // namespace qv
