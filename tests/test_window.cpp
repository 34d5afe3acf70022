// The main window on Qt's offscreen platform: its widgets, the Convert rule, adding and
// removing rows, whole batches with real SAS files, closing during a batch, and the program
// started where there is no display.

#include "app/elided_label.h"
#include "app/icon_theme.h"
#include "app/quillmont_app.h"
#include "app/window_session.h"
#include "conversion/batch/convert_file.h"
#include "support/files.h"
#include "support/process_signals.h"
#include "support/sas_fixture.h"
#include "support/workbook.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Generous: a batch of small files takes well under a second, but the machine may be busy.
constexpr int batch_timeout_ms = 60000;

// The first argument that makes this program the window of second_stop_signal instead of the tests.
constexpr const char *window_session_option = "--window-session";

// Answers the window's two dialogs from queues, an empty queue meaning "cancelled", and
// records what each dialog was asked.
struct DialogScript
{
    struct Question
    {
        QWidget *parent;
        QString caption;
        QString dir;
        QString filter;
    };

    QList<QStringList> file_answers;
    QStringList folder_answers;
    QList<Question> questions;

    FileDialogs dialogs()
    {
        return {
            [this](QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
                questions.append({parent, caption, dir, filter});
                return file_answers.isEmpty() ? QStringList() : file_answers.takeFirst();
            },
            [this](QWidget *parent, const QString &caption) {
                questions.append({parent, caption, QString(), QString()});
                return folder_answers.isEmpty() ? QString() : folder_answers.takeFirst();
            },
        };
    }
};

// A window whose dialogs are answered by `script`, and its widgets, found by type and text so
// that the tree test alone decides whether they sit in the right places.
class Window
{
public:
    /// Built as main() builds it: a WindowSession, whose stop signals are caught around the window.
    struct AsMain
    {
    };

    Window() : plain(std::make_unique<QuillmontApp>(script.dialogs())), app(*plain) { find_widgets(); }
    explicit Window(AsMain)
        : session(std::make_unique<WindowSession>(script.dialogs())), app(session->window())
    {
        find_widgets();
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

private:
    void find_widgets()
    {
        for (QPushButton *button : app.findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Select SAS Files"))
                select_files_btn = button;
            else if (button->text() == QLatin1String("Clear all"))
                clear_btn = button;
            else if (button->text() == QLatin1String("Select Output Folder"))
                select_dir_btn = button;
            else if (button->text() == QLatin1String("Convert to Excel"))
                convert_btn = button;
            else if (button->text() == QLatin1String("Close"))
                close_btn = button;
        }
        // The file list comes first in the tree, the list of failed files after it.
        const QList<QListWidget *> lists = app.findChildren<QListWidget *>();
        file_list = lists.value(0);
        failure_list = lists.value(1);
        output_dir_edit = app.findChild<QLineEdit *>();
        progress = app.findChild<QProgressBar *>();
        for (QLabel *label : app.findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                status_label = label;
        }
        app.show();
    }

public:
    /// Presses "Select SAS Files" with the dialog answering `paths` (empty: cancelled).
    void add_files(const QStringList &paths)
    {
        script.file_answers.append(paths);
        QTest::mouseClick(select_files_btn, Qt::LeftButton);
    }

    /// Presses "Select Output Folder" with the dialog answering `folder` (empty: cancelled).
    void choose_folder(const QString &folder)
    {
        script.folder_answers.append(folder);
        QTest::mouseClick(select_dir_btn, Qt::LeftButton);
    }

    void press_convert() { QTest::mouseClick(convert_btn, Qt::LeftButton); }

    /// The rows' tooltips, first to last.
    QStringList paths() const { return rows(file_list, Qt::ToolTipRole); }
    /// The rows' texts, first to last.
    QStringList names() const { return rows(file_list, Qt::DisplayRole); }
    /// The failed files' rows: their texts (error lines); their tooltips as they read, each
    /// paragraph a line ("<error line>\n<path>"); the paths, each tooltip's last line.
    QStringList failures() const { return rows(failure_list, Qt::DisplayRole); }
    QStringList failure_tooltips() const
    {
        QStringList tooltips;
        for (const QString &html : rows(failure_list, Qt::ToolTipRole))
            tooltips << QTextDocumentFragment::fromHtml(html).toPlainText().remove(QChar(0x200b));
        return tooltips;
    }
    QStringList failure_paths() const
    {
        QStringList paths;
        for (const QString &tooltip : failure_tooltips())
            paths << tooltip.section(u'\n', -1);
        return paths;
    }

    /// The point `x` pixels right of the row's left edge, at its top, middle or bottom.
    QPoint row_point(int row, int x, const QString &height) const
    {
        const QRect rect = file_list->visualItemRect(file_list->item(row));
        const int y = height == QLatin1String("top")      ? rect.top()
                      : height == QLatin1String("bottom") ? rect.bottom()
                                                          : rect.center().y();
        return {rect.left() + x, y};
    }

    /// Moves the pointer to `point` of the list's viewport and clicks there.
    void click_list(QPoint point)
    {
        QTest::mouseMove(file_list->viewport(), point);
        QTest::mouseClick(file_list->viewport(), Qt::LeftButton, {}, point);
    }

    DialogScript script;
    std::unique_ptr<WindowSession> session;
    std::unique_ptr<QuillmontApp> plain;
    QuillmontApp &app;
    QPushButton *select_files_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    QPushButton *select_dir_btn = nullptr;
    QPushButton *convert_btn = nullptr;
    QPushButton *close_btn = nullptr;
    QListWidget *file_list = nullptr;
    QLineEdit *output_dir_edit = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *status_label = nullptr;
    QListWidget *failure_list = nullptr;

private:
    /// What `role` holds for each row of `list`, first to last.
    static QStringList rows(const QListWidget *list, Qt::ItemDataRole role)
    {
        QStringList values;
        for (int row = 0; row < list->count(); ++row)
            values << list->item(row)->data(role).toString();
        return values;
    }
};

// Holds a batch in the middle of its list: the window, through the conversion it is given
// here, starts on the file at path() only once release() is called. That file is empty, so it
// then fails and the batch goes on. Declared after the window, so that it lets go first.
class Gate
{
public:
    Gate(QuillmontApp &app, QString path) : state_(std::make_shared<State>())
    {
        state_->path = std::move(path);
        made_ = files::write_all(state_->path, {});
        app.set_convert_function([state = state_](const QString &input, const QString &output_dir) {
            if (input == state->path) {
                std::unique_lock lock(state->mutex);
                state->released.wait(lock, [&state] { return state->open; });
            }
            convert_file(input, output_dir);
        });
    }
    ~Gate() { release(); }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    bool made() const { return made_; }
    const QString &path() const { return state_->path; }

