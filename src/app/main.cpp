// purgix: the desktop program.
#include "GlobalSettings.h"
#include "Messages.h"
#include "Splash.h"
#include "StartUp.h"
#include "UpdateCheck.h"
#include "engine/LxWiper.h"
#include "frmmain.h"
#include "jobs/ProgramPaths.h"
#include "platform/DriveMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdio>

using namespace purgix;

// Startup runs in a fixed order: configuration and log folder, the root check, single-instance
// registration, the drive map, the splash with a first update check, and only then the window.
// Each refusal returns before any window exists.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Veltrano 2009 - Purgix");
    if (!InstallGermanTranslations())
        std::fprintf(stderr, "purgix: Qt's German translations are missing (package "
                             "qt6-translations-l10n); standard dialogs stay English\n");
    TGlobalConfig config;
    config.KeyPath = kConfigKeyPath;
    config.Load();
    try {
        LogPath(); // made now; a failure shows when a job writes its report
    } catch (const EngineError&) {
    }
    const QStringList arguments = QApplication::arguments().mid(1);

    if (!IsAdministrator()) {
        std::fprintf(stderr,
                     "purgix: needs root rights; start it with `sudo -E %s` or `pkexec "
                     "env DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY %s`\n",
                     argv[0], argv[0]);
        Messages().Show(nullptr, QMessageBox::Critical, QApplication::applicationName(),
                        kNeedsAdministrator, QMessageBox::Ok);
        return 1;
    }
    TAppInstance instance;
    // A false Register ends this process with exit code 0, not as an error. A later start reaches
    // the running window through HandedOver, which is connected to HandOver below.
    if (!instance.Register(arguments))
        return 0;
    try {
        CurrentDriveMap();
    } catch (const DriveMapError& error) {
        std::fprintf(stderr, "purgix: %s\n", error.what());
        Messages().Show(nullptr, QMessageBox::Critical, QApplication::applicationName(),
                        QString("Die Laufwerkszuordnung kann nicht gelesen werden:\r\n") +
                            QString::fromUtf8(error.what()),
                        QMessageBox::Ok);
        return 1;
    }

    TfrmSplash splash(QString::fromStdString(DataFolder()) + "Graphics/Splash.png");
    splash.show();
    // The splash stays up for at least 500 ms. It polls every 100 ms and processes events so that
    // it can paint meanwhile.
    while (splash.ShownFor() < 500) {
        QThread::msleep(100);
        QApplication::processEvents();
    }
    TUpdateCheck updates(config);
    splash.ShowSearching(true);
    QApplication::processEvents();
    // The update check runs twice: here with false while the splash shows its search, and again
    // with true in the queued lambda, whose result goes to the start panel.
    updates.CheckForUpdates(false);
    splash.ShowSearching(false);

    TfmMain window(config);
    QObject::connect(&instance, &TAppInstance::HandedOver, &window, &TfmMain::HandOver);
    window.show();
    // singleShot(0) runs once the event loop has started, after the window is shown. The lambda
    // holds splash, updates and arguments by reference; they live on because app.exec() runs
    // inside this scope.
    QTimer::singleShot(0, &window, [&] {
        splash.CloseWhenAllowed();
        window.StartCommandLine(arguments);
        window.ShowUpdateResult(updates.CheckForUpdates(true));
    });
    return app.exec();
}
