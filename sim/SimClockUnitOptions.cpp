/*
 * Registers the repeatable --clock-unit option. check parses each value and refuses a bad one with
 * parseClockUnit's reason. each parses it again and appends the unit to units in command-line
 * order, so only values that passed the check arrive there.
 */
#include "SimClockUnitOptions.h"

namespace kr::sim {

void addClockUnitOptions(CLI::App& app, std::vector<ClockUnitConfig>& units) {
    app.add_option("--clock-unit", "A GSM clock unit reached by a data call to NUMBER, with access pin PIN "
                                   "(repeatable; needs --pc-modem sim800 or sim7600). FAULT: no-answer (the call "
                                   "ends in NO CARRIER), busy, silent (the unit answers the call but says nothing), or slow (each answer comes 10.5 s late)")
        ->type_name("NUMBER:PIN[:FAULT]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->check([](const std::string& text) {
            std::string why;
            return parseClockUnit(text, why) ? std::string() : why;
        })
        ->each([&units](const std::string& text) {
            std::string why;
            if (auto unit = parseClockUnit(text, why)) units.push_back(std::move(*unit));
        });
}

}  // namespace kr::sim
