/*
 * Registers the GSM module's command-line options on a CLI11 app, with each option writing
 * straight into a field of the SimGsmConfig passed in, so that config must outlive parsing. All
 * options share one help group. Numeric options are bounded by ranges, and the two readiness
 * answers go through a case-insensitive word table.
 */
#include "SimGsmModuleOptions.h"

#include <map>
#include <string>

namespace kr::sim {

void addGsmOptions(CLI::App& app, SimGsmConfig& g) {
    const std::string group = "GSM module";
    // The upper bound is 1 << 20 = 1048576 bytes; 0 keeps the camera's own small picture.
    app.add_option("--gsm-picture-bytes", g.pictureBytes,
                   "Size of each camera picture in bytes (0: the camera's own small JPEG)")
        ->check(CLI::Range(0, 1 << 20))
        ->group(group);
    app.add_option("--gsm-picture-name", g.pictureName, "Name the camera gives its pictures")->group(group);
    app.add_option("--gsm-picture-copy", g.pictureCopy, "Also write every picture taken to this file")->group(group);
    app.add_option("--gsm-corrupt-packet", g.corruptPacket, "Send this XMODEM packet damaged (1: the first) ...")
        ->check(CLI::Range(0, 100000))
        ->group(group);
    // capture_default_str puts the field's starting value of 1 into the help text, and the range
    // starts at 1, so a chosen packet is damaged at least once.
    app.add_option("--gsm-corrupt-times", g.corruptTimes, "... the first N times it is sent")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000))
        ->group(group);
    app.add_option("--gsm-duplicate-packet", g.duplicatePacket, "Send this XMODEM packet again after its ACK")
        ->check(CLI::Range(0, 100000))
        ->group(group);
    app.add_option("--gsm-error-command", g.errorCommand, "Answer module commands starting with this text \"ERROR\"")
        ->group(group);
    app.add_option("--gsm-silent-command", g.silentCommand, "Never answer module commands starting with this text")
        ->group(group);
    app.add_option("--gsm-goodbye-command", g.goodbyeCommand,
                   "At a module command starting with this text the controller drops the pass-through (\"Goodbye\")")
        ->group(group);
    app.add_option("--gsm-hide-file", g.hideFile, "Leave the file of this name out of the module's listings")
        ->group(group);
    // CheckedTransformer turns each accepted word into its enum value and rejects any other word;
    // ignore_case lets "YES" or "Unknown" through as well.
    const std::map<std::string, SimReadiness> readiness{
        {"yes", SimReadiness::Yes}, {"no", SimReadiness::No}, {"unknown", SimReadiness::Unknown}};
    app.add_option("--gsm-ready", g.ready, "Answer to the module ready check \"20\": yes, no (never ready), unknown")
        ->transform(CLI::CheckedTransformer(readiness, CLI::ignore_case))
        ->group(group);
    app.add_option("--gsm-not-ready-asks", g.notReadyAsks, "Answer \"NO\" to the first N module ready checks")
        ->check(CLI::Range(0, 100000))
        ->group(group);
    app.add_option("--gsm-info-ready", g.infoReady,
                   "Answer to the module info ready check \"21\": yes, no (never ready), unknown")
        ->transform(CLI::CheckedTransformer(readiness, CLI::ignore_case))
        ->group(group);
    app.add_option("--gsm-info-not-ready-asks", g.infoNotReadyAsks,
                   "Answer \"NO\" to the first N module info ready checks")
        ->check(CLI::Range(0, 100000))
        ->group(group);
    // The default shown in help is whatever SimNetScanConfig starts cells at; the range allows 0
    // to 200 cells.
    app.add_option("--gsm-netscan-cells", g.netScan.cells, "Cells the module's network scan lists")
        ->capture_default_str()
        ->check(CLI::Range(0, 200))
        ->group(group);
    // As a flag, the option takes no value and sets garbage to true when given.
    app.add_flag("--gsm-netscan-garbage", g.netScan.garbage, "Noise lines among the scan's cells")->group(group);
}

}  // namespace kr::sim
