#include "app/stop_signals.h"

#include "conversion/package/temporary_files.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end, for the handler: a handler is given nothing but the signal's number,
// so this is the one thing it can reach. -1 while no StopSignals exists.
std::atomic<int> handler_pipe{-1};
// The signals that arrived since the handlers were installed.
std::atomic<int> signals_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

void on_stop_signal(int signal_number)
{
    // The first signal closes the window, which then waits for the file in hand. A second
    // one is not asked twice: it ends the process at once, as the command line does, after
    // removing the temporary workbook in hand, so that every workbook is as it was or whole.
    if (signals_received.fetch_add(1) > 0) {
        remove_temporary_files();
        _exit(128 + signal_number);
    }
    const int saved_errno = errno; // the interrupted code may be about to read errno
    const int fd = handler_pipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal_number);
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved_errno;
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    read_end = ends[0];
    write_end = ends[1];
    handler_pipe = write_end;
    signals_received = 0;

    notifier = new QSocketNotifier(read_end, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::drain);

    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previous_term);
    ::sigaction(SIGHUP, &action, &previous_hup);
    ::sigaction(SIGINT, &action, &previous_int);
}

StopSignals::~StopSignals()
{
    if (!notifier)
        return;
    ::sigaction(SIGTERM, &previous_term, nullptr);
    ::sigaction(SIGHUP, &previous_hup, nullptr);
    ::sigaction(SIGINT, &previous_int, nullptr);
    handler_pipe = -1;
    delete notifier;
    ::close(read_end);
    ::close(write_end);
}

void StopSignals::drain()
{
    unsigned char numbers[16];
    ssize_t count;
    while ((count = ::read(read_end, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(numbers[i]);
    }
}
