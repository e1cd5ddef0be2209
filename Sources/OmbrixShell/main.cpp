#include <csignal>

#include <QApplication>

#include "OmbrixServices/Platform/DesktopServices.h"
#include "OmbrixShell/OmbrixApp.h"
#include "OmbrixShell/QtTurkish.h"
#include "OmbrixShell/TerminationSignals.h"
#include "OmbrixTheme/AppIcon.h"
#include "OmbrixTheme/ApplicationTheme.h"
#include "OmbrixTheme/FontRegistrar.h"

int main(int argc, char** argv) {
    // Before anything can hold a secret.
    OmbrixApp::keepSecretsOutOfCrashDumps();
    // A write past the file-size limit (`ulimit -f`) fails with EFBIG and is said like any failed
    // write; the signal's default would end the program in the middle of a save, its changes lost.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    // Before anything reads the preferences: QSettings files them under these names.
    QApplication::setOrganizationName(QStringLiteral("Ombrix"));
    QApplication::setApplicationName(QStringLiteral("Ombrix"));
    // The program's menu entry (ombrix.desktop), where the desktop finds its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ombrix"));
    // The title bar and the task switcher show the program's own mark.
    QApplication::setWindowIcon(AppIcon::icon());
    // Every font the views build depends on whether the bundled families could be registered.
    FontRegistrar::registerBundledFonts();
    ApplicationTheme::apply(application);
    installQtTurkish(application);
    installDesktopServices();

    OmbrixApp ombrix;
    ombrix.openFromCommandLine(QApplication::arguments());
    // Being told to end (the session, kill, a closed terminal) asks nothing: unsaved changes are
    // saved, or kept in a file beside the database where another program changed it.
    TerminationSignals termination;
    ombrix.followTerminationSignals(termination);
    ombrix.show();
    return QApplication::exec();
}
