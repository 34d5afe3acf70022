/*
 * Prepares a SAS7BDAT file in this order: read its layout and put its facts into the header, scan
 * the pages before the first data page, then check the release text and the pages' record count
 * against the header. It then gathers every byte patch ReadStat must be shown into one ShownFile,
 * sorted by offset. These are the deleted records' patches, the mixed pages' padding, the
 * character set, the release text and the record count.
 */
#include "conversion/read/sas7bdat/preparation.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/unique_fd.h"
#include "conversion/read/readstat/errors.h"
#include "conversion/read/sas7bdat/deleted_records.h"
#include "conversion/read/sas7bdat/header_facts.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/sas7bdat/record_count.h"
#include "conversion/read/sas7bdat/release.h"
#include "conversion/read/sas7bdat/scan.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

ShownFile prepare_sas7bdat(const char *native_path, DataSetHeader &header)
{
    ShownFile preparation;
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    struct stat info{};
    // A missing or non-regular file gives an empty preparation, leaving ReadStat to report it.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return preparation;
    // The lambda holds the descriptor by reference; both live until this function returns.
    const ReadAt read = [&fd](std::uint64_t offset, unsigned char *out, std::size_t size) {
        return read_exactly(fd.get(), offset, out, size);
    };
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::optional<sas7bdat::Layout> layout = sas7bdat::read_layout(read, size);
    if (!layout)
        return preparation;
    // Refused before any page is read, since ReadStat could not allocate a page this long.
    if (layout->page_size > readstat_largest_allocation) {
        throw ConversionError("This data set's pages are " + std::to_string(layout->page_size)
                              + " bytes long; this reader cannot read pages longer than "
                              + std::to_string(readstat_largest_allocation) + " bytes");
    }
    take_sas7bdat_facts(header, *layout);
    const Sas7bdatScan scan = scan_sas7bdat(*layout, read, size);
    // With no variables nothing is patched, and the release is not checked.
    if (scan.variable_count == 0u) {
        preparation.has_variables = false;
        return preparation;
    }
    if (!layout->readstat_release)
        throw ConversionError(sas7bdat::untrusted_release_text(layout->release));
    if (scan.row_size) {
        preparation.record_length = scan.row_size->record_length;
        // Nothing from the count means a page could not be read as expected; the header's count is
        // then not checked.
        const std::optional<RecordCount> held = count_sas7bdat_records(*layout, read, size);
        if (held && held->records != scan.row_size->record_count) {
            throw ConversionError("The data set does not match its header: "
                                  + stated_records_text(scan.row_size->record_count, scan.row_size->deleted_count)
                                  + ", but its pages hold " + std::to_string(held->records));
        }
        // Only a plain count is kept: read_sas7bdat_in_ranges splits the file by it and declines
        // without it.
        if (held && held->plain)
            preparation.plain_records = held->records;
        header.deleted_records = scan.row_size->deleted_count;
    }
    preparation.format_widths = scan.format_widths;
    DeletedRecords deleted = DeletedRecords::find(*layout, read, size, scan);
    preparation.dropped = std::move(deleted.dropped);
    preparation.patches = std::move(deleted.patches);
    // The scan's and the deleted records' patches are simply joined here; the sort below orders
    // them.
    preparation.patches.insert(preparation.patches.end(), scan.patches.begin(), scan.patches.end());
    preparation.patches.push_back({sas7bdat::encoding_offset, 20}); // UTF-8, as ReadStat is told
    // Each byte of the release text to show is written over the file's own, from release_offset.
    if (const std::string &shown = *layout->readstat_release; shown != layout->release) {
        preparation.release_shown_otherwise = true;
        for (std::size_t i = 0; i < shown.size(); ++i)
            preparation.patches.push_back({layout->release_offset + i, static_cast<unsigned char>(shown[i])});
    }
    // ReadStat reads the subheaders page by page as it reads the records, and stops when it has
    // them all: for a file of no records, after the first page.
    if (scan.row_size && scan.row_size->record_count == 0 && scan.subheaders_after_first_page) {
        preparation.record_shown = true;
        // A stated count of 1 keeps ReadStat reading past the first page, so it reaches the
        // remaining subheaders.
        append_uint_patch(preparation.patches, scan.row_size->count_offset, 1, layout->word(), layout->little_endian);
    }
    std::sort(preparation.patches.begin(), preparation.patches.end(),
              [](const BytePatch &a, const BytePatch &b) { return a.offset < b.offset; });
    preparation.declared_encoding = layout->encoding;
    return preparation;
}
