/*
 * Holds the system parameters as a vector of TSpData records, each a label with eight values, and
 * converts them to and from the text form. Reading goes through scanDataText with kSpFormat. Each
 * accepted row is parsed into a temporary vector, which replaces params_ and the shared title only
 * when the scan succeeds. Writing builds a title line, the column titles and one row per valid
 * record, and a successful save clears every bModified flag. SpAdd and SpReplace derive bValid
 * from the label and mark the stored record modified.
 */
#include "data/SystemParams.h"

#include <fmt/format.h>

#include "data/RelayRecords.h"

namespace kr {

namespace {

// The designation 0 is the label, and designation d from 1 to 8 goes to sValues[d - 1] in the
// reader below.
constexpr std::array<DataColumn, KrSystemParams::kMaxFields> kSpColumns = {{
    {"PARAMETER", 0}, {"VALUE0", 1}, {"VALUE1", 2}, {"VALUE2", 3}, {"VALUE3", 4},
    {"VALUE4", 5},    {"VALUE5", 6}, {"VALUE6", 7}, {"VALUE7", 8},
}};

// EndLineRule::Skip lets a line reading as END be passed over instead of ending the scan; the
// writer never emits such a line.
const DataSetFormat kSpFormat{"system parameters", kSpColumns, KrSystemParams::kMaxFields, KrSystemParams::kCapacity,
                              EndLineRule::Skip, true, false};

// Counts heap bytes only when the capacity exceeds 15, treating shorter strings as held inside the
// object, plus one byte for the terminating null.
std::size_t textBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

}  // namespace

const DataSetFormat& KrSystemParams::format() { return kSpFormat; }

// Counts valid records rather than giving the highest index, so records without a label, such as
// unnamed inserted grid rows, make it smaller than nSysParamsIdx().
int KrSystemParams::MaxSpIndex() const {
    int n = 0;
    for (const TSpData& p : params_) n += p.bValid ? 1 : 0;
    return n;
}

bool KrSystemParams::SpAdd(TSpData p) {
    // A full table stores nothing and reports false.
    if (params_.size() >= kCapacity) return false;
    // bValid always follows the label, whatever the caller set. An unnamed record is kept, but
    // MakeSpRows never writes it.
    p.bValid = !p.sEElabel.empty();
    p.bModified = true;
    params_.push_back(std::move(p));
    return true;
}

bool KrSystemParams::SpReplace(TSpData p, std::size_t n) {
    // Replace never grows the table, so an index at or past the end fails.
    if (n >= params_.size()) return false;
    p.bValid = !p.sEElabel.empty();
    p.bModified = true;
    params_[n] = std::move(p);
    return true;
}

bool KrSystemParams::SpDelete(std::size_t n) {
    if (n >= params_.size()) return false;
    params_.erase(params_.begin() + static_cast<std::ptrdiff_t>(n));
    // Every record from n on has moved up one place, so each is marked modified. For example,
    // deleting index 2 of 5 marks the new indices 2 and 3.
    for (std::size_t i = n; i < params_.size(); ++i) params_[i].bModified = true;
    return true;
}

// Swapping with an empty temporary gives the capacity back, which clear() would keep.
void KrSystemParams::ClearSpDataArray() { std::vector<TSpData>().swap(params_); }

std::size_t KrSystemParams::memoryBytes() const {
    // Capacity rather than size is counted, so reserved but unused slots are included.
    std::size_t n = params_.capacity() * sizeof(TSpData);
    for (const TSpData& p : params_) {
        n += textBytes(p.sEElabel);
        for (const std::string& v : p.sValues) n += textBytes(v);
    }
    return n;
}

KrReadResult KrSystemParams::InterpretSpToKrData(std::span<const std::string> lines, const std::string& source) {
    KrReadResult res;
    std::vector<TSpData> read;
    const ScanOutcome scan =
        scanDataText(lines, kSpFormat, shared_.readContext(source), [&](const DataRow& row, std::size_t, DataIssues& issues) {
            TSpData p;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const std::string_view f = row.field(i);
                const std::uint8_t d = row.designation(i);
                // Empty fields and fields without a column are skipped, so a missing value stays
                // an empty string.
                if (f.empty() || d == kNoColumn) continue;
                if (d == 0)
                    p.sEElabel = std::string(f);
                else
                    p.sValues[d - 1u] = std::string(f);
            }
            // The callback's false rejects the row; the scan goes on with the next one.
            if (p.sEElabel.empty()) {
                issues.warn(row.lineNumber(), "no parameter name: the row is not read");
                return false;
            }
            // The name is written first on its row: "END" would read back as the end of
            // the file. It can only come from column titles that name PARAMETER twice.
            if (readsAsEndWord(p.sEElabel)) {
                issues.warn(row.lineNumber(), fmt::format("the parameter name \"{}\" would read as the end of "
                                                          "the file: the row is not read",
                                                          p.sEElabel));
                return false;
            }
            // Read records are valid but not modified, since they match the text just read.
            p.bValid = true;
            read.push_back(std::move(p));
            return true;
        });
    res.issues = scan.issues;
    // On a failed scan only the issues are returned; the table and the title stay as they were.
    if (!scan.ok) return res;
    // The capacity is trimmed to the rows read, which keeps memoryBytes close to the data held.
    read.shrink_to_fit();
    params_ = std::move(read);
    // The held title fields are cleared first and then replaced by the title the scan found.
    shared_.clearTitleFields(false);
    shared_.takeTitle(scan.title);
    res.ok = true;
    res.records = params_.size();
    return res;
}

