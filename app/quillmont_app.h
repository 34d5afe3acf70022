// The main window: the input file list, the output folder, the rule that enables "Convert to
// Excel", and the batch it starts on a ConverterThread.
#pragma once

#include "app/file_dialogs.h"
#include "conversion/batch/converter_thread.h"

#include <QMainWindow>

#include <cstddef>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

/// The application's only window. Rows of the file list show a file's base name and hold its
/// full path, exactly as the dialog returned it, as their tooltip: that text is the row's
/// identity and the path that is converted.
///
/// Below the status line, a list of the batch's failed files appears with the first failure
/// and stays until the next batch starts or "Clear all" is pressed: each row is the file's
/// error line, wrapped and whole, with failure_tooltip() as its tooltip; a row taller than
/// the list scrolls through line by line. Its room is kept while it is hidden,
/// so the buttons above never move. Once a batch with failures has ended, the status line
/// adds to its closing line how many of the batch's files failed. A status line longer than
/// the window is shown shortened in the middle, whole in its tooltip.
class QuillmontApp : public QMainWindow
{
    Q_OBJECT

public:
    /// The tooltip of a failure's row: its error line `line` whole, then the file's full `path`,
    /// as rich text that wraps (a path may break after each slash).
    static QString failure_tooltip(const QString &line, const QString &path);

    /// Builds the window; files and the folder are asked for through Qt's own dialogs.
    explicit QuillmontApp(QWidget *parent = nullptr);
    /// Builds the window; files and the folder are asked for through `dialogs`.
    explicit QuillmontApp(FileDialogs dialogs, QWidget *parent = nullptr);
    /// Asks every worker still running to stop after the file in hand and waits for its
    /// thread to end; the workbook in hand is completed or not written at all.
    ~QuillmontApp() override;

    /// Asks for SAS files and appends a row for each returned path not listed yet, in the
    /// order returned; then applies the Convert rule. A cancelled dialog changes nothing.
    void select_files();
    /// True if some row's tooltip equals `file` exactly (case-sensitive); false otherwise.
    bool file_already_listed(const QString &file) const;
    /// Asks for the output folder and shows it, replacing an earlier choice; then applies
    /// the Convert rule. A cancelled dialog changes nothing.
    void select_output_dir();
    /// The Convert rule: the button is enabled exactly when no conversion is running, the
    /// list holds a row and a folder is chosen.
    void update_convert_btn_state();
    /// Starts a batch over the rows' paths, in list order, into the chosen folder.
    void start_conversion();
    /// Converts each file of later batches with `convert` instead of convert_file (none:
    /// convert_file again); tests hold a batch in the middle of its list with it.
    void set_convert_function(ConverterThread::ConvertFunction convert);
    /// Later batches' workbooks hold at most `rows` rows a sheet, their header included;
    /// lower only to try the continuation of a long data set on small files.
    void set_sheet_rows(std::size_t rows);
    /// Ends the running state: progress reads "Done" and the button is enabled, whatever
    /// the list and folder hold. After failures the status line reads the closing line and
    /// "N of M files failed."; running it again leaves the same state.
    void conversion_finished();
    /// Removes `item` when the pointer lies in its remove zone, the leftmost 32 pixels of
    /// the row; does nothing otherwise.
    void handle_file_item_clicked(QListWidgetItem *item);
    /// Takes `item` out of the list, destroys it and applies the Convert rule.
    void remove_file_item(QListWidgetItem *item);
    /// Removes the list's current row (Delete or Backspace in the list), as remove_file_item
    /// does; does nothing when there is none.
    void remove_current_file();
    /// Removes every row and every listed failure and applies the Convert rule, also when the
    /// list was empty.
    void clear_files();

private:
    /// Builds the widget tree and its connections.
    void init_ui();
    /// Asks the worker to stop after the file in hand; does not wait.
    void stop_worker();
    /// Shows a status line of the running batch.
    void show_status(const QString &text);
    /// Lists the failed file `path` with its error line.
    void list_failure(const QString &path, const QString &message);
    /// Shows `text` as the status line, and as its tooltip.
    void set_status_line(const QString &text);
    /// Empties and hides the list of failed files.
    void clear_failures();

    FileDialogs dialogs;

    QListWidget *file_list = nullptr;
    QLineEdit *output_dir_edit = nullptr;
    QProgressBar *progress = nullptr;
    QPushButton *convert_btn = nullptr;
    QLabel *status_label = nullptr;
    QListWidget *failure_list = nullptr;

    /// How convert_file converts each file: the options' defaults, which the window does not
    /// change (a data set longer than a sheet continues on further sheets).
    ConvertOptions convert_options;
    /// How each file is converted; empty for convert_file.
    ConverterThread::ConvertFunction convert_function;
    /// The worker of the current or last batch; none until the first.
    std::unique_ptr<ConverterThread> converter_thread;
    /// From start_conversion until conversion_finished.
    bool converting = false;
    /// The number of files of the current or last batch.
    qsizetype batch_size = 0;
    /// The last status line of the current or last batch.
    QString last_status;
};
