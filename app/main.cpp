// quillmont: the window. Takes no options of its own; the arguments are Qt's.

#include "app/icon_theme.h"
#include "app/window_session.h"

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int exit_no_display = 1;

constexpr const char *no_display_line =
    "quillmont: no display available, so the window cannot open; "
    "use quillmont-convert to convert files from a terminal\n";

// False when the window surely has nowhere to appear: on X11/Wayland systems, no platform
// was chosen (-platform, QT_QPA_PLATFORM) and neither DISPLAY nor WAYLAND_DISPLAY is set.
// Without this check Qt ends with a multi-line fatal error and a core dump.
bool display_expected(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#endif
}

// Installed only while QApplication starts. A fatal message then means that no platform
// plugin could start (a display that cannot be reached, for one): say so in one line and
// exit instead of aborting. Other messages are printed as Qt would.
void exit_when_platform_fails(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fputs(no_display_line, stderr);
        std::_Exit(exit_no_display);
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char *argv[])
{
    if (!display_expected(argc, argv)) {
        std::fputs(no_display_line, stderr);
        return exit_no_display;
    }
    qInstallMessageHandler(exit_when_platform_fails);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    // The names the installed desktop entry (dist/quillmont.desktop) knows the window by, so
    // the taskbar shows its icon: the X11 class (StartupWMClass), whatever name the program
    // was started under, and the Wayland app id.
    QCoreApplication::setApplicationName(QStringLiteral("quillmont"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmont"));
    use_fallback_icon_theme();

    // The stop signals are caught around the window (see WindowSession).
    WindowSession session;
    session.window().show();
    // Closing the window ends the loop at once, even during a batch; the window's
    // destructor then lets the batch stop after the file in hand and waits for it.
    return app.exec();
}