KrReadResult KrSystemParams::ReadSpFromFile(const std::filesystem::path& path) {
    return readDataFileWith(path, [this](auto lines, const std::string& src) { return InterpretSpToKrData(lines, src); });
}

KrReadResult KrSystemParams::ReadSpFromStorage() {
    return ReadSpFromFile(shared_.fileName(DataSetId::SystemParameters));
}

std::string KrSystemParams::CreateSpColumnTitles() {
    RowBuilder b;
    for (const DataColumn& c : kSpColumns) b.add(c.name);
    return b.take();
}

// Writes only valid records and stops each row at its last non-empty value. For example, values
// "08:00", "" and "5" with the rest empty give last = 3, so the label, 08:00, an empty field and 5
// are written, and the gap is kept. Returns the number of rows appended.
int KrSystemParams::MakeSpRows(std::vector<std::string>& out) const {
    int rows = 0;
    RowBuilder b;
    for (const TSpData& p : params_) {
        if (!p.bValid) continue;
        int last = kSpValues;
        while (last > 0 && p.sValues[static_cast<std::size_t>(last - 1)].empty()) --last;
        b.add(p.sEElabel);
        for (int k = 0; k < last; ++k) b.add(p.sValues[static_cast<std::size_t>(k)]);
        out.push_back(b.take());
        ++rows;
    }
    return rows;
}

std::vector<std::string> KrSystemParams::MakeSpFileLines(std::size_t* rows) const {
    std::vector<std::string> lines;
    // The two extra slots hold the title line and the column titles; no END line follows the rows.
    lines.reserve(params_.size() + 2);
    lines.push_back(shared_.titleLine(false, "SER:"));
    lines.push_back(CreateSpColumnTitles());
    const int n = MakeSpRows(lines);
    if (rows) *rows = static_cast<std::size_t>(n);
    return lines;
}

KrWriteResult KrSystemParams::WriteSpToFile(const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeSpFileLines(&rows);
    KrWriteResult r = saveDataFile(path, lines, rows);
    // The flags are cleared only when the save succeeded, so a failed write leaves every change
    // marked.
    if (r.ok)
        for (TSpData& p : params_) p.bModified = false;
    return r;
}

KrWriteResult KrSystemParams::WriteSpFromStorage() {
    return WriteSpToFile(shared_.fileName(DataSetId::SystemParameters));
}

std::vector<std::string> KrSystemParams::SpGridHeadings() {
    std::vector<std::string> h = {"Ins", "Parameter Name"};
    for (int k = 0; k < kSpValues; ++k) h.push_back(fmt::format("Value {}", k));
    return h;
}

std::vector<std::vector<std::string>> KrSystemParams::SpStorageToAsg() const {
    std::vector<std::vector<std::string>> rows;
    for (const TSpData& p : params_) {
        // Inserted records still without a name get a row too. Each row has ten cells: the "*"
        // marker, the label and the eight values.
        if (!p.bValid && !p.bInsert) continue;
        std::vector<std::string> r = {p.bInsert ? "*" : "", p.sEElabel};
        r.insert(r.end(), p.sValues.begin(), p.sValues.end());
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace kr
