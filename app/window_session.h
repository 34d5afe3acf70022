// The window as the program runs it, with the stop signals caught around it.
#pragma once

#include "app/file_dialogs.h"
#include "app/quillmont_app.h"
#include "app/stop_signals.h"

/// A logout, `kill` or Ctrl-C in the starting terminal closes the window as its Close button
/// does, instead of ending the process with a workbook half written. The signals are caught
/// before the window exists and let go only after it is gone: its destructor waits for the
/// file in hand, and a second signal meanwhile must still remove the temporary workbook.
class WindowSession
{
public:
    /// Qt's own dialogs, as the program uses them.
    WindowSession();
    /// Files and the folder asked for through `dialogs`.
    explicit WindowSession(FileDialogs dialogs);

    QuillmontApp &window() { return window_; }

private:
    // Declared first: built first, destroyed last.
    StopSignals stop_signals_;
    QuillmontApp window_;
};
