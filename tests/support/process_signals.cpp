#include "support/process_signals.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace process_signals {

namespace {

// True when `signal_number` is in one of the signal masks that /proc/<pid>/status lists
// under `fields` ("SigCgt:", "SigPnd:", ...).
bool listed(pid_t pid, std::initializer_list<const char *> fields, int signal_number)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        for (const char *field : fields) {
            if (line.startsWith(field)
                && ((line.mid(qstrlen(field)).trimmed().toULongLong(nullptr, 16) >> (signal_number - 1)) & 1))
                return true;
        }
    }
    return false;
}

} // namespace

bool caught(pid_t pid, int signal_number)
{
    return listed(pid, {"SigCgt:"}, signal_number);
}

bool pending(pid_t pid, int signal_number)
{
    return listed(pid, {"SigPnd:", "ShdPnd:"}, signal_number);
}

} // namespace process_signals
