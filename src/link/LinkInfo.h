#pragma once
// The controller information the engine keeps current while logged in (serial number,
// firmware, bridge board, clock, time periods, supply, temperature, humidity, GSM operator
// and signal, memory use, model number) and the texts it types to set the controller's
// clock.
//
// The link thread writes the results; any thread reads them through snapshot(), which
// copies them under a lock, so a reader never sees a half-applied answer. The firmware
// numbers are the engine's own atomics (TKrLink::FirmVer / FirmRev); the result code polled
// by a production run is TKrLink::nManfResult.
//
// A user interface that shows the values as they arrive implements ILinkInfoNotify beside
// ILinkNotify in the same object: the engine calls it on the link thread, after the
// values are stored, and stops calling it when the engine's notifier is neutralised.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/InfoDecode.h"
#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

enum TTelephonyTypes : std::uint8_t { TELEPHONY_UNKNOWN = 0, TELEPHONY_PSTN = 1, TELEPHONY_GSM = 2, TELEPHONY_ONE2ONE = 3 };

// Shown while a value is unknown, and in place of a temperature of "N/A".
inline constexpr const char* kTemperaturePlaceholder = "--.-C";

class ILinkInfoNotify {
public:
    virtual ~ILinkInfoNotify() = default;
    // The user's edited serial number entry is cleared, then this one is shown.
    virtual void serialNumber(const std::string& /*serial*/) {}
    virtual void firmware(const std::string& /*firmware*/) {}
    virtual void bridgeType(const std::string& /*type*/) {}
    // The time line, its "hh:mm" and its date as "dd/mm/yyyy" (may be empty).
    virtual void timeAndDate(const std::string& /*line*/, const std::string& /*time*/, const std::string& /*date*/) {}
    virtual void activeTimePeriodsHidden() {}
    // Flags of time periods 1..9 (index 0 is never shown).
    virtual void activeTimePeriods(const std::array<bool, 10>& /*active*/) {}
    virtual void inOutPeriodStates(const std::array<bool, 10>& /*in*/) {}
    virtual void voltages(const std::string& /*line*/) {}
    // The text to show: the temperature, or kTemperaturePlaceholder for "N/A".
    virtual void temperature(const std::string& /*shown*/) {}
    // "Hum: " + humidity, or empty: hide the humidity display.
    virtual void humidity(const std::string& /*shown*/) {}
    virtual void gsmOperator(const std::string& /*name*/) {}
    virtual void gsmSignal(const std::string& /*text*/) {}
    // 0..4 selects a bar image; any other count changes nothing.
    virtual void gsmSignalBars(int /*bars*/) {}
};

// One consistent copy of the results.
struct LinkInfoValues {
    std::string sSerialNumber, sValidSerNum, sPCB, sFirmware, sFirmVer, sFirmRev, sTTS;
    int nFirmwareVer = -1, nFirmwareRev = -1;
    std::string sModem, sModemModel, sModemFirmware, sModemIMEI, sModemSIM;
    int gsmModemType = 0;  // TCommModemType of the controller's own modem
    std::string sBridgeType;
    TTelephonyTypes telephony = TELEPHONY_UNKNOWN;
    std::string sBridgeModelName;
    bool bBridgeModelNameValid = false;
    std::string sTimeDate, sTime, sDate;
    bool activeTpsShown = false;  // the last active-period answer held "AP:"
    bool inTpsRead = false;       // an in/out answer with "TP:" was received
    std::array<bool, 10> tpActives{}, tpIn{};
    std::string sVoltages, sTemperature, sHummididity, sGSMoperator, sGSMsignal;
    int nGSMbars = 0;
    std::string sDfSec1;
    // Lines of the memory and display-message answers ("In use ...", "Disp msgs: ...").
    std::string sCpMemory, sIcMemory, sEcMemory, sDispMsgs;
    int nProductModel = 0;
    bool bProductModelRead = false;  // the controller reported its model number
    // How often each query was served (answered and decoded, or skipped), by TLinkMach.
    std::array<std::uint32_t, 256> served{};
};

// The engine's record of the information part (TKrLink::part<LinkInfoPart>(); any thread
// may use the public operations).
class LinkInfoPart : public LinkPartContext {
public:
    LinkInfoValues snapshot(const TKrLink& link) const;
    std::uint32_t served(TLinkMach m) const;
    TTelephonyTypes telephony() const;
    std::string validSerialNumber() const;

    // Clock-setting texts: set before posting LINKCMND_SETTIME / SETTIME6 / SETDATE.
    void setClockTime(const info::DateTime& t);  // ClockTime
    void setClockDate(const info::DateTime& d);  // ClockDate
    std::string sTimeSet() const;
    std::string sTimeSetWithSeconds() const;
    std::string sTimeSet6nd() const;
    std::string sDateSet() const;

    // Written before posting LINKCMND_SETMODELNUM; read back by GETMODELNUM.
    int nProductModel() const { return productModel_.load(); }
    void setnProductModel(int v) { productModel_ = v; }

    // ---- link thread ----
    // Applies a change to the values under the lock (readers see all of it or none).
    template <class F>
    void update(F&& change) {
        std::lock_guard lk(m_);
        change(v_);
    }
    void countServed(TLinkMach m);
    // What IDLE forgets: telephony and the controller's modem type.
    void resetConnection();

private:
    mutable std::mutex m_;
    LinkInfoValues v_;
    std::string timeSet_ = "00:00", timeSet6_ = "00:00:00", timeSet6nd_ = "000000", dateSet_ = "01/01/2010";
    std::atomic<int> productModel_{0};
};

// The information part of an engine (safe from any thread once the engine is built).
LinkInfoPart& linkInfo(TKrLink& link);

// Whether the GSM operator and signal queries are sent: GSM telephony, and firmware with
// FirmwareFeature::GsmQueries.
bool gsmQueriesAllowed(TTelephonyTypes telephony, int firmVer, int firmRev);

void registerLinkInfo(LinkRegistry& reg);

}  // namespace kr