    /// Lets the held file be converted, now and in every later batch.
    void release()
    {
        {
            const std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->released.notify_all();
    }

private:
    // Shared with the conversion the window keeps, which may outlive the gate.
    struct State
    {
        QString path;
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
    };
    std::shared_ptr<State> state_;
    bool made_ = false;
};

// Writes a small SAS file, SAS7BDAT or transport by its extension: a number and a text column,
// two records; the first number is `first`.
bool write_sas(const QString &path, double first = 1.0)
{
    const fixture::Format format =
        path.endsWith(QLatin1String(".xpt")) ? fixture::Format::xport : fixture::Format::sas7bdat;
    std::string error;
    const bool written = fixture::write(
        path, format, {fixture::numbers("x", {first, 2.5}), fixture::texts("name", {"ann", "bo"})}, &error);
    if (!written)
        qWarning("fixture %s: %s", qPrintable(path), error.c_str());
    return written;
}

// Empty when the workbook at `path` holds what write_sas() put in; the difference otherwise.
QString workbook_problem(const QString &path)
{
    const workbook::Contents book = workbook::read(path);
    if (!book.error.isEmpty())
        return book.error;
    const QStringList found = {book.at("A1").value, book.at("B1").value, book.at("A3").value, book.at("B3").value};
    const QStringList expected = {"x", "name", "2.5", "bo"};
    if (found != expected || book.last_row() != 3)
        return QStringLiteral("%1: %2 rows, %3").arg(path).arg(book.last_row()).arg(found.join(u'|'));
    return {};
}

// One element of a layout: "stretch N", "<Class> <text>" for a widget, "<Class>[...]" for a
// nested layout.
QString describe(QLayout *layout, int index)
{
    QLayoutItem *item = layout->itemAt(index);
    if (item->spacerItem())
        return QStringLiteral("stretch %1").arg(qobject_cast<QBoxLayout *>(layout)->stretch(index));
    if (QLayout *nested = item->layout()) {
        QStringList inner;
        for (int i = 0; i < nested->count(); ++i)
            inner << describe(nested, i);
        return QString::fromLatin1(nested->metaObject()->className()) + u'[' + inner.join(QStringLiteral(", ")) + u']';
    }
    QWidget *widget = item->widget();
    QString text;
    if (auto *button = qobject_cast<QPushButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        text = label->text();
    return (QString::fromLatin1(widget->metaObject()->className()) + u' ' + text).trimmed();
}

// A key pressed and released where the keyboard's focus is, as a user types it.
void press_key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

void check_font(const QFont &font, int point_size, bool bold)
{
    QCOMPARE(font.family(), QStringLiteral("Arial"));
    QCOMPARE(font.pointSize(), point_size);
    QCOMPARE(font.bold(), bold);
}

// Leaves `w` after a batch that ran while its list was emptied: list empty, folder chosen,
// Convert enabled although the rule alone would disable it.
void finish_batch_on_emptied_list(Window &w, Gate &gate, const QString &folder)
{
    w.add_files({gate.path()});
    w.choose_folder(folder);
    w.press_convert();
    w.clear_btn->click();
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
    QCOMPARE(w.file_list->count(), 0);
    QVERIFY(w.convert_btn->isEnabled());
}

// Brings `w` into the state a test row names: "ready" (`rows` listed and a folder chosen),
// "enabled after a batch" (finish_batch_on_emptied_list, in `folder`), or any other (as built).
void enter_state(Window &w, const QString &state, const QStringList &rows, const QString &folder)
{
    if (state == QLatin1String("ready")) {
        w.add_files(rows);
        w.choose_folder("/out");
        QVERIFY(w.convert_btn->isEnabled());
    } else if (state == QLatin1String("enabled after a batch")) {
        Gate gate(w.app, folder + QStringLiteral("/held.sas7bdat"));
        QVERIFY(gate.made());
        finish_batch_on_emptied_list(w, gate, folder);
    }
}

// Every line the status line is given while it records, in order, whether or not it stays
// long enough to be seen: each is its tooltip too, which the label is told of as it changes.
class StatusLines : public QObject
{
public:
    explicit StatusLines(QLabel *label) : label_(label) { label_->installEventFilter(this); }
    ~StatusLines() override { label_->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == label_ && event->type() == QEvent::ToolTipChange)
            lines << label_->toolTip();
        return false;
    }

    QStringList lines;

private:
    QLabel *label_;
};

// Writes a data set of `records` records, numbered 1, 2, ... in its one variable N.
bool write_numbered(const QString &path, int records)
{
    std::vector<fixture::Value> values;
    for (int i = 1; i <= records; ++i)
        values.emplace_back(double(i));
    return fixture::write(path, fixture::Format::sas7bdat, {fixture::numbers("N", values)});
}

// Every text of the window that a user can read: the widgets' texts, tooltips, placeholders,
// accessible names and descriptions, each row of its lists with its tooltip.
QStringList window_texts(QWidget &window)
{
    QStringList texts{window.windowTitle()};
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
        if (auto *button = qobject_cast<QPushButton *>(widget))
            texts << button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            texts << edit->text() << edit->placeholderText();
        else if (auto *bar = qobject_cast<QProgressBar *>(widget))
            texts << bar->text();
        else if (auto *list = qobject_cast<QListWidget *>(widget)) {
            for (int row = 0; row < list->count(); ++row)
                texts << list->item(row)->text() << list->item(row)->toolTip();
        }
    }
    return texts;
}

} // namespace

