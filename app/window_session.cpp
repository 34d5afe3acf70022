/*
 * Builds the session, with Qt's dialogs by default, and closes the window whenever a stop signal
 * arrives.
 */
#include "app/window_session.h"

WindowSession::WindowSession() : WindowSession(qt_file_dialogs())
{
}

WindowSession::WindowSession(FileDialogs dialogs) : window_(std::move(dialogs))
{
    // Qt drops this connection automatically when either object is destroyed.
    QObject::connect(&stop_signals_, &StopSignals::received, &window_, &QWidget::close);
}
