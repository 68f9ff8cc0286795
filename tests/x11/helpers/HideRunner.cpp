// A Quillvane run reduced to its application hiding, for the test of a run that ends without
// restoring (it is killed): hides the applications named on the command line with the real X11
// platform and the user defaults of $XDG_CONFIG_HOME/Quillvane, prints
//   hidden <identifiers hidden, comma-separated>
// and then waits to be killed.

#include "Platform/Environment.h"
#include "Platform/X11/X11Applications.h"
#include "Platform/X11/X11EventSource.h"
#include "StageCurtainEngine/AppVelkManager.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto* source = qv::platform::x11::EventSource::shared();
    if (!source) return 1;
    qv::platform::SystemEnvironment environment;
    auto applications = std::make_shared<qv::platform::X11Applications>(*source);
    std::shared_ptr<qv::platform::Timers> timers = qv::platform::makeQtTimers();
    qv::AppVelkManager manager(qv::AppHideLedger(environment, std::nullopt, qv::AppHideLedger::kDefaultsKey),
                               applications, timers);
    QStringList ids;
    for (int i = 1; i < argc; ++i) ids.append(QString::fromLocal8Bit(argv[i]));
    manager.hide(ids);
    source->sync();
    std::printf("hidden %s\n", qPrintable(manager.hiddenByUs().join(QLatin1Char(','))));
    std::fflush(stdout);
    return app.exec();
}
