/*
 * Drives the controller's flash file system through the engine. Each KrfsRunner operation checks
 * its input, writes the request into the engine's file system part and calls run(). run() waits
 * for the PC menu, posts the command and waits for its final progress event, then for the engine
 * to be at rest and still logged in. compare() reads and checksums a PC folder with
 * readKrfsPcFolder, lists the controller and pairs the two with compareKrfsFiles. krfsJob wraps
 * any operation as a Job with the job's pacing, cancel and progress.
 */
#include "shell/Krfs.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/Crc16.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

namespace {

namespace fs = std::filesystem;

}  // namespace

// Only PC-side differences count; a controller file without a PC partner (KYRENTOPC) does not.
bool KrfsCompareOutcome::anyDiffers() const {
    return std::any_of(rows.begin(), rows.end(), [](const TkrfsFile& f) { return f.tDiff == KRFSDIFF_PCTOKYREN; });
}

bool readKrfsPcFolder(const std::string& folder, std::vector<KrfsPcFile>& files, std::string& error) {
    // On a false return, files may still hold the files read before the one that failed.
    files.clear();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = folder + ": not a folder";
        return false;
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) paths.push_back(e.path());
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        KrfsPcFile f;
        f.path = p.string();
        f.textName = p.filename().string();
        // A name counts as numbered only with 1 to 9 digits before its first '_', which keeps stoi
        // within int: "12_setup.txt" gives 12 and "setup.txt", while "_x", "a1_x" and a ten-digit
        // prefix stay unnumbered.
        if (const std::size_t cut = f.textName.find('_'); cut > 0 && cut <= 9 && cut != std::string::npos &&
                                                            std::all_of(f.textName.begin(), f.textName.begin() + cut,
                                                                        [](char c) { return c >= '0' && c <= '9'; })) {
            f.numName = std::stoi(f.textName.substr(0, cut));
            f.textName.erase(0, cut + 1);
        }
        const auto size = fs::file_size(p, ec);
        if (ec) {
            error = f.path + ": cannot be read";
            return false;
        }
        // A file above the controller's limit cannot be on it; its length alone tells it differs.
        f.length = static_cast<std::int64_t>(size);
        // Above the limit the crc stays 0 and nothing is read.
        if (f.length <= kKrfsMaxFileBytes) {
            std::ifstream in(p, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A read shorter than the size found fails the whole folder.
            if (static_cast<std::int64_t>(bytes.size()) != f.length) {
                error = f.path + ": cannot be read";
                return false;
            }
            f.crc = crc16Xmodem(bytes);
        }
        files.push_back(std::move(f));
    }
    return true;
}

std::vector<TkrfsFile> compareKrfsFiles(const std::vector<KrfsPcFile>& pc, const std::vector<TkrfsFile>& controller) {
    std::vector<TkrfsFile> rows;
    // Each controller file pairs with at most one PC file; invalid controller entries never pair
    // and never get a row.
    std::vector<bool> matched(controller.size(), false);
    for (const KrfsPcFile& f : pc) {
        TkrfsFile row;
        for (std::size_t i = 0; i < controller.size(); ++i) {
            const TkrfsFile& k = controller[i];
            // A numbered PC file pairs by number alone, whatever its text name; an unnumbered one
            // pairs by text name alone.
            const bool same = f.numName >= 0 ? k.nKrfsNumName == f.numName : k.sKrfsTextName == f.textName;
            if (matched[i] || !k.bKrfsValid || !same) continue;
            matched[i] = true;
            row = k;
            break;
        }
        row.bPcValid = true;
        row.sPcFilePathName = f.path;
        row.nPcNumName = f.numName;
        row.wPcCRC = f.crc;
        row.sPcTextName = f.textName;
        row.nPcLength = f.length;
        // Equal needs a paired controller file with the same length and CRC; anything else is
        // marked to go towards the controller.
        const bool equal = row.bKrfsValid && row.nKrfsLength == row.nPcLength && row.wKrfsCRC == row.wPcCRC;
        row.tDiff = equal ? KRFSDIFF_EQUAL : KRFSDIFF_PCTOKYREN;
        rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < controller.size(); ++i) {
        if (matched[i] || !controller[i].bKrfsValid) continue;
        TkrfsFile row = controller[i];
        row.tDiff = KRFSDIFF_KYRENTOPC;
        rows.push_back(std::move(row));
    }
    return rows;
}

