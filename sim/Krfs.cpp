/*
 * Builds the simulated flash store from a folder on disk. loadKrfsFolder walks it in sorted order,
 * giving plain files to partition 1 and the files of each digit-named subfolder to the partition
 * of that number, which is created with default settings when new; loadFile reads each file whole
 * and files it under a number. The first failure stops the load with a message in `error`.
 */
#include "Krfs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace kr::sim {

namespace {

namespace fs = std::filesystem;

// True for 1 to maxLen decimal digits; a limit of 9 keeps the later std::stoi within int range.
bool allDigits(const std::string& s, std::size_t maxLen) {
    return !s.empty() && s.size() <= maxLen &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The local time of a file's last change, counted as civil seconds.
std::int64_t civilTime(const fs::path& p, std::int64_t fallback) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return fallback;
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
    const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
    std::tm local{};
    if (!::localtime_r(&tt, &local)) return fallback;
    // timegm reads the local broken-down time as if it were UTC, so the result counts local
    // wall-clock seconds rather than true epoch seconds.
    return static_cast<std::int64_t>(::timegm(&local));
}

bool loadFile(KrfsPartition& part, const fs::path& p, std::int64_t now, std::string& error) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec || size > kKrfsMaxFile) {
        error = fmt::format("{}: {}", p.string(), ec ? "cannot be read" : "larger than 4 MiB");
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        error = p.string() + ": cannot be read";
        return false;
    }
    std::string name = p.filename().string();
    int number = -1;
    // A name like "0042_gate.bin" is stored as file 42 named "gate.bin"; a prefix of more than 9
    // digits, or a name without an underscore, keeps the whole name.
    if (const std::size_t cut = name.find('_'); cut != std::string::npos && allDigits(name.substr(0, cut), 9)) {
        number = std::stoi(name.substr(0, cut));
        name.erase(0, cut + 1);
    } else {
        // Unnumbered files take one past the highest number held, e.g. 43 after file 42, or 1 in
        // an empty partition; a file whose number is already held replaces it.
        number = part.files.empty() ? 1 : part.files.rbegin()->first + 1;
    }
    part.files[number] = KrfsStoredFile{name, std::move(bytes), 0, civilTime(p, now)};
    return true;
}

}  // namespace

bool loadKrfsFolder(KrfsStore& store, const std::string& folder, std::int64_t now, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = folder + ": not a folder";
        return false;
    }
    // Sorted, so that files without a number are numbered the same way every time.
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        if (fs::is_regular_file(p, ec)) {
            if (!loadFile(store.partitions[1], p, now, error)) return false;
        } else if (fs::is_directory(p, ec) && allDigits(p.filename().string(), 6)) {
            KrfsPartition& part = store.partitions[std::stoi(p.filename().string())];
            std::vector<fs::path> files;
            for (const auto& f : fs::directory_iterator(p, ec))
                if (fs::is_regular_file(f.path(), ec)) files.push_back(f.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files)
                if (!loadFile(part, f, now, error)) return false;
        }
    }
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace kr::sim
