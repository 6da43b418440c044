#pragma once
// The controller's flash memory through the PC menu: erase a range of sectors, write a
// region from the PC (a raw byte stream), read a region back (a raw byte stream the other
// way), ask the controller for the CRC of the region, and ask for the flash serial number.
//
// Hand-over between threads, as for the file system: the caller fills the fields and the
// sector buffer on its own thread and then posts the command (the command ring's lock
// publishes them); it reads the results after the procedure's final progress event. Only
// progress(), crcValid() and lastFailure() may be read while a procedure runs.
//
// Where the dialogue could corrupt a region, the engine takes the safe reading:
//  - the count told to the controller is the count the buffer holds (1 to 67 584); any
//    other count is refused before anything is sent, so the controller never waits for
//    bytes that will not come (it would take the next command as flash data);
//  - raw reception starts right behind the controller's echo line, in the same tick, so
//    no byte of the region is read as text (NUL and LF dropped) or shifted;
//  - a CRC reply above 65 535, or one without "QFCRC:", is no CRC (crcValid() false);
//  - the written stream is paced by the line: a packet leaves only when the previous one
//    has nearly left, and the CRC request goes out once the whole stream is on the wire,
//    so a packet size too large for the line rate cannot turn into a CRC time-out;
//  - the serial number is read after "S:", never after an earlier ":".
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

inline constexpr int kFlashMaxBytes = 66 * 1024;  // bytes a region transfer carries at most
inline constexpr int kFlashBufBytes = kFlashMaxBytes + 3;
inline constexpr const char* kFlashUnlockCode = "0x3C6B";

class LinkFlashPart : public LinkPartContext {
public:
    // ---- set by the caller before posting ----
    std::string FsFlashSecFileName;  // shown only
    int FnFlslvAddr = 0;
    int FnFlStartSect = 0, FnFlEndSect = 0;  // only the low byte travels
    int FnFlStartAddr = 0;
    int FnFlTransBytes = 0;
    int FnFlPacketSize = 64;  // bytes per packet when writing

    // ---- the region's bytes ----
    std::vector<std::uint8_t> ucFlashSectorBuf = std::vector<std::uint8_t>(kFlashBufBytes);
    int FnFlashSectorIdx = 0;
    int nFlashPacketIdx = 0;
    // Both stay inside the buffer: past its end a read gives 0 and a write is dropped.
    std::uint8_t ReadNextSectorByte();
    void WriteNextSectorByte(std::uint8_t b);

    // ---- results ----
    int FnFlCRC = 0;           // the controller's CRC of the region (0 when none)
    // Digits of the last flash serial number answer (empty when it held none); any thread.
    std::string flashSerial() const;
    void setFlashSerial(std::string digits);
    bool crcValid() const { return crcValid_.load(std::memory_order_acquire); }
    void setCrc(int crc, bool valid) {
        FnFlCRC = crc;
        crcValid_.store(valid, std::memory_order_release);
    }
    int serialAnswers() const { return serialAnswers_.load(std::memory_order_acquire); }
    void countSerialAnswer() { serialAnswers_.fetch_add(1, std::memory_order_acq_rel); }

    std::string lastFailure() const;
    void setFailure(std::string text);
    struct Progress {
        int position = 0, max = 0;
    };
    Progress progress() const { return {pos_.load(), max_.load()}; }
    void publishProgress(int position, int max) {
        pos_ = position;
        max_ = max;
    }

    // ---- link thread ----
    bool skipLf = false;        // the echo's CR was taken; an LF right behind it is its line end
    std::string echo;           // text received while waiting for the echo of "2002"
    int packetWait = 0;         // ticks before the next packet may leave
    double wireFreeUs = 0;      // when the last packet is off the line (tick clock)
    int stalledTicks = 0;       // ticks the line did not take a packet
    std::size_t lastBacklog = 0;

private:
    mutable std::mutex m_;
    std::string failure_;
    std::string flashSerial_;
    std::atomic<int> pos_{0}, max_{0};
    std::atomic<bool> crcValid_{false};
    std::atomic<int> serialAnswers_{0};
};

LinkFlashPart& linkFlash(TKrLink& link);

// The byte count the controller is told for a transfer: the caller's count when it lies
// in 1..kFlashMaxBytes, otherwise 0 (refused).
int flashTransferCount(int requested);

// Decodes "QFCRC:<decimal>,...": the value when one to five digits give at most 65 535.
bool decodeFlashCrc(std::string_view reply, int& crc);
// Decodes "S:<digits>;": the digits (empty when there is no "S:" or no digit).
std::string decodeFlashSerial(std::string_view reply);

void registerLinkFlash(LinkRegistry& reg);

}  // namespace kr