void KrfsRunner::pause(const KrfsWait& wait) {
    if (wait.waitStep)
        wait.waitStep();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool KrfsRunner::run(TLinkCmnd cmnd, TLinkProg done, TLinkProg alsoDone, const KrfsWait& wait, KrfsOutcome& out) {
    LinkKrfsPart& part = linkKrfs(link_);
    // Between two operations the engine passes a few ticks on its way back to the PC menu.
    if (!awaitPcMenu(link_, {.pace = [&] { pause(wait); }, .most = wait.startTimeout})) {
        out.error = "not logged in to the controller";
        return false;
    }
    // Progress is cleared before posting so onProgress starts from the new operation.
    link_.ClearDataProgress();
    using End = AwaitedCommand::End;
    const auto ended = awaitCommand(link_, link_.postCommand(cmnd),
                                    {.pace = [&] { pause(wait); },
                                     .cancelled = wait.cancelled,
                                     // Only an engine that never takes the command needs a
                                     // bound: once taken, the command always ends with an outcome.
                                     .startWithin = wait.startTimeout,
                                     .between = [&] {
                                         if (!wait.onProgress) return;
                                         const auto pr = part.progress();
                                         wait.onProgress(pr.position, pr.max);
                                     }});
    // No outcome means the wait was cancelled or the engine did not start the command within
    // startTimeout.
    if (!ended) {
        out.error = ended.end == End::Cancelled ? "interrupted" : "the engine did not start the operation";
        return false;
    }
    // LINKPROG_IDLE as alsoDone means only done counts; list passes LISTEMPTY so that an empty
    // partition succeeds.
    if (ended->event != done && (alsoDone == LINKPROG_IDLE || ended->event != alsoDone)) {
        out.error = part.lastFailure();
        if (out.error.empty()) out.error = "the connection to the controller ended";
        return false;
    }
    // A final max-of-max call shows the operation as complete even when the last progress step was
    // not seen.
    if (wait.onProgress) {
        const auto pr = part.progress();
        wait.onProgress(pr.max, pr.max);
    }
    // The procedure ends with its own last step (closing the upload's file); it is over
    // when the engine is back at rest in the PC menu.
    const AwaitedCommand rest = awaitRest(link_, {.pace = [&] { pause(wait); }, .cancelled = wait.cancelled});
    // This wait has no time bound; only cancelled() ends it early.
    if (rest.end == End::Cancelled) {
        out.error = "interrupted";
        return false;
    }
    // The engine must still be logged in once at rest; at rest but logged out counts as a failure.
    if (!rest || !link_.FbKyRenLoggedIn.load()) {
        out.error = "the connection ended before the controller confirmed the end of the operation";
        return false;
    }
    out.ok = true;
    return true;
}

KrfsListOutcome KrfsRunner::list(const KrfsWait& wait) {
    KrfsListOutcome out;
    LinkKrfsPart& p = linkKrfs(link_);
    p.FnKrfsFindListMask = kKrfsListMask;
    p.krfsClearKrfsKyRenArray();
    p.setnKrfsFileArrayIdx(0);
    // File listing is on only for this command and is switched off again whether the command
    // succeeded or not.
    p.FbKrfsFiles = true;
    p.FbKrfsCRCs = false;
    const bool ok = run(LINKCMND_KRFSLISTFILES, LINKPROG_KRFSLISTCOMPLETE, LINKPROG_KRFSLISTEMPTY, wait, out);
    p.FbKrfsFiles = false;
    if (!ok) return out;
    // Only the first FnKrfsFilesIdx entries the engine collected are copied.
    for (int i = 0; i < p.FnKrfsFilesIdx; ++i) out.files.push_back(p.GetKrfsFile(i));
    out.truncated = p.bListTruncated;
    return out;
}

KrfsOutcome KrfsRunner::upload(const KrfsUploadRequest& request, const KrfsWait& wait) {
    KrfsOutcome out;
    // All checks run before the engine's fields are touched, so a refused upload leaves them as
    // they were.
    if (!krfsTextNameAllowed(request.textName)) {
        out.error = "a name on the controller may not hold CR, LF, \";\" or \"~\"";
        return out;
    }
    if (request.numName < 0) {
        out.error = "the file number must be 0 or more";
        return out;
    }
    std::error_code ec;
    const auto size = fs::file_size(request.path, ec);
    if (ec || !fs::is_regular_file(request.path, ec)) {
        out.error = request.path + ": cannot be read";
        return out;
    }
    if (size > static_cast<std::uintmax_t>(kKrfsMaxFileBytes)) {
        out.error = fmt::format("{}: {} bytes, more than the controller takes ({} bytes)", request.path, size,
                                kKrfsMaxFileBytes);
        return out;
    }
    LinkKrfsPart& p = linkKrfs(link_);
    p.krfsFileTransfer.krfsFile.sPcFilePathName = request.path;
    p.KrfsClearTrans();
    if (!p.KrfsUploadFile()) {
        out.error = request.path + ": cannot be read";
        return out;
    }
    p.FnKrfsPartition = kKrfsUploadPartition;
    p.FsKrfsFileTextName = request.textName;
    p.FnKrfsFileNumName = request.numName;
    p.FbKrfsCRCs = false;
    p.FbKrfsFiles = false;
    p.FnKrfsFindListMask = kKrfsUploadMask;
    // The result of run() is already in out.ok and out.error.
    run(LINKCMND_KRFSUPLOADFILE, LINKPROG_KRFSUPLOADCOMPLETE, LINKPROG_IDLE, wait, out);
    return out;
}

KrfsOutcome KrfsRunner::format(const KrfsFormatRequest& request, const KrfsWait& wait) {
    KrfsOutcome out;
    if (request.partition < 1) {
        out.error = "the partition must be 1 or more";
        return out;
    }
    // The bound matches the 16-bit field that the page count is passed in.
    if (request.pages < 1 || request.pages > 65535) {
        out.error = "the number of storage pages must lie between 1 and 65535";
        return out;
    }
    if (request.maxFiles < 1) {
        out.error = "the maximum number of files must be 1 or more";
        return out;
    }
    if (!krfsTextNameAllowed(request.name)) {
        out.error = "a partition name may not hold CR, LF, \";\" or \"~\"";
        return out;
    }
    LinkKrfsPart& p = linkKrfs(link_);
    // The format request rides in the engine's file fields: the partition in both partition and
    // number, the pages in the CRC field and the maximum files in the length field.
    p.FnKrfsPartition = request.partition;
    p.FnKrfsFileNumName = request.partition;
    p.FnKrfsCRC = static_cast<std::uint16_t>(request.pages);
    p.FsKrfsFileTextName = request.name.empty() ? "General" : request.name;
    p.FnKrfsLength = request.maxFiles;
    run(LINKCMND_KRFSFORMATPARTITION, LINKPROG_KRFSFORMATCOMPLETE, LINKPROG_IDLE, wait, out);
    return out;
}

KrfsCompareOutcome KrfsRunner::compare(const std::string& folder, const KrfsWait& wait) {
    KrfsCompareOutcome out;
    std::vector<KrfsPcFile> pc;
    // The PC folder is read first, so a bad folder fails before the engine is used.
    if (!readKrfsPcFolder(folder, pc, out.error)) return out;
    KrfsListOutcome listed = list(wait);
    if (!listed.ok) {
        out.error = listed.error;
        return out;
    }
    out.rows = compareKrfsFiles(pc, listed.files);
    out.ok = true;
    return out;
}

namespace {

// The returned wait refers to ctx, so it must not outlive the job's context; what is copied into
// the progress text, e.g. "Upload: 3 of 10".
KrfsWait jobWait(JobContext& ctx, const std::string& what) {
    KrfsWait w;
    w.waitStep = ctx.pacer();
    w.cancelled = ctx.canceller();
    w.onProgress = [&ctx, what](int pos, int max) { ctx.progress(pos, max, fmt::format("{}: {} of {}", what, pos, max)); };
    return w;
}

}  // namespace

Job krfsJob(std::string what, KrfsOperation op, KrfsListOutcome* listAfter) {
    Job job;
    job.name = "KRFS " + what;
    job.work = [what = std::move(what), op = std::move(op), listAfter](JobContext& ctx) {
        KrfsRunner runner(ctx.link());
        const KrfsOutcome r = op(runner, jobWait(ctx, what));
        if (!r.ok) return JobOutcome::failed(r.error);
        // The listing's own failure stays in *listAfter and the job is still done; listAfter must
        // stay valid until the job has run.
        if (listAfter) *listAfter = runner.list(jobWait(ctx, "Listing"));
        return JobOutcome::done();
    };
    return job;
}

}  // namespace kr::shell
