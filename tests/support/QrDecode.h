#pragma once
// Reads the QR code in a picture (PNG, or PDF through ghostscript) back with zbarimg.
#include <string>

#include "Process.h"

namespace kr::test {

// The decoded text of the one QR code in `file`; empty when none was found. zbarimg
// ends the text with a newline of its own, which is taken off.
inline std::string decodeQr(const std::string& file) {
    RunResult r = run({"/usr/bin/zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", file},
                      ProcessOptions().withDeadline(std::chrono::seconds(60)));
    if (r.code != 0) return {};
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// The environment a label-drawing program needs under the leak checker.
inline std::string labelLeakSuppressions() {
    return "LSAN_OPTIONS=suppressions=" KR_SOURCE_DIR "/tests/support/lsan_labels.supp";
}

}  // namespace kr::test

namespace kr::test {

// The QR code of a printed PDF: the page drawn at 300 dpi by ghostscript, then read.
inline std::string decodeQrPdf(const std::string& pdf) {
    const std::string png = pdf + ".png";
    const RunResult r = run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r300",
                             "-sOutputFile=" + png, pdf},
                            ProcessOptions().withDeadline(std::chrono::seconds(60)));
    return r.code == 0 ? decodeQr(png) : std::string();
}

}  // namespace kr::test
