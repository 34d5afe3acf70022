#include "app/quillmont_app.h"

#include "app/elided_label.h"
#include "app/window_messages.h"

#include "conversion/batch/status_text.h"
#include "conversion/core/paths.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Width of the strip at a row's left edge where a click removes the row; the row's icon
// ("edit-delete", 20 by 20 pixels) sits in it when the theme has one.
constexpr int remove_zone_width = 32;

QFont arial(int point_size, bool bold)
{
    QFont font(QStringLiteral("Arial"), point_size);
    font.setBold(bold);
    return font;
}

QPushButton *big_button(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setMinimumHeight(48);
    button->setFont(arial(14, true));
    return button;
}

// Return and Enter press the focused button as Space does. Qt gives them that role only in
// dialogs; in a main window they would otherwise do nothing.
class ReturnPressesButton : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool is_return = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!is_return || key->isAutoRepeat() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        static_cast<QPushButton *>(watched)->click();
        return true;
    }
};

// A row of widgets centred between two equal stretches.
QHBoxLayout *centred_row(std::initializer_list<QWidget *> widgets)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget *widget : widgets)
        row->addWidget(widget);
    row->addStretch(1);
    return row;
}

// Rich text, so that the tooltip wraps rather than run off the screen; a path may break after
// each of its slashes, where it has no spaces to break at.
QString wrapping_paragraph(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(u'/', QStringLiteral("/\u200b"));
    return QStringLiteral("<p>") + html + QStringLiteral("</p>");
}

} // namespace

QString QuillmontApp::failure_tooltip(const QString &line, const QString &path)
{
    return wrapping_paragraph(line) + wrapping_paragraph(path);
}

QuillmontApp::QuillmontApp(QWidget *parent) : QuillmontApp(qt_file_dialogs(), parent)
{
}

QuillmontApp::QuillmontApp(FileDialogs dialogs, QWidget *parent) : QMainWindow(parent), dialogs(std::move(dialogs))
{
    // Read once, relative to the working directory; a missing or unreadable file leaves the
    // platform's default icon.
    QPixmap icon;
    if (icon.load(QStringLiteral("icon.png")))
        setWindowIcon(QIcon(icon));
    setWindowTitle(QStringLiteral("Quillmont"));
    setMinimumSize(700, 500);
    init_ui();
    // Once the event loop has ended nobody sees the batch any more: let it stop after the
    // file in hand instead of going through the whole list. The destructor waits for it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QuillmontApp::stop_worker);
}

QuillmontApp::~QuillmontApp()
{
    // Waits for the worker before the widgets its queued signals are aimed at are destroyed.
    stop_worker();
    converter_thread.reset();
}

