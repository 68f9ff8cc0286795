// Another application for tests of the keystroke display: a window with a plain text field and a
// password field. Once shown it prints where each field is, in root pixels (top-left origin):
//   field plain <x> <y> <w> <h>
//   field password <x> <y> <w> <h>
//   ready
// and runs until its standard input closes. Typing is never printed.
//
//   qv_password_form [--at X,Y]

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPoint at(200, 200);
    const QStringList args = app.arguments();
    const int i = args.indexOf(QStringLiteral("--at"));
    if (i >= 0 && i + 1 < args.size()) {
        const QStringList xy = args[i + 1].split(QLatin1Char(','));
        if (xy.size() == 2) at = QPoint(xy[0].toInt(), xy[1].toInt());
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Sign in"));
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QLineEdit(&window);
    plain->setObjectName(QStringLiteral("plain"));
    plain->setAccessibleName(QStringLiteral("User name"));
    auto* password = new QLineEdit(&window);
    password->setObjectName(QStringLiteral("password"));
    password->setAccessibleName(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(plain);
    layout->addWidget(password);
    window.resize(360, 120);
    window.move(at);
    window.show();

    auto report = [&] {
        for (QLineEdit* f : {plain, password}) {
            const QPoint tl = f->mapToGlobal(QPoint(0, 0));
            std::printf("field %s %d %d %d %d\n", qPrintable(f->objectName()), tl.x(), tl.y(), f->width(), f->height());
        }
        std::printf("ready\n");
        std::fflush(stdout);
    };
    QTimer::singleShot(300, &window, report);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
