/*
 * Reads a data set text and builds its lines. scanDataText runs three steps in a fixed order:
 * scanTitleLine finds the title line, scanColumnTitles searches from the line after it for the
 * column titles, and the row loop passes each later row to the data set's handler. One DataIssues
 * object collects the warnings and errors of a read, and take() returns them in the outcome. For
 * writing, RowBuilder joins fields into one line, and makeTitleLine and makeColumnTitleLine build
 * the first two lines with it.
 */
#include "data/DataTextTable.h"

#include <fmt/format.h>

namespace kr {

std::string DataIssue::text() const {
    if (line == 0) return fmt::format("{}: {}", source, reason);
    return fmt::format("{}: line {}: {}", source, line, reason);
}

void DataIssues::add(std::size_t line, std::string reason, bool error) {
    if (error) failed_ = true;
    // Errors are always kept; warnings only up to the limit.
    if (!error && issues_.size() >= limit_) {
        // A warning past the limit is only counted; take() reports the count as one summary entry.
        ++dropped_;
        return;
    }
    issues_.push_back(DataIssue{source_, line, std::move(reason), error});
}

void DataIssues::warn(std::size_t line, std::string reason) { add(line, std::move(reason), false); }
void DataIssues::fail(std::size_t line, std::string reason) { add(line, std::move(reason), true); }

// failed_ is not reset here, so failed() still answers true after the issues are taken.
std::vector<DataIssue> DataIssues::take() {
    std::vector<DataIssue> out = std::move(issues_);
    if (dropped_ > 0)
        out.push_back(DataIssue{source_, 0, fmt::format("{} more warnings not shown", dropped_), false});
    issues_.clear();
    dropped_ = 0;
    return out;
}

// The views point into the strings, so the list of strings must outlive them.
std::vector<std::string_view> lineViews(std::span<const std::string> lines) {
    return std::vector<std::string_view>(lines.begin(), lines.end());
}

std::optional<TitleLine> scanTitleLine(std::span<const std::string> lines, std::string_view systemTitle,
                                       char sep) {
    return scanTitleLine(lineViews(lines), systemTitle, sep);
}

std::optional<TitleLine> scanTitleLine(std::span<const std::string_view> lines, std::string_view systemTitle,
                                       char sep) {
    // An empty title would be found at position 0 of every line, so it finds nothing instead.
    if (systemTitle.empty()) return std::nullopt;
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        splitFields(lines[i], fields, sep);
        // splitFields always gives at least one field, even for an empty line, so fields[0]
        // exists.
        const std::string_view first = fields[0];
        const std::size_t at = first.find(systemTitle);
        if (at == std::string_view::npos) continue;
        TitleLine t;
        t.index = i;
        // The title is taken from where the match starts; for a first field "xxTITLE" searched
        // with "TITLE", systemTitle is "TITLE".
        std::string_view title = first.substr(at);
        // Lines split by splitTextLines carry no line ends, but a caller's own list may.
        const std::size_t cut = title.find_first_of("\r\n");
        if (cut != std::string_view::npos) title = title.substr(0, cut);
        t.systemTitle = std::string(title);
        if (fields.size() > 1) {
            const std::string second = upperAscii(fields[1]);
            // The second field is upper-cased and everything after its first four characters is
            // kept: "ser:1234" gives "1234".
            if (second.find("SER:") != std::string::npos && second.size() >= 5)
                t.serialNumber = second.substr(4);
        }
        if (fields.size() > 2) t.erase = upperAscii(trimBlanks(fields[2])) == "ERASE";
        if (fields.size() > 3) t.siteName = std::string(fields[3]);
        return t;
    }
    return std::nullopt;
}

std::uint8_t designationOf(std::string_view field, std::span<const DataColumn> columns) {
    // An empty string is contained in every name, so without this test an empty field would take
    // the first column.
    if (field.empty()) return kNoColumn;
    for (const DataColumn& c : columns)
        if (c.name.find(field) != std::string_view::npos) return c.designation;
    return kNoColumn;
}

std::optional<ColumnTitles> scanColumnTitles(std::span<const std::string> lines, std::size_t start,
                                             const DataSetFormat& format, char sep) {
    return scanColumnTitles(lineViews(lines), start, format, sep);
}

std::optional<ColumnTitles> scanColumnTitles(std::span<const std::string_view> lines, std::size_t start,
                                             const DataSetFormat& format, char sep) {
    std::vector<std::string_view> fields;
    for (std::size_t i = start; i < lines.size(); ++i) {
        splitFields(lines[i], fields, sep);
        ColumnTitles ct;
        ct.index = i;
        ct.designations.assign(format.maxFields, kNoColumn);
        bool any = false;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::uint8_t d = designationOf(fields[f], format.columns);
            // any is set before the width test, so a matching title beyond maxFields still marks
            // the line as the column-title line.
            if (d != kNoColumn) any = true;
            if (f >= format.maxFields) {
                ++ct.extraFields;
                continue;
            }
            if (!format.positionalColumns) {
                ct.designations[f] = d;
                if (d == kNoColumn && !fields[f].empty()) ct.unknown.emplace_back(fields[f]);
            }
        }
        // A line in which no title names a column is passed over, and the search goes on to the
        // next line.
        if (!any) continue;
        if (format.positionalColumns)
            for (std::size_t f = 0; f < format.maxFields; ++f) ct.designations[f] = static_cast<std::uint8_t>(f);
        return ct;
    }
    return std::nullopt;
}

