/*
 * Starts the program. It sets the application's identity and icon, parses the command line, checks
 * whether a newly installed update has to be rolled back, and then hands control to ShellApp and
 * the Qt event loop. After a rollback, the previous program is started as a detached process with
 * the same arguments, and this process returns 0.
 */
#include "ShellApp.h"

#include "config/BuildSettings.h"
#include "config/LocalStorage.h"
#include "session/UpdateCheck.h"
#include "session/UpdateInstaller.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QProcess>

#include <cstdio>

#include "QmlModules.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vantu"));
    QApplication::setApplicationName(QStringLiteral("Vantu Chat"));
    QApplication::setApplicationVersion(QString::fromLatin1(vantu::config::build::APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantu-chat"));
    // Closing the last window does not end the event loop, so the program keeps running in the
    // background.
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    // One file per size lets the desktop pick a sharp image at each size it draws.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vantu-chat-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window's image and exit."), QStringLiteral("file"));
    const QCommandLineOption delay(QStringLiteral("screenshot-delay"),
                                   QStringLiteral("Milliseconds to wait after the first frame."), QStringLiteral("ms"),
                                   QStringLiteral("1500"));
    parser.addOptions({screenshot, delay});
    // The program needs no arguments, so one it does not know (a launcher's or a newer version's)
    // is reported and otherwise ignored rather than keeping the program from starting.
    if (!parser.parse(QApplication::arguments()))
        std::fprintf(stderr, "vantu-chat: %s The option is ignored.\n", qPrintable(parser.errorText()));
    // "help-all" is looked up by name because only the object for the plain help option is kept;
    // showHelp ends the process.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    // An update that never confirmed its first start is replaced by the previous program, which
    // then runs in this one's place.
    vantu::session::UpdateInstaller installer(QCoreApplication::applicationFilePath());
    QString rollbackError;
    // The error text is printed whatever the outcome, since it can be set without a rollback.
    const auto launch = installer.checkAtLaunch(&rollbackError);
    if (!rollbackError.isEmpty())
        std::fprintf(stderr, "vantu-chat: %s\n", qPrintable(rollbackError));
    if (launch == vantu::session::UpdateInstaller::Launch::RolledBack) {
        vantu::config::LocalStorage storage;
        vantu::session::rememberFailedUpdate(storage, installer.rolledBackVersion());
    }
    // If the previous program fails to start, control falls through and this program runs itself.
    if (launch == vantu::session::UpdateInstaller::Launch::RolledBack &&
        QProcess::startDetached(installer.programPath(), QApplication::arguments().mid(1)))
        return 0;

    // The delay defaults to "1500", so toInt gives 1500 when the option is absent; a value that is
    // not a number gives 0.
    vantu::shell::ShellApp shell({parser.value(screenshot), parser.value(delay).toInt()});
    if (!shell.start()) {
        std::fputs("running the application failed: the main window could not be created\n", stderr);
        return 1;
    }
    // The event loop's return value becomes the process exit code.
    return QApplication::exec();
}