using files::entries;

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A worker destroyed while its thread runs, or a connection that failed, is a fault.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(QThread|QObject::)")));
    }

    void widget_tree()
    {
        Window w;
        QuillmontApp &app = w.app;
        QCOMPARE(app.windowTitle(), QStringLiteral("Quillmont"));
        QCOMPARE(app.minimumSize(), QSize(700, 500));
        QVERIFY(app.width() >= 700 && app.height() >= 500);
        QVERIFY(!app.isMaximized());
        QVERIFY(!app.findChild<QMenuBar *>());
        QVERIFY(!app.findChild<QToolBar *>());
        QVERIFY(!app.findChild<QStatusBar *>());

        QWidget *central = app.centralWidget();
        QVERIFY(central);
        QCOMPARE(central->metaObject(), &QWidget::staticMetaObject);
        auto *layout = qobject_cast<QVBoxLayout *>(central->layout());
        QVERIFY(layout);
        QStringList tree;
        for (int i = 0; i < layout->count(); ++i)
            tree << describe(layout, i);
        const QStringList expected = {
            "QLabel Convert SAS7BDAT/XPT files to Excel (.xlsx). Batch processing supported.",
            "QListWidget",
            "QHBoxLayout[stretch 1, QPushButton Select SAS Files, QPushButton Clear all, stretch 1]",
            "QHBoxLayout[QLineEdit]",
            "QHBoxLayout[stretch 1, QPushButton Select Output Folder, stretch 1]",
            "QProgressBar",
            "QHBoxLayout[stretch 1, QPushButton Convert to Excel, QPushButton Close, stretch 1]",
            "QLabel",
            "QListWidget",
        };
        QCOMPARE(tree, expected);

        // The fields sit where the tree says.
        QCOMPARE(layout->itemAt(1)->widget(), w.file_list);
        QCOMPARE(layout->itemAt(3)->layout()->itemAt(0)->widget(), w.output_dir_edit);
        QCOMPARE(layout->itemAt(5)->widget(), w.progress);
        QCOMPARE(layout->itemAt(6)->layout()->itemAt(1)->widget(), w.convert_btn);
        QCOMPARE(layout->itemAt(7)->widget(), w.status_label);
        QCOMPARE(layout->itemAt(8)->widget(), w.failure_list);

        auto *description = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
        QCOMPARE(description->alignment(), Qt::AlignCenter);
        check_font(description->font(), 11, false);

        QCOMPARE(w.file_list->count(), 0);
        QCOMPARE(w.file_list->minimumHeight(), 120);
        QCOMPARE(w.file_list->maximumHeight(), 120);
        QCOMPARE(w.file_list->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(w.file_list->iconSize(), QSize(20, 20));

        for (QPushButton *button : {w.select_files_btn, w.clear_btn, w.select_dir_btn, w.convert_btn, w.close_btn}) {
            QCOMPARE(button->minimumHeight(), 48);
            check_font(button->font(), 14, true);
            QCOMPARE(button->isEnabled(), button != w.convert_btn);
        }

        QVERIFY(w.output_dir_edit->isReadOnly());
        QCOMPARE(w.output_dir_edit->text(), QString());
        QCOMPARE(w.output_dir_edit->placeholderText(), QStringLiteral("Select output directory..."));
        QCOMPARE(w.output_dir_edit->minimumHeight(), 48);
        check_font(w.output_dir_edit->font(), 14, false);
        QCOMPARE(w.output_dir_edit->styleSheet(), QStringLiteral("QLineEdit { padding-left: 16px; padding-right: 16px; }"));

        QCOMPARE(w.progress->minimum(), 0);
        QCOMPARE(w.progress->maximum(), 100);
        QCOMPARE(w.progress->value(), 0);
        QCOMPARE(w.progress->format(), QStringLiteral("Ready"));
        QVERIFY(w.progress->isTextVisible());
        QCOMPARE(w.progress->text(), QStringLiteral("Ready"));

        QCOMPARE(w.status_label->text(), QString());
        QCOMPARE(w.status_label->alignment(), Qt::AlignCenter);
        QVERIFY(!w.status_label->testAttribute(Qt::WA_SetFont));
        QCOMPARE(w.status_label->font(), QApplication::font());

        // The failed files' list shows only once a file has failed.
        QVERIFY(w.failure_list->isHidden());
        QCOMPARE(w.failure_list->count(), 0);
    }

    // The icon is "icon.png" in the working directory when the window is built, if it reads.
    void window_icon_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");
        QByteArray png;
        {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::darkGreen);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        QTest::newRow("a PNG") << png << QSize(16, 16);
        QTest::newRow("no file") << QByteArray() << QSize();
        QTest::newRow("not an image") << QByteArray("not a picture") << QSize();
        // The repository's own, which `make run` shows; X11 drops much larger icons.
        QFile shipped(QStringLiteral(QUILLMONT_TEST_SUPPORT "/../../icon.png"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QTest::newRow("the shipped icon") << shipped.readAll() << QSize(128, 128);
    }

    void window_icon()
    {
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!content.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("icon.png")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        Window w;
        QCOMPARE(w.app.windowIcon().isNull(), !size.isValid());
        if (size.isValid())
            QCOMPARE(w.app.windowIcon().availableSizes(), QList<QSize>{size});
    }

    // The questions the dialogs are asked, rows made from the answers, the folder replaced.
    void dialogs_and_rows()
    {
        Window w;
        w.add_files({"/data/trial/dm.sas7bdat", "/data/trial.2/VISIT.XPT", "relative/lb.sas7bdat"});
        QCOMPARE(w.script.questions.size(), 1);
        QCOMPARE(w.script.questions[0].parent, &w.app);
        QCOMPARE(w.script.questions[0].caption, QStringLiteral("Select SAS Files"));
        QCOMPARE(w.script.questions[0].dir, QString());
        QCOMPARE(w.script.questions[0].filter, QStringLiteral("SAS Files (*.sas7bdat *.xpt)"));
        QCOMPARE(w.names(), (QStringList{"dm.sas7bdat", "VISIT.XPT", "lb.sas7bdat"}));
        QCOMPARE(w.paths(), (QStringList{"/data/trial/dm.sas7bdat", "/data/trial.2/VISIT.XPT", "relative/lb.sas7bdat"}));
        // Rows are never selected.
        QVERIFY(w.file_list->selectedItems().isEmpty());

        w.choose_folder("/out/first");
        QCOMPARE(w.script.questions.size(), 2);
        QCOMPARE(w.script.questions[1].parent, &w.app);
        QCOMPARE(w.script.questions[1].caption, QStringLiteral("Select Output Directory"));
        QCOMPARE(w.output_dir_edit->text(), QStringLiteral("/out/first"));
        w.choose_folder("/out/second ");
        QCOMPARE(w.output_dir_edit->text(), QStringLiteral("/out/second "));
    }

    // The button is enabled exactly when idle, with a row and a folder.
    void convert_rule_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("idle, empty, no folder") << 0 << false << false << false;
        QTest::newRow("idle, empty, folder") << 0 << true << false << false;
        QTest::newRow("idle, one row, no folder") << 1 << false << false << false;
        QTest::newRow("idle, one row, folder") << 1 << true << false << true;
        QTest::newRow("idle, three rows, folder") << 3 << true << false << true;
        QTest::newRow("running, one row, folder") << 1 << true << true << false;
        QTest::newRow("running, three rows, folder") << 3 << true << true << false;
        QTest::newRow("running, empty, folder") << 0 << true << true << false;
        QTest::newRow("running, one row, no folder") << 1 << false << true << false;
    }

    void convert_rule()
    {
        QFETCH(int, rows);
        QFETCH(bool, folder);
        QFETCH(bool, running);
        QFETCH(bool, enabled);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w;
        // Folder first: adding files must apply the rule as well.
        if (folder)
            w.choose_folder(dir.path());
        QStringList files;
        for (int i = 0; i < rows; ++i)
            files << dir.filePath(QStringLiteral("missing%1.xpt").arg(i));
        if (rows > 0)
            w.add_files(files);
        if (running) {
            // Running lasts until the worker's `finished` has been handled, which takes the
            // event loop: nothing between these two calls lets it in.
            w.app.start_conversion();
            w.app.update_convert_btn_state();
        }
        QCOMPARE(w.convert_btn->isEnabled(), enabled);
        if (running)
            QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
    }

    // Every edit of the list or the folder applies the rule.
    void each_edit_applies_the_rule()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.app));
        w.add_files({"/d/a.xpt"});
        QVERIFY(!w.convert_btn->isEnabled());
        w.choose_folder("/out");
        QVERIFY(w.convert_btn->isEnabled());
        w.click_list(w.row_point(0, 0, "middle"));
        QCOMPARE(w.file_list->count(), 0);
        QVERIFY(!w.convert_btn->isEnabled());
        w.add_files({"/d/a.xpt"});
        QVERIFY(w.convert_btn->isEnabled());
        const QPoint right = w.row_point(0, 100, "middle");
        w.click_list(right);
        QTest::mouseDClick(w.file_list->viewport(), Qt::LeftButton, {}, right);
        QCOMPARE(w.file_list->count(), 0);
        QVERIFY(!w.convert_btn->isEnabled());
        w.add_files({"/d/a.xpt", "/d/b.xpt"});
        QVERIFY(w.convert_btn->isEnabled());
        w.clear_btn->click();
        QVERIFY(!w.convert_btn->isEnabled());
    }

    // A path already listed, compared exactly, is not added again.
    void duplicates_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("same path again") << QStringList{"/d/dm.sas7bdat"} << QStringList{"/d/dm.sas7bdat"}
                                         << QStringList{"dm.sas7bdat"} << QStringList{"/d/dm.sas7bdat"};
        QTest::newRow("same name, two folders")
            << QStringList{"/a/dm.sas7bdat"} << QStringList{"/b/dm.sas7bdat"}
            << QStringList{"dm.sas7bdat", "dm.sas7bdat"} << QStringList{"/a/dm.sas7bdat", "/b/dm.sas7bdat"};
        QTest::newRow("twice in one answer") << QStringList{"/d/x.xpt", "/d/x.xpt", "/d/y.xpt"} << QStringList{}
                                             << QStringList{"x.xpt", "y.xpt"} << QStringList{"/d/x.xpt", "/d/y.xpt"};
        QTest::newRow("known ones skipped, order kept")
            << QStringList{"/d/b.xpt"} << QStringList{"/d/a.xpt", "/d/b.xpt", "/d/c.xpt"}
            << QStringList{"b.xpt", "a.xpt", "c.xpt"} << QStringList{"/d/b.xpt", "/d/a.xpt", "/d/c.xpt"};
        QTest::newRow("case differs") << QStringList{"/d/DM.sas7bdat"} << QStringList{"/d/dm.sas7bdat"}
                                      << QStringList{"DM.sas7bdat", "dm.sas7bdat"}
                                      << QStringList{"/d/DM.sas7bdat", "/d/dm.sas7bdat"};
        QTest::newRow("never normalised")
            << QStringList{"/d/dm.xpt"} << QStringList{"/d/./dm.xpt", "/d//dm.xpt"}
            << QStringList{"dm.xpt", "dm.xpt", "dm.xpt"} << QStringList{"/d/dm.xpt", "/d/./dm.xpt", "/d//dm.xpt"};
        QTest::newRow("trailing blank") << QStringList{"/d/dm.xpt"} << QStringList{"/d/dm.xpt "}
                                        << QStringList{"dm.xpt", "dm.xpt "} << QStringList{"/d/dm.xpt", "/d/dm.xpt "};
    }

    void duplicates()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QStringList, names);
        QFETCH(QStringList, paths);
        Window w;
        QVERIFY(!w.app.file_already_listed(first.front()));
        w.add_files(first);
        w.add_files(second);
        QCOMPARE(w.names(), names);
        QCOMPARE(w.paths(), paths);
        for (const QString &path : paths)
            QVERIFY(w.app.file_already_listed(path));
        QVERIFY(!w.app.file_already_listed(paths.front().toUpper()));
        QVERIFY(!w.app.file_already_listed(QString()));
    }

    // A cancelled dialog changes nothing; not even the button, which is left as it was even
    // where the rule would set it otherwise.
    void cancelled_dialog_data()
    {
        QTest::addColumn<bool>("folder_dialog");
        QTest::addColumn<QString>("state");
        for (const bool folder_dialog : {false, true}) {
            const char *dialog = folder_dialog ? "folder" : "files";
            for (const char *state : {"not ready", "ready", "enabled after a batch"})
                QTest::addRow("%s, %s", dialog, state) << folder_dialog << QString::fromLatin1(state);
        }
    }

    void cancelled_dialog()
    {
        QFETCH(bool, folder_dialog);
        QFETCH(QString, state);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w;
        enter_state(w, state, {"/d/a.xpt"}, dir.path());
        if (QTest::currentTestFailed())
            return;
        const QStringList rows = w.paths();
        const QString folder = w.output_dir_edit->text();
        const bool enabled = w.convert_btn->isEnabled();
        const qsizetype asked = w.script.questions.size();

        if (folder_dialog)
            w.choose_folder(QString());
        else
            w.add_files({});

        QCOMPARE(w.script.questions.size(), asked + 1);
        QCOMPARE(w.paths(), rows);
        QCOMPARE(w.output_dir_edit->text(), folder);
        QCOMPARE(w.convert_btn->isEnabled(), enabled);
    }

    // A click removes a row only within 32 pixels of its left edge, over its full height;
    // rows carry no icon here (the offscreen platform has no icon theme).
    void click_in_remove_zone_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("removed");
        QTest::newRow("x 0, first row") << 0 << 0 << "middle" << true;
        QTest::newRow("x 31, middle row") << 1 << 31 << "middle" << true;
        QTest::newRow("x 32, middle row") << 1 << 32 << "middle" << false;
        QTest::newRow("x 0, top edge") << 2 << 0 << "top" << true;
        QTest::newRow("x 31, bottom edge") << 2 << 31 << "bottom" << true;
        QTest::newRow("x 32, bottom edge") << 2 << 32 << "bottom" << false;
        QTest::newRow("right-hand part") << 1 << 300 << "middle" << false;
    }

    void click_in_remove_zone()
    {
        QFETCH(int, row);
        QFETCH(int, x);
        QFETCH(QString, height);
        QFETCH(bool, removed);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.app));
        const QStringList files = {"/d/a.sas7bdat", "/d/b.xpt", "/d/c.sas7bdat"};
        w.add_files(files);
        // A row carries the theme's "edit-delete" icon exactly when the theme has one.
        QCOMPARE(w.file_list->item(0)->icon().isNull(), QIcon::fromTheme(QStringLiteral("edit-delete")).isNull());
        w.click_list(w.row_point(row, x, height));
        QStringList expected = files;
        if (removed)
            expected.removeAt(row);
        QCOMPARE(w.paths(), expected);
        QVERIFY(w.file_list->selectedItems().isEmpty());
    }

    // A double-click anywhere on a row removes it; the rows below move up.
    void double_click_removes_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("x");
        QTest::newRow("first row, right-hand part") << 0 << 200;
        QTest::newRow("middle row, x 32") << 1 << 32;
        QTest::newRow("last row, far right") << 2 << 600;
    }

    void double_click_removes()
    {
        QFETCH(int, row);
        QFETCH(int, x);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.app));
        const QStringList files = {"/d/a.sas7bdat", "/d/b.xpt", "/d/c.sas7bdat"};
        w.add_files(files);
        const QPoint point = w.row_point(row, x, "middle");
        QVERIFY(w.file_list->viewport()->rect().contains(point));
        // A double-click begins with a click, which outside the remove zone does nothing.
        w.click_list(point);
        QCOMPARE(w.paths(), files);
        QTest::mouseDClick(w.file_list->viewport(), Qt::LeftButton, {}, point);
        QStringList expected = files;
        expected.removeAt(row);
        QCOMPARE(w.paths(), expected);
    }

    // Delete or Backspace in the list removes its current row, as a double-click does, and
    // applies the Convert rule; with no current row they do nothing.
    void remove_key_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("current_after");
        QTest::newRow("Delete, first row") << int(Qt::Key_Delete) << 3 << 0 << QStringList{"/d/b.xpt", "/d/c.sas7bdat"} << 0;
        QTest::newRow("Backspace, middle row") << int(Qt::Key_Backspace) << 3 << 1
                                               << QStringList{"/d/a.sas7bdat", "/d/c.sas7bdat"} << 1;
        QTest::newRow("Delete, last row") << int(Qt::Key_Delete) << 3 << 2 << QStringList{"/d/a.sas7bdat", "/d/b.xpt"} << 1;
        QTest::newRow("Backspace, only row") << int(Qt::Key_Backspace) << 1 << 0 << QStringList{} << -1;
        QTest::newRow("Delete, empty list") << int(Qt::Key_Delete) << 0 << -1 << QStringList{} << -1;
    }

    void remove_key()
    {
        QFETCH(int, key);
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(QStringList, left);
        QFETCH(int, current_after);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.app));
        const QStringList files = QStringList{"/d/a.sas7bdat", "/d/b.xpt", "/d/c.sas7bdat"}.mid(0, rows);
        if (rows > 0)
            w.add_files(files);
        w.choose_folder("/out");
        QCOMPARE(w.convert_btn->isEnabled(), rows > 0);
        // From the keyboard alone: Tab from "Close" wraps round to the list, whose first row
        // becomes current; the arrow keys move on from there.
        w.close_btn->setFocus();
        QTest::keyClick(w.close_btn, Qt::Key_Tab);
        QCOMPARE(w.app.focusWidget(), w.file_list);
        QCOMPARE(w.file_list->currentRow(), rows > 0 ? 0 : -1);
        for (int i = 0; i < current; ++i)
            QTest::keyClick(w.file_list, Qt::Key_Down);
        QCOMPARE(w.file_list->currentRow(), current);
        QTest::keyClick(w.file_list, Qt::Key(key));
        QCOMPARE(w.paths(), left);
        QCOMPARE(w.file_list->currentRow(), current_after);
        QVERIFY(w.file_list->selectedItems().isEmpty());
        QCOMPARE(w.convert_btn->isEnabled(), !left.isEmpty());
    }

    // Return and Enter (on the keypad) press the focused button, as Space does.
    void return_presses_button_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char *button : {"Select SAS Files", "Clear all", "Select Output Folder", "Convert to Excel", "Close"}) {
            QTest::addRow("%s, Return", button) << QString::fromLatin1(button) << int(Qt::Key_Return);
            QTest::addRow("%s, Enter", button) << QString::fromLatin1(button) << int(Qt::Key_Enter);
        }
    }

    void return_presses_button()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.app));
        w.add_files({dir.filePath(QStringLiteral("missing.xpt"))});
        w.choose_folder(dir.path());
        QPushButton *target = nullptr;
        for (QPushButton *candidate : w.app.findChildren<QPushButton *>())
            if (candidate->text() == button)
                target = candidate;
        QVERIFY(target);
        QSignalSpy clicked(target, &QPushButton::clicked);
        target->setFocus();
        // With a modifier the key is no press.
        press_key(Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(clicked.count(), 0);
        press_key(Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicked.count(), 1);
        if (target == w.convert_btn)
            QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        if (target == w.close_btn)
            QVERIFY(!w.app.isVisible());
    }

    // A screen reader can name the list, the folder field (read-only) and the progress bar.
    void accessible_names()
    {
        Window w;
        const auto name = [](QWidget *widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        QCOMPARE(name(w.file_list), QStringLiteral("Files to convert"));
        QVERIFY(QAccessible::queryAccessibleInterface(w.file_list)->text(QAccessible::Description).contains("Delete"));
        QCOMPARE(name(w.output_dir_edit), QStringLiteral("Output folder"));
        QVERIFY(QAccessible::queryAccessibleInterface(w.output_dir_edit)->state().readOnly);
        QCOMPARE(name(w.progress), QStringLiteral("Conversion progress"));
    }

    // "Clear all" empties the list and applies the rule, also on a list already empty.
    void clear_all_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("full list") << "ready";
        QTest::newRow("empty list") << "empty";
        QTest::newRow("empty list, enabled after a batch") << "enabled after a batch";
    }

    void clear_all()
    {
        QFETCH(QString, state);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w;
        enter_state(w, state, {"/d/a.xpt", "/d/b.xpt", "/e/a.xpt"}, dir.path());
        if (QTest::currentTestFailed())
            return;
        const QString folder = w.output_dir_edit->text();
        QTest::mouseClick(w.clear_btn, Qt::LeftButton);
        QCOMPARE(w.file_list->count(), 0);
        QVERIFY(!w.convert_btn->isEnabled());
        QCOMPARE(w.output_dir_edit->text(), folder);
    }

    // A batch through the window: real SAS files, one that cannot be converted.
    void whole_batch()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
        QVERIFY(write_sas(in + "/dm.sas7bdat"));
        QVERIFY(write_sas(in + "/visit.xpt"));
        Window w;
        w.add_files({in + "/dm.sas7bdat", in + "/notes.csv", in + "/visit.xpt"});
        w.choose_folder(out);
        w.press_convert();
        QCOMPARE(w.progress->value(), 0);
        QCOMPARE(w.progress->text(), QStringLiteral("Converting..."));
        QVERIFY(!w.convert_btn->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.progress->text(), QStringLiteral("Done"));
        QCOMPARE(w.progress->value(), 100);
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete! 1 of 3 files failed."));
        QCOMPARE(w.failures(), QStringList{"Error: notes.csv - Unsupported file type: .csv"});
        QCOMPARE(w.failure_paths(), QStringList{in + "/notes.csv"});
        QVERIFY(w.convert_btn->isEnabled());
        QCOMPARE(entries(out), (QStringList{"dm.xlsx", "visit.xlsx"}));
        QCOMPARE(workbook_problem(out + "/dm.xlsx"), QString());
        QCOMPARE(workbook_problem(out + "/visit.xlsx"), QString());
        // The list is the user's: a batch leaves it as it was.
        QCOMPARE(w.paths(), (QStringList{in + "/dm.sas7bdat", in + "/notes.csv", in + "/visit.xpt"}));
    }

    // A data set longer than a sheet converts in the window: one workbook whose sheets hold
    // every record once, in order, each below the header. The rows a sheet holds are lowered
    // to 3 (a header and two records), so 5 records take three sheets.
    void long_data_set_continues()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = dir.filePath(QStringLiteral("lb.sas7bdat"));
        QVERIFY(write_numbered(input, 5));
        Window w;
        w.app.set_sheet_rows(3);
        w.add_files({input});
        w.choose_folder(dir.path());
        w.press_convert();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete!"));
        QCOMPARE(w.failures(), QStringList{});
        const QString path = dir.filePath(QStringLiteral("lb.xlsx"));
        const QStringList sheets{"Sheet1", "Sheet2", "Sheet3"};
        QStringList seen;
        for (const QString &name : sheets) {
            const workbook::Contents sheet = workbook::read(path, name);
            QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
            QCOMPARE(sheet.sheets, sheets);
            QCOMPARE(sheet.at(QStringLiteral("A1")).value, QStringLiteral("N"));
            for (int row = 2; row <= sheet.last_row(); ++row)
                seen << sheet.at(workbook::ref(row, 1)).value;
        }
        QCOMPARE(seen, (QStringList{"1.0", "2.0", "3.0", "4.0", "5.0"}));
    }

    // The window has no options, so nothing it shows names one: not a failure's line in the
    // list, nor any status line of the batch as it goes, nor any other text of the window. The
    // batch holds a file of each way to fail, and a data set longer than a sheet. A message
    // with a hint for the command line reads in the window's own words.
    void no_message_names_an_option()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(in + "/folder.xpt") && QDir().mkpath(out));
        QVERIFY(write_numbered(in + "/long.sas7bdat", 5));
        // Code 93 at offset 70 of the header: a character set the reader does not know.
        const QString unknown = in + "/unknown.sas7bdat";
        QVERIFY(fixture::write(unknown, fixture::Format::sas7bdat, {fixture::texts("T", {"\xcf\xf0"})}));
        QByteArray bytes = files::read_all(unknown);
        bytes[70] = char(93);
        QVERIFY(files::write_all(unknown, bytes));
        QVERIFY(files::write_all(in + "/empty.sas7bdat", {}));
        QVERIFY(files::write_all(in + "/junk.xpt", "not a SAS file"));
        QVERIFY(write_sas(in + "/dm.sas7bdat") && write_sas(in + "/dm.xpt"));
        const QStringList names{"long.sas7bdat", "unknown.sas7bdat", "empty.sas7bdat", "junk.xpt", "notes.csv",
                                "missing.xpt", "folder.xpt", "dm.sas7bdat", "dm.xpt"};
        QStringList paths;
        for (const QString &name : names)
            paths << in + u'/' + name;
        Window w;
        w.app.set_sheet_rows(3);
        const StatusLines status(w.status_label);
        w.add_files(paths);
        w.choose_folder(out);
        w.press_convert();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete! 7 of 9 files failed."));
        QCOMPARE(w.failures().size(), 7);
        QCOMPARE(w.failures().value(0),
                 QStringLiteral("Error: unknown.sas7bdat - The file's text is in a character set this reader does not "
                                "know (code 93 in its header); the command-line converter, quillmont-convert, reads it "
                                "in a character set you name"));
        QCOMPARE(workbook::read(out + "/long.xlsx").sheets, (QStringList{"Sheet1", "Sheet2", "Sheet3"}));
        // Each failure's status line as the list shows it.
        for (const QString &failure : w.failures())
            QVERIFY2(status.lines.contains(failure), qPrintable(failure + " | " + status.lines.join(" | ")));
        const QRegularExpression option(QStringLiteral("--[a-z]"));
        for (const QString &text : status.lines + window_texts(w.app))
            QVERIFY2(!text.contains(option), qPrintable(text));
    }

    // Convert pressed from the keyboard: its focus goes to the progress bar, not to "Close",
    // so the next Space or Return does nothing while the batch runs; once the batch has
    // ended the focus is back on Convert.
    void focus_during_batch_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }

    void focus_during_batch()
    {
        QFETCH(int, key);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.app));
        Gate gate(w.app, dir.filePath(QStringLiteral("held.sas7bdat")));
        QVERIFY(gate.made());
        w.add_files({gate.path()});
        w.choose_folder(dir.path());
        w.convert_btn->setFocus();
        press_key(Qt::Key(key));
        QCOMPARE(w.progress->format(), QStringLiteral("Converting..."));
        QCOMPARE(w.app.focusWidget(), w.progress);
        press_key(Qt::Key_Space);
        press_key(Qt::Key_Return);
        QVERIFY(w.app.isVisible());
        QCOMPARE(w.progress->format(), QStringLiteral("Converting..."));

        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.app.focusWidget(), w.convert_btn);
    }

    // Once a batch has ended, the status line counts its failures after the closing line and
    // the list below it shows each failed file's error line, its path as tooltip. Inputs
    // whose workbooks share a name: the later one fails, naming the earlier, whose workbook
    // stays. Files are named for what they hold: "missing", .csv and .txt ones do not exist;
    // in b/ and as .xpt the first number is 2 and 3, otherwise 1; "pipe" ones are named pipes.
    void failures_after_batch_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("failures"); // %1: the input folder
        QTest::addColumn<QString>("first_number"); // in the workbook of the same-name rows
        QTest::newRow("none failing") << QStringList{"dm.sas7bdat", "vs.xpt"} << "Conversion complete!" << QStringList{}
                                      << "";
        QTest::newRow("three of seven failing")
            << QStringList{"dm.sas7bdat", "notes.csv", "ae.xpt", "table.txt", "lb.sas7bdat", "missing.xpt", "vs.xpt"}
            << "Conversion complete! 3 of 7 files failed."
            << QStringList{"Error: notes.csv - Unsupported file type: .csv", "Error: table.txt - Unsupported file type: .txt",
                           "Error: missing.xpt - Unable to open file: No such file or directory"}
            << "";
        QTest::newRow("one file, failing") << QStringList{"notes.csv"} << "Conversion complete! 1 of 1 file failed."
                                           << QStringList{"Error: notes.csv - Unsupported file type: .csv"} << "";
        QTest::newRow("a named pipe") << QStringList{"pipe.xpt", "dm.sas7bdat"} << "Conversion complete! 1 of 2 files failed."
                                      << QStringList{"Error: pipe.xpt - This is a named pipe, not a SAS file"} << "";
        QTest::newRow("same name, two folders")
            << QStringList{"dm.sas7bdat", "b/dm.sas7bdat"} << "Conversion complete! 1 of 2 files failed."
            << QStringList{"Error: dm.sas7bdat - %1/b/dm.sas7bdat: Its workbook would replace dm.xlsx, written from "
                           "%1/dm.sas7bdat earlier in this batch"}
            << "1.0";
        QTest::newRow("data set, then transport file")
            << QStringList{"dm.sas7bdat", "dm.xpt"} << "Conversion complete! 1 of 2 files failed."
            << QStringList{"Error: dm.xpt - Its workbook would replace dm.xlsx, written from %1/dm.sas7bdat "
                           "earlier in this batch"}
            << "1.0";
        QTest::newRow("transport file, then data set")
            << QStringList{"dm.xpt", "dm.sas7bdat"} << "Conversion complete! 1 of 2 files failed."
            << QStringList{"Error: dm.sas7bdat - Its workbook would replace dm.xlsx, written from %1/dm.xpt "
                           "earlier in this batch"}
            << "3.0";
    }

    void failures_after_batch()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, status);
        QFETCH(QStringList, failures);
        QFETCH(QString, first_number);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(in + "/b") && QDir().mkpath(out));
        QStringList paths;
        QStringList failed_paths;
        QStringList pipes;
        for (const QString &file : files) {
            paths << in + u'/' + file;
            if (file.startsWith("pipe")) {
                pipes << paths.back();
                QVERIFY(::mkfifo(QFile::encodeName(pipes.back()).constData(), 0600) == 0);
            } else if (!file.startsWith("missing") && !file.endsWith(".csv") && !file.endsWith(".txt")) {
                QVERIFY(write_sas(paths.back(), file.startsWith("b/") ? 2.0 : file.endsWith(".xpt") ? 3.0 : 1.0));
            }
        }
        for (QString &failure : failures)
            failure.replace(QStringLiteral("%1"), in);
        Window w;
        // Should a pipe be opened after all, a writer lets the batch end: the test fails, not hangs.
        const auto writer = qScopeGuard([&pipes] {
            for (const QString &pipe : pipes) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                ::unlink(QFile::encodeName(pipe).constData());
                if (fd >= 0)
                    ::close(fd);
            }
        });
        w.add_files(paths);
        w.choose_folder(out);
        // The buttons stay where they are, under the pointer, as the list appears and goes.
        const auto buttons_at = [&w] {
            QApplication::processEvents();
            return QList<QPoint>{w.convert_btn->mapTo(&w.app, QPoint()), w.close_btn->mapTo(&w.app, QPoint())};
        };
        const QList<QPoint> buttons = buttons_at();
        w.press_convert();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.status_label->text(), status);
        QCOMPARE(w.failures(), failures);
        QCOMPARE(w.failure_list->isVisible(), !failures.isEmpty());
        QCOMPARE(buttons_at(), buttons);
        for (const QString &path : w.failure_paths())
            QVERIFY2(paths.contains(path), qPrintable(path));
        // Each tooltip holds its row's line whole, above the path.
        for (int row = 0; row < w.failure_list->count(); ++row)
            QCOMPARE(w.failure_tooltips()[row], w.failures()[row] + u'\n' + w.failure_paths()[row]);
        if (!first_number.isEmpty())
            QCOMPARE(workbook::read(out + "/dm.xlsx").at("A2").value, first_number);
        // The end of the batch may be handled again without adding to it.
        w.app.conversion_finished();
        QCOMPARE(w.status_label->text(), status);

        // "Clear all" takes the failures with the files; the next batch starts with none listed.
        Gate gate(w.app, dir.filePath(QStringLiteral("held.sas7bdat")));
        QVERIFY(gate.made());
        w.clear_btn->click();
        QVERIFY(w.failure_list->isHidden());
        QCOMPARE(w.failure_list->count(), 0);
        QCOMPARE(buttons_at(), buttons);
        w.add_files({gate.path()});
        w.press_convert();
        QVERIFY(w.failure_list->isHidden());
        QCOMPARE(w.failure_list->count(), 0);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete! 1 of 1 file failed."));
    }

    // Many failures: the window keeps its minimum size with every widget whole, and the list
    // scrolls; from the keyboard, Tab reaches it and End shows the last failure.
    void many_failures_fit_the_window()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList files;
        for (int i = 1; i <= 12; ++i)
            files << dir.filePath(QStringLiteral("notes%1.csv").arg(i));
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.app));
        w.add_files(files);
        w.choose_folder(dir.path());
        w.press_convert();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete! 12 of 12 files failed."));
        QCOMPARE(w.failure_list->count(), 12);

        w.app.resize(700, 500);
        QTRY_COMPARE(w.app.size(), QSize(700, 500));
        const QRect area = w.app.centralWidget()->rect();
        for (QWidget *widget : w.app.centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (widget->isVisible())
                QVERIFY2(area.contains(widget->geometry()), widget->metaObject()->className());
        }
        QVERIFY(w.status_label->height() >= w.status_label->sizeHint().height());
        // The list sets its scroll range once the resize has reached its layout.
        QTRY_VERIFY(w.failure_list->verticalScrollBar()->maximum() > 0);

        w.convert_btn->setFocus();
        while (QApplication::focusWidget() != w.failure_list && QApplication::focusWidget() != w.file_list)
            press_key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.failure_list);
        press_key(Qt::Key_End);
        QCOMPARE(w.failure_list->currentRow(), 11);
        QCOMPARE(w.failure_list->verticalScrollBar()->value(), w.failure_list->verticalScrollBar()->maximum());
        QCOMPARE(QAccessible::queryAccessibleInterface(w.failure_list)->text(QAccessible::Name),
                 QStringLiteral("Failed files"));
    }

    // A failure whose line wraps past the list's height, a long path in a long message, at the
    // window's minimum size: its row holds every line, within the list's width, and the list
    // scrolls far enough to show its last line whole, as it does each line on the way; the
    // tooltip holds the line whole.
    void long_failure_reads_whole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString study = dir.filePath(QStringLiteral("phase_three_trial_of_the_long_named_compound_2024"));
        const QString draft = study + QStringLiteral("/derived_analysis_data_sets_draft_for_the_interim_look");
        const QString final = study + QStringLiteral("/derived_analysis_data_sets_final_for_the_clinical_report");
        QVERIFY(QDir().mkpath(draft) && QDir().mkpath(final));
        QVERIFY(write_sas(final + "/adsl_baseline_characteristics.sas7bdat"));
        QVERIFY(write_sas(draft + "/adsl_baseline_characteristics.sas7bdat"));
        Window w;
        w.app.resize(700, 500);
        QTRY_COMPARE(w.app.size(), QSize(700, 500));
        w.add_files({dir.filePath("notes.csv"), final + "/adsl_baseline_characteristics.sas7bdat",
                     draft + "/adsl_baseline_characteristics.sas7bdat"});
        w.choose_folder(dir.path());
        w.press_convert();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.failures().size(), 2);
        const QString line = w.failures()[1];
        QVERIFY2(line.startsWith("Error: adsl_baseline_characteristics.sas7bdat - " + draft), qPrintable(line));
        QCOMPARE(w.failure_tooltips()[1], line + u'\n' + draft + "/adsl_baseline_characteristics.sas7bdat");
        QApplication::processEvents();

        QListWidget *list = w.failure_list;
        const int width = list->viewport()->width();
        const QRect row = list->visualItemRect(list->item(1));
        const int wrapped = list->fontMetrics()
                                .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, line)
                                .height();
        QVERIFY2(row.height() >= wrapped, qPrintable(QStringLiteral("%1 < %2").arg(row.height()).arg(wrapped)));
        QVERIFY(row.width() <= width);
        // What this is about: a row taller than the list.
        QVERIFY2(row.height() > list->viewport()->height(), qPrintable(QString::number(row.height())));
        QScrollBar *bar = list->verticalScrollBar();
        QVERIFY(bar->singleStep() <= list->fontMetrics().lineSpacing());
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        QVERIFY2(list->visualItemRect(list->item(1)).bottom() <= list->viewport()->rect().bottom(),
                 qPrintable(QStringLiteral("%1 > %2").arg(list->visualItemRect(list->item(1)).bottom())
                                .arg(list->viewport()->rect().bottom())));
        QCOMPARE(w.app.size(), QSize(700, 500));
    }

    // A status line longer than the window: the label keeps it whole and in its tooltip, but
    // paints it shortened in the middle, so that "Processing: " and the end of the file's
    // name stay in sight; the window does not widen for it.
    void long_status_line()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = QStringLiteral("study_") + QString(200, u'x') + QStringLiteral("_visit12.sas7bdat");
        Window w;
        Gate gate(w.app, dir.filePath(name));
        QVERIFY(gate.made());
        w.app.resize(700, 500);
        QTRY_COMPARE(w.app.size(), QSize(700, 500));
        w.add_files({gate.path()});
        w.choose_folder(dir.path());
        w.press_convert();
        const QString line = QStringLiteral("Processing: ") + name;
        QTRY_COMPARE(w.status_label->text(), line);
        QCOMPARE(w.status_label->toolTip(), line);
        QApplication::processEvents();
        QCOMPARE(w.app.width(), 700);
        auto *label = dynamic_cast<ElidedLabel *>(w.status_label);
        QVERIFY(label);
        const QString shown = label->shown_text();
        QVERIFY2(shown.startsWith(QStringLiteral("Processing: study_")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("_visit12.sas7bdat")), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        // A line that fits is painted whole.
        QCOMPARE(label->shown_text(), w.status_label->text());
    }

    // Where the desktop names no icon theme (a plain X session: Qt looks in the XDG folders,
    // in hicolor alone, which has no "edit-delete"), icons are looked for in Adwaita, before
    // the first is looked up; where Adwaita is installed, each file row shows the remove icon.
    void fallback_icon_theme()
    {
        const QStringList search_paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        const QString fallback = QIcon::fallbackThemeName();
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths(search_paths);
            QIcon::setThemeName(theme);
            QIcon::setFallbackThemeName(fallback);
        });
        // The offscreen platform names neither the folders nor hicolor: as such a session does.
        QVERIFY(theme.isEmpty() || theme == QLatin1String("hicolor"));
        QIcon::setThemeSearchPaths(search_paths + QStringList{QStringLiteral("/usr/share/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        use_fallback_icon_theme();
        QCOMPARE(QIcon::fallbackThemeName(), QStringLiteral("Adwaita"));
        if (!QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
            QSKIP("the Adwaita icon theme is not installed (adwaita-icon-theme)");
        Window w;
        w.add_files({QStringLiteral("/d/a.xpt")});
        QVERIFY(!w.file_list->item(0)->icon().isNull());
    }

    // Convert pressed the moment the last batch ends, while its thread may still be ending:
    // the new batch resets the window and runs; the old worker goes without a fault.
    void next_batch_right_after_the_last()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        QVERIFY(write_sas(dir.filePath(QStringLiteral("dm.sas7bdat"))));
        Window w;
        w.add_files({dir.filePath(QStringLiteral("dm.sas7bdat"))});
        w.choose_folder(first);

        // Starts the second batch as the first one's end enables the button.
        struct Restart : QObject
        {
            Window &w;
            QString folder;
            bool started = false;
            QStringList seen;
            Restart(Window &w, QString folder) : w(w), folder(std::move(folder)) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::EnabledChange && w.convert_btn->isEnabled() && !started) {
                    started = true;
                    QTimer::singleShot(0, &w.app, [this] {
                        w.choose_folder(folder);
                        w.press_convert();
                        seen = {QString::number(w.progress->value()), w.progress->text(), w.status_label->text(),
                                QVariant(w.convert_btn->isEnabled()).toString()};
                    });
                }
                return false;
            }
        } restart(w, second);
        w.convert_btn->installEventFilter(&restart);
        w.press_convert();

        QTRY_VERIFY_WITH_TIMEOUT(!restart.seen.isEmpty(), batch_timeout_ms);
        QCOMPARE(restart.seen, (QStringList{"0", "Converting...", "", "false"}));
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete!"));
        QCOMPARE(entries(first), QStringList{"dm.xlsx"});
        QCOMPARE(entries(second), QStringList{"dm.xlsx"});
        QCOMPARE(workbook_problem(second + "/dm.xlsx"), QString());
    }

    // Rows removed and added and another folder chosen while a batch runs change neither the
    // batch nor the button; the batch is held at its first file meanwhile.
    void list_changes_during_batch()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(out) && QDir().mkpath(other));
        for (const char *name : {"a.sas7bdat", "b.xpt", "c.sas7bdat"})
            QVERIFY(write_sas(dir.filePath(QLatin1String(name))));
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.app));
        Gate gate(w.app, dir.filePath(QStringLiteral("held.sas7bdat")));
        QVERIFY(gate.made());
        w.add_files({gate.path(), dir.filePath("a.sas7bdat"), dir.filePath("b.xpt")});
        w.choose_folder(out);
        w.press_convert();
        QVERIFY(!w.convert_btn->isEnabled());

        w.click_list(w.row_point(1, 0, "middle"));
        QCOMPARE(w.file_list->count(), 2);
        QVERIFY(!w.convert_btn->isEnabled());
        w.add_files({dir.filePath("c.sas7bdat")});
        QCOMPARE(w.file_list->count(), 3);
        QVERIFY(!w.convert_btn->isEnabled());
        w.choose_folder(other);
        QVERIFY(!w.convert_btn->isEnabled());
        const QPoint right = w.row_point(0, 200, "middle");
        w.click_list(right);
        QTest::mouseDClick(w.file_list->viewport(), Qt::LeftButton, {}, right);
        QCOMPARE(w.paths(), (QStringList{dir.filePath("b.xpt"), dir.filePath("c.sas7bdat")}));
        QVERIFY(!w.convert_btn->isEnabled());
        QCOMPARE(w.progress->format(), QStringLiteral("Converting..."));

        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        // The held file, opened once let go, reads as empty and fails.
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete! 1 of 3 files failed."));
        QCOMPARE(entries(out), (QStringList{"a.xlsx", "b.xlsx"}));
        QCOMPARE(entries(other), QStringList{});
        QVERIFY(w.convert_btn->isEnabled());
    }

    // Convert on a list emptied during the last batch runs a batch over no files.
    void batch_on_emptied_list()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w;
        Gate gate(w.app, dir.filePath(QStringLiteral("held.sas7bdat")));
        QVERIFY(gate.made());
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        finish_batch_on_emptied_list(w, gate, out);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(w.progress->value(), 100);

        w.press_convert();
        QCOMPARE(w.progress->value(), 0);
        QCOMPARE(w.progress->text(), QStringLiteral("Converting..."));
        QCOMPARE(w.status_label->text(), QString());
        QVERIFY(!w.convert_btn->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(w.progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w.status_label->text(), QStringLiteral("Conversion complete!"));
        QCOMPARE(w.progress->value(), 0);
        QVERIFY(w.convert_btn->isEnabled());
        QCOMPARE(entries(out), QStringList{});
    }

    // The window built as main() builds it: the Close button, or SIGTERM, SIGHUP or SIGINT
    // sent to the process, ends the event loop at once although the batch is held inside its
    // second file; the batch then ends after that file and starts no other, and the window
    // goes. Nothing is left half written.
    void closing_during_batch_data()
    {
        QTest::addColumn<int>("signal_number"); // 0: the Close button
        QTest::newRow("Close button") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void closing_during_batch()
    {
        QFETCH(int, signal_number);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(write_sas(dir.filePath("a.sas7bdat")));
        QVERIFY(write_sas(dir.filePath("c.xpt")));
        auto w = std::make_unique<Window>(Window::AsMain{});
        Gate gate(w->app, dir.filePath(QStringLiteral("b.sas7bdat")));
        QVERIFY(gate.made());
        w->add_files({dir.filePath("a.sas7bdat"), gate.path(), dir.filePath("c.xpt")});
        w->choose_folder(out);
        w->press_convert();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_label->text(), QStringLiteral("Processing: b.sas7bdat"), batch_timeout_ms);

        if (signal_number == 0)
            QTimer::singleShot(0, w->close_btn, [&w] { QTest::mouseClick(w->close_btn, Qt::LeftButton); });
        else
            QTimer::singleShot(0, [signal_number] { ::kill(::getpid(), signal_number); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!w->app.isVisible());
        // The loop did not wait for the batch: b is still held.
        QCOMPARE(entries(out), QStringList{"a.xlsx"});

        // The end of the loop asked the batch to stop: once b is let go, c is not started.
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(w->progress->format(), QStringLiteral("Done"), batch_timeout_ms);
        QCOMPARE(w->status_label->text(), QStringLiteral("Conversion stopped. 1 of 3 files failed."));
        w.reset();
        QCOMPARE(entries(out), QStringList{"a.xlsx"});
        QCOMPARE(workbook_problem(out + "/a.xlsx"), QString());
    }

    // The window as main() runs it (a child process: see run_window_session), caught while it
    // writes a large workbook over an earlier one. A first stop signal closes the window and
    // lets the workbook finish; a second one, once the window has closed and waits for it,
    // ends the process at once with 128 + its number, the temporary workbook removed and the
    // earlier one intact.
    void second_stop_signal_data()
    {
        QTest::addColumn<QList<int>>("signal_numbers"); // sent once the workbook is being written
        QTest::addColumn<int>("exit_code");
        QTest::newRow("one SIGTERM") << QList<int>{SIGTERM} << 0;
        QTest::newRow("two SIGTERMs") << QList<int>{SIGTERM, SIGTERM} << 128 + SIGTERM;
        QTest::newRow("Ctrl-C, then SIGHUP") << QList<int>{SIGINT, SIGHUP} << 128 + SIGHUP;
    }

    void second_stop_signal()
    {
        QFETCH(QList<int>, signal_numbers);
        QFETCH(int, exit_code);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString input = dir.filePath(QStringLiteral("big.sas7bdat"));
        const QByteArray previous = "the previous workbook";
        QVERIFY(fixture::write_big(input) && QDir().mkpath(out) && files::write_all(out + "/big.xlsx", previous));

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(window_session_option), out, input});
        QVERIFY(program.waitForStarted());
        const auto pid = static_cast<pid_t>(program.processId());
        QTRY_VERIFY_WITH_TIMEOUT(!files::temporary_files(out).isEmpty() || program.state() != QProcess::Running,
                                 batch_timeout_ms);
        QVERIFY2(!files::temporary_files(out).isEmpty(), "the workbook was never being written");
        for (qsizetype i = 0; i < signal_numbers.size(); ++i) {
            // The second signal comes once the window has closed and waits for the workbook.
            if (i > 0)
                QVERIFY2(program.canReadLine() || program.waitForReadyRead(batch_timeout_ms), "the window did not close");
            QVERIFY(::kill(pid, signal_numbers[i]) == 0);
        }
        if (!program.waitForFinished(batch_timeout_ms)) {
            program.kill();
            program.waitForFinished();
            QFAIL("the window did not end");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exit_code);
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"big.xlsx"});
        if (exit_code == 0)
            QCOMPARE(workbook::zip_problem(out + "/big.xlsx"), QString());
        else
            QCOMPARE(files::read_all(out + "/big.xlsx"), previous);
    }

    // The program itself: a stop signal closes the window and the process ends normally, with
    // the event loop's return code, instead of being killed.
    void stop_signal_ends_program_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stop_signal_ends_program()
    {
        QFETCH(int, signal_number);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUILLMONT_BIN_DIR "/quillmont"));
        QVERIFY(program.waitForStarted());
        const auto pid = static_cast<pid_t>(program.processId());
        // Sent once the program catches it, which /proc tells.
        QTRY_VERIFY_WITH_TIMEOUT(process_signals::caught(pid, signal_number), batch_timeout_ms);
        QVERIFY(::kill(pid, signal_number) == 0);
        if (!program.waitForFinished(batch_timeout_ms)) {
            program.kill();
            program.waitForFinished();
            QFAIL("quillmont did not exit");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // Without a display the program says so in one line and points to quillmont-convert,
    // exiting with 1 rather than aborting.
    void no_display_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("only_line");
        QTest::newRow("no display set") << QStringList{} << QString() << true;
        QTest::newRow("X11 chosen, no display set") << QStringList{"-platform", "xcb"} << QString() << false;
        QTest::newRow("display that cannot be reached") << QStringList{} << ":4242" << false;
    }

    void no_display()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(bool, only_line);
        if (!display.isEmpty() && QFile::exists(QStringLiteral("/tmp/.X11-unix/X4242")))
            QSKIP("an X server answers on display :4242");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUILLMONT_BIN_DIR "/quillmont"), arguments);
        QVERIFY(program.waitForStarted());
        if (!program.waitForFinished(batch_timeout_ms)) {
            program.kill();
            program.waitForFinished();
            QFAIL("quillmont did not exit");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        const QString line = QStringLiteral("quillmont: no display available, so the window cannot open; "
                                            "use quillmont-convert to convert files from a terminal");
        const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.back(), line);
        if (only_line)
            QCOMPARE(lines.size(), 1);
    }
};

// The child process of second_stop_signal: the window as main() builds it, converting the
// files given into the folder given, until it ends. Returns the event loop's code.
int run_window_session(const QString &out, const QStringList &inputs)
{
    Window w{Window::AsMain{}};
    w.add_files(inputs);
    w.choose_folder(out);
    w.press_convert();
    const int code = QApplication::exec();
    // The window is closed and now waits for the file in hand.
    std::fputs("closed\n", stdout);
    std::fflush(stdout);
    return code;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (argc > 2 && std::strcmp(argv[1], window_session_option) == 0)
        return run_window_session(QString::fromLocal8Bit(argv[2]), QApplication::arguments().mid(3));
    TestWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_window.moc"
