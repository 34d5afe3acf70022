// write_samples DIR: writes DIR/dataset.sas7bdat and DIR/transport.xpt, the same small table of a
// number, a date and a text column, for checks outside the suite (CI converts them with the
// installed quillmont-convert and reads the workbooks back).

#include "sas_fixture.h"

#include <QDir>

#include <cstdio>
#include <string>
#include <utility>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: write_samples DIR\n", stderr);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const std::vector<fixture::Variable> table = {
        fixture::numbers("ID", {1.0, 2.5, -3.0}),
        fixture::numbers("VISIT", {0.0, 23000.0, fixture::Missing{}}, "DATE9"),
        fixture::texts("NAME", {"Ana", "Bo", "Chen"}),
    };
    const std::pair<const char *, fixture::Format> files[] = {{"dataset.sas7bdat", fixture::Format::sas7bdat},
                                                              {"transport.xpt", fixture::Format::xport}};
    for (const auto &[name, format] : files) {
        std::string error;
        if (!fixture::write(dir.filePath(QString::fromLatin1(name)), format, table, &error)) {
            std::fprintf(stderr, "write_samples: %s: %s\n", name, error.c_str());
            return 1;
        }
    }
    return 0;
}
