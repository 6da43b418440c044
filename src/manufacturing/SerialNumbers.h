#pragma once
// The serial number rules of a product and its serial file, which hands out the numbers.
//
// The serial file is the one authority on which numbers were given: every change to it is
// made under its lock from what the file holds at that moment (not from what was loaded
// earlier), and Serial and SerialWasUsed are always written together in one atomic write.
// So two stations sharing the file never hand out the same number, and a file that cannot
// be written fails before the number is given to anyone.
#include <cstdint>
#include <string>

#include "manufacturing/Product.h"

namespace kr::manf {

// The longest serial number length a file may ask for; a longer one (a typing slip such as
// Length=6000000000) is refused rather than padded out.
inline constexpr int kMaxSerialLength = 64;

// Only the digits 0-9 of s.
std::string digitsOf(std::string_view s);

// The leading-digits rule: with d the digits of `enforce`, returns -1 and leaves s as it is
// when d is empty or s begins with d; otherwise replaces the first len(d) characters of s
// by d and returns len(d).
int EnforceSerialDigits(const std::string& enforce, std::string& s);

// The length rule on m.sSerialNo. False when no length is set (nSerialLen <= 0); with
// bSerialEnforceLength, true exactly when the length is right. Otherwise "0"s are put in
// after the leading digits, or characters taken out there, until the length is right.
// Taking out anything but a "0" would change the number itself (and could repeat another
// board's), so that is refused: false with sSerialNo unchanged. `why` says what failed.
bool NormaliseSerialLength(Tmanufacturing& m, std::string* why = nullptr);

// The next number: digits of sSerialNo plus nSerialInc, with at least as many digits as
// before (leading zeros kept); bSerialUsed := false. Increment 0 leaves it as it is.
// False (nothing changed) when there are no digits or the increment is negative. Decimal
// arithmetic: numbers of any length advance correctly. Changes m only; the file is written
// by the operations below.
bool NextSerialNumber(Tmanufacturing& m, std::string* why = nullptr);

// Reads the serial file's rules and number into m: the number reduced to its digits,
// then the leading-digits and length rules applied. The command file's Length
// (m.nCmdSerialLen, when not -1) replaces the serial file's.
struct SerialRead {
    bool ok = false;  // the file was read and holds a serial number
    std::vector<Problem> problems;
};
SerialRead ReadSerialFile(const std::string& text, Tmanufacturing& m);

// Writes m's Serial and SerialWasUsed to the serial file.
platform::StoreStatus WriteSerialFile(const Tmanufacturing& m);

// Hands out a serial number: under the file's lock reads it again, advances the number
// when the stored one was used, checks the rules, marks the number used and writes both in
// one write. m then holds the number given. Fails (nothing written, nothing given) when a
// rule breaks or the file cannot be read or written.
struct SerialTake {
    platform::StoreStatus status;
    bool refused = false;  // a rule broke (not the file): nothing was written
    bool advanced = false;
    bool wasUsed = false;  // the stored number had been used (so the next one was worked out)
};
SerialTake TakeSerialNumber(Tmanufacturing& m);

// Gives back a number handed out by TakeSerialNumber that no board received: under the
// file's lock, when the file still holds exactly that number marked used (no one took
// another since), it is marked not used, so the next board gets it. Otherwise nothing is
// written and `givenBack` is false: the number stays a gap, and `stored` says what the file
// holds now.
struct SerialGiveBack {
    platform::StoreStatus status;
    bool givenBack = false;
    std::string stored;
};
SerialGiveBack GiveBackSerialNumber(const Tmanufacturing& m, const std::string& serial);

// Sets the number typed by a person, written as not yet used. The window's way
// (refuseAltered false): the digits of what was typed, with the leading-digits and length
// rules applied, as the station always did; `altered` tells that the rules changed it and
// `lengthOk` whether a run can start with it. The scripted way (refuseAltered true): a
// number that is not all digits or that the rules would change is refused and nothing is
// written, so nothing the person did not mean is stored.
struct SerialSet {
    platform::StoreStatus status;
    bool refused = false;  // what was typed breaks the rules: nothing was written
    bool altered = false;
    bool lengthOk = false;
};
SerialSet SetSerialNumber(Tmanufacturing& m, const std::string& typed, bool refuseAltered);

}  // namespace kr::manf
