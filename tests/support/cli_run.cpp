#include "support/cli_run.h"

#include <QProcess>

#include <unistd.h>

namespace cli {

QString program()
{
    return QStringLiteral(QUILLMONT_BIN_DIR "/quillmont-convert");
}

QString unprivileged_unavailable()
{
    static const QString reason = [] {
        if (::geteuid() != 0)
            return QString();
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("true")});
        if (!probe.waitForFinished(30000))
            return QStringLiteral("unshare --user did not run");
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return QString();
        return QStringLiteral("cannot drop root's rights, user namespaces are blocked here (unshare --user: %1)")
            .arg(QString::fromLocal8Bit(probe.readAll()).trimmed());
    }();
    return reason;
}

Run run(const QStringList &arguments, bool unprivileged, const QString &working_dir)
{
    QProcess process;
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    if (unprivileged && ::geteuid() == 0)
        process.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--user"), program()} + arguments);
    else
        process.start(program(), arguments);
    Run result;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        result.exit_code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.errors = result.err.split(u'\n', Qt::SkipEmptyParts);
    return result;
}

} // namespace cli
