// Room made for text before the first value: within one budget for the whole file, so that a
// data set whose header promises far more text than it holds still reads where address space
// is limited (servers and clusters without overcommit, `ulimit -v`).

#include "conversion/core/conversion_error.h"
#include "conversion/core/data_table.h"
#include "conversion/read/sas_reader.h"
#include "support/files.h"
#include "support/sas_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process's address space now, in bytes.
std::size_t address_space()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

enum ChildExit { read_or_refused = 0, out_of_memory = 1, other = 2 };

// Reads `path` in a child process whose address space may grow by `headroom` bytes at most.
int read_with_headroom(const QString &path, std::size_t headroom)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{address_space() + headroom, address_space() + headroom};
        ::setrlimit(RLIMIT_AS, &limit);
        int code = other;
        try {
            read_sas_file(path, SasFormat::sas7bdat);
            code = read_or_refused;
        } catch (const std::bad_alloc &) {
            code = out_of_memory;
        } catch (const ConversionError &) {
            code = read_or_refused;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : other;
}

} // namespace

class TestMemoryBudget : public QObject
{
    Q_OBJECT

private slots:
    void overstated_records_cost_no_more_than_the_budget()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves terabytes of address space: no limit can be set");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.sas7bdat"));
        // 4 MB: 20 text variables of 100 bytes, 2,000 records.
        std::vector<fixture::Variable> variables;
        for (int c = 0; c < 20; ++c)
            variables.push_back(fixture::texts("t" + std::to_string(c), std::vector<std::string>(2000, std::string(100, 'x'))));
        QVERIFY(fixture::write(path, fixture::Format::sas7bdat, variables));
        QByteArray file = files::read_all(path);
        QVERIFY(file.size() > 4'000'000);
        // The row size subheader, first on the first page (64-bit layout), states the record
        // count: a billion. Room for that many, or for as many as the file has bytes, in each
        // variable would take gigabytes.
        const qsizetype page = 8192;
        const qsizetype row_size = page + qsizetype(files::get_le(file, page + 40, 8));
        QCOMPARE(files::get_le(file, row_size, 4), quint64(0xF7F7F7F7));
        files::put_le(file, row_size + 48, 1'000'000'000, 8);
        QVERIFY(files::write_all(path, file));

        QCOMPARE(read_with_headroom(path, std::size_t(400) << 20), int(read_or_refused));
    }

    // A column appended to another gives its memory back at once, its text too: the parts of
    // a file read on several cores are never kept whole beside the joined table.
    void appended_column_gives_its_memory_back()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizer's allocator keeps no account of mapped blocks");
#endif
        constexpr std::size_t text = std::size_t(32) << 20; // mapped, and unmapped when freed
        Column table("T", ColumnKind::text), part("T", ColumnKind::text);
        table.reserve(2, 2 * text);
        part.append_text(std::string(text, 'x'));
        const std::size_t before = mallinfo2().hblkhd;
        table.append(std::move(part));
        QCOMPARE(table.text(0).size(), text);
        QVERIFY2(mallinfo2().hblkhd + text <= before, "the part's text is still held");
    }
};

QTEST_GUILESS_MAIN(TestMemoryBudget)
#include "test_memory_budget.moc"
