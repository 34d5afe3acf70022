#include "conversion/sas_reader.h"

#include "conversion/conversion_error.h"
#include "conversion/sas_deleted_records.h"
#include "conversion/sas_formats.h"
#include "conversion/utf8.h"

#include <QFile>

#include <readstat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What ReadStat is shown of the file: all of it, or the file without the bytes from
// `hidden_begin` to `hidden_end` and without anything from `end` on.
struct FileView
{
    off_t hidden_begin = 0;
    off_t hidden_end = 0;
    off_t end = std::numeric_limits<off_t>::max();
};

// The input file, read through our own handlers: reads are served from a buffer, since
// the transport reader asks for one record at a time; the system's reason for a failure
// is kept for the message; the descriptor is always closed. A SAS7BDAT file's deleted
// records are found on opening, and ReadStat sees the file as DeletedRecords patches it.
class InputFile
{
public:
    explicit InputFile(bool find_deleted, FileView view = {}) : find_deleted_(find_deleted), view_(view) {}
    ~InputFile() { close(); }

    int open(const char *path)
    {
        close();
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return fail(errno);
        struct stat info{};
        if (::fstat(fd_, &info) != 0)
            return fail(errno);
        if (S_ISDIR(info.st_mode))
            return fail(EISDIR);
        view_.end = std::min(view_.end, info.st_size);
        view_.hidden_end = std::min(view_.hidden_end, view_.end);
        size_ = view_.end - (view_.hidden_end - view_.hidden_begin);
        position_ = 0;
        buffered_ = 0;
        if (find_deleted_) {
            try {
                deleted_ = DeletedRecords::find(
                    [this](std::uint64_t offset, unsigned char *out, std::size_t size) { return read_at(offset, out, size); },
                    static_cast<std::uint64_t>(size_));
            } catch (...) {
                failure_ = std::current_exception(); // must not cross ReadStat's C frames
                close();
                return -1;
            }
        }
        return fd_;
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    readstat_off_t seek(readstat_off_t offset, readstat_io_flags_t whence)
    {
        const off_t base = whence == READSTAT_SEEK_SET ? 0 : whence == READSTAT_SEEK_CUR ? position_ : size_;
        if (offset < -base)
            return fail(EINVAL);
        position_ = base + offset;
        return position_;
    }

    ssize_t read(char *out, std::size_t wanted)
    {
        const off_t start = position_;
        std::size_t done = 0;
        while (done < wanted) {
            if (position_ >= buffer_start_ && position_ < buffer_start_ + static_cast<off_t>(buffered_)) {
                const std::size_t at = static_cast<std::size_t>(position_ - buffer_start_);
                const std::size_t n = std::min(wanted - done, buffered_ - at);
                std::memcpy(out + done, buffer_.get() + at, n);
                done += n;
                position_ += static_cast<off_t>(n);
                continue;
            }
            const bool direct = wanted - done >= buffer_size; // large reads skip the buffer
            // Forward from here; but when ReadStat walks backward (it reads the SAS7BDAT page
            // headers from the last page down), a window that ends with what it asks for.
            const off_t window = direct || position_ >= buffer_start_
                                     ? position_
                                     : std::max<off_t>(0, position_ + static_cast<off_t>(wanted - done)
                                                              - static_cast<off_t>(buffer_size));
            char *target = direct ? out + done : buffer_.get();
            const ssize_t n = read_view(target, direct ? wanted - done : buffer_size, window);
            if (n < 0)
                return fail(errno);
            if (direct && n > 0) {
                done += static_cast<std::size_t>(n);
                position_ += n;
                continue;
            }
            buffer_start_ = window;
            buffered_ = direct ? 0 : static_cast<std::size_t>(n);
            if (position_ >= window + static_cast<off_t>(buffered_)) { // the file ends before
                ended_early_ = true;
                break;
            }
        }
        deleted_.patch(static_cast<std::uint64_t>(start), out, done);
        return static_cast<ssize_t>(done);
    }

    /// Size and position as ReadStat sees them.
    off_t size() const { return size_; }
    off_t position() const { return position_; }
    int error() const { return error_; }
    bool ended_early() const { return ended_early_; }
    /// The file's deleted records, found on opening.
    DeletedRecords &deleted() { return deleted_; }
    /// What finding the deleted records threw, if it did.
    const std::exception_ptr &failure() const { return failure_; }

private:
    static constexpr std::size_t buffer_size = 1 << 20;

    // Reads `count` bytes at `at` of the view, fewer where the view ends; -1 on failure.
    ssize_t read_view(char *out, std::size_t count, off_t at)
    {
        std::size_t done = 0;
        while (done < count) {
            const off_t shown = at + static_cast<off_t>(done);
            const bool before_hidden = shown < view_.hidden_begin;
            const off_t real = before_hidden ? shown : shown + (view_.hidden_end - view_.hidden_begin);
            const off_t stop = before_hidden ? view_.hidden_begin : view_.end;
            if (real >= stop)
                break;
            const ssize_t n = ::pread(fd_, out + done, std::min<std::size_t>(count - done, static_cast<std::size_t>(stop - real)), real);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    // For DeletedRecords: outside the buffer, and a failure is only a "no".
    bool read_at(std::uint64_t offset, unsigned char *out, std::size_t size) const
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int fail(int error)
    {
        if (error_ == 0)
            error_ = error;
        close();
        return -1;
    }

    int fd_ = -1;
    off_t size_ = 0;
    off_t position_ = 0;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(buffer_size);
    off_t buffer_start_ = 0;
    std::size_t buffered_ = 0;
    int error_ = 0;            // errno of the first failure
    bool ended_early_ = false; // a read met the end of the file before it was satisfied
    bool find_deleted_;
    FileView view_;
    DeletedRecords deleted_;
    std::exception_ptr failure_;
};

int open_input(const char *path, void *io_ctx)
{
    return static_cast<InputFile *>(io_ctx)->open(path);
}

int close_input(void *io_ctx)
{
    static_cast<InputFile *>(io_ctx)->close();
    return 0;
}

readstat_off_t seek_input(readstat_off_t offset, readstat_io_flags_t whence, void *io_ctx)
{
    return static_cast<InputFile *>(io_ctx)->seek(offset, whence);
}

ssize_t read_input(void *buf, size_t nbyte, void *io_ctx)
{
    return static_cast<InputFile *>(io_ctx)->read(static_cast<char *>(buf), nbyte);
}

readstat_error_t update_input(long, readstat_progress_handler, void *, void *)
{
    return READSTAT_OK;
}

// What the handlers build, and the first failure they met.
struct ReadContext
{
    DataTable table;
    std::vector<int> column_of_variable; // by ReadStat's variable index; -1 when skipped
    std::size_t reported_rows = 0; // as the header says, less deleted records that ReadStat returns
    std::size_t rows = 0;          // as the values show
    std::vector<std::size_t> widths; // each column's storage width, in bytes
    off_t data_start = 0;            // where ReadStat stood when it described the variables
    std::size_t reserve_rows = 0;    // rows to make room for, when more than this part holds
    bool reserved = false;
    InputFile *file = nullptr;
    std::string reader_message; // the last detail ReadStat reported
    std::exception_ptr failure; // an exception must not cross ReadStat's C frames
};

int on_metadata(readstat_metadata_t *metadata, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    const int rows = readstat_get_row_count(metadata);
    context->table.columns.reserve(static_cast<std::size_t>(std::max(0, readstat_get_var_count(metadata))));
    const std::size_t deleted = context->file->deleted().returned_deleted();
    if (rows > 0 && static_cast<std::size_t>(rows) > deleted)
        context->reported_rows = static_cast<std::size_t>(rows) - deleted;
    return READSTAT_HANDLER_OK;
}

int on_variable(int index, readstat_variable_t *variable, const char *, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    try {
        const char *raw_name = readstat_variable_get_name(variable);
        std::string name;
        utf8::append_valid(name, raw_name ? raw_name : "");
        ColumnKind kind = ColumnKind::text;
        if (readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_NUMERIC) {
            const char *format = readstat_variable_get_format(variable);
            kind = column_kind_for_format(format ? format : "");
        }
        if (index < 0)
            return READSTAT_HANDLER_ABORT;
        if (context->column_of_variable.size() <= static_cast<std::size_t>(index))
            context->column_of_variable.resize(static_cast<std::size_t>(index) + 1, -1);
        context->column_of_variable[static_cast<std::size_t>(index)] = static_cast<int>(context->table.columns.size());
        context->table.columns.emplace_back(std::move(name), kind);
        context->widths.push_back(readstat_variable_get_storage_width(variable));
        context->data_start = context->file->position();
        return READSTAT_HANDLER_OK;
    } catch (...) {
        context->failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
}

// The length of one record: every variable's storage width.
std::size_t record_length(const ReadContext &context)
{
    return std::accumulate(context.widths.begin(), context.widths.end(), std::size_t(0));
}

// Reserves room before the first value, so that columns never grow by copying. Transport
// files do not state their record count: it follows from the file's size and the record
// length. Untouched reserved memory costs nothing, so text gets its declared width; a
// damaged header cannot make this larger than a few times the file.
void reserve_columns(ReadContext &context)
{
    context.reserved = true;
    const auto file_size = static_cast<std::size_t>(context.file->size());
    std::size_t rows = std::max(context.reported_rows, context.reserve_rows);
    const std::size_t length = record_length(context);
    if (rows == 0 && length > 0)
        rows = file_size / length;
    rows = std::min(rows, file_size);
    for (std::size_t i = 0; i < context.table.columns.size(); ++i) {
        Column &column = context.table.columns[i];
        const std::size_t width = std::min<std::size_t>(context.widths[i], 32767);
        column.reserve(rows, column.kind() == ColumnKind::text ? std::min(rows * width, 16 * file_size) : 0);
    }
}

int on_value(int obs_index, readstat_variable_t *variable, readstat_value_t value, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    try {
        if (!context->reserved)
            reserve_columns(*context);
        const int index = readstat_variable_get_index(variable);
        if (obs_index < 0 || index < 0 || static_cast<std::size_t>(index) >= context->column_of_variable.size()
            || context->column_of_variable[static_cast<std::size_t>(index)] < 0)
            return READSTAT_HANDLER_ABORT;
        const std::optional<std::size_t> live = context->file->deleted().live_record(static_cast<std::size_t>(obs_index));
        if (!live)
            return READSTAT_HANDLER_OK; // a deleted record
        Column &column = context->table.columns[static_cast<std::size_t>(context->column_of_variable[static_cast<std::size_t>(index)])];
        const std::size_t row = *live;
        if (column.size() > row)
            return READSTAT_HANDLER_OK; // a value delivered twice keeps the first
        while (column.size() < row)
            column.append_missing();
        context->rows = std::max(context->rows, row + 1);

        if (column.kind() == ColumnKind::text) {
            const char *text = readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING
                                   ? readstat_string_value(value)
                                   : nullptr;
            if (text)
                column.append_text(text);
            else
                column.append_missing();
        } else if (readstat_value_is_system_missing(value) || readstat_value_is_tagged_missing(value)
                   || readstat_value_type_class(value) != READSTAT_TYPE_CLASS_NUMERIC) {
            column.append_missing();
        } else {
            column.append_number(readstat_double_value(value));
        }
        return READSTAT_HANDLER_OK;
    } catch (...) {
        context->failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
}

void on_error(const char *message, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    if (message)
        context->reader_message = message;
}

using Parser = std::unique_ptr<readstat_parser_t, decltype(&readstat_parser_free)>;

// One reading of the file, or of the part of it that `view` shows.
struct Reading
{
    Reading(SasFormat format, FileView view = {}) : format(format), file(format == SasFormat::sas7bdat, view)
    {
        context.file = &file;
    }
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    /// Parses the file at `native_path`, at most `row_limit` records when it is not 0. What
    /// fails is kept, not thrown: ReadStat's result, and the exception a handler caught.
    void run(const char *native_path, int row_limit = 0) noexcept
    {
        Parser parser(readstat_parser_init(), readstat_parser_free);
        if (!parser) {
            context.failure = std::make_exception_ptr(std::bad_alloc());
            return;
        }
        readstat_set_open_handler(parser.get(), open_input);
        readstat_set_close_handler(parser.get(), close_input);
        readstat_set_seek_handler(parser.get(), seek_input);
        readstat_set_read_handler(parser.get(), read_input);
        readstat_set_update_handler(parser.get(), update_input);
        readstat_set_io_ctx(parser.get(), &file);
        readstat_set_metadata_handler(parser.get(), on_metadata);
        readstat_set_variable_handler(parser.get(), on_variable);
        readstat_set_value_handler(parser.get(), on_value);
        readstat_set_error_handler(parser.get(), on_error);
        if (row_limit > 0)
            readstat_set_row_limit(parser.get(), row_limit);
        result = format == SasFormat::sas7bdat ? readstat_parse_sas7bdat(parser.get(), native_path, &context)
                                               : readstat_parse_xport(parser.get(), native_path, &context);
    }

    bool ok() const { return result == READSTAT_OK && !file.failure() && !context.failure; }

    /// The table read, every column as long as the longest.
    DataTable take_table()
    {
        DataTable table = std::move(context.table);
        for (Column &column : table.columns) {
            while (column.size() < context.rows)
                column.append_missing();
        }
        return table;
    }

    SasFormat format;
    InputFile file;
    ReadContext context;
    readstat_error_t result = READSTAT_OK;
};

// ReadStat's message for `result`, with the best reason we know: the system's, the file
// being short, or ReadStat's own detail.
std::string failure_message(readstat_error_t result, const InputFile &file, std::string detail)
{
    std::string message = readstat_error_message(result);
    if (file.error() != 0)
        return message + ": " + std::strerror(file.error());
    if (file.ended_early())
        return message + (file.size() == 0 ? ": the file is empty"
                                         : ": the file ends too early; it is truncated or not a SAS file");
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ' || detail.back() == '.'))
        detail.pop_back();
    if (detail.starts_with("ReadStat: "))
        detail.erase(0, 10);
    return detail.empty() ? message : message + " (" + detail + ")";
}

// The least a transport file's records must take for reading them in two halves to pay.
constexpr off_t least_to_halve = 4 << 20;

// How many of the `records` records of `length` bytes from `start` the first half takes:
// about half, ending with a record that is not blank. 0 when there is no such split, or the
// records do not follow the header record that announces them (OBS, or OBSV8).
off_t first_half_records(const char *native_path, off_t start, off_t length, off_t records)
{
    const int fd = ::open(native_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::string record(static_cast<std::size_t>(std::max<off_t>(length, 80)), '\0');
    off_t half = 0;
    if (::pread(fd, record.data(), 80, start - 80) == 80 && record.starts_with("HEADER RECORD*******OBS")) {
        const off_t last_try = std::min(records - 1, records / 2 + 64);
        for (off_t tried = std::max<off_t>(1, records / 2); tried <= last_try; ++tried) {
            if (::pread(fd, record.data(), static_cast<std::size_t>(length), start + (tried - 1) * length) != length)
                break;
            if (record.find_first_not_of(' ') < static_cast<std::size_t>(length)) {
                half = tried;
                break;
            }
        }
    }
    ::close(fd);
    return half;
}

// Reads a large transport file on two cores. Its records all have one length and follow its
// header, so each half can be read by its own parser, shown the header and its own records;
// the tables then join. ReadStat takes blank records at the end of a file for the format's
// padding and drops them, so the first half must end with a record that is not blank.
// Returns nothing when the file is not such a file or either half fails: reading it whole
// then gives the answer, or the message.
std::optional<DataTable> read_xport_in_halves(const char *native_path)
{
    struct stat info{};
    if (::stat(native_path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < least_to_halve)
        return std::nullopt;

    // Where the records start, and their length: the header, read up to the first record.
    Reading header(SasFormat::xport);
    header.run(native_path, 1);
    const off_t start = header.context.data_start;
    const auto length = static_cast<off_t>(record_length(header.context));
    if (!header.ok() || length == 0 || start < 80 || info.st_size - start < least_to_halve)
        return std::nullopt;
    const off_t records = (info.st_size - start) / length; // a damaged header can make this 0
    const off_t half = records < 2 ? 0 : first_half_records(native_path, start, length, records);
    if (half == 0)
        return std::nullopt;

    const off_t split = start + half * length;
    Reading first(SasFormat::xport, FileView{0, 0, split});
    Reading second(SasFormat::xport, FileView{start, split});
    // Room for the second half too, so that joining it never moves the first.
    first.context.reserve_rows = static_cast<std::size_t>(records);
    std::thread other;
    try {
        other = std::thread([&] { second.run(native_path); });
    } catch (const std::system_error &) { // no thread to be had
        return std::nullopt;
    }
    first.run(native_path);
    other.join();
    if (!first.ok() || !second.ok())
        return std::nullopt;
    DataTable table = first.take_table();
    DataTable rest = second.take_table();
    if (rest.columns.size() != table.columns.size())
        return std::nullopt;
    // Column by column, so that no second copy of the table is ever whole; on both threads,
    // each taking the next column not yet taken.
    std::atomic<std::size_t> next_column = 0;
    std::exception_ptr failures[2];
    auto join = [&](std::exception_ptr &failure) noexcept {
        try {
            for (std::size_t i; (i = next_column++) < table.columns.size();)
                table.columns[i].append(std::move(rest.columns[i]));
        } catch (...) {
            failure = std::current_exception();
        }
    };
    try {
        other = std::thread(join, std::ref(failures[1]));
    } catch (const std::system_error &) { // no thread to be had: this one does it all
    }
    join(failures[0]);
    if (other.joinable())
        other.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return table;
}

} // namespace

DataTable read_sas_file(const QString &path, SasFormat format)
{
    const QByteArray native_path = QFile::encodeName(path);
    if (format == SasFormat::xport) {
        if (std::optional<DataTable> table = read_xport_in_halves(native_path.constData()))
            return std::move(*table);
    }
    Reading reading(format);
    reading.run(native_path.constData());
    if (reading.file.failure())
        std::rethrow_exception(reading.file.failure());
    if (reading.context.failure)
        std::rethrow_exception(reading.context.failure);
    if (reading.result != READSTAT_OK)
        throw ConversionError(failure_message(reading.result, reading.file, reading.context.reader_message));
    return reading.take_table();
}
