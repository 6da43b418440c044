/*
 * Reads a site's whole file set into the data store and writes it back out. openAllFiles takes the
 * picked file's base name, reads every member found beside it in kAllSetsOrder, then reads the
 * connection file into a copy of the settings. saveAllPlan lists the files to write: each set in
 * kSaveAllSets that holds records, then the connection file, with names reused from files already
 * there. saveAllFiles asks whether to overwrite, then writes that plan, and SaveAllResult::report
 * turns what was written back into per-set lines.
 */
#include "shell/SiteFiles.h"

#include <algorithm>

#include "data/DataText.h"
#include "shell/BaseFolders.h"
#include "shell/ConnFile.h"
#include "shell/FileSets.h"

namespace kr::shell {

namespace fs = std::filesystem;

namespace {
// The sets Save All writes when the store holds them, in the order it lists them (the
// connection file follows).
constexpr TransferSet kSaveAllSets[] = {TransferSet::CallPoints, TransferSet::IncomingNumbers,
                                        TransferSet::EntryCodes, TransferSet::TimePeriods, TransferSet::SummaryLog};
// The plan's "what" for the connection entry; saveAllFiles tells that entry apart from the data
// sets by comparing with this text.
constexpr const char* kConnectionWhat = "Connection";

// Finds a plan entry's set by its siteName; null for the connection entry, which report relies on
// to leave that entry out.
const DataSetDesc* saveAllSetNamed(const std::string& what) {
    for (TransferSet s : kSaveAllSets)
        if (what == dataSet(s).siteName) return &dataSet(s);
    return nullptr;
}

// The member's name for `base` comes from AddFilenameSuffix, then AddFilenameExtension adds the
// extension; every caller here passes -1 for topic and page.
fs::path memberFile(const fs::path& picked, const std::string& base, DataSetId m, int topic, int page,
                    const data::TKyRen& k) {
    return AddFilenameExtension(AddFilenameSuffix(picked, base, k).at(m), topic, page, k);
}
}  // namespace

OpenAllResult openAllFiles(TKrData& store, const fs::path& picked, data::TKyRen& k) {
    OpenAllResult r;
    const FoundSuffix f = FindFilenameSuffix(picked, k, false);
    // No member suffix, or an empty base: the result stays unmatched and neither the store nor `k`
    // is touched.
    if (!f.member || f.base.empty()) return r;
    r.matched = true;
    r.base = f.base;
    const std::vector<FoundMember> found = fileSetInFolder(picked.parent_path(), f.base, k);
    // Linear search; when two found files share a member, the first one is used.
    auto pathOf = [&](DataSetId m) -> const fs::path* {
        for (const FoundMember& x : found)
            if (x.member == m) return &x.path;
        return nullptr;
    };
    for (TransferSet s : kAllSetsOrder) {
        const DataSetDesc& set = dataSet(s);
        const fs::path* p = pathOf(set.id);
        if (!p) continue;
        // A failed read is added to problems and the loop goes on, so one bad file does not stop
        // the others.
        const KrReadResult rd = set.read(store, p->string());
        if (rd.ok) r.opened.push_back(s);
        else r.problems.push_back(p->string() + ": " + rd.message());
    }
    if (const fs::path* cn = pathOf(DataSetId::Connection)) {
        // Loading into a copy means a connection file that fails to load leaves `k` exactly as it
        // was.
        data::TKyRen next = k;
        const ConnFileLoad c = loadConnectionFile(cn->string(), next);
        if (c.ok) {
            k = std::move(next);
            r.connectionRead = true;
        } else {
            r.problems.push_back(c.message);
        }
    } else if (k.bKRcommCfgFileClearNoCn) {
        k.sKRcommPhoneNo.clear();
        k.sKRcommSerialNo.clear();
        k.sKRcommDialSerialNo.clear();
        k.sKRcommPasscode.clear();
        k.sKRcommDialPasscode.clear();
        k.sKRcommPanelNo.clear();
    }
    // f.base is not empty here, so all_of cannot be vacuously true. Example: base "102345" with a
    // line or GSM modem becomes the dial serial number; with any other method it becomes the
    // serial number. This is skipped whenever the clear option is set, even when a connection file
    // was read.
    const bool allDigits = std::all_of(f.base.begin(), f.base.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (k.bKRcommCfgFileOpenBaseIsLogin && allDigits && !k.bKRcommCfgFileClearNoCn) {
        if (k.nKRcommIFace == data::COMMMETHOD_LINEMODEM || k.nKRcommIFace == data::COMMMETHOD_GSMMODEM)
            k.sKRcommDialSerialNo = f.base;
        else
            k.sKRcommSerialNo = f.base;
    }
    return r;
}

std::vector<SaveAllFile> saveAllPlan(const TKrData& store, const fs::path& picked, const data::TKyRen& k) {
    std::vector<SaveAllFile> plan;
    const std::string base = saveAllBase(picked, k);
    for (TransferSet s : kSaveAllSets) {
        const DataSetDesc& set = dataSet(s);
        if (!set.holdsRecords(store)) continue;
        plan.push_back({set.siteName, memberFile(picked, base, set.id, -1, -1, k), false});
    }
    plan.push_back({kConnectionWhat, memberFile(picked, base, DataSetId::Connection, -1, -1, k), false});
    // A member already there under other letter case ("12345T.TXT") is that file: it is
    // rewritten, not joined by a twin that only differs in case.
    const std::vector<FoundMember> found = fileSetInFolder(picked.parent_path(), base, k);
    // A planned path is replaced by a found file with the same member and the same name ignoring
    // ASCII case; exists is then checked on the final path.
    for (SaveAllFile& f : plan) {
        const FoundSuffix which = FindFilenameSuffix(f.path, k, false);
        for (const FoundMember& m : found)
            if (which.member == m.member && upperAscii(m.path.filename().string()) == upperAscii(f.path.filename().string()))
                f.path = m.path;
        std::error_code ec;
        f.exists = fs::exists(f.path, ec);
    }
    return plan;
}

SaveAllResult saveAllFiles(TKrData& store, const fs::path& picked, const data::TKyRen& k, const std::string& serial,
                           const std::function<OverwriteAnswer(const std::vector<SaveAllFile>&)>& overwrite) {
    SaveAllResult r;
    std::vector<SaveAllFile> plan = saveAllPlan(store, picked, k);
    std::vector<SaveAllFile> existing;
    // The callback is asked only when something already exists; a null callback counts as Cancel.
    std::copy_if(plan.begin(), plan.end(), std::back_inserter(existing), [](const SaveAllFile& f) { return f.exists; });
    bool onlyNew = false;
    if (!existing.empty()) {
        const OverwriteAnswer a = overwrite ? overwrite(existing) : OverwriteAnswer::Cancel;
        if (a == OverwriteAnswer::Cancel) {
            r.cancelled = true;
            return r;
        }
        onlyNew = a == OverwriteAnswer::OnlyNew;
    }
    // Set before any file is written, so every file written in this call carries the same serial.
    if (!serial.empty()) store.setSerialNumber(serial);
    std::error_code ec;
    // The error is ignored; a folder that cannot be made shows up only through the writes that
    // follow.
    fs::create_directories(picked.parent_path(), ec);
    for (const SaveAllFile& f : plan) {
        if (onlyNew && f.exists) continue;
        KrWriteResult w;
        if (f.what == std::string(kConnectionWhat)) {
            // The connection fields come from the settings' method; a method without its
            // port is reported, never skipped silently.
            if (const int e = SetKrDataFromConnMethod(k.nKRcommIFace, k.bKRcommCfgFileStoreLogins, k, store);
                e != CONNFILE_OK) {
                r.failures.push_back(f.path.string() + ": no serial port is set for the connection method");
                continue;
            }
            w = store.cn.WriteCnToFile(f.path, k.bKRcommCfgFileStoreLogins);
        } else {
            // Every non-connection entry got its "what" from a kSaveAllSets siteName, so this
            // lookup finds a set.
            const DataSetDesc& set = *saveAllSetNamed(f.what);
            w = set.write(store, f.path.string());
            // Time periods keep their modified flags even after a successful write.
            if (w.ok && set.id != DataSetId::TimePeriods && set.id != DataSetId::ActivityLog)
                set.markUnmodified(store);
        }
        if (w.ok) r.written.push_back(f);
        else r.failures.push_back(f.path.string() + ": " + w.error.text());
    }
    return r;
}

// Only data set entries produce a line, so a written connection file is not listed; failures
// follow every saved line.
std::string SaveAllResult::report() const {
    std::string out;
    for (const SaveAllFile& f : written) {
        const char* head = nullptr;
        if (const DataSetDesc* set = saveAllSetNamed(f.what)) head = set->siteSaved;
        if (!head) continue;
        out += std::string(head) + "\n  " + f.path.string() + "\n";
    }
    for (const std::string& e : failures) out += "NOT saved: " + e + "\n";
    return out;
}

}  // namespace kr::shell