ScanOutcome scanDataText(std::span<const std::string> lines, const DataSetFormat& format,
                         const ReadContext& context, const DataRowHandler& onRow) {
    return scanDataText(lineViews(lines), format, context, onRow);
}

ScanOutcome scanDataText(std::span<const std::string_view> lines, const DataSetFormat& format,
                         const ReadContext& context, const DataRowHandler& onRow) {
    ScanOutcome out;
    DataIssues issues(context.source);
    const auto title = scanTitleLine(lines, context.systemTitle, context.sep);
    if (!title) {
        issues.fail(lines.empty() ? 0 : 1,
                    context.systemTitle.empty()
                        ? std::string("no system title is set, so no title line can be found")
                        : fmt::format("no title line with the system title \"{}\" (is this a {} file?)",
                                      context.systemTitle, format.setName));
        out.issues = issues.take();
        return out;
    }
    out.title = *title;
    const auto cols = scanColumnTitles(lines, title->index + 1, format, context.sep);
    if (!cols) {
        // title->index + 2 is the 1-based number of the line after the title line.
        issues.fail(title->index + 2,
                    fmt::format("no column-title line of {} after the title line", format.setName));
        out.issues = issues.take();
        return out;
    }
    // cols->index + 1 is both the 1-based number of the column-title line and the index of the
    // first row.
    const std::size_t colLine = cols->index + 1;
    for (const std::string& u : cols->unknown)
        issues.warn(colLine, fmt::format("column \"{}\" is not a {} column and is ignored", u, format.setName));
    if (cols->extraFields > 0)
        issues.warn(colLine, fmt::format("{} column titles beyond the first {} are ignored", cols->extraFields,
                                         format.maxFields));

    std::vector<std::string_view> fields;
    std::vector<std::string_view> used;
    for (std::size_t i = cols->index + 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t lineNo = i + 1;
        // The end line is tested before the blank and capacity tests; with Skip it is passed over
        // and reading goes on.
        if (isEndLine(line, context.sep)) {
            if (format.endLine == EndLineRule::Stop) break;
            continue;
        }
        if (line.empty() || line == "\r") continue;  // blank lines carry no record
        // Tested before the row is split, so exactly capacity rows are read and one warning covers
        // the rest.
        if (out.records >= format.capacity) {
            issues.warn(lineNo, fmt::format("more than {} {}: this row and the rows after it are not read",
                                            format.capacity, format.setName));
            break;
        }
        splitFields(line, fields, context.sep);
        if (fields.size() > format.maxFields) {
            issues.warn(lineNo, fmt::format("{} fields; only the first {} are read", fields.size(),
                                            format.maxFields));
            // Truncating keeps fields within the designation width, so the span below never
            // reaches past designations.
            fields.resize(format.maxFields);
        }
        if (format.loneBlankIsEmpty && context.loneBlank) {
            for (std::string_view& f : fields)
                if (f.size() == 1 && f[0] == *context.loneBlank) f = std::string_view{};
        }
        // The row's spans point into fields, which the next row overwrites, so they are valid only
        // during the onRow call.
        const DataRow row(fields, std::span<const std::uint8_t>(cols->designations).first(fields.size()), lineNo);
        // recordIndex is the count of records made so far, so a rejected row leaves no gap in the
        // temporary array.
        if (onRow(row, out.records, issues))
            ++out.records;
        else if (context.everyRowARecord)
            issues.fail(lineNo, fmt::format("this row of the Device's {} could not be read", format.setName));
    }
    // Only errors make the read fail; warnings, even dropped ones, leave ok true.
    out.ok = !issues.failed();
    out.issues = issues.take();
    return out;
}

RowBuilder& RowBuilder::add(std::string_view field) {
    if (!first_) line_ += sep_;
    first_ = false;
    const std::size_t at = line_.size();
    line_ += field;
    // Only the newly appended part is scanned, so the separators between earlier fields stay.
    for (std::size_t i = at; i < line_.size(); ++i)
        if (line_[i] == sep_ || line_[i] == '\r' || line_[i] == '\n') line_[i] = ' ';
    return *this;
}

RowBuilder& RowBuilder::add(std::int64_t value) {
    // 24 bytes hold any int64 value: 19 digits plus a sign.
    char buf[24];
    const auto r = fmt::format_to_n(buf, sizeof buf, "{}", value);
    return add(std::string_view(buf, r.size));
}

std::string makeTitleLine(std::string_view systemTitle, std::string_view serialNumber,
                          std::string_view siteName, bool erase, std::string_view serialPrefix, char sep) {
    RowBuilder b(sep);
    b.add(systemTitle);
    if (serialPrefix.empty())
        b.addEmpty();
    else
        b.add(std::string(serialPrefix) + std::string(serialNumber));
    b.add(erase ? "ERASE" : "");
    b.add(siteName);
    return b.take();
}

std::string makeColumnTitleLine(std::span<const std::string_view> titles, char sep) {
    RowBuilder b(sep);
    for (std::string_view t : titles) b.add(t);
    return b.take();
}

}  // namespace kr