void QuillmontApp::init_ui()
{
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);

    auto *description =
        new QLabel(QStringLiteral("Convert SAS7BDAT/XPT files to Excel (.xlsx). Batch processing supported."));
    description->setAlignment(Qt::AlignCenter);
    description->setFont(arial(11, false));
    layout->addWidget(description);

    file_list = new QListWidget;
    file_list->setFixedHeight(120);
    file_list->setSelectionMode(QAbstractItemView::NoSelection);
    file_list->setIconSize(QSize(20, 20));
    file_list->setAccessibleName(QStringLiteral("Files to convert"));
    file_list->setAccessibleDescription(QStringLiteral("Delete or Backspace removes the current file from the list"));
    layout->addWidget(file_list);

    QPushButton *select_files_btn = big_button(QStringLiteral("Select SAS Files"));
    QPushButton *clear_btn = big_button(QStringLiteral("Clear all"));
    layout->addLayout(centred_row({select_files_btn, clear_btn}));

    output_dir_edit = new QLineEdit;
    output_dir_edit->setPlaceholderText(QStringLiteral("Select output directory..."));
    output_dir_edit->setReadOnly(true);
    output_dir_edit->setAccessibleName(QStringLiteral("Output folder"));
    output_dir_edit->setMinimumHeight(48);
    output_dir_edit->setFont(arial(14, false));
    output_dir_edit->setStyleSheet(QStringLiteral("QLineEdit { padding-left: 16px; padding-right: 16px; }"));
    auto *folder_row = new QHBoxLayout;
    folder_row->addWidget(output_dir_edit);
    layout->addLayout(folder_row);

    QPushButton *select_dir_btn = big_button(QStringLiteral("Select Output Folder"));
    layout->addLayout(centred_row({select_dir_btn}));

    progress = new QProgressBar;
    progress->setValue(0);
    progress->setFormat(QStringLiteral("Ready"));
    progress->setTextVisible(true);
    progress->setAccessibleName(QStringLiteral("Conversion progress"));
    layout->addWidget(progress);

    convert_btn = big_button(QStringLiteral("Convert to Excel"));
    convert_btn->setEnabled(false);
    QPushButton *close_btn = big_button(QStringLiteral("Close"));
    layout->addLayout(centred_row({convert_btn, close_btn}));

    status_label = new ElidedLabel;
    status_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_label);

    // Three lines high, so that the window keeps its minimum size; more failures scroll. A
    // line that wraps past the list's height is scrolled through a line at a time, never cut:
    // scrolling by rows would show such a row from its top only.
    failure_list = new QListWidget;
    failure_list->setAccessibleName(QStringLiteral("Failed files"));
    failure_list->setSelectionMode(QAbstractItemView::NoSelection);
    failure_list->setWordWrap(true);
    // Rows of several lines each would run together on one background.
    failure_list->setAlternatingRowColors(true);
    failure_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    failure_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    failure_list->verticalScrollBar()->setSingleStep(failure_list->fontMetrics().lineSpacing());
    failure_list->setFixedHeight(3 * failure_list->fontMetrics().lineSpacing() + 2 * failure_list->frameWidth() + 6);
    // Its room is kept while it is hidden, so that nothing above it moves when it appears.
    QSizePolicy keep_room = failure_list->sizePolicy();
    keep_room.setRetainSizeWhenHidden(true);
    failure_list->setSizePolicy(keep_room);
    failure_list->hide();
    layout->addWidget(failure_list);

    setCentralWidget(central);

    auto *return_presses = new ReturnPressesButton(this);
    for (QPushButton *button : {select_files_btn, clear_btn, select_dir_btn, convert_btn, close_btn})
        button->installEventFilter(return_presses);
    // Rows are never selected, but the list has a current row once it has the focus.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto *remove_key = new QShortcut(keys, file_list);
        remove_key->setContext(Qt::WidgetShortcut);
        connect(remove_key, &QShortcut::activated, this, &QuillmontApp::remove_current_file);
    }

    connect(select_files_btn, &QPushButton::clicked, this, &QuillmontApp::select_files);
    connect(select_dir_btn, &QPushButton::clicked, this, &QuillmontApp::select_output_dir);
    connect(convert_btn, &QPushButton::clicked, this, &QuillmontApp::start_conversion);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
    connect(clear_btn, &QPushButton::clicked, this, &QuillmontApp::clear_files);
    connect(file_list, &QListWidget::itemClicked, this, &QuillmontApp::handle_file_item_clicked);
    connect(file_list, &QListWidget::itemDoubleClicked, this, &QuillmontApp::remove_file_item);
}

void QuillmontApp::select_files()
{
    const QStringList files = dialogs.open_file_names(this, QStringLiteral("Select SAS Files"), QString(),
                                                      QStringLiteral("SAS Files (*.sas7bdat *.xpt)"));
    if (files.isEmpty())
        return;
    const QIcon remove_icon = QIcon::fromTheme(QStringLiteral("edit-delete"));
    for (const QString &file : files) {
        if (file_already_listed(file))
            continue;
        auto *item = new QListWidgetItem(paths::base_name(file));
        item->setToolTip(file);
        if (!remove_icon.isNull())
            item->setIcon(remove_icon);
        file_list->addItem(item);
    }
    update_convert_btn_state();
}

bool QuillmontApp::file_already_listed(const QString &file) const
{
    for (int row = 0; row < file_list->count(); ++row) {
        if (file_list->item(row)->toolTip() == file)
            return true;
    }
    return false;
}

void QuillmontApp::select_output_dir()
{
    const QString folder = dialogs.existing_directory(this, QStringLiteral("Select Output Directory"));
    if (folder.isEmpty())
        return;
    output_dir_edit->setText(folder);
    update_convert_btn_state();
}

void QuillmontApp::update_convert_btn_state()
{
    convert_btn->setEnabled(!converting && file_list->count() > 0 && !output_dir_edit->text().isEmpty());
}

