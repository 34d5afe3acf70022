// bench-make-input ROWS OUT.sas7bdat|OUT.xpt
//
// Writes the benchmark's data set with ReadStat's writer: 12 variables shaped like clinical
// data (ids, numbers, short and long text, dates, date-times, times), about 5 % missing.
// ARM, PARAMCD, VISITNUM and BMI carry the user formats of bench-make-catalog's catalog.
// The same ROWS always give the same file: the values come from a fixed seed, and only
// std::mt19937_64's raw output is used, whose sequence the standard fixes.

#include <readstat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t seed = 20240501;
constexpr unsigned missing_percent = 5;

std::mt19937_64 random_bits(seed);

std::uint64_t below(std::uint64_t n) { return random_bits() % n; }
bool missing() { return below(100) < missing_percent; }

constexpr std::array arms{"Placebo", "Drug A 10 mg", "Drug A 20 mg", "Drug B 5 mg", "Screen failure"};
constexpr std::array params{"ALT", "AST", "HGB", "WBC", "SYSBP", "DIABP", "PULSE", "TEMP"};
constexpr std::array words{"mild", "moderate", "severe", "headache", "nausea", "fatigue", "dizziness",
                           "rash", "at", "site", "of", "injection", "resolved", "without", "treatment",
                           "ongoing", "patient", "reported", "after", "second", "dose", "intermittent",
                           "abdominal", "pain", "elevated", "liver", "enzymes", "see", "visit", "notes"};

// A free-text comment of 20 to 100 characters, like adverse-event verbatim terms.
std::string comment()
{
    const std::size_t length = 20 + below(81);
    std::string text;
    while (text.size() < length) {
        if (!text.empty())
            text += ' ';
        text += words[below(words.size())];
    }
    text.resize(length);
    return text;
}

struct Writer
{
    FILE *file;
    readstat_writer_t *writer;

    void check(readstat_error_t e) const
    {
        if (e != READSTAT_OK) {
            std::fprintf(stderr, "bench-make-input: %s\n", readstat_error_message(e));
            std::exit(1);
        }
    }
    readstat_variable_t *add(const char *name, readstat_type_t type, std::size_t width, const char *format)
    {
        readstat_variable_t *v = readstat_add_variable(writer, name, type, width);
        if (format)
            readstat_variable_set_format(v, format);
        return v;
    }
    void number(readstat_variable_t *v, double value, bool may_miss = true)
    {
        check(may_miss && missing() ? readstat_insert_missing_value(writer, v)
                                    : readstat_insert_double_value(writer, v, value));
    }
    void text(readstat_variable_t *v, const std::string &value, bool may_miss = true)
    {
        check(readstat_insert_string_value(writer, v, may_miss && missing() ? "" : value.c_str()));
    }
};

ssize_t write_bytes(const void *data, size_t len, void *ctx)
{
    return static_cast<ssize_t>(std::fwrite(data, 1, len, static_cast<FILE *>(ctx)));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-make-input ROWS OUT.sas7bdat|OUT.xpt\n");
        return 2;
    }
    const long rows = std::atol(argv[1]);
    const std::string_view out = argv[2];
    const bool xport = out.ends_with(".xpt");

    FILE *file = std::fopen(argv[2], "wb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);

    Writer w{file, readstat_writer_init()};
    readstat_set_data_writer(w.writer, write_bytes);
    // Names of at most 8 characters and texts of at most 200 bytes, so that version 5
    // transport files hold the same data as sas7bdat.
    readstat_variable_t *usubjid = w.add("USUBJID", READSTAT_TYPE_STRING, 16, nullptr);
    readstat_variable_t *subjnum = w.add("SUBJNUM", READSTAT_TYPE_DOUBLE, 8, "BEST12.");
    readstat_variable_t *arm = w.add("ARM", READSTAT_TYPE_STRING, 20, "$ARMF.");
    readstat_variable_t *brthdt = w.add("BRTHDT", READSTAT_TYPE_DOUBLE, 8, "DATE9.");
    readstat_variable_t *visitnum = w.add("VISITNUM", READSTAT_TYPE_DOUBLE, 8, "VISITF.");
    readstat_variable_t *visitdt = w.add("VISITDT", READSTAT_TYPE_DOUBLE, 8, "DATE9.");
    readstat_variable_t *adtm = w.add("ADTM", READSTAT_TYPE_DOUBLE, 8, "DATETIME20.");
    readstat_variable_t *atm = w.add("ATM", READSTAT_TYPE_DOUBLE, 8, "TIME8.");
    readstat_variable_t *paramcd = w.add("PARAMCD", READSTAT_TYPE_STRING, 8, "$PARAMF.");
    readstat_variable_t *aval = w.add("AVAL", READSTAT_TYPE_DOUBLE, 8, nullptr);
    readstat_variable_t *bmi = w.add("BMI", READSTAT_TYPE_DOUBLE, 8, "BMIF.");
    readstat_variable_t *aeterm = w.add("AETERM", READSTAT_TYPE_STRING, 100, nullptr);

    if (xport)
        w.check(readstat_writer_set_file_format_version(w.writer, 5)); // the version submissions use
    w.check(xport ? readstat_begin_writing_xport(w.writer, file, rows)
                  : readstat_begin_writing_sas7bdat(w.writer, file, rows));
    for (long row = 0; row < rows; ++row) {
        const long subject = 1 + row / 20; // twenty records per subject
        char id[32];
        std::snprintf(id, sizeof id, "QM-%03ld-%06ld", subject % 40 + 1, subject);
        const double visit_day = 20089 + static_cast<double>(below(3287)); // 2015 to 2023
        const double seconds = static_cast<double>(below(86400));

        w.check(readstat_begin_row(w.writer));
        w.text(usubjid, id, false);
        w.number(subjnum, static_cast<double>(subject), false);
        w.text(arm, arms[below(arms.size())]);
        w.number(brthdt, -7305 + static_cast<double>(below(23741))); // 1940 to 2004
        w.number(visitnum, static_cast<double>(1 + row % 20));
        w.number(visitdt, visit_day);
        w.number(adtm, visit_day * 86400 + seconds);
        w.number(atm, seconds);
        w.text(paramcd, params[below(params.size())]);
        w.number(aval, static_cast<double>(below(500000)) / 100); // two decimals, as measured
        w.number(bmi, 60.0 / 1.7 + static_cast<double>(below(1u << 30)) / (1u << 26)); // derived, full precision
        w.text(aeterm, comment());
        w.check(readstat_end_row(w.writer));
    }
    w.check(readstat_end_writing(w.writer));
    readstat_writer_free(w.writer);
    if (std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
