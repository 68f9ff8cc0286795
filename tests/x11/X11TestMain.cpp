// Entry of the tests that run against a real X server (started by with-xvfb.sh): a QApplication
// on Qt's xcb platform, its connection set up as the program sets it up. Listing the tests needs no
// server, so no application is made then.
#include "Platform/X11/X11Platform.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    std::unique_ptr<QApplication> app;
    if (!listing) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
        qv::platform::prepareQtX11Connection();
        app = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