void QuillmontApp::start_conversion()
{
    QStringList files;
    files.reserve(file_list->count());
    for (int row = 0; row < file_list->count(); ++row)
        files.append(file_list->item(row)->toolTip());
    const QString output_dir = output_dir_edit->text();

    progress->setValue(0);
    progress->setFormat(QStringLiteral("Converting..."));
    converting = true;
    // A disabled button passes its focus on to the next, "Close", where the next Space would
    // close the window mid-batch. The progress bar takes it instead: keys do nothing there,
    // and a screen reader announces the batch's progress.
    if (focusWidget() == convert_btn)
        progress->setFocus(Qt::OtherFocusReason);
    convert_btn->setEnabled(false);
    set_status_line(QString());
    last_status.clear();
    clear_failures();
    batch_size = files.size();

    // Convert is enabled again only once the last batch has sent `finished`, its last act: its
    // thread is ending, and destroying the worker waits the moment that takes.
    converter_thread.reset();
    converter_thread = std::make_unique<ConverterThread>(files, output_dir, convert_options, convert_function);
    ConverterThread *worker = converter_thread.get();
    // The worker emits from its own thread; these run on this one, in emission order.
    connect(worker, &ConverterThread::progress, progress, &QProgressBar::setValue, Qt::QueuedConnection);
    connect(worker, &ConverterThread::status, this, &QuillmontApp::show_status, Qt::QueuedConnection);
    connect(worker, &ConverterThread::finished, this, &QuillmontApp::conversion_finished, Qt::QueuedConnection);
    connect(worker, &ConverterThread::file_failed, this, &QuillmontApp::list_failure, Qt::QueuedConnection);
    worker->start();
}

void QuillmontApp::set_convert_function(ConverterThread::ConvertFunction convert)
{
    convert_function = std::move(convert);
}

void QuillmontApp::set_sheet_rows(std::size_t rows)
{
    convert_options.workbook.sheet_rows = rows;
}

void QuillmontApp::conversion_finished()
{
    progress->setFormat(QStringLiteral("Done"));
    converting = false;
    convert_btn->setEnabled(true);
    // "Conversion complete!" alone would hide the failures, whose lines the status line has
    // long replaced; the list below it keeps them.
    if (const int failed = failure_list->count(); failed > 0)
        set_status_line(last_status + QStringLiteral(" %1 of %2 %3 failed.")
                                          .arg(failed)
                                          .arg(batch_size)
                                          .arg(batch_size == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    if (focusWidget() == progress)
        convert_btn->setFocus(Qt::OtherFocusReason);
}

void QuillmontApp::show_status(const QString &text)
{
    const QString shown = window_messages::shown(text);
    set_status_line(shown);
    last_status = shown;
}

void QuillmontApp::set_status_line(const QString &text)
{
    status_label->setText(text);
    // Whole, for a line that the label shows shortened.
    status_label->setToolTip(text);
}

void QuillmontApp::clear_failures()
{
    failure_list->clear();
    failure_list->hide();
}

void QuillmontApp::list_failure(const QString &path, const QString &message)
{
    const QString line = status_text::error(paths::base_name(path), window_messages::shown(message));
    auto *item = new QListWidgetItem(line);
    item->setToolTip(failure_tooltip(line, path));
    failure_list->addItem(item);
    failure_list->show();
}

void QuillmontApp::handle_file_item_clicked(QListWidgetItem *item)
{
    const QPoint pointer = file_list->viewport()->mapFromGlobal(QCursor::pos());
    const QRect row = file_list->visualItemRect(item);
    const QRect remove_zone(row.left(), row.top(), remove_zone_width, row.height());
    if (remove_zone.contains(pointer))
        remove_file_item(item);
}

void QuillmontApp::remove_file_item(QListWidgetItem *item)
{
    delete file_list->takeItem(file_list->row(item));
    update_convert_btn_state();
}

void QuillmontApp::remove_current_file()
{
    QListWidgetItem *item = file_list->currentItem();
    if (!item)
        return;
    const int row = file_list->row(item);
    remove_file_item(item);
    // The row that moved up takes its place, so that repeated presses go on down the list.
    file_list->setCurrentRow(std::min(row, file_list->count() - 1));
}

void QuillmontApp::clear_files()
{
    file_list->clear();
    clear_failures();
    update_convert_btn_state();
}

void QuillmontApp::stop_worker()
{
    if (converter_thread)
        converter_thread->request_stop();
}
