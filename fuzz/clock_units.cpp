// libFuzzer target over the clock-unit list file and the clock unit's readings: the bytes are
// a list file (split into lines as files are read) and a received text. A list is either
// refused with a line number or holds at most 100 units whose ticked ones can be dialled,
// and it reads back the same once written; a reading never holds a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/DataTextFile.h"
#include "link/LinkClockUnit.h"
#include "shell/ClockUnits.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const kr::shell::ClockUnitsRead r = kr::shell::parseClockUnits(kr::decodeTextLines(bytes).lines, "f");
    if (!r.ok) {
        check(r.rows.empty() && r.error.rfind("f: line ", 0) == 0);
    } else {
        check(r.rows.size() <= kr::shell::kClockUnitMax);
        for (const auto& row : r.rows) check(!row.enable || kr::shell::clockUnitRowProblem(row).empty());
        const kr::shell::ClockUnitsRead again = kr::shell::parseClockUnits(kr::shell::clockUnitsLines(r.rows), "g");
        check(again.ok && again.rows == r.rows);
    }

    for (std::string_view key : {std::string_view(" >"), std::string_view("enter time yyMMddhhmm")}) {
        if (const auto text = kr::clockUnitTextBefore(bytes, key)) {
            check(text->find_first_of("\r\n") == std::string::npos);
            check(text->size() < size);
        }
    }
    return 0;
}
