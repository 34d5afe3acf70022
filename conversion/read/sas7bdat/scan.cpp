#include "conversion/read/sas7bdat/scan.h"

#include "conversion/read/sas7bdat/mixed_pages.h"

#include <algorithm>

using namespace sas7bdat;

namespace {

class Scan
{
public:
    Scan(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size)
        : layout_(layout), read_at_(read_at), file_size_(file_size), page_(layout)
    {
    }

    // As ReadStat's first pass: the pages up to the first data page, less those it skips.
    Sas7bdatScan run()
    {
        for (std::uint64_t index = 0; index < layout_.page_count; ++index) {
            if (!page_.read(read_at_, file_size_, index))
                break; // ReadStat reports a short file itself
            if (page_.is_data())
                break;
            if (!page_.is_skipped())
                page(index);
        }
        if (!found_.variable_count || found_.format_widths.size() != *found_.variable_count)
            found_.format_widths.clear();
        return std::move(found_);
    }

private:
    // One page's subheaders; then, on a mixed page, where its records start.
    void page(std::uint64_t index)
    {
        if (page_.pointers_end() > layout_.page_size)
            return; // ReadStat refuses the file
        std::uint64_t lowest = layout_.page_size; // the lowest subheader on the page
        for (std::uint64_t i = 0; i < page_.pointer_count(); ++i) {
            const SubheaderPointer pointer = page_.pointer(i);
            if (pointer.length == 0 || !pointer.within(layout_.page_size))
                continue;
            lowest = std::min(lowest, pointer.offset);
            if (pointer.compression != pointer_plain || pointer.length < 2 * layout_.word())
                continue;
            found_.subheaders_after_first_page |= index > 0;
            const std::uint32_t signature = page_.signature(pointer);
            if (signature == row_size_signature) {
                if (std::optional<RowSize> row_size = page_.row_size(pointer))
                    found_.row_size = row_size;
            } else if (signature == column_size_signature) {
                found_.variable_count = page_.uint_at(pointer.offset + layout_.word(), layout_.word());
            } else if (signature == column_format_signature && pointer.length >= (layout_.wide ? 58u : 46u)) {
                // Three words in, after the signature: the format's width and decimals, two
                // bytes each (then the informat's). ReadStat refuses a shorter subheader.
                const std::uint64_t at = pointer.offset + 3 * layout_.word();
                found_.format_widths.push_back({static_cast<int>(page_.uint_at(at, 2)),
                                                static_cast<int>(page_.uint_at(at + 2, 2))});
            }
        }
        if (page_.is_mix() && page_.blocks() > page_.pointer_count() && found_.row_size) {
            const std::uint64_t records_at = mixed_page_records_at(layout_, page_, index, lowest, *found_.row_size,
                                                                   found_.patches);
            found_.mixed_pages.push_back({index, records_at});
        }
    }

    const Layout &layout_;
    const ReadAt &read_at_;
    const std::uint64_t file_size_;
    Page page_;
    Sas7bdatScan found_;
};

} // namespace

std::optional<std::uint64_t> Sas7bdatScan::records_at(std::uint64_t index) const
{
    const auto at = std::find_if(mixed_pages.begin(), mixed_pages.end(),
                                 [index](const MixedPage &page) { return page.index == index; });
    return at == mixed_pages.end() ? std::nullopt : std::optional<std::uint64_t>(at->records_at);
}

Sas7bdatScan scan_sas7bdat(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size)
{
    return Scan(layout, read_at, file_size).run();
}
