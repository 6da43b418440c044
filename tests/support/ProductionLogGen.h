#pragma once
// Production logs of several stations over several days, written as the station writes
// them (one folder per station, one yyyymmdd.txt per day, the codes' own texts), with a
// record of every run made: the tests' known answers and the benchmark's data.
//
// Run k of a station (counted over all its days): every 20th (k % 20 == 7) fails at the E
// file's programming (20), k % 20 == 13 fails in the D file (100), k % 50 == 24 is stopped
// by the operator in the E file (114), k % 100 == 99 fails its self-test (77); the rest
// pass. Stage times vary with k so that medians and percentiles mean something.
#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manufacturing/LogCodes.h"
#include "manufacturing/ProductionLogReader.h"

namespace kr::test {

struct GenRun {
    int station = 0;
    manf::LogTime start = 0;
    manf::RunOutcome outcome = manf::RunOutcome::Pass;
    int code = 0;
    int seconds = 0;  // start to result
    std::array<int, manf::kRunStages> stageSeconds{-1, -1, -1, -1, -1, -1};
};

struct GenOptions {
    int stations = 3;
    int days = 2;
    int runsPerDay = 20;
    int year = 2025, month = 3, day = 3;
    int firstRunAt = 6 * 3600;  // seconds after midnight
    int runEvery = 7 * 60;      // between starts
};

class ProductionLogGen {
public:
    explicit ProductionLogGen(GenOptions o) : o_(o) {}

    // Writes the folders station01.. under `dir`; returns every run made.
    std::vector<GenRun> write(const std::filesystem::path& dir) const {
        std::vector<GenRun> runs;
        const manf::LogTime day0 = manf::logDay(o_.year, o_.month, o_.day);
        for (int s = 1; s <= o_.stations; ++s) {
            const auto folder = dir / fmt::format("station{:02}", s);
            std::filesystem::create_directories(folder);
            long serial = 100000L * s;
            int k = 0;
            for (int d = 0; d < o_.days; ++d) {
                const manf::LogTime day = day0 + d * 86400LL;
                std::string text;
                text.reserve(static_cast<std::size_t>(o_.runsPerDay) * 2600);
                for (int i = 0; i < o_.runsPerDay; ++i, ++k) {
                    const int t0 = o_.firstRunAt + i * o_.runEvery;
                    if (text.empty()) text = line(t0, manf::MFLOGIDX_LOGFILESTART, dateOf(day)) + "\n";
                    runs.push_back(run(text, s, k, t0, serial));
                    runs.back().start = day + t0;
                }
                std::ofstream(folder / (manf::logTimeText(day).substr(0, 4) + manf::logTimeText(day).substr(5, 2) +
                                        manf::logTimeText(day).substr(8, 2) + ".txt"),
                              std::ios::binary)
                    << text;
            }
        }
        return runs;
    }

private:
    static std::string dateOf(manf::LogTime day) {
        const std::string t = manf::logTimeText(day);
        return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
    }
    static std::string line(int t, int code, const std::string& param = {}) {
        return fmt::format("{:02}:{:02}:{:02}  {}{}{}\n", t / 3600, t / 60 % 60, t % 60, manf::manfLogText(code),
                           param.empty() ? "" : " ", param);
    }
    static std::string note(int t, const std::string& text) {
        return fmt::format("{:02}:{:02}:{:02}  {}\n", t / 3600, t / 60 % 60, t % 60, text);
    }

