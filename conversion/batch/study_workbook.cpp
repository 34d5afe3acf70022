#include "conversion/batch/study_workbook.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/paths.h"
#include "conversion/read/catalog/format_listing.h"

#include <exception>

namespace {

constexpr char datasets_sheet[] = "Datasets";

std::string stem_of(const QString &input)
{
    return paths::stem(paths::base_name(input)).toStdString();
}

} // namespace

StudyWorkbook::StudyWorkbook(const QString &path, const ConvertOptions &options)
    : options_(options), writer_(path, options.workbook)
{
    names_.claim(datasets_sheet);
    if (options.contents)
        names_.claim(contents_sheet);
    if (options.contents && !options.read.formats.empty()) {
        // The listing is known before any data set is read: the names of all its sheets are
        // claimed now, so that no data set takes one.
        listing_ = format_listing(options.read.formats);
        for (std::size_t i = 0; i < formats_sheet_count(*listing_, options.workbook); ++i)
            formats_sheets_.push_back(names_.claim(continued_sheet_name(formats_sheet, i)));
    }
}

void StudyWorkbook::check_writable() const
{
    if (write_failure_)
        throw ConversionError(*write_failure_);
}

void StudyWorkbook::add(const QString &input)
{
    check_writable();
    DataSetHeader header;
    DataSetContents described;
    const DataTable table = read_input(input, options_, &described, &header);
    check_sheet_limits(table, options_.workbook);
    const auto ranges = sheet_record_ranges(table, options_.workbook);

    Listed listed;
    listed.input = input;
    listed.wanted_sheet = stem_of(input);
    listed.name = header.name;
    listed.label = header.label;
    listed.records = table.row_count();
    listed.variables = table.columns.size();
    listed.sheets = ranges.size();
    listed.status = "converted";
    try {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const std::string name = names_.claim(continued_sheet_name(listed.wanted_sheet, i));
            if (i == 0)
                listed.sheet = name;
            SheetRange range;
            range.first = ranges[i].first;
            range.count = ranges[i].second;
            range.selected = false; // the Datasets sheet is the one shown
            writer_.add_sheet(name, table, range, options_.workbook);
        }
        writer_.keep_texts(); // the table is released on return
    } catch (const std::exception &error) {
        write_failure_ = std::string("The workbook could not be written: ") + error.what();
        throw ConversionError(*write_failure_);
    }
    if (options_.contents) {
        described.sheet = listed.sheet;
        described_.push_back(std::move(described));
    }
    listed_.push_back(std::move(listed));
}

void StudyWorkbook::list_unconverted(const QString &input, std::string status)
{
    Listed listed;
    listed.input = input;
    listed.wanted_sheet = stem_of(input);
    listed.status = std::move(status);
    listed_.push_back(std::move(listed));
}

void StudyWorkbook::add_failure(const QString &input, const QString &message)
{
    list_unconverted(input, "failed: " + message.toStdString());
}

void StudyWorkbook::add_not_started(const QString &input)
{
    list_unconverted(input, "not converted: the batch was stopped first");
}

void StudyWorkbook::commit()
{
    check_writable();
    DataTable table;
    table.columns.reserve(8); // the references below stay valid
    Column &sheet = table.columns.emplace_back("Sheet", ColumnKind::text);
    Column &name = table.columns.emplace_back("Data set", ColumnKind::text);
    Column &label = table.columns.emplace_back("Label", ColumnKind::text);
    Column &records = table.columns.emplace_back("Records", ColumnKind::number);
    Column &variables = table.columns.emplace_back("Variables", ColumnKind::number);
    Column &source = table.columns.emplace_back("Source", ColumnKind::text);
    Column &status = table.columns.emplace_back("Status", ColumnKind::text);
    Column &note = table.columns.emplace_back("Note", ColumnKind::text);
    SheetRange range;
    // A listing: printed with every column across the page, as Contents is.
    range.fit_to_page_width = true;
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        const Listed &listed = listed_[i];
        sheet.append_text(listed.sheet);
        name.append_text(listed.name);
        label.append_text(listed.label);
        const bool converted = !listed.sheet.empty();
        records.append_number(converted ? double(listed.records) : nan_cell::missing());
        variables.append_number(converted ? double(listed.variables) : nan_cell::missing());
        source.append_text(listed.input.toStdString());
        status.append_text(listed.status);
        std::string remark;
        if (converted && listed.sheet != listed.wanted_sheet)
            remark = "sheet named \"" + listed.sheet + "\" in place of \"" + listed.wanted_sheet + "\"";
        if (listed.sheets > 1)
            remark += (remark.empty() ? "" : "; ") + std::string("records continue on ")
                      + std::to_string(listed.sheets - 1) + (listed.sheets == 2 ? " more sheet" : " more sheets");
        note.append_text(remark);
        if (converted)
            range.links.push_back({i, listed.sheet});
    }
    WorkbookOptions list_options = options_.workbook;
    list_options.header = HeaderRows::names;
    try {
        writer_.add_sheet(datasets_sheet, table, range, list_options, WorkbookWriter::Place::first);
        if (options_.contents) {
            ContentsTable contents;
            for (const DataSetContents &described : described_)
                contents.add(described);
            contents.add_conversion(conversion_facts(options_));
            // "Contents" was claimed first, so that no data set takes it; its further sheets
            // are named now that they are known.
            add_contents_sheets(writer_, contents, options_.workbook, [this](std::size_t i) {
                return i == 0 ? std::string(contents_sheet) : names_.claim(continued_sheet_name(contents_sheet, i));
            });
            if (listing_)
                add_formats_sheets(writer_, *listing_, options_.workbook,
                                   [this](std::size_t i) { return formats_sheets_.at(i); });
            writer_.keep_texts(); // the tables are released before the workbook is committed
        }
        writer_.commit();
    } catch (const std::exception &error) {
        write_failure_ = std::string("The workbook could not be written: ") + error.what();
        throw ConversionError(*write_failure_);
    }
}
