/*
 * Keeps a product's serial numbers in the "Quantities" section of its serial file: it reads the
 * rules and the current number, advances it, fits it to the length rule, and writes back only
 * Serial and SerialWasUsed. Taking, giving back and setting a number each go through
 * updateLockedFile. The callback gets the current file text and returns the new text, or nullopt
 * to refuse. A refusal is recorded in a local failure text, which then turns the returned status
 * into a failure. The caller's Tmanufacturing is updated only when the whole step succeeds.
 */
#include "manufacturing/SerialNumbers.h"

#include <fmt/core.h>

#include "manufacturing/ProductFiles.h"
#include "manufacturing/ProfileIni.h"
#include "platform/LockedFile.h"

namespace kr::manf {

namespace {

constexpr const char* kSection = "Quantities";

// d + inc in decimal, at least len(d) digits.
std::string addDecimal(const std::string& d, std::uint64_t inc) {
    std::string out;
    unsigned carry = 0;
    for (std::size_t k = 0; k < d.size() || inc > 0 || carry > 0; ++k) {
        unsigned v = carry + static_cast<unsigned>(inc % 10);
        inc /= 10;
        if (k < d.size()) v += static_cast<unsigned>(d[d.size() - 1 - k] - '0');
        out.insert(out.begin(), static_cast<char>('0' + v % 10));
        carry = v / 10;
    }
    return out;
}

// The serial file text with Serial and SerialWasUsed of m put in.
std::string withSerial(const std::string& text, const Tmanufacturing& m) {
    // Only the two keys are changed; ProfileIni leaves every other line of the file as it was.
    ProfileIni ini(text);
    ini.set(kSection, "Serial", m.sSerialNo);
    ini.set(kSection, "SerialWasUsed", m.bSerialUsed ? "1" : "0");
    return ini.text();
}

}  // namespace

// "SN-01 23" gives "0123".
std::string digitsOf(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Returns -1 when the rule holds no digits or s already starts with them. Otherwise it overwrites
// the first digits: rule "12" and s "9945" give "1245" and return 2, while s "9" becomes "12".
int EnforceSerialDigits(const std::string& enforce, std::string& s) {
    const std::string d = digitsOf(enforce);
    if (d.empty() || s.compare(0, d.size(), d) == 0) return -1;
    s.replace(0, std::min(d.size(), s.size()), d);
    return static_cast<int>(d.size());
}

bool NormaliseSerialLength(Tmanufacturing& m, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (m.nSerialLen <= 0) return fail("no serial number length is set");
    if (m.nSerialLen > kMaxSerialLength)
        return fail(fmt::format("a serial number length of {} is more than {} digits", m.nSerialLen, kMaxSerialLength));
    const auto len = static_cast<std::size_t>(m.nSerialLen);
    if (m.bSerialEnforceLength) {
        if (m.sSerialNo.size() == len) return true;
        return fail(fmt::format("serial number {} needs {} digits (Length={}, EnforceLength=1)", m.sSerialNo, len, len));
    }
    // Padding and trimming happen just after the rule's characters, so the enforced digits at the
    // front stay in place.
    std::string s = m.sSerialNo;
    // After the leading digits; never past the end (the stored rule may hold other characters).
    const std::size_t at = std::min(m.sSerialEnforce.size(), s.size());
    // Rule "12", s "1245", Length 6: two zeros go in at 2, giving "120045".
    if (s.size() < len) s.insert(at, len - s.size(), '0');
    // Only zeros at that position are removed: "120045" at Length 4 goes back to "1245". A
    // non-zero digit there refuses, so shortening never changes the value.
    while (s.size() > len) {
        const std::size_t del = std::min(at, s.size() - 1);
        if (s[del] != '0')
            return fail(fmt::format("serial number {} is longer than {} digits (Length={}) and shortening it would "
                                    "change it",
                                    m.sSerialNo, len, len));
        s.erase(del, 1);
    }
    m.sSerialNo = s;
    return true;
}

// The number is rebuilt from its digits only. Its length may grow ("999" + 1 is "1000"), which
// TakeSerialNumber then checks against the length rule.
bool NextSerialNumber(Tmanufacturing& m, std::string* why) {
    const std::string d = digitsOf(m.sSerialNo);
    if (d.empty()) {
        if (why) *why = "there is no serial number to advance";
        return false;
    }
    if (m.nSerialInc < 0) {
        if (why) *why = fmt::format("SerialIncrement {} is negative", m.nSerialInc);
        return false;
    }
    // An increment of 0 leaves the number and its used flag as they are.
    if (m.nSerialInc == 0) return true;
    m.sSerialNo = addDecimal(d, static_cast<std::uint64_t>(m.nSerialInc));
    m.bSerialUsed = false;
    return true;
}

SerialRead ReadSerialFile(const std::string& text, Tmanufacturing& m) {
    SerialRead r;
    const ProfileIni ini(text);
    ValueReader v{ini, m.sSerialPathFile, r.problems};
    m.sSerialEnforce = v.text(kSection, "EnforceDigits", "");
    // A missing SerialWasUsed counts as used, so the stored number is advanced before it is handed
    // out.
    m.bSerialUsed = v.boolean(kSection, "SerialWasUsed", true);
    m.sSerialNo = digitsOf(v.text(kSection, "Serial", ""));
    m.nSerialLen = static_cast<int>(v.integer(kSection, "Length", -1));
    // A length from the command file, when it is not -1, overrides the serial file's Length.
    if (m.nCmdSerialLen != -1) m.nSerialLen = m.nCmdSerialLen;
    m.bSerialEnforceLength = v.boolean(kSection, "EnforceLength", false);
    m.nSerialInc = v.integer(kSection, "SerialIncrement", 1);
    if (m.nSerialInc < 0)
        r.problems.push_back({m.sSerialPathFile, ini.lineOf(kSection, "SerialIncrement"),
                              fmt::format("SerialIncrement {} is negative", m.nSerialInc)});
    if (m.sSerialNo.empty()) {
        r.problems.push_back({m.sSerialPathFile, ini.lineOf(kSection, "Serial"), "no serial number (Serial)"});
        return r;
    }
    EnforceSerialDigits(m.sSerialEnforce, m.sSerialNo);
    std::string why;
    if (!NormaliseSerialLength(m, &why)) {
        const bool lengthAmiss = m.nSerialLen <= 0 || m.nSerialLen > kMaxSerialLength;
        const int line = m.nCmdSerialLen != -1 && lengthAmiss ? 0 : ini.lineOf(kSection, lengthAmiss ? "Length" : "Serial");
        r.problems.push_back({m.sSerialPathFile, line, why + "; a run cannot start"});
    }
    // A length problem is reported but does not stop the read; only a missing Serial leaves ok
    // false.
    r.ok = true;
    return r;
}

platform::StoreStatus WriteSerialFile(const Tmanufacturing& m) {
    return platform::updateLockedFile(m.sSerialPathFile,
                                      [&](const std::string& text) { return withSerial(text, m); });
}

SerialTake TakeSerialNumber(Tmanufacturing& m) {
    SerialTake t;
    std::string failure;
    Tmanufacturing fresh = m;
    t.status = platform::updateLockedFile(m.sSerialPathFile, [&](const std::string& text) -> std::optional<std::string> {
        // fresh starts from m on each call, so nothing from an earlier call is carried over.
        fresh = m;
        const SerialRead r = ReadSerialFile(text, fresh);
        if (!r.ok) {
            failure = r.problems.empty() ? "no serial number" : r.problems.front().text;
            return std::nullopt;
        }
        std::string why;
        t.wasUsed = fresh.bSerialUsed;
        if (fresh.bSerialUsed) {
            if (!NextSerialNumber(fresh, &why)) {
                failure = why;
                return std::nullopt;
            }
            t.advanced = fresh.nSerialInc != 0;
        }
        // The number must fit the length rule as it stands. If normalising would change it, for
        // example "1000" at Length 3, the take is refused instead of handing out an altered
        // number.
        Tmanufacturing check = fresh;
        if (!NormaliseSerialLength(check, &why) || check.sSerialNo != fresh.sSerialNo) {
            failure = why.empty() ? fmt::format("serial number {} breaks the length rule", fresh.sSerialNo) : why;
            return std::nullopt;
        }
        fresh.bSerialUsed = true;
        return withSerial(text, fresh);
    });
    // A refusal leaves the status ok, so it is turned into a failure here and marked refused.
    if (t.status && !failure.empty()) {
        t.status = platform::StoreStatus::failure(fmt::format("{}: {}", m.sSerialPathFile, failure));
        t.refused = true;
    }
    if (t.status) m = fresh;
    return t;
}

// Only the stored number that equals serial and is still marked used is given back, as unused, so
// the next take hands it out again instead of advancing.
SerialGiveBack GiveBackSerialNumber(const Tmanufacturing& m, const std::string& serial) {
    SerialGiveBack g;
    g.status = platform::updateLockedFile(m.sSerialPathFile, [&](const std::string& text) -> std::optional<std::string> {
        const ProfileIni ini(text);
        // The stored text as written (not reduced to digits or padded): only the very number
        // handed out, still marked used, is given back.
        g.stored = ini.value(kSection, "Serial").value_or("");
        std::vector<Problem> ignored;
        const bool used = ValueReader{ini, m.sSerialPathFile, ignored}.boolean(kSection, "SerialWasUsed", true);
        if (g.stored != serial || !used) return std::nullopt;
        Tmanufacturing back = m;
        back.sSerialNo = serial;
        back.bSerialUsed = false;
        g.givenBack = true;
        return withSerial(text, back);
    });
    if (!g.status) g.givenBack = false;
    return g;
}

SerialSet SetSerialNumber(Tmanufacturing& m, const std::string& typed, bool refuseAltered) {
    SerialSet r;
    std::string failure;
    Tmanufacturing fresh = m;
    r.status = platform::updateLockedFile(m.sSerialPathFile, [&](const std::string& text) -> std::optional<std::string> {
        fresh = m;
        // The read is used only to load the rules (EnforceDigits, Length) from the current file;
        // its problems are ignored.
        ReadSerialFile(text, fresh);
        fresh.sSerialNo = digitsOf(typed);
        if (fresh.sSerialNo.empty() || (refuseAltered && fresh.sSerialNo != typed)) {
            failure = fmt::format("\"{}\" is not a serial number (digits only)", typed);
            return std::nullopt;
        }
        EnforceSerialDigits(fresh.sSerialEnforce, fresh.sSerialNo);
        std::string why;
        r.lengthOk = NormaliseSerialLength(fresh, &why);
        // With refuseAltered, any change made by the rules, or a failed length, refuses. Without
        // it, the altered number is stored even when lengthOk is false.
        if (refuseAltered && (fresh.sSerialNo != typed || !r.lengthOk)) {
            failure = r.lengthOk ? fmt::format("{} breaks the serial number rules: they would make it {}", typed,
                                               fresh.sSerialNo)
                                 : fmt::format("{} breaks the serial number rules: {}", typed, why);
            return std::nullopt;
        }
        // Stored as unused, so the next take hands out this very number.
        fresh.bSerialUsed = false;
        return withSerial(text, fresh);
    });
    if (r.status && !failure.empty()) {
        r.status = platform::StoreStatus::failure(failure);
        r.refused = true;
    }
    if (r.status) {
        m = fresh;
        r.altered = m.sSerialNo != typed;
    }
    return r;
}

}  // namespace kr::manf
