#pragma once
// TKyRen: the application settings record. One plain value record holds every
// preference of the program and every switch of the installation; it is copied whole
// wherever it is passed. The program keeps one global instance (KyRen()); tests and
// dialogs make their own copies.
//
// A default-constructed record is zeroed (empty texts, false, 0), as the program's record
// is before the start-up reads; defaultKyRen() in SettingsIo.h gives the values an empty
// store yields. Per-method fields are arrays indexed by the connection method number
// (0..5); entry 6 exists but is never used.
#include <array>
#include <string>

namespace kr::data {

// Connection methods, the index of the per-method arrays.
enum TCommMethod : int {
    COMMMETHOD_J1 = 0,         // "USB lead direct to J1"
    COMMMETHOD_LINEMODEM = 1,  // "Dial up landline modem"
    COMMMETHOD_GSMMODEM = 2,   // "Dial up mobile modem"
    COMMMETHOD_TCPSERVER = 3,  // "TCP/IP server (standard)"
    COMMMETHOD_TCPCLIENT = 4,  // TCP/IP client
    COMMMETHOD_JOIP = 5,       // "J1 over TCP/IP (JoE)"
};
inline constexpr int kMethodCount = 6;
inline constexpr int kMethodSlots = 7;

// Steps of the DIN relay factory test; the run-time state of that test lives in the
// record. The test itself belongs to the relays page and may add further steps.
enum TDINrelayTestSteps : int {
    DINRLYTESTSTEP_KYRENLOGIN = 0,
};

// A date and time as a count of days since 30 December 1899 (local time); the fraction
// is the time of day.
using TDateTime = double;

// Baud rate index -> rate: 0 "110" ... 9 "115200".
inline constexpr std::array<int, 10> kBaudRates = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct TKyRen {
    int nSavedAppTheme{};  // Theme chosen in the application dialog: 0 "Classic theme", 1 "DarRen theme"
    // Theme in force during this run: nSavedAppTheme as read at start-up, so a theme chosen now applies from the next
    // start [not stored]
    int nCurrentAppTheme{};
    // System title of the installation; the data store is given it before every transfer and writes it into the title
    // line of every data set file. No dialog edits it; it is written back as read
    std::string sKRcommSysTitle{};
    int nKRcommIFace{};  // Selected connection method 0..5; -1 = none selected
    int nKRcommPage{};  // Page shown in the Connect topic
    int nKRphonePage{};  // Page shown in the Phone topic
    int nKRrelayPage{};  // Page shown in the relay operations topic
    int nKRlinkWidth{};  // Width of the link side panel
    bool bKRbvtModemBar{};  // The PC-modem side bar is shown
    // State of the PC-modem side bar last applied; set to the opposite of bKRbvtModemBar whenever the settings are put
    // into the window, so that the next refresh applies the bar [not stored]
    bool bKRbvtModemBarLast{};
    // Serial port of each method (J1, landline modem, mobile modem): a device path; a stored "COMn" or bare number
    // names /dev/ttyS(n-1)
    std::array<std::string, kMethodSlots> sKRcommIFacePort{};
    // Baud rate index into kBaudRates: 0 "110" ... 5 "9600" ... 9 "115200"
    std::array<int, kMethodSlots> nKRcommIFaceBaud{};
    std::array<int, kMethodSlots> nKRcommIFaceParity{};  // Parity index: 0 "None", 1 "Odd", 2 "Even", 3 "Mark", 4 "Space"
    std::array<int, kMethodSlots> nKRcommIFaceData{};  // Data bits index: 0 "5", 1 "6", 2 "7", 3 "8"
    std::array<int, kMethodSlots> nKRcommIFaceStop{};  // Stop bits index: 0 "1", 1 "1.5", 2 "2"
    std::array<int, kMethodSlots> nKRcommIFaceIdleTimeout{};  // Idle disconnect timeout in seconds, 0 = never; the window accepts 0..86400
    std::array<int, kMethodSlots> nKRcommIFaceWaitAnsTime{};  // Landline panel answer delay in 10 ms units (dialog: 1..20 seconds)
    std::array<int, kMethodSlots> nKRcommIFaceWaitPanSelTime{};  // Landline panel select time in 10 ms units
    std::array<int, kMethodSlots> nKRcommIFaceDTMFtoneDur{};  // Login DTMF tone duration in milliseconds (dialog: 50..250 in steps of 50)
    std::array<bool, kMethodSlots> bKRcommIFaceDTMFtoneDurAll{};  // Use the DTMF tone duration for dialling too
    std::array<int, kMethodSlots> nKRcommIFaceDialCompleteTime{};  // Modem dial-complete wait time in 10 ms units (dialog: 5..25 seconds in steps of 5)
    std::array<int, kMethodSlots> nKRcommIFaceMdmGSMtype{};  // Mobile modem type: 0 "Generic", 1 "SIM800"
    std::array<int, kMethodSlots> nKRcommIFaceMdmVolume{};  // SIM800 volume 0..100
    std::array<bool, kMethodSlots> bKRcommIFaceMdmLineSpeedCap{};  // Cap the landline modem line speed to 2400
    std::array<bool, kMethodSlots> bKRcommIFaceMdmDisableErrorCorrect{};  // Disable the landline modem error correction
    std::array<std::string, kMethodSlots> sKRcommIFaceServerIPaddr{};  // Local IP address of the PC server (entry 3 is used)
    std::array<int, kMethodSlots> nKRcommIFaceServerTCPport{};  // TCP port of the PC server (entry 3 is used)
    bool bKrCommMethodServerLocalIPauto{};  // Find the PC server's local IP address automatically
    // Use the HTTP test server instead of a controller connection (application dialog); cleared whenever the TCP
    // server settings are read [not stored]
    bool bKrCommMethodServerHTTPtest{};
    std::string sKRcommServerPublicIPaddr{};  // Public IP address that the controller is told to connect to
    int nKRcommServerPublicTCPport{};  // Public TCP port that the controller is told to connect to
    int nKRcommServerConnectRetries{};  // Failed connection attempts the controller makes before giving up (window: 0..10)
    int nKRcommServerRetryInterval{};  // Seconds from the kick-off to the first attempt and between retries (window: 0..300)
    // Seconds the PC server keeps listening for the controller's incoming connection (window: 10..600 in steps of 10)
    int nKrCommServerContactTimeout{};
    // A controller that calls the PC's server and sends no login prompt is dropped instead of
    // being sent the passcode after the wait (off: controllers that connect without greeting work)
    bool bKrCommServerRequirePrompt{};
    std::string sGetPublicIP{};  // Address of a web page that shows the PC's public IP address to the user
    bool bKrCommServerSendLoginBySMS{};  // Kick the controller off by SMS
    bool bKrCommServerSetLoginByDTMF{};  // Kick the controller off by a DTMF voice call
    bool bKrCommServerQuickKickoffByDTMF{};  // Quick DTMF kick-off
    bool bKrCommServerPortOnlyKickoffByDTMF{};  // DTMF kick-off sends the port only
    bool bKrCommServerLoginBeep{};  // Beep when the controller logs in over Data over IP
    std::string sKRcommTCPIPcmndSaveFile{};  // Path of the server GSM network preset file
    std::string sKRcommTCPIPicmnSaveFile{};  // Path of the client GSM network preset file
    std::string sKRpublipIPlookupURL{};  // Address of the public-IP lookup web service
    bool bKRpublipIPlookupEnable{};  // Use the public-IP lookup web service
    std::array<std::string, kMethodSlots> sKRcommIFaceClientIPaddr{};  // Local IP address for the TCP client method (entry 4 is used)
    std::array<int, kMethodSlots> nKRcommIFaceClientTCPport{};  // Local TCP port for the TCP client method (entry 4 is used)
    bool bKrCommMethodClientLocalIPauto{};  // Find the local IP address automatically for the client method
    std::string sKRcommRemoteIPaddr{};  // IP address of the controller (client method)
    int nKRcommRemoteTCPport{};  // TCP port of the controller (client method)
    int nKRcommClientConnectRetries{};  // Connection attempts (client method)
    int nKRcommClientRetryInterval{};  // Seconds between attempts (client method)
    int nKrCommClientContactTimeout{};  // Contact timeout in seconds (client method)
    std::array<std::string, kMethodSlots> sKRcommServerJoIPaddr{};  // Address of the serial-to-Ethernet adapter (entry 5 is used)
    std::array<int, kMethodSlots> nKRcommServerJoIPport{};  // TCP port of the adapter (entry 5 is used)
    std::string sKRcommServerJoIPpassword{};  // Password of the adapter
    bool bKrCommTerminalDebug{};  // Connect the port directly to the terminal (connection checks skipped)
    bool bKrCommSMSshowOnly{};  // Show a kick-off SMS instead of sending it
    bool bKrCommSMSreconfig{};  // Re-initialise the mobile modem for SMS before every text
    // SMS service: 0 "Use GSM modem", 1 "Copy to clipboard", 2 "MessageBird", 3 "MessageBird (CURL)"; other values are
    // clamped into 0..3 when shown and when collected
    int nKRsmsService{};
    std::string sKRsmsMsgBirdAuthKey{};  // Access key for the MessageBird SMS service
    std::string sKRsmsAqlAuthKey{};  // Access key for the Aql SMS service
    std::string sKRsmsOriginatorNo{};  // Originating phone number for SMS sent through a web service
    std::string sKRsmsServiceURL{};  // Address of the SMS web service ("/messages" is added)
    std::string sKRsmsCAfile{};  // CA file the web services' certificates are verified against; empty = the system's store
    bool bKrOptionUploadAll{};  // Show the "Upload all" button
    bool bKrOptionDownloadAll{};  // Show the "Download all" button
    bool bKrCommStripPastedPhoneNo{};  // Strip characters from telephone numbers pasted into the grids
    std::string sKrCommCharsToStrip{};  // The characters to strip (dialog allows 20)
    std::string sKrCommGSMNoperator{};  // Name of the GSM network chosen for the server method (a section of the server preset file)
    std::string sKrCommGSMNiOperator{};  // Name of the GSM network chosen for the client method (a section of the client preset file)
    std::string sKrCommGSMNprotocol{};  // Packet data protocol given to the controller, normally "IP"
    std::string sKrCommGSMNapn{};  // Access point name given to the controller
    // Socket activation time-out in 10 ms units; the window shows and takes whole seconds (the stored value / 100)
    int nKrCommGSMNactivateSocketTimeout{};
    int nKrCommGSMNauthType{};  // Authentication type: 0 "None", 1 "PAP", 2 "CHAP", 3 "PAP or CHAP"
    std::string sKrCommGSMNuser{};  // Network user name
    std::string sKrCommGSMNpass{};  // Network authentication password
    // Modem-specific activation text, normally "TCP" with its double quotes (five characters)
    std::string sKrCommGSMNactivation{};
    int nKrCommGSMNactivationNum{};  // Numeric activation for legacy controller modems, normally 0
    int nKrCommGSMNsvrTimeoutMins{};  // Run time of the controller's own server in minutes (default one week)
    bool bKrCommGSMNsvrAutoRun{};  // The controller's own server runs automatically
    std::string sKrCommGSMNsvrSMSresponseNumber{};  // Number that receives the controller's server response SMS; empty = back to the sender
    std::string sKrCommGSMNclientFailSMSnumber{};  // Number that receives a Data over IP failure report SMS; empty = no report
    std::string sKRcommSerialNo{};  // Login serial number for J1, TCP client and J1 over TCP/IP
    std::string sKRcommPasscode{};  // Login passcode for those methods; never stored in the settings store [not stored]
    std::string sKRcommPhoneNo{};  // Telephone number to dial
    std::string sKRcommVoiceNo{};  // Number for voice calls from the PC modem
    std::string sKRcommPanelNo{};  // Satellite panel number as text; empty for single-panel systems
    std::string sKRcommDialSerialNo{};  // Login serial number for the landline modem, mobile modem, TCP server and TCP client methods
    std::string sKRcommDialPasscode{};  // Login passcode for those methods; never stored in the settings store [not stored]
    bool bKRcommTerminalManual{};  // Terminal in manual mode
    int nKRcommTerminalFontIndex{};  // Terminal font size index: 0 "8", 1 "10", 2 "12"; outside 0..2 reads as 1
    int nKRcommTerminalFontColour{};  // Terminal text colour as a 24-bit blue-green-red value (default 0x00FFFF, yellow)
    int nKRcommTerminalBackColour{};  // Terminal background colour (default 0, black)
    int nKRperPage{};  // Page shown in the Periods topic
    // Display message panel 0..7: "0 Hub or single panel", "1 Satellite panel 1" ... "7 Satellite panel 7"
    int nKRcommDispMsgPanel{};
    bool bKRcommDispMsgUploadMerge{};  // "Upload changed messages only"
    int nKRadditionalPage{};  // Page shown in the Functions topic
    std::string sKRcommVimcorCmdFile{};  // Vimcor clock command file
    std::string sKRcommFlashCmdFile{};  // Flash command file
    std::string sKRcommFlashSpath{};  // S-file output folder
    bool bKRcommVimcorClock{};  // Show the "Vimcor Clock" page
    bool bKRcommTopicConnect{};  // Topic enabled
    bool bKRcommTopicPhone{};  // Topic enabled
    bool bKRcommTopicTones{};  // Topic enabled
    bool bKRcommTopicPeriods{};  // Topic enabled
    bool bKRcommTopicTerminal{};  // Topic enabled
    bool bKRcommTopicFunctions{};  // Topic enabled
    bool bKRcommTopicAlerts{};  // Topic enabled
    bool bKRcommTopicPreferences{};  // Topic enabled
    bool bKRcommTopicEngineering{};  // Topic enabled
    bool bKRcommTopicManufacturing{};  // Manufacturing tools enabled; also decides whether the manufacturing values are read and written
    bool bKRcommTopicDtagConfig{};  // Display-tag configuration enabled
    bool bKRcommTopicTestData{};  // Test-data menu entries enabled
    bool bKRcommTopicInputs{};  // Topic enabled
    // Topic button panel shown beside the pages; set true whenever the Topic folder is read [not stored]
    bool bKRcommDualPane{};
    bool bKRcommTSsearchCallPoints{};  // Search bar shown under the call point grid
    bool bKRcommTSsearchIncomingCalls{};  // Search bar shown under the incoming number grid
    bool bKRcommTSsearchRelayOperations{};  // Search bar shown under the relay operation grid
    bool bKRcommTSsearchTimePeriods{};  // Search bar shown under the time period grid
    // Display emulation size: 0 "Standard LCD 4L x 20C", 1 "COG LCD 1L x 16C", 2 "COG LCD 2L x 16C", 3 "COG LCD 3L x
    // 16C"; other values read as 0
    int nKRcommLCDCsizeIndex{};
    // Display emulation colours: 0 "White letters on blue", 1 "Black letters on white"; other values read as 0
    int nKRcommLCDCcolourIndex{};
    bool bKRcommMethodJ1{};  // Connection method 0 offered
    bool bKRcommMethodModem{};  // Connection method 1 offered
    bool bKRcommMethodGSM{};  // Connection method 2 offered
    bool bKRcommMethodTCPIPserver{};  // Connection method 3 offered
    bool bKRcommMethodTCPIPclient{};  // Connection method 4 offered
    bool bKRcommMethodJoIP{};  // Connection method 5 offered
    int nKRcommLogStartIdx{};  // First activity log entry to download
    int nKRcommLogEndIdx{};  // Last activity log entry to download
    bool bKRcommLogStartDate{};  // Start the log download at a date instead of an index
    bool bKRcommLogEndDate{};  // End the log download at a date instead of an index
    TDateTime tdKRcommLogStartDate{};  // Start date of the log download
    TDateTime tdKRcommLogEndDate{};  // End date of the log download
    bool bKRcommLogAutoSave{};  // Save the downloaded log automatically
    bool bKRcommLogAutoDisconnect{};  // Disconnect after the log download
    std::string sKRcommLogSavePath{};  // Folder for automatically saved logs
    bool bKRcommMatchNumberColumns{};  // Show the match number columns; read and written back, no dialog edits it
    std::string sKRcommCfgFileCPsuffix{};  // File-set suffix of call points
    std::string sKRcommCfgFileCPextension{};  // Extension of call point files
    std::string sKRcommCfgFileICsuffix{};  // Suffix of incoming numbers
    std::string sKRcommCfgFileICextension{};  // Extension of incoming number files
    std::string sKRcommCfgFileATsuffix{};  // Suffix of entry codes / relay operations
    std::string sKRcommCfgFileATextension{};  // Extension of entry code files
    std::string sKRcommCfgFileTPsuffix{};  // Suffix of time periods
    std::string sKRcommCfgFileTPextension{};  // Extension of time period files
    std::string sKRcommCfgFileALsuffix{};  // Suffix of alerts
    std::string sKRcommCfgFileALextension{};  // Extension of alert files
    std::string sKRcommCfgFileKCsuffix{};  // Suffix of key codes
    std::string sKRcommCfgFileKCextension{};  // Extension of key code files
    std::string sKRcommCfgFileLOGsuffix{};  // Suffix of activity logs
    std::string sKRcommCfgFileLOGextension{};  // Extension of activity log files
    std::string sKRcommCfgFileCNsuffix{};  // Suffix of the connection file
    std::string sKRcommCfgFileCNextension{};  // Extension of the connection file
    bool bKRcommCfgFileStoreLogins{};  // Write the telephone number and login into the connection file
    bool bKRcommCfgFileClearNoCn{};  // Clear the telephone number and login when "Open all" finds no connection file
    bool bKRcommCfgFileHidePasscode{};  // Show passcode edits masked with "*"
    bool bKRcommCfgFileOpenBaseIsLogin{};  // "Open all" takes the login serial number as base file name
    bool bKRcommCfgFileSaveLoginAsBase{};  // "Save all" takes the login serial number as base file name
    std::string sKRcommCfgFileLoneBlankChar{};  // Lone blank character given to the data store; the dialog takes one character
    bool bKRcommCfgLoginRemember{};  // Remember the last telephone number and login serial numbers in the method folders
    bool bKRcommCfgTermEsave71{};  // Offer "Save As..." for the controller's system information menu in the terminal
    std::string sKRcommVerifyTempSaveLocal{};  // Temporary file for the local side of a verify
    std::string sKRcommVerifyTempSaveRemote{};  // Temporary file for the remote side of a verify
    std::string sKRcommCompareToolPathFile{};  // External compare program
    std::string sKRcommCompareToolSwitches{};  // Command line options of the compare program; LOCAL and REMOTE stand for the two temporary files
    // The one base folder kept by older versions; emptied when the files dialog is confirmed, the base folders being
    // kept in Storage/BasePaths since
    std::string sKRcommCfgFileBasePath{};
    bool bKRcommCfgFileBasePathUse{};  // Start file dialogs in the base folder's serial-number folder
    bool bKRcommCfgFileJournalingUse{};  // Journaling enabled
    std::string sKRcommCfgFileJNsubFolder{};  // Journal sub-folder
    std::string sKRcommCfgFileJNsuffix{};  // Journal file suffix
    std::string sKRcommCfgFileJNextension{};  // Journal file extension
    int nKRcommPrintPrevLeft{};  // Grid print preview window position and size
    int nKRcommPrintPrevTop{};  // as above
    int nKRcommPrintPrevWidth{};  // as above
    int nKRcommPrintPrevHeight{};  // as above
    int nKRcommFmtKrfsPartNum{};  // Numeric name of a KRFS partition to format; at least 1
    std::string sKRcommFmtKrfsPartName{};  // Textual name of the partition
    int nKRcommFmtKrfsPartPages{};  // Number of storage pages of the partition
    int nKRcommFmtKrfsPartDirEnts{};  // Maximum number of files of the partition
    bool bKRcommShowSplash{};  // Show the splash picture at start-up
    // Silence allowed during an upload or download, in seconds, handed to the link engine before every transfer
    // (dialog: up to 3 digits)
    int nKRcommUpDnDelayTime{};
    std::string sKRcommKrfsPcDir{};  // PC folder of the KRFS file list
    bool bKRcommDtagIPEauto{};  // Display tags multi-line auto handling
    int nKRcommEngIndCallingBlinkRate{};  // Blink time of the calling indicator LED of a CAN module
    int nKRcommEngIndDoorOpenBlinkRate{};  // Blink time of the door open indicator
    int nKRcommEngIndAudioOnBlinkRate{};  // Blink time of the audio on indicator
    int nKRcommEngIndEngagedBlinkRate{};  // Blink time of the engaged indicator
    std::string sKRcommModuleCmndSaveFile{};  // File holding the GSM module command list of the engineering page (one command per line)
    std::string sKRcommModuleJpegSaveFile{};  // File for a picture taken by a camera module
    int nKRcommModulePictureQual{};  // Camera picture quality (slider position)
    std::string sKRcommProgramButtonsPath{};  // Folder of the key-code files the keypad gallery offers
    std::string sKRcommProgramButtonsPictureSub{};  // Subfolder of that folder holding the gallery's pictures
    // The Generate files page, as the engineer left it.
    std::string sKRgenInfoPath{};  // Information folder (operators, labels, one folder per model)
    std::string sKRgenBasePath{};  // Base folder the units' file sets are saved under
    std::string sKRgenLastSiteName{};
    int nKRgenLastModelIndex{-1};
    std::string sKRgenLastSerialNum{};
    std::string sKRgenLastFirmwareVersion{};
    int nKRgenLastCallPoints{};
    bool bKRgenLastSaveFiles{true};
    bool bKRgenLastJournal{true};
    bool bKRgenLastUpload{};
    bool bKRgenLastStayLoggedIn{};
    bool bKRgenPrintEnabled{};
    int nKRgenPrintQuantity{1};
    bool bKRgenAutoPrint{};
    bool bKrConnVoiceModemHwFlow{};  // Hardware flow control for the PC modem
    int nKrConnVoiceSIM800spkrLevel{};  // PC modem (SIM800) speaker level
    int nKrConnVoiceSIM800micLevel{};  // PC modem (SIM800) microphone level
    int nKrConnVoiceSIM800DTMFlevel{};  // PC modem (SIM800) DTMF level
    int nKrConnVoiceSIM7500spkrLevel{};  // PC modem (SIM7500) speaker level
    int nKrConnVoiceSIM7500micLevel{};  // PC modem (SIM7500) microphone level
    int nKrConnVoiceSIM7500DTMFlevel{};  // PC modem (SIM7500) DTMF level
    std::string sKRmanufacturingRootFolderPath{};  // Root folder of the manufacturing files
    std::string sKRmanufacturingCurrentFolder{};  // Manufacturing folder in use; written at once when it changes
    int nKRmanufacturingCurrentModel{};  // Manufacturing model in use, -1 none; written at once when it changes
    std::string sKRmanGpsIFacePort{};  // Serial port of the GPS receiver
    int nKRmanGpsIFaceBaud{};  // GPS baud index (same list as the methods)
    int nKRmanGpsIFaceParity{};  // GPS parity index
    int nKRmanGpsIFaceData{};  // GPS data bits index
    int nKRmanGpsIFaceStop{};  // GPS stop bits index
    bool bKRmanGpsUseTimeDate{};  // Use GPS time and date to set the controller clock
    bool bKRmanGpsUTCtoBST{};  // Convert UTC to local time
    bool bKRmanGpsAlwaysUse{};  // Use the GPS time always, not only when it agrees with the PC clock
    int nKRmanGpsUseWithinPCmins{};  // Agreement window between GPS time and PC clock
    bool bKRmanGpsSetPCtime{};  // Set the PC clock from the GPS at manufacturing start
    int nKRmanTimeSetLatencySecs{};  // Seconds added to the time when setting the controller clock
    bool bKRmanAudioPass{};  // Sound on manufacturing pass
    bool bKRmanAudioFail{};  // Sound on manufacturing fail
    bool bKRmanAudioAttention{};  // Attention beeps
    int nKRmanAudioAttentionTimeStart{};  // Seconds before the first attention beep
    int nKRmanAudioAttentionTimeEvery{};  // Seconds between attention beeps
    bool bKRmanStepsEfile{};  // Manufacturing step "Program and Execute E file" enabled
    bool bKRmanStepsPrgRunFile{};  // Step "Program RUN file" enabled
    bool bKRmanStepsSetSerial{};  // Step "Login and set Serial Number" enabled
    bool bKRmanSetTimeDate{};  // Step "Login and set Time and Date" enabled
    bool bKRmanDebugExtCmd{};  // Show the chip programmer commands
    bool bKRmanTestDINrelay{};  // Show the DIN relay test button on the relays page
    bool bKRmanDINrelayTestMode{};  // DIN relay test running (run-time state) [not stored]
    TDINrelayTestSteps tKRmanDINrelayTestStep{};  // Step of the DIN relay test (run-time state) [not stored]
    int nKRmanDINrelayTestRetries{};  // Retries of the DIN relay test (run-time state) [not stored]
    bool bKRmanPrintSerialEnable{};  // Print serial number labels
    int nKRmanPrintSerialQuantity{};  // Number of serial number labels
    bool bKRmanPrintFWverEnable{};  // Print firmware version labels
    int nKRmanPrintFWverQuantity{};  // Number of firmware version labels
    bool bKRmanPrintQRenable{};  // Print QR code labels
    int nKRmanPrintQRquantity{};  // Number of QR code labels

    bool operator==(const TKyRen&) const = default;
};

// The global settings record. It belongs to the user-interface thread.
TKyRen& KyRen();

}  // namespace kr::data
