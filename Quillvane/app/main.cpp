// Quillvane: a tray program that protects what a presenter shows while sharing the screen.

#include "Quillvane/AppDelegate.h"
#include "Quillvane/SettingsKit.h"

#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "Platform/X11/X11AccessibilityBus.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv) {
    // Text recognition runs best with one OpenMP thread, which OpenMP reads only at start.
    qv::platform::restartWithSingleOpenMPThread(argv);

    // Quillvane draws on X11; a Wayland session runs it through Xwayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt's accessibility bridge would wait on the main thread for a bus that never answers.
    qv::platform::settleAccessibilityBus(std::chrono::seconds(3));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillvane"));
    QApplication::setOrganizationDomain(QStringLiteral("quillvane.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.quillvane.Quillvane"));
    // The desktop's style, with check boxes that show on a dark palette too.
    QApplication::setStyle(new qv::ApplicationStyle(QStyleFactory::create(QApplication::style()->name())));
    // Only Quit ends it: closing the settings window leaves the tray icon.
    QApplication::setQuitOnLastWindowClosed(false);

    qv::AppDelegate delegate;
    delegate.installSignalHandlers();
    switch (delegate.launch()) {
    case qv::AppDelegate::LaunchResult::handedOver: return 0;
    case qv::AppDelegate::LaunchResult::failed: return 1;
    case qv::AppDelegate::LaunchResult::running: break;
    }
    return app.exec();
}