    // One run into `out`; the serial number advances when the board kept it.
    GenRun run(std::string& out, int station, int k, int t0, long& serial) const {
        using namespace manf;
        GenRun g;
        g.station = station;
        const int setup = 2, dSec = 40 + (k % 5) * 10, eSec = 60 + (k % 3) * 15, rSec = 30 + (k % 4) * 5, vSec = 20,
                  fSec = 3;
        const bool failD = k % 20 == 13, failE = k % 20 == 7, stopE = !failD && !failE && k % 50 == 24,
                   failDiag = !failD && !failE && !stopE && k % 100 == 99;
        const std::string sn = std::to_string(++serial);
        const std::string prog = "C:\\Programs\\Microchip\\pk2cmd.exe -PdsPIC33EP512MU810 -M -Y -F";
        int t = t0;
        out += line(t, MFLOGIDX_START);
        out += line(t, MFLOGIDX_NEXTSERIAL, sn);
        t += setup;
        g.stageSeconds[0] = setup;
        const auto giveBack = [&](int at) {
            out += note(at, "Serial number " + sn + " given back for the next board");
            --serial;
        };
        const auto ending = [&](RunOutcome o, int code, int at) {
            g.outcome = o;
            g.code = code;
            g.seconds = at - t0;
            out += line(at, code);
            out += "\n";
            return g;
        };
        // D file
        out += line(t, MFLOGIDX_PROGRAMMERBEGIN, prog + "Dfile.hex");
        out += line(t + 5, MFLOGIDX_PROGRAMMEREND, "0");
        out += line(t + 5, MFLOGIDX_DPROGOK);
        out += line(t + 6, MFLOGIDX_DFILEFLASHING);
        if (failD) {
            giveBack(t + dSec);
            return ending(RunOutcome::Fail, MFLOGIDX_DFILENOISD, t + dSec);
        }
        out += line(t + dSec, MFLOGIDX_DFILEDONE);
        t += dSec;
        g.stageSeconds[1] = dSec;
        // E file
        out += line(t, MFLOGIDX_PROGRAMMERBEGIN, prog + "Efile.hex");
        if (failE || stopE) {
            out += line(t + 8, MFLOGIDX_PROGRAMMEREND, failE ? "3" : "-1");
            giveBack(t + 8);
            return ending(failE ? RunOutcome::Fail : RunOutcome::Stop, failE ? MFLOGIDX_EPROGOPFAILED : MFLOGIDX_ESTOPPED,
                          t + 8);
        }
        out += line(t + 5, MFLOGIDX_PROGRAMMEREND, "0");
        out += line(t + 5, MFLOGIDX_EPROGOK);
        out += line(t + 6, MFLOGIDX_EFILELOADING);
        out += line(t + eSec, MFLOGIDX_EFILEDONE);
        t += eSec;
        g.stageSeconds[2] = eSec;
        // RUN file
        out += line(t, MFLOGIDX_PROGRAMMERBEGIN, prog + "RUNfile.hex");
        out += line(t + 4, MFLOGIDX_PROGRAMMEREND, "0");
        out += line(t + 4, MFLOGIDX_RUNPROGOK);
        out += line(t + 9, MFLOGIDX_RUNLOGINOK);
        if (failDiag) {
            giveBack(t + 9);
            return ending(RunOutcome::Fail, MFLOGIDX_DIAGDATAFLASHMISSING, t + 9);
        }
        out += line(t + 9, MFLOGIDX_DIAGOK);
        out += line(t + 9, MFLOGIDX_RUNSETSERIAL, sn);
        out += line(t + 10, MFLOGIDX_RUNINITMEMORY);
        out += line(t + rSec, MFLOGIDX_RUNINITDONE);
        t += rSec;
        g.stageSeconds[3] = rSec;
        // The device's clock, security string and model
        out += line(t, MFLOGIDX_MENULOGIN);
        out += line(t + 2, MFLOGIDX_MENULOGINOK);
        out += line(t + 3, MFLOGIDX_TIMEFROMPC, "06:12:44 03/03/2025");
        out += line(t + 5, MFLOGIDX_SETDATETIMEDONE);
        out += line(t + 8, MFLOGIDX_DFSEC1, "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
        out += line(t + 12, MFLOGIDX_SETPRODMODELDONE, "3");
        out += line(t + 18, MFLOGIDX_MENULOGOUT);
        t += vSec;
        g.stageSeconds[4] = vSec;
        out += line(t, MFLOGIDX_BATCHQUANTITY, std::to_string(k + 1));
        out += line(t + 1, MFLOGIDX_LABELQROK, "KR-100, " + sn + ", 2.94");
        t += fSec;
        g.stageSeconds[5] = fSec;
        out += line(t, MFLOGIDX_PASS, sn);
        out += "\n";
        g.seconds = t - t0;
        return g;
    }

    GenOptions o_;
};

}  // namespace kr::test
