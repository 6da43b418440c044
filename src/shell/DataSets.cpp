#include "shell/DataSets.h"

#include <array>

namespace kr::shell {

namespace {

template <typename F>
void allRecords(std::size_t n, F unmodified) {
    if (n > 0) unmodified(0, static_cast<long long>(n) - 1);
}

UploadListResult plain(KrUploadList up) {
    UploadListResult r;
    r.upload = std::move(up);
    return r;
}

KrReadResult notRead(TKrData&, const std::string&) { return {}; }
void nothingToMark(TKrData&) {}

const std::array<DataSetDesc, 7> kSets = {{
    {.set = TransferSet::CallPoints,
     .cliName = "callpoints",
     .title = "call points",
     .member = KrFileSetMember::CallPoints,
     .keyColumns = 2,  // GROUP and ID
     .verifiable = true,
     .read = [](TKrData& d, const std::string& p) -> KrReadResult { return d.cp.ReadCpFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.cp.WriteCpToFile(p); },
     .fileLines = [](const TKrData& d) { return d.cp.MakeCpFileLines(); },
     .buildUpload = [](TKrData& d, const UploadListRequest& r) { return plain(d.cp.BuildCpUploadList(r.erase)); },
     .buildErase = [](const TKrData& d) { return d.cp.BuildCpBulkEraseList(true); },
     .eraseName = "Call Points",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) -> KrReadResult { return d.cp.InterpretCpToKrData(l); },
     .markUnmodified = [](TKrData& d) { allRecords(d.cp.MaxCpIndex(), [&](long long a, long long b) { d.cp.CpUnmodified(a, b, true); }); }},
    {.set = TransferSet::IncomingNumbers,
     .cliName = "incoming",
     .title = "incoming numbers",
     .member = KrFileSetMember::IncomingNumbers,
     .keyColumns = 1,  // CLI
     .verifiable = true,
     .read = [](TKrData& d, const std::string& p) { return d.ic.ReadIcFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.ic.WriteIcToFile(p); },
     .fileLines = [](const TKrData& d) { return d.ic.MakeIcFileLines(); },
     .buildUpload =
         [](TKrData& d, const UploadListRequest& r) {
             UploadListResult out;
             const IcUpload ic = d.ic.BuildIcUploadList(r.erase, r.firmware, r.limitIncoming);
             if (ic.status == IcUploadStatus::MaxExceeded) {
                 out.overCapacity = true;
                 out.capacity = KrIncomingNumbers::unitCapacity(r.firmware);
                 return out;
             }
             out.upload = ic.upload;
             return out;
         },
     .buildErase = [](const TKrData& d) { return d.ic.BuildIcBulkEraseList(true); },
     .eraseName = "Incoming Numbers",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.ic.InterpretIcToKrData(l); },
     .markUnmodified = [](TKrData& d) { allRecords(d.ic.MaxIcIndex(), [&](long long a, long long b) { d.ic.IcUnmodified(a, b); }); }},
    {.set = TransferSet::EntryCodes,
     .cliName = "entrycodes",
     .title = "entry codes",
     .member = KrFileSetMember::EntryCodes,
     .keyColumns = 1,
     .verifiable = false,
     .read = [](TKrData& d, const std::string& p) { return d.ec.ReadEcFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.ec.WriteEcToFile(p); },
     .fileLines = [](const TKrData& d) { return d.ec.MakeEcFileLines(); },
     .buildUpload = [](TKrData& d, const UploadListRequest& r) { return plain(d.ec.BuildEcUploadList(r.erase)); },
     .buildErase = [](const TKrData& d) { return d.ec.BuildEcBulkEraseList(true); },
     .eraseName = "Relay Operations",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.ec.InterpretEcToKrData(l); },
     .markUnmodified = [](TKrData& d) { allRecords(d.ec.MaxEcIndex(), [&](long long a, long long b) { d.ec.EcUnmodified(a, b); }); }},
    {.set = TransferSet::TimePeriods,
     .cliName = "timeperiods",
     .title = "time periods",
     .member = KrFileSetMember::TimePeriods,
     .keyColumns = 1,
     .verifiable = false,
     .read = [](TKrData& d, const std::string& p) { return d.tp.ReadTpFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.tp.WriteTpToFile(p); },
     .fileLines = [](const TKrData& d) { return d.tp.MakeTpFileLines(); },
     .buildUpload = [](TKrData& d, const UploadListRequest& r) { return plain(d.tp.BuildTpUploadList(r.erase)); },
     .buildErase = [](const TKrData& d) { return d.tp.BuildTpBulkEraseList(true); },
     .eraseName = "Time Periods",
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.tp.InterpretTpToKrData(l); },
     .markUnmodified = [](TKrData& d) { d.tp.setTpNotUploaded(false); }},
    {.set = TransferSet::DisplayMessages,
     .cliName = "messages",
     .title = "display messages",
     .member = std::nullopt,  // opened and saved under names the user chooses
     .keyColumns = 2,
     .verifiable = false,
     .read = [](TKrData& d, const std::string& p) { return d.dm.ReadDmFromFile(p); },
     .write = [](TKrData& d, const std::string& p) { return d.dm.WriteDmToFile(p); },
     .fileLines = [](const TKrData& d) { return d.dm.MakeDmFileLines(); },
     .buildUpload =
         [](TKrData& d, const UploadListRequest& r) {
             const DmUpload dm = d.dm.BuildDmUploadList(r.dmBank, r.dmFirstPanel, r.dmLastPanel, r.erase);
             UploadListResult out;
             out.upload = dm.upload;
             out.dmBank = dm.nBank;
             return out;
         },
     .buildErase = nullptr,
     .eraseName = nullptr,
     .interpret =
         [](TKrData& d, const KrExchangeList& l, int panel) {
             return d.dm.InterpretDmToKrData(panel, l, "download of panel " + std::to_string(panel));
         },
     .markUnmodified = [](TKrData& d) { d.dm.DmUnmodified(); }},
    {.set = TransferSet::SummaryLog,
     .cliName = "summary-log",
     .title = "summary log",
     .member = KrFileSetMember::ActivityLog,
     .keyColumns = 1,
     .verifiable = false,
     .read = notRead,  // a log is only downloaded and saved
     .write = [](TKrData& d, const std::string& p) { return d.log.WriteLogToFile(p); },
     .fileLines = [](const TKrData& d) { return d.log.lines(); },
     .buildUpload = nullptr,
     .buildErase = nullptr,
     .eraseName = nullptr,
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.log.InterpretLogToKrData(l); },
     .markUnmodified = nothingToMark},
    {.set = TransferSet::DetailedLog,
     .cliName = "detailed-log",
     .title = "detailed log",
     .member = KrFileSetMember::ActivityLog,
     .keyColumns = 1,
     .verifiable = false,
     .read = notRead,  // a log is only downloaded and saved
     .write = [](TKrData& d, const std::string& p) { return d.log.WriteLogToFile(p); },
     .fileLines = [](const TKrData& d) { return d.log.lines(); },
     .buildUpload = nullptr,
     .buildErase = nullptr,
     .eraseName = nullptr,
     .interpret = [](TKrData& d, const KrExchangeList& l, int) { return d.log.InterpretLogToKrData(l); },
     .markUnmodified = nothingToMark},
}};

}  // namespace

std::span<const DataSetDesc> dataSets() { return kSets; }

const DataSetDesc& dataSet(TransferSet set) {
    for (const auto& d : kSets)
        if (d.set == set) return d;
    return kSets.front();  // every TransferSet has a row (checked by the tests)
}

const DataSetDesc* dataSetByCliName(std::string_view name) {
    for (const auto& d : kSets)
        if (name == d.cliName) return &d;
    return nullptr;
}

std::string dataSetCliNames(bool uploadableOnly) {
    std::string out;
    for (const auto& d : kSets) {
        if (uploadableOnly && !d.uploadable()) continue;
        if (!out.empty()) out += ", ";
        out += d.cliName;
    }
    return out;
}

}  // namespace kr::shell
