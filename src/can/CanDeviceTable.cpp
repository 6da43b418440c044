/*
 * Fills a CanDeviceTable from the TKrCAN list, one item at a time in list order. Each item is
 * described by describeModule. Its cells and button flags come from that description and from the
 * item's identity, and it is added to each selector whose flag is set. Its table row and selector
 * positions go back to the list through setDVviewPlaces before the next item. Items loaded from a
 * file take a shorter path, and the prompts are set last, once every selector is complete.
 */
#include "can/CanDeviceTable.h"

#include <fmt/format.h>

#include "can/CanCatalogue.h"

namespace kr::can {

// Column order used by the cell indices in buildDeviceTable: filters 2 to 5 are columns 8 to 11.
const std::array<const char*, 12> kDeviceTableHeaders = {"No.",   "Device description", "CAN ID", "Panel",
                                                         "Index", "H/W",                "PCB",    "F/W",
                                                         "Filter 2", "Filter 3",        "Filter 4", "Filter 5"};

const char* const kConflictWarningText = "Warning: there appear to be conflicting devices on this CANbus";
const char* const kConflictAdviceText =
    "To correct that from this screen, you must unplug all but one of the conflicting devices from the CANbus. "
    "Next, re-Get CANbus list. Then change Panel/Index numbers of the one which remains connected to values which "
    "will avoid conflicts. Finally re-connect the other devices and Get CANbus list again.";

namespace {

// Two digits each, so firmware 1 revision 5 gives "V01.05".
std::string firmwareText(const TDeviceInfo& dv) { return fmt::format("V{:02}.{:02}", dv.cDVfwVer, dv.cDVfwRev); }

// Only the low 12 bits of the sender and filter IDs are used; panel and index are derived from
// that masked ID. A filter value of 0x5A3 prints as "05a3".
std::string canEntry(const std::string& desc, const TDeviceInfo& dv) {
    const std::uint32_t id = dv.lwDVsenderID & 0xFFF;
    std::string s = fmt::format("CAN:{}    ID:{:04x}  PNL:{}  IDX:{}  HW:{:02}  PCB:{:02}  {}", desc, id, PanelFromID(id),
                                IndexFromID(id), dv.cDVhwVer, dv.cDVhwPCB, firmwareText(dv));
    for (int n = 2; n <= 5; ++n) s += fmt::format("  F{}:{:04x}", n, dv.lwDVfilterID[n] & 0xFFF);
    return s;
}

std::string fileEntry(const std::string& desc, const TDeviceInfo& dv) {
    return fmt::format("FILE={}   {}    HW:{:02}", dv.sDVfileName, desc, dv.cDVhwVer);
}

// Entries and items grow together, so the returned index is the selector position recorded for the
// module.
int add(CanSelector& sel, std::string entry, int item) {
    sel.entries.push_back(std::move(entry));
    sel.items.push_back(item);
    return static_cast<int>(sel.entries.size()) - 1;
}

// Decides by emptiness, so it must run after every add.
void prompt(CanSelector& sel, const char* what) {
    sel.prompt = sel.entries.empty() ? fmt::format("No {} devices detected", what) : fmt::format("Select {} device", what);
}

}  // namespace

CanDeviceTable buildDeviceTable(TKrCAN& can) {
    CanDeviceTable t;
    for (int n = 0; n < can.nNumberOfDVitems(); ++n) {
        const TDeviceInfo& dv = can.DVitem(n);
        const CanModuleDescription d =
            describeModule({dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev});
        // n rises by one each pass, so the resize adds exactly the row for this item and rows[n]
        // is its row.
        const int gridRow = n + 1;
        if (static_cast<int>(t.rows.size()) < gridRow) t.rows.resize(gridRow);
        CanTableRow& row = t.rows[gridRow - 1];
        row.item = n;
        // -1 means the item is not in that selector; it is passed to setDVviewPlaces as such.
        int btn = -1, bl = -1, rfid = -1, relay = -1;
        // A file item gets only its description and, when it has buttons, a Buttons/Keys entry in
        // file form. It gets no number, no buttons and no clash check.
        if (dv.bDVfromFile) {
            row.cells[1] = d.description;
            if (d.buttonsKeys) btn = add(t.buttonsKeys, fileEntry(d.description, dv), n);
            can.setDVviewPlaces(n, gridRow, btn, bl, rfid, relay);
            continue;
        }
        const std::uint32_t id = dv.lwDVsenderID & 0xFFF;
        row.cells[0] = std::to_string(n + 1);
        row.cells[1] = d.description;
        row.cells[2] = fmt::format("{:04x}", id);
        row.cells[3] = std::to_string(PanelFromID(id));
        row.cells[4] = std::to_string(IndexFromID(id));
        row.cells[5] = std::to_string(dv.cDVhwVer);
        row.cells[6] = std::to_string(dv.cDVhwPCB);
        row.cells[7] = firmwareText(dv);
        // Filter f goes to column 6 + f, so filter 2 lands in column 8 and filter 5 in column 11.
        for (int f = 2; f <= 5; ++f) row.cells[6 + f] = fmt::format("{:04x}", dv.lwDVfilterID[f] & 0xFFF);
        // Panel and Index share one permission; the sub-type button sits in the H/W column.
        row.button[3] = row.button[4] = d.panelIndex;
        row.button[5] = d.subType;
        row.redId = dv.bDVconflictItems[n];
        // Once any row is red, the warning stays on for the whole table.
        t.conflictWarning = t.conflictWarning || row.redId;
        if (d.buttonsKeys) {
            btn = add(t.buttonsKeys, canEntry(d.description, dv), n);
            row.button[12] = true;
            row.cells[12] = "Buttons";
        }
        if (d.backlight) {
            bl = add(t.backlight, canEntry(*d.backlight, dv), n);
            row.button[13] = true;
            row.cells[13] = "Backlight";
        }
        // RFID modules get a selector entry but no table button.
        if (d.rfid) rfid = add(t.rfid, canEntry(d.description, dv), n);
        if (d.relay) {
            relay = add(t.relay, canEntry(d.description, dv), n);
            row.button[14] = true;
            row.cells[14] = "Relays";
        }
        can.setDVviewPlaces(n, gridRow, btn, bl, rfid, relay);
    }
    prompt(t.buttonsKeys, "Buttons/Keys");
    prompt(t.backlight, "Backlight");
    prompt(t.rfid, "RFID");
    prompt(t.relay, "Relay");
    return t;
}

}  // namespace kr::can
