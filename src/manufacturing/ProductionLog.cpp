/*
 * Writes the daily production log: each message becomes one timed line appended to a file named by
 * the injected clock's date. WriteManfLog and WriteManfText build the line from one clock reading.
 * append then opens or creates the file in append mode and takes a polled lock. It adds the day's
 * header when the file is still empty, writes, syncs and closes. The message texts come from the
 * same code-list macro that defines the codes, so a code is also its text's index.
 */
#include "manufacturing/ProductionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/core.h>

#include "manufacturing/Product.h"

namespace kr::manf {

namespace {

// Each entry of KR_MANF_LOG_CODES expands to its text in list order, so kTexts[code] is that
// code's text.
constexpr std::string_view kTexts[] = {
#define KR_MANF_LOG_TEXT(code, name, text) text,
    KR_MANF_LOG_CODES(KR_MANF_LOG_TEXT)
#undef KR_MANF_LOG_TEXT
};
// Stops the build if the table and the code count drift apart; manfLogText's bounds check relies
// on them being equal.
static_assert(std::size(kTexts) == kManfLogCodes);

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    return t;
}

std::string timeText(const std::tm& t) { return fmt::format("{:02}:{:02}:{:02}", t.tm_hour, t.tm_min, t.tm_sec); }
std::string dateText(const std::tm& t) {
    // tm_mon counts from 0 and tm_year from 1900, hence the adds; for example tm_mon 2 prints as
    // month "03".
    return fmt::format("{:02}/{:02}/{:04}", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

// A parameter with CR or LF could split a message or write a blank line, which the log reader
// takes as the end of a run; blanks keep it on one line.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// write may take fewer bytes than asked, so this loops until all are written. EINTR retries; any
// other error returns false with errno left for the caller's message.
bool writeAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string_view manfLogText(int code) {
    // A negative code or one past the table gives an empty text instead of reading outside the
    // array.
    return code >= 0 && code < kManfLogCodes ? kTexts[code] : std::string_view{};
}

ProductionLog::ProductionLog(std::string folder, Clock clock, std::chrono::milliseconds lockWait)
    : folder_(withSlash(folder)), clock_(clock ? std::move(clock) : Clock(localNow)), lockWait_(lockWait) {}

std::string ProductionLog::fileFor(const std::tm& t) const {
    // The year is padded to four digits and month and day to two, so the names sort in date order.
    return fmt::format("{}{:04}{:02}{:02}.txt", folder_, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

platform::StoreStatus ProductionLog::WriteManfLog(int code, const std::string& param) {
    // An empty folder turns logging off: it returns the default status, the same one append
    // returns on success, without reading the clock.
    if (code == MFLOGIDX_NOMESSAGE || folder_.empty()) return {};
    const std::tm now = clock_();
    // The blank line has no time but still goes through append, so on a new day the header is
    // written first.
    if (code == MFLOGIDX_BLANKLINE) return append(now, "\n");
    std::string line = timeText(now) + "  " + std::string(manfLogText(code));
    if (!param.empty()) line += " " + oneLine(param);
    return append(now, line + "\n");
}

platform::StoreStatus ProductionLog::WriteManfText(const std::string& text) {
    if (folder_.empty()) return {};
    const std::tm now = clock_();
    return append(now, timeText(now) + "  " + oneLine(text) + "\n");
}

platform::StoreStatus ProductionLog::append(const std::tm& now, const std::string& line) {
    const std::string path = fileFor(now);
    std::error_code ec;
    // create_directories does not fail when the folder already exists; an error here means it
    // could not be made.
    std::filesystem::create_directories(folder_, ec);
    if (ec) return platform::StoreStatus::failure(fmt::format("cannot make the log folder {}: {}", folder_, ec.message()));
    // With O_APPEND each write lands at the file's current end even while another process appends.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return platform::StoreStatus::failure(fmt::format("cannot write the log {}: {}", path, std::strerror(errno)));
    // Each message is written under the file's lock, and whoever finds the file empty
    // writes the day's first lines: with two programs logging at once the first lines come
    // first exactly once. The lock is polled for a bounded time: a lock that another
    // program keeps (a hung station on a network folder) fails the write instead of
    // hanging this one. (Where the file system has no locks the message is still written.)
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    const auto deadline = std::chrono::steady_clock::now() + lockWait_;
    // F_OFD_SETLK does not block, and the lock belongs to this open file, so closing fd releases
    // it. The zero start and length lock the whole file, including bytes past its current end.
    while (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;  // no locks here
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return platform::StoreStatus::failure(fmt::format(
                "the log {} stays locked by another program (waited {:g} s); the line was not written", path,
                static_cast<double>(lockWait_.count()) / 1000.0));
        }
        // Polls every 5 ms until the deadline set from lockWait_.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    struct stat st {};
    std::string text;
    // The size is read only while the lock is held, so of two writers only the first sees 0 and
    // writes the header.
    if (::fstat(fd, &st) == 0 && st.st_size == 0)
        text = timeText(now) + "  " + std::string(manfLogText(MFLOGIDX_LOGFILESTART)) + " " + dateText(now) + "\n\n";
    text += line;
    // A failed fsync also fails the call, even when all bytes were written.
    const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // errno is saved before close, which may change it.
    const int e = errno;
    ::close(fd);
    if (!ok) return platform::StoreStatus::failure(fmt::format("cannot write the log {}: {}", path, std::strerror(e)));
    return {};
}

}  // namespace kr::manf
