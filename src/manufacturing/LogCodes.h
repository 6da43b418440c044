/*
 * Defines the production log's message table once, as an X-macro list of (code, name, text)
 * entries, and builds the TMaLogMsgSelect enum from it so that each name carries the code written
 * beside it. The self-test failures, codes 65 to 85, sit in their own list. The main list splices
 * that list in between codes 64 and 86 by passing it the same X, so any expansion of the main list
 * covers them too. Another expansion can take the text column from the same entries, which keeps
 * each code and its text in one place. The count and the static checks after the enum tie the
 * table's highest code to the count and pin the edges of the spliced block.
 */
#pragma once
// The production log's messages: each code with its text, once. The numbers are what the
// log's readers know; the texts are written as they stand.
#include <string_view>

namespace kr::manf {

// The self-test word's failures, logged with the texts the page shows for them.
#define KR_MANF_LOG_DIAG_CODES(X) \
    X(65, MFLOGIDX_DIAGOSCTRAP, "DIAG: osc trap fail")                                                                 \
    X(66, MFLOGIDX_DIAGADDRESSTRAP, "DIAG: address trap fail")                                                         \
    X(67, MFLOGIDX_DIAGHARDTRAP, "DIAG: hard trap fail")                                                               \
    X(68, MFLOGIDX_DIAGSTACKTRAP, "DIAG: stack trap fail")                                                             \
    X(69, MFLOGIDX_DIAGMATHTRAP, "DIAG: math trap fail")                                                               \
    X(70, MFLOGIDX_DIAGDMATRAP, "DIAG: dma trap fail")                                                                 \
    X(71, MFLOGIDX_DIAGSOFTTRAP, "DIAG: soft trap fail")                                                               \
    X(72, MFLOGIDX_DIAGRESERVEDTRAP, "DIAG: reserved trap fail")                                                       \
    X(73, MFLOGIDX_DIAGRTCNORESPONSE, "DIAG: rtc not responding")                                                      \
    X(74, MFLOGIDX_DIAGRTCBATTERYLOW, "DIAG: rtc battery low")                                                         \
    X(75, MFLOGIDX_DIAGLOWBIAS, "DIAG: low bias voltage")                                                              \
    X(76, MFLOGIDX_DIAGHIGHBIAS, "DIAG: high bias voltage")                                                            \
    X(77, MFLOGIDX_DIAGDATAFLASHMISSING, "DIAG: dataflash not found")                                                  \
    X(78, MFLOGIDX_DIAGDATAFLASHPAGESIZE, "DIAG: dataflash bad page size")                                             \
    X(79, MFLOGIDX_DIAGDATAFLASH2MISSING, "DIAG: dataflash 2 not found")                                               \
    X(80, MFLOGIDX_DIAGDATAFLASH2PAGESIZE, "DIAG: dataflash 2 bad page size")                                          \
    X(81, MFLOGIDX_DIAGDATAFLASHACCESS, "DIAG: dataflash access fail")                                                 \
    X(82, MFLOGIDX_DIAGRTCBATTERYRAM, "DIAG: RTC battery RAM fail")                                                    \
    X(83, MFLOGIDX_DIAGDIGIPOTI2C, "DIAG: digital pot I2C fail")                                                       \
    X(84, MFLOGIDX_DIAGHUMIDITYSENSOR, "DIAG: humidity sensor fail")                                                   \
    X(85, MFLOGIDX_DIAGRTCNOTDETECTED, "DIAG: RTC not detected")                                                      

// X(code, name, text)
#define KR_MANF_LOG_CODES(X)                                                                                          \
    X(0, MFLOGIDX_NOMESSAGE, "")                                                                                      \
    X(1, MFLOGIDX_BLANKLINE, "")                                                                                      \
    X(2, MFLOGIDX_LOGFILESTART, "START OF LOG FILE on")                                                               \
    X(3, MFLOGIDX_PRODTYPECHANGE, "Product type set to:")                                                             \
    X(4, MFLOGIDX_PRODMODELCHANGE, "Product model set to:")                                                           \
    X(5, MFLOGIDX_COUNTERZERO, "Counter reset to zero")                                                               \
    X(6, MFLOGIDX_TOTALCHANGE, "Total altered to:")                                                                   \
    X(7, MFLOGIDX_SERIALCHANGE, "Serial number changed to:")                                                          \
    X(8, MFLOGIDX_START, "START: manufacturer")                                                                       \
    X(9, MFLOGIDX_ERRCOMMANDFILE, "STOP: command file error")                                                         \
    X(10, MFLOGIDX_ERRSERIAL, "STOP: serial number error")                                                            \
    X(11, MFLOGIDX_PCCLOCKFROMGPS, "Set PC clock from GPS time:")                                                     \
    X(12, MFLOGIDX_NEXTSERIAL, "Increment to next serial number:")                                                    \
    X(13, MFLOGIDX_PROGRAMMERBEGIN, "Begin device programmer (command):")                                             \
    X(14, MFLOGIDX_PROGRAMMEREND, "End device programmer (code):")                                                    \
    X(15, MFLOGIDX_PROGRAMMERDUPLICATE, "Duplicate device programmer already running (code):")                        \
    X(16, MFLOGIDX_INTERRORTHRKRLINK, "STOP: Internal error with link thread")                                        \
    X(17, MFLOGIDX_EPROGOK, "E file programming successful")                                                          \
    X(18, MFLOGIDX_EPROGINVALIDCMD, "STOP: E programming error, invalid command")                                     \
    X(19, MFLOGIDX_EPROGNODEVICE, "STOP: E programming error, incorrect or no device detected")                       \
    X(20, MFLOGIDX_EPROGOPFAILED, "STOP: E programming error, operation failed")                                      \
    X(21, MFLOGIDX_EPROGRUNTIME, "STOP: E programming error, programmer run time failure")                            \
    X(22, MFLOGIDX_EPROGNOCOMMS, "STOP: E programming error, could not communicate with device programmer")           \
    X(23, MFLOGIDX_EPROGSQTP, "STOP: E programming error, SQTP failure")                                              \
    X(24, MFLOGIDX_EPROGUNKNOWN, "STOP: E programming error, unknown reason")                                         \
    X(25, MFLOGIDX_EFILELOADING, "E file has begun loading memory")                                                   \
    X(26, MFLOGIDX_EFILEERRPORT, "STOP: E file cannot open port for communications:")                                 \
    X(27, MFLOGIDX_EFILETIMEOUT, "STOP: timeout waiting for response from E file")                                    \
    X(28, MFLOGIDX_EFILEDONE, "E file run completed successfully")                                                    \
    X(29, MFLOGIDX_EFILEFAILED, "STOP: E file run failed")                                                            \
    X(30, MFLOGIDX_RUNPROGOK, "RUN file programming successful")                                                      \
    X(31, MFLOGIDX_RUNPROGINVALIDCMD, "STOP: RUN programming error, invalid command")                                 \
    X(32, MFLOGIDX_RUNPROGNODEVICE, "STOP: RUN programming error, incorrect or no device detected")                   \
    X(33, MFLOGIDX_RUNPROGOPFAILED, "STOP: RUN programming error, operation failed")                                  \
    X(34, MFLOGIDX_RUNPROGRUNTIME, "STOP: RUN programming error, programmer run time failure")                        \
    X(35, MFLOGIDX_RUNPROGNOCOMMS, "STOP: RUN programming error, could not communicate with device programmer")       \
    X(36, MFLOGIDX_RUNPROGSQTP, "STOP: RUN programming error, SQTP failure")                                          \
    X(37, MFLOGIDX_RUNPROGUNKNOWN, "STOP: RUN programming error, unknown reason")                                     \
    X(38, MFLOGIDX_RUNLOGINOK, "RUN file login successful")                                                           \
    X(39, MFLOGIDX_RUNERRPORT, "STOP: RUN file cannot open port for communications:")                                 \
    X(40, MFLOGIDX_RUNLOGINRETRY, "RUN file login timeout, retrying login")                                           \
    X(41, MFLOGIDX_RUNLOGINFAILED, "STOP: RUN file failure, no response to login")                                    \
    X(42, MFLOGIDX_RUNSETSERIAL, "RUN file setting serial number:")                                                   \
    X(43, MFLOGIDX_RUNSETSERIALRETRY, "RUN file retrying set serial number:")                                         \
    X(44, MFLOGIDX_RUNINITMEMORY, "RUN file is initialising memory")                                                  \
    X(45, MFLOGIDX_RUNINITFAILED, "STOP: RUN file set serial number and memory initialisation failure")              \
    X(46, MFLOGIDX_RUNINITDONE, "RUN file set serial number and memory initialisation complete")                      \
    X(47, MFLOGIDX_RUNINITTIMEOUT, "STOP: RUN file memory initialisation timed out")                                  \
    X(48, MFLOGIDX_MENULOGIN, "Logging in to Device machine menu")                                                    \
    X(49, MFLOGIDX_MENULOGINRETRY, "Device machine menu login timeout, retrying login")                                \
    X(50, MFLOGIDX_MENULOGINFAILED, "STOP: Device machine menu login failure")                                        \
    X(51, MFLOGIDX_MENULOGINOK, "Device machine menu login success")                                                  \
    X(52, MFLOGIDX_TIMEFROMPC, "Using PC clock for Time/Date setting. Device time/date:")                              \
    X(53, MFLOGIDX_TIMEFROMPCGPSFAR,                                                                                  \
      "Using PC clock for Time/Date setting (GPS clock too far from PC clock). Device time/date:")                   \
    X(54, MFLOGIDX_TIMEFROMGPSCLOSE,                                                                                  \
      "Using GPS clock for Time/Date setting (GPS clock close to PC clock). Device time/date:")                       \
    X(55, MFLOGIDX_TIMEFROMGPS, "Using GPS clock for Time/Date setting. Device time/date:")                           \
    X(56, MFLOGIDX_TIMEFROMPCGPSINVALID, "Using PC clock for Time/Date setting (GPS clock invalid). Device time/date:")\
    X(57, MFLOGIDX_KYRENERRCOMPORT, "STOP: cannot open port for Device communications:")                              \
    X(58, MFLOGIDX_ERRSETDATETIME, "STOP: Device machine menu set Time/Date failure")                                  \
    X(59, MFLOGIDX_SETDATETIMEDONE, "Device machine menu set Time/Date completed")                                    \
    X(60, MFLOGIDX_MENULOGOUT, "Device logging out of machine menu")                                                  \
    X(61, MFLOGIDX_BATCHQUANTITY, "Current batch quantity:")                                                          \
    X(62, MFLOGIDX_BATCHTOTALREACHED, "Batch quantity has reached total indicated:")                                  \
    X(63, MFLOGIDX_DIAGNONE, "STOP: RUN file no diagnostics reported")                                                \
    X(64, MFLOGIDX_DIAGOK, "RUN file diagnostics reported Ok")                                                        \
    KR_MANF_LOG_DIAG_CODES(X)                                                                                         \
    X(86, MFLOGIDX_DIAGREPORTERROR, "STOP: problem with diagnostic reporting")                                        \
    X(87, MFLOGIDX_DPROGOK, "D file programming successful")                                                          \
    X(88, MFLOGIDX_DPROGINVALIDCMD, "STOP: D programming error, invalid command")                                     \
    X(89, MFLOGIDX_DPROGNODEVICE, "STOP: D programming error, incorrect or no device detected")                       \
    X(90, MFLOGIDX_DPROGOPFAILED, "STOP: D programming error, operation failed")                                      \
    X(91, MFLOGIDX_DPROGRUNTIME, "STOP: D programming error, programmer run time failure")                            \
    X(92, MFLOGIDX_DPROGNOCOMMS, "STOP: D programming error, could not communicate with device programmer")           \
    X(93, MFLOGIDX_DPROGSQTP, "STOP: D programming error, SQTP failure")                                              \
    X(94, MFLOGIDX_DPROGUNKNOWN, "STOP: D programming error, unknown reason")                                         \
    X(95, MFLOGIDX_DFILEFLASHING, "D file has begun flashing ISD chip")                                               \
    X(96, MFLOGIDX_DFILEERRPORT, "STOP: D file cannot open port for communications:")                                 \
    X(97, MFLOGIDX_DFILETIMEOUT, "STOP: timeout waiting for response from D file")                                    \
    X(98, MFLOGIDX_DFILEDONE, "D file successfully loaded ISD chip")                                                  \
    X(99, MFLOGIDX_DFILEFAILED, "STOP: D file run failed")                                                            \
    X(100, MFLOGIDX_DFILENOISD, "STOP: D file could not detect ISD chip")                                             \
    X(101, MFLOGIDX_DFILEERASEFAILED, "STOP: D file could not bulk erase ISD chip")                                   \
    X(102, MFLOGIDX_DFILECHECKSUM, "STOP: D file ISD chip flash memory checksum error")                               \
    X(103, MFLOGIDX_ERRFLASHSERIAL, "STOP: RUN file did not return flash serial number error")                        \
    X(104, MFLOGIDX_ERRSETPRODMODEL, "STOP: Device machine menu set product model failure")                           \
    X(105, MFLOGIDX_SETPRODMODELDONE, "Device machine menu product model set to:")                                    \
    X(106, MFLOGIDX_ERRVERIFYPRODMODEL, "STOP: Device machine menu product model read back failure")                  \
    X(107, MFLOGIDX_VERIFYPRODMODELFAIL, "STOP: Device machine menu verify product model mismatch failure")           \
    X(108, MFLOGIDX_DFSEC1, "DFSEC1:")                                                                                \
    X(109, MFLOGIDX_ERRDFSEC1, "STOP: Device machine menu DFSEC1 read failed")                                        \
    X(110, MFLOGIDX_SKIPDIAG, "SKIP: Device diagnostic error skipped")                                                \
    X(111, MFLOGIDX_SKIPHUMIDITY, "SKIP: No humidity sensor error skipped")                                           \
    X(112, MFLOGIDX_STARTMODELCHANGE, "START: model change")                                                          \
    X(113, MFLOGIDX_DSTOPPED, "STOP: D file programming stopped manually")                                            \
    X(114, MFLOGIDX_ESTOPPED, "STOP: E file programming stopped manually")                                            \
    X(115, MFLOGIDX_RUNSTOPPED, "STOP: RUN file programming stopped manually")                                        \
    X(116, MFLOGIDX_LABELNORESPONSE, "LABEL PRINT: error, printer not responding")                                    \
    X(117, MFLOGIDX_LABELNOTINITIALISED, "LABEL PRINT: printer not initialised")                                      \
    X(118, MFLOGIDX_LABELAUTOMATIONREADY, "LABEL PRINT: printer automation ready")                                    \
    X(119, MFLOGIDX_LABELNOTENABLED, "LABEL PRINT: printing not enabled")                                             \
    X(120, MFLOGIDX_LABELBOTHOK, "LABEL PRINT: both strip labels printed")                                            \
    X(121, MFLOGIDX_LABELSERIALOK, "LABEL PRINT: serial number strip label printed")                                  \
    X(122, MFLOGIDX_LABELFWVEROK, "LABEL PRINT: firmware version strip label printed")                                \
    X(123, MFLOGIDX_LABELQROK, "LABEL PRINT: QR code label printed")                                                  \
    X(124, MFLOGIDX_LABELSERIALTEMPLATE, "LABEL PRINT: error with serial number label template")                      \
    X(125, MFLOGIDX_LABELFWVERTEMPLATE, "LABEL PRINT: error with firmware version label template")                    \
    X(126, MFLOGIDX_LABELQRTEMPLATE, "LABEL PRINT: error with QR code label template")                                \
    X(127, MFLOGIDX_LABELOPENSERIAL, "LABEL PRINT: error opening serial number label template")                       \
    X(128, MFLOGIDX_LABELOPENFWVER, "LABEL PRINT: error opening firmware version label template")                     \
    X(129, MFLOGIDX_LABELOPENQR, "LABEL PRINT: error opening QR code label template")                                 \
    X(130, MFLOGIDX_LABELNOTHING, "LABEL PRINT: no labels set to print")                                              \
    X(131, MFLOGIDX_LABELOFFLINE, "LABEL PRINT: printer is offline")                                                  \
    X(132, MFLOGIDX_LABELUSERCANCEL, "STOP: user cancelled because label printer was not ready")                      \
    X(133, MFLOGIDX_MODFILESBEGIN, "MODULE FILES: begin files upload to module:")                                     \
    X(134, MFLOGIDX_MODFILESPASSOK, "MODULE FILES: module pass through successful")                                   \
    X(135, MFLOGIDX_MODFILESPASSLOST, "STOP: MODULE FILES module no longer in pass-through mode")                     \
    X(136, MFLOGIDX_MODFILESNONE, "STOP: MODULE FILES no module files found for uploading")                           \
    X(137, MFLOGIDX_MODFILESNOTREADY, "STOP: MODULE FILES module never became ready for pass-through")                \
    X(138, MFLOGIDX_MODFILESTYPE, "MODULE FILES: detected module type name:")                                         \
    X(139, MFLOGIDX_MODFILESNOTYPE, "STOP: MODULE FILES module never provided its type name")                         \
    X(140, MFLOGIDX_MODFILESFWNOTYPE, "STOP: MODULE FILES firmware cannot provide module type name")                  \
    X(141, MFLOGIDX_MODFILESNOLINK, "STOP: MODULE FILES failed to link with module")                                  \
    X(142, MFLOGIDX_MODFILESDRIVETIMEOUT, "STOP: MODULE FILES timeout switching to module drive:")                    \
    X(143, MFLOGIDX_MODFILESDRIVEFAILED, "STOP: MODULE FILES failed to switch to module drive:")                      \
    X(144, MFLOGIDX_MODFILESFOLDERTIMEOUT, "STOP: MODULE FILES timeout switching to module folder:")                  \
    X(145, MFLOGIDX_MODFILESFOLDERFAILED, "STOP: MODULE FILES failed to switch to module folder:")                    \
    X(146, MFLOGIDX_MODFILESFOLDEREXISTS, "MODULE FILES: folder already exists:")                                     \
    X(147, MFLOGIDX_MODFILESFOLDERMADE, "MODULE FILES: folder successfully created:")                                 \
    X(148, MFLOGIDX_MODFILESMKDIRFAILED, "STOP: MODULE FILES: create folder failed:")                                 \
    X(149, MFLOGIDX_MODFILESMKDIRTIMEOUT, "STOP: MODULE FILES: create folder timed out:")                             \
    X(150, MFLOGIDX_MODFILESDELTIMEOUT, "STOP: MODULE FILES: delete existing files timed out:")                       \
    X(151, MFLOGIDX_MODFILESOPENFAILED, "STOP: MODULE FILES: failed to open file for upload:")                        \
    X(152, MFLOGIDX_MODFILESUPLOADTIMEOUT, "STOP: MODULE FILES: upload file timed out:")                              \
    X(153, MFLOGIDX_MODFILESUPLOADFAILED, "STOP: MODULE FILES: upload file failed:")                                  \
    X(154, MFLOGIDX_MODFILESEXITTIMEOUT, "STOP: MODULE FILES: exit module pass-through mode timed out")               \
    X(155, MFLOGIDX_MODFILESLISTFAILED, "STOP: MODULE FILES: listing files in module failed")                         \
    X(156, MFLOGIDX_MODFILESLISTTIMEOUT, "STOP: MODULE FILES: listing files in module timed out")                     \
    X(157, MFLOGIDX_MODFILESNOTINLIST, "STOP: MODULE FILES: failed to find file in module list:")                     \
    X(158, MFLOGIDX_MODFILESLIST, "MODULE FILES LIST: ")                                                              \
    X(159, MFLOGIDX_INTERRORSTRINGLIST, "STOP: Internal error with string list")                                      \
    X(160, MFLOGIDX_PASSMODELCHANGE, "PASS: model change successfully completed. Serial:")                            \
    X(161, MFLOGIDX_PASS, "PASS: all initialisation steps successfully completed. Serial:")

// The underlying type is int, so a value converts to int as it stands. Each enumerator takes the
// number written in its entry, not its position in the list, so moving an entry does not change
// its code. Two entries with the same number would still compile, because an enum allows equal
// values. Two entries with the same name would not compile.
enum TMaLogMsgSelect : int {
// Turns each entry into one enumerator and drops the text, so X(5, MFLOGIDX_COUNTERZERO, "Counter
// reset to zero") becomes MFLOGIDX_COUNTERZERO = 5,. The comma left after the last entry is
// allowed in an enum.
#define KR_MANF_LOG_ENUM(code, name, text) name = code,
    // The main list hands this same macro on to the self-test list, so the enumerators 65 to 85
    // land between MFLOGIDX_DIAGOK and MFLOGIDX_DIAGREPORTERROR. The #undef after it keeps the
    // helper name out of every file that includes this header.
    KR_MANF_LOG_CODES(KR_MANF_LOG_ENUM)
#undef KR_MANF_LOG_ENUM
};
// One past the highest code, which is 161, so the codes run from 0 to 161. Adding a code after
// MFLOGIDX_PASS means raising this count too, or the first check below fails the build.
inline constexpr int kManfLogCodes = 162;
// Fails the build when the last entry's code and the count disagree. For example, appending code
// 162 without raising the count to 163 fails here. It checks only the end of the table, so a gap
// or a repeated number earlier in the table still passes.
static_assert(MFLOGIDX_PASS == kManfLogCodes - 1);
// Pins both edges of the spliced self-test block. Renumbering MFLOGIDX_DIAGRTCNOTDETECTED or
// MFLOGIDX_DIAGREPORTERROR stops the build until this check is changed to match.
static_assert(MFLOGIDX_DIAGRTCNOTDETECTED == 85 && MFLOGIDX_DIAGREPORTERROR == 86);

// The text of a code ("" for 0, 1 and codes outside the table).
std::string_view manfLogText(int code);

}  // namespace kr::manf
