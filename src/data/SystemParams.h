#pragma once
// System parameters: the controller's EE labels, each with up to eight values, kept in a
// file (up to 65 536 of them).
//
// Text form:
//   KY-REN  SER:102345    <empty>  Main Street
//   PARAMETER  VALUE0  VALUE1 ... VALUE7
//   SENDTIME   08:00   <empty>  5          <- written up to the last non-empty value
//   (no END line is written)
//
// Every value is kept: a row is written up to its last non-empty value, so a gap between
// values survives the file (the reader is positional). A label that contains "END"
// (SENDTIME, ENDDATE) is data; only a line whose first field is exactly END is an end
// line, and it is skipped while reading goes on.
//
// Memory: the table holds only the parameters read or added; nothing is reserved for the
// full capacity up front.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"

namespace kr {

inline constexpr int kSpValues = 8;

struct TSpData {
    std::int32_t nAsgRow = -1;
    bool bValid = false;
    bool bModified = false;
    bool bInsert = false;
    std::string sEElabel;
    std::array<std::string, kSpValues> sValues{};
    bool operator==(const TSpData&) const = default;
};

class KrSystemParams {
public:
    static constexpr std::size_t kCapacity = 65536;
    static constexpr std::size_t kMaxFields = 1 + kSpValues;
    static const DataSetFormat& format();

    explicit KrSystemParams(KrDataShared& shared) : shared_(shared) {}
    KrSystemParams(const KrSystemParams&) = delete;
    KrSystemParams& operator=(const KrSystemParams&) = delete;

    std::size_t nSysParamsIdx() const { return params_.size(); }
    int MaxSpIndex() const;  // valid parameters
    const TSpData* GetSpDataFromIdx(std::size_t n) const { return n < params_.size() ? &params_[n] : nullptr; }
    std::span<const TSpData> all() const { return params_; }
    // Adds a parameter at the end; false when the table is full.
    bool SpAdd(TSpData p);
    bool SpReplace(TSpData p, std::size_t n);
    bool SpDelete(std::size_t n);
    void ClearSpDataArray();  // empties the table and gives its memory back
    // Bytes held by the table (records and their texts), for the memory figures.
    std::size_t memoryBytes() const;

    // ---- files. A failed read changes nothing.
    KrReadResult ReadSpFromStorage();
    KrReadResult ReadSpFromFile(const std::filesystem::path& path);
    KrReadResult InterpretSpToKrData(std::span<const std::string> lines, const std::string& source);
    KrWriteResult WriteSpFromStorage();
    KrWriteResult WriteSpToFile(const std::filesystem::path& path);
    std::vector<std::string> MakeSpFileLines(std::size_t* rows = nullptr) const;
    static std::string CreateSpColumnTitles();
    int MakeSpRows(std::vector<std::string>& out) const;

    // ---- grid: "Ins", "Parameter Name", "Value 0" .. "Value 7"; one row per valid or
    // inserted parameter.
    static std::vector<std::string> SpGridHeadings();
    std::vector<std::vector<std::string>> SpStorageToAsg() const;

private:
    KrDataShared& shared_;
    std::vector<TSpData> params_;
};

}  // namespace kr
