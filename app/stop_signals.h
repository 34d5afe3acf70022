// Stop requests from outside the window: SIGTERM and SIGHUP (a logout, `kill`) and SIGINT
// (Ctrl-C in the terminal that started it). They end the window as its Close button does, so
// the batch in hand stops after its file and leaves no temporary workbook behind.
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

/// While it exists, the first SIGTERM, SIGHUP or SIGINT no longer ends the process at once:
/// it is reported by `received`, on the thread that built this object, once its event loop
/// runs. The signal handler only writes the signal's number into a pipe, which is all a
/// handler may safely do. A second one ends the process at once with 128 + its number, after
/// removing the temporary workbooks in hand (remove_temporary_files). Build it before the
/// window and destroy it after, so that the signals stay caught while the window waits for its
/// batch. At most one StopSignals exists at a time.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    /// Opens the pipe and installs the handlers. If the pipe cannot be made, installs none
    /// and the signals keep their earlier effect.
    explicit StopSignals(QObject *parent = nullptr);
    /// Puts back the handlers found on construction and closes the pipe.
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    /// True when the handlers are installed.
    bool active() const { return notifier != nullptr; }

signals:
    /// One of the signals arrived; `signal_number` says which.
    void received(int signal_number);

private:
    /// Reads what the handler wrote and reports each signal.
    void drain();

    int read_end = -1;
    int write_end = -1;
    QSocketNotifier *notifier = nullptr;
    struct sigaction previous_term{};
    struct sigaction previous_hup{};
    struct sigaction previous_int{};
};
