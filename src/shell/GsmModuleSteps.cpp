/*
 * GsmModuleSteps is a thin layer over one session's engine. The readiness checks and type query
 * are posted as machine or link commands and waited out with awaitRest. The folder, upload and
 * listing steps write their settings into the engine's module part and then go through the shared
 * GsmModuleRunner. For uploads, prepareUploads and openUpload must run before upload, since upload
 * only posts the command with whatever settings were left there.
 */
#include "shell/GsmModuleSteps.h"

#include <chrono>
#include <thread>

#include "link/KrLink.h"
#include "link/LinkGsmModule.h"
#include "link/LinkInfo.h"
#include "link/LinkModuleReady.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

GsmModuleSteps::GsmModuleSteps(Session& session) : session_(session), runner_(session.link()) {}

GsmModuleSteps::~GsmModuleSteps() = default;

// Only an explicit module error counts as refused; a missing answer does not.
bool refusedByModule(const GsmOutcome& o) { return o.result == kModuleResultError; }

bool GsmModuleSteps::linked() const { return session_.link().IsKrLinked(); }
bool GsmModuleSteps::inPass() const { return session_.link().GetIsKrInModemPass(); }
bool GsmModuleSteps::passEngaged() const { return session_.link().IsKrModemPass(); }

GsmReady GsmModuleSteps::ask(GsmCheck check, const GsmWait& wait) {
    TKrLink& link = session_.link();
    // The engine leaves the answer in the result, which is set to "pending" first.
    link.setnManfResult(MANFRESULT_MODULEPENDING);
    // The check kind picks both the machine command and the set of answer codes compared below.
    const bool info = check == GsmCheck::TypeNameReady;
    if (!link.AddMachineCommand(info ? LINKMACH_GETMODULEINFOREADY : LINKMACH_GETMODULEREADY))
        return GsmReady::NoAnswer;
    // Served once the engine is back at rest in its PC menu (or the link has gone).
    awaitRest(link, {.pace = wait.waitStep, .cancelled = wait.cancelled, .most = wait.timeout});
    const int r = link.nManfResult();
    if (r == (info ? kModuleInfoReadyYes : kModuleReadyYes)) return GsmReady::Yes;
    if (r == (info ? kModuleInfoReadyNo : kModuleReadyNo)) return GsmReady::No;
    if (r == (info ? kModuleInfoReadyUnknown : kModuleReadyUnknown)) return GsmReady::Unknown;
    // Any value outside the three answer codes, including one left when the wait gave up, is
    // reported as NoAnswer.
    return GsmReady::NoAnswer;
}

std::string GsmModuleSteps::typeName(const GsmWait& wait) {
    TKrLink& link = session_.link();
    LinkInfoPart& info = linkInfo(link);
    // Whether the command was queued is not checked. An empty name results whenever the engine's
    // snapshot does not mark the bridge model name valid.
    link.AddLinkCommand(LINKCMND_GETMODULETYPE);
    awaitRest(link, {.pace = wait.waitStep, .cancelled = wait.cancelled, .most = wait.timeout});
    const LinkInfoValues v = info.snapshot(link);
    return v.bBridgeModelNameValid ? v.sBridgeModelName : std::string();
}

void GsmModuleSteps::settle(const GsmWait& wait) {
    awaitRest(session_.link(), {.pace = wait.waitStep, .cancelled = wait.cancelled, .most = wait.timeout});
}

GsmOutcome GsmModuleSteps::command(TLinkCmnd cmnd, const GsmWait& wait) {
    // An operation still under way is let finish: the engine takes this one after it.
    return runner_.command(cmnd, wait);
}

GsmOutcome GsmModuleSteps::changeFolder(const std::string& drive, const std::string& path, const GsmWait& wait) {
    LinkGsmModulePart& g = linkGsmModule(session_.link());
    g.setsModuleDrive(drive);
    g.setsModuleFolder(path);
    return command(LINKCMND_MODEMFSCD, wait);
}

GsmOutcome GsmModuleSteps::makeFolder(const std::string& path, const GsmWait& wait) {
    linkGsmModule(session_.link()).setsModuleFolder(path);
    return command(LINKCMND_MODEMFSMKDIR, wait);
}

GsmOutcome GsmModuleSteps::remove(const std::string& pattern, const GsmWait& wait) {
    // The deletion pattern travels in the module part's folder setting.
    linkGsmModule(session_.link()).setsModuleFolder(pattern);
    return command(LINKCMND_MODEMFSDEL, wait);
}

// These settings stay in the engine's module part for every upload after this, until something
// changes them.
void GsmModuleSteps::prepareUploads(const std::string& drive, const std::string& path, int packetSize) {
    LinkGsmModulePart& g = linkGsmModule(session_.link());
    g.setsModuleDrive(drive);
    g.setsModuleFolder(path);
    g.setbKrModuleShow(false);
    g.setPacketSize(packetSize);
    g.setPacketDelay(0);
}

bool GsmModuleSteps::openUpload(const std::string& file, const std::string& name, std::string& why) {
    LinkGsmModulePart& g = linkGsmModule(session_.link());
    if (!g.ModuleFileOpen(file, why)) return false;
    // The target name is set only after the file opened, so a failed open leaves the previous name
    // in place.
    g.setsModuleFile(name);
    return true;
}

GsmOutcome GsmModuleSteps::upload(const GsmWait& wait) {
    return command(LINKCMND_MODEMUPLOADWAV, wait);
}

GsmOutcome GsmModuleSteps::list(const std::string& drive, const std::string& path, std::vector<std::string>& lines,
                                const GsmWait& wait) {
    TKrLink& link = session_.link();
    LinkGsmModulePart& g = linkGsmModule(link);
    g.setsModuleDrive(drive);
    g.setsModuleFolder(path);
    // The engine collects the listing and hands it back with the command's outcome.
    const GsmOutcome ls = command(LINKCMND_J1MODEMFSLS, wait);
    // On failure the caller's vector is left as it was.
    if (ls.ok) lines = ls.lines;
    return ls;
}

}  // namespace kr::shell
