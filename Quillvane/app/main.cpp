// Quillvane: a tray program that protects what a presenter shows while sharing the screen.

#include "Quillvane/AppDelegate.h"
#include "Quillvane/SettingsKit.h"

#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "Platform/X11/X11AccessibilityBus.h"
#include "Platform/X11/X11HotKeys.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/X11Sound.h"
#include "QuillvaneModels/L10n.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char** argv) {
    // Text recognition runs best with one OpenMP thread, which OpenMP reads only at start.
    qv::platform::restartWithSingleOpenMPThread(argv);

    // Quillvane draws on X11; a Wayland session runs it through Xwayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    // Without a display Qt would abort with a message about its platform plugins: say what is
    // missing and end.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb")) {
        using qv::platform::DisplayAvailability;
        const DisplayAvailability display = qv::platform::x11DisplayAvailability();
        if (display != DisplayAvailability::available) {
            const QString message =
                display == DisplayAvailability::notSet
                    ? qv::L(QStringLiteral("Quillvane needs an X11 display; DISPLAY is not set"))
                    : qv::LF(QStringLiteral("Quillvane needs an X11 display; the display %@ cannot be opened"),
                             qEnvironmentVariable("DISPLAY"));
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            return 1;
        }
    }
    // Qt's accessibility bridge would wait on the main thread for a bus that never answers.
    qv::platform::settleAccessibilityBus(std::chrono::seconds(3));
    qv::platform::prepareQtX11Connection();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillvane"));
    QApplication::setOrganizationDomain(QStringLiteral("quillvane.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.quillvane.Quillvane"));
    // The desktop's style, with check boxes that show on a dark palette too.
    QApplication::setStyle(new qv::ApplicationStyle(QStyleFactory::create(QApplication::style()->name())));
    // Only Quit ends it: closing the settings window leaves the tray icon.
    QApplication::setQuitOnLastWindowClosed(false);

    // The real platform: X11, with Tesseract reading text (makeX11Platform), handed in.
    qv::AppDelegate::Backends backends;
    backends.services = [] { return qv::platform::makeX11Platform(); };
    backends.hotKeys = [] { return qv::platform::makeX11HotKeys(); };
    backends.sound = [] { return qv::platform::makeCanberraSound(); };
    backends.onDisplayLost = qv::platform::onX11DisplayLost;

    qv::AppDelegate delegate;
    delegate.installSignalHandlers();
    switch (delegate.launch(backends)) {
    case qv::AppDelegate::LaunchResult::handedOver: return 0;
    case qv::AppDelegate::LaunchResult::failed: return 1;
    case qv::AppDelegate::LaunchResult::running: break;
    }
    return app.exec();
}
