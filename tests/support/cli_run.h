// quillmont-convert run as a user runs it, for the tests that check what it prints and leaves.
#pragma once

#include <QString>
#include <QStringList>

namespace cli {

/// The built quillmont-convert.
QString program();

/// What one run printed and how it ended.
struct Run
{
    int exit_code = -1; ///< -1 when it crashed or did not end within two minutes
    QStringList out;    ///< stdout, one entry per non-empty line
    QString err;        ///< stderr, whole
    QStringList errors; ///< stderr, one entry per non-empty line
};

/// Runs quillmont-convert with `arguments`. With `unprivileged`, and when the tests run as
/// root, it runs in a user namespace of its own, where it keeps its user id but loses root's
/// right to ignore permissions. It runs in `working_dir` when one is given.
Run run(const QStringList &arguments, bool unprivileged = false, const QString &working_dir = {});

/// Why run() cannot drop root's rights here (user namespaces are blocked, as in many
/// containers), or "" when it can or need not. Tried once per process.
QString unprivileged_unavailable();

} // namespace cli
