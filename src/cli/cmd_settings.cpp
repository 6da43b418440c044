// `kyrenctl settings`: shows and edits the per-user settings store.
//
//   kyrenctl settings get KEY          the stored value, or the default when not stored
//   kyrenctl settings set KEY VALUE    stores a value (in the user's file)
//   kyrenctl settings unset KEY        removes a value from the user's file
//   kyrenctl settings list [--all]     every stored value; --all adds the defaults
//
// KEY is the folder path and the value name joined by "/", e.g. Communication/J1/Baud
// ("\" is accepted too). Names match without regard to case.
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/Cli.h"
#include "data/settings/SettingsFiles.h"

namespace {

using kr::data::SettingDef;
using kr::data::SettingKind;
using kr::platform::StoreValue;
using kr::platform::ValueKind;

constexpr int kExitStoreFailed = 1;  // the settings file could not be read or written

struct Key {
    std::string folder;  // "\"-separated
    std::string name;
};

// Compares byte by byte after a length check, so multi-byte letters match only when their bytes
// are equal. Each char goes through unsigned char because std::tolower is undefined for negative
// values other than EOF.
bool sameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits the normalised text at its last backslash. For example, "Communication\J1\Baud" gives
// folder "Communication\J1" and name "Baud". A text with no separator ("Baud"), an empty folder
// ("\Baud") or an empty name ("Topic\") gives nullopt.
std::optional<Key> parseKey(const std::string& text) {
    std::string norm = kr::platform::normaliseFolder(text);
    auto cut = norm.rfind('\\');
    if (cut == std::string::npos || cut == 0 || cut + 1 >= norm.size()) return std::nullopt;
    return Key{norm.substr(0, cut), norm.substr(cut + 1)};
}

// Output always uses "/", whatever separator the user typed.
std::string showKey(const std::string& folder, const std::string& name) {
    std::string f = folder;
    std::replace(f.begin(), f.end(), '\\', '/');
    return f + "/" + name;
}

// Linear search in which the first case-insensitive match wins. The pointer refers into `defs`, so
// it is valid only while that vector (the Session's) lives.
const SettingDef* findKnown(const std::vector<SettingDef>& defs, const Key& k) {
    for (const auto& d : defs)
        if (sameNoCase(d.folder, k.folder) && sameNoCase(d.name, k.name)) return &d;
    return nullptr;
}

// Phrases for the kind-mismatch warning of `get`. The final "?" is reached only for a value
// outside the four enumerators.
const char* kindName(SettingKind k) {
    switch (k) {
        case SettingKind::Integer: return "a whole number";
        case SettingKind::Boolean: return "a Boolean (0 or 1)";
        case SettingKind::Text: return "a text";
        case SettingKind::DateTime: return "a date and time";
    }
    return "?";
}

// Integer and Boolean settings are both stored as integers, and the value is not range-checked
// here, so any integer fits a Boolean. A date-time must be binary data that binaryToDateTime
// accepts.
bool kindFits(const StoreValue& v, SettingKind k) {
    switch (k) {
        case SettingKind::Integer:
        case SettingKind::Boolean: return v.kind == ValueKind::Integer;
        case SettingKind::Text: return v.kind == ValueKind::Text;
        case SettingKind::DateTime: return v.kind == ValueKind::Binary && kr::data::binaryToDateTime(v.binary);
    }
    return false;
}

// Zero-padded: the year takes four digits and every other field two, so year 7 prints as "0007".
std::string formatDate(kr::data::TDateTime t) {
    auto c = kr::data::dateTimeToCivil(t);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// The value as shown: integers in decimal, texts as they are (quoted and escaped when
// `quoted`), date-times as "YYYY-MM-DD HH:MM:SS", other binary values as hex:...
std::string display(const StoreValue& v, bool quoted) {
    // Integers and binary values that are not date-times both fall through to encodeValue.
    if (v.kind == ValueKind::Text) return quoted ? kr::platform::encodeValue(v) : v.text;
    if (v.kind == ValueKind::Binary) {
        if (auto t = kr::data::binaryToDateTime(v.binary)) return formatDate(*t);
    }
    return kr::platform::encodeValue(v);
}

// Takes only what decodeValue reads as an integer, then rejects an empty text, a text starting
// with a quote, and a text longer than six characters starting with d or D.
std::optional<int> parseWhole(const std::string& s) {
    auto v = kr::platform::decodeValue(s);
    if (!v || v->kind != ValueKind::Integer || s.empty() || s.front() == '"') return std::nullopt;
    if (s.size() > 6 && (s[0] == 'd' || s[0] == 'D')) return std::nullopt;  // only decimal here
    return v->integer;
}

// sscanf returns how many fields it filled. Exactly 3 means a date alone; 6 or 7 means a date and
// a time joined by a space or 'T'. Counts 4 and 5 (a time without minutes) are refused.
std::optional<kr::data::TDateTime> parseDate(const std::string& s) {
    kr::data::CivilDateTime c;
    char sep = 0;
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &c.year, &c.month, &c.day, &sep, &c.hour, &c.minute,
                        &c.second);
    if (n == 3) {
        // With the date alone, the text must be exactly "YYYY-MM-DD" (10 characters), so trailing
        // characters are refused.
        if (s.size() != 10) return std::nullopt;
    } else if (n < 6 || (sep != ' ' && sep != 'T')) {
        return std::nullopt;
    }
    // The day is only bounded by 31 here; whether it exists in that month is checked by the round
    // trip below.
    if (c.year < 100 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour < 0 ||
        c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
        return std::nullopt;
    // Refuse dates that do not exist (31 April ...).
    auto t = kr::data::civilToDateTime(c);
    auto back = kr::data::dateTimeToCivil(t);
    // When civilToDateTime carries an impossible day over into another day, the day or month read
    // back differs from what was typed.
    if (back.day != c.day || back.month != c.month) return std::nullopt;
    return t;
}

// Parses VALUE for a setting of `kind`; the error explains what is expected.
std::optional<StoreValue> parseValue(const std::string& text, SettingKind kind, std::string& error) {
    StoreValue v;
    switch (kind) {
        case SettingKind::Integer:
            if (auto n = parseWhole(text)) {
                v.kind = ValueKind::Integer;
                v.integer = *n;
                return v;
            }
            error = fmt::format("\"{}\" is not a whole number (-2147483648 .. 2147483647)", text);
            return std::nullopt;
        // Works on a lowercased copy, so "TRUE", "Yes" and "On" are accepted too; the error
        // message still quotes the text as typed.
        case SettingKind::Boolean: {
            std::string t = text;
            for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            v.kind = ValueKind::Integer;
            if (t == "1" || t == "true" || t == "yes" || t == "on") {
                v.integer = 1;
                return v;
            }
            if (t == "0" || t == "false" || t == "no" || t == "off") {
                v.integer = 0;
                return v;
            }
            error = fmt::format("\"{}\" is not a Boolean (use 1/0, true/false, yes/no, on/off)", text);
            return std::nullopt;
        }
        // Any text is taken verbatim, including an empty one.
        case SettingKind::Text:
            v.kind = ValueKind::Text;
            v.text = text;
            return v;
        case SettingKind::DateTime:
            if (auto t = parseDate(text)) {
                v.kind = ValueKind::Binary;
                // Date-times are stored as binary data, the same form kindFits and display
                // recognise.
                v.binary = kr::data::dateTimeToBinary(*t);
                return v;
            }
            error = fmt::format("\"{}\" is not a date (use YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS])", text);
            return std::nullopt;
    }
    // Reached only for a kind outside the enumerators; `error` is then left unchanged.
    return std::nullopt;
}

// Anything not Integer or Text is taken as DateTime, so `set` on an unlisted key holding binary
// data demands a date. A stored integer always yields Integer, never Boolean.
SettingKind kindOfStored(const StoreValue& v) {
    return v.kind == ValueKind::Integer ? SettingKind::Integer
           : v.kind == ValueKind::Text  ? SettingKind::Text
                                        : SettingKind::DateTime;
}

// One Session is made per subcommand run. open() must succeed before loaded.store is used.
struct Session {
    kr::data::SettingsContext ctx = kr::data::SettingsContext::fromEnvironment();
    kr::data::LoadedSettings loaded;
    std::vector<SettingDef> defs = kr::data::knownSettings();

    // Opens the store; false (with the message printed and the exit code set) when the
    // user's file is unreadable.
    bool open(kr::cli::CliContext& cli) {
        // Warnings are printed even when loading succeeds.
        loaded = kr::data::loadUserSettings(ctx);
        for (const auto& w : loaded.warnings) fmt::print(stderr, "warning: {}\n", w);
        if (!loaded.status) {
            fmt::print(stderr, "kyrenctl settings: {}\n", loaded.status.error);
            cli.exitCode = kExitStoreFailed;
            return false;
        }
        return true;
    }
    // Writes the user's file; a failure is printed and gives exit code 1.
    void save(kr::cli::CliContext& cli) {
        // Writes the user's file. The callbacks call this only after writeValue, or after
        // deleteValue removed something.
        if (auto st = loaded.store->flush(); !st) {
            fmt::print(stderr, "kyrenctl settings: {}\n", st.error);
            cli.exitCode = kExitStoreFailed;
        }
    }
    // The value the program uses when the store holds none.
    std::optional<StoreValue> defaultOf(const SettingDef& d) {
        // The defaults are built once per Session by running effectiveSettings over an empty
        // MemoryStore, so only the program's defaults appear. The result is cached for later
        // calls.
        if (!defaults) {
            kr::platform::MemoryStore empty;
            defaults = kr::data::effectiveSettings(empty, ctx);
        }
        // May be nullopt for a known setting that has no default.
        return defaults->readValue(d.folder, d.name);
    }
    // Null until the first defaultOf call.
    std::unique_ptr<kr::platform::MemoryStore> defaults;
};

const char* const kHelpFooter =
    "KEY is a folder path and a value name joined by \"/\" (\"\\\" works too), for example\n"
    "Communication/J1/Baud or Topic/Manufacturing; names match without regard to case.\n"
    "Values are kept in $XDG_CONFIG_HOME/Brevanta/kyRENlink.ini (default ~/.config/...),\n"
    "above the installation's switches (share/kyrenlink/install.ini, /etc/xdg/Brevanta/kyRENlink.ini).\n"
    "Booleans take 1/0 (true/false, yes/no, on/off), dates YYYY-MM-DD[ HH:MM[:SS]].\n"
    "Exit codes: 0 done, 2 bad usage, unknown key or bad value, 1 the settings file could not be read or written.";

void setupSettings(CLI::App& app, kr::cli::CliContext& ctx) {
    auto* cmd = app.add_subcommand("settings", "Show and edit the stored settings");
    // Exactly one of get/set/unset/list runs, which is what lets them share the `key` and `value`
    // strings below.
    cmd->require_subcommand(1);
    cmd->footer(kHelpFooter);

    // Held by shared_ptr so the option storage outlives setupSettings; the callbacks keep it alive
    // by capturing the pointers.
    auto key = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    auto all = std::make_shared<bool>(false);

    auto badKey = [&ctx](const std::string& text) {
        fmt::print(stderr, "kyrenctl settings: \"{}\" is not a KEY of the form Folder/Name\n", text);
        ctx.exitCode = kr::cli::kExitUsage;
    };

    auto* get = cmd->add_subcommand("get", "Print a value (the default when it is not stored)");
    get->add_option("KEY", *key, "Folder/Name")->required();
    get->footer(kHelpFooter);
    get->callback([&ctx, key, badKey] {
        auto k = parseKey(*key);
        if (!k) return badKey(*key);
        Session s;
        if (!s.open(ctx)) return;
        const SettingDef* def = findKnown(s.defs, *k);
        // The store is read with the spelling the user typed, not the catalogue's.
        auto stored = s.loaded.store->readValue(k->folder, k->name);
        if (stored) {
            // A stored value of the wrong kind is still printed, with a warning, and the exit code
            // stays 0.
            if (def && !kindFits(*stored, def->kind))
                fmt::print(stderr, "warning: {} should be {}; the program uses its default instead\n",
                           showKey(def->folder, def->name), kindName(def->kind));
            fmt::print("{}\n", display(*stored, false));
            return;
        }
        if (def) {
            // A known setting with no default prints nothing and exits 0.
            if (auto d = s.defaultOf(*def)) fmt::print("{}\n", display(*d, false));
            return;
        }
        fmt::print(stderr, "kyrenctl settings: unknown setting {} (see 'kyrenctl settings list --all')\n",
                   showKey(k->folder, k->name));
        ctx.exitCode = kr::cli::kExitUsage;
    });

    auto* set = cmd->add_subcommand("set", "Store a value in the user's settings");
    set->add_option("KEY", *key, "Folder/Name")->required();
    set->add_option("VALUE", *value, "The value")->required();
    set->footer(kHelpFooter);
    set->callback([&ctx, key, value, badKey] {
        auto k = parseKey(*key);
        if (!k) return badKey(*key);
        Session s;
        if (!s.open(ctx)) return;
        const SettingDef* def = findKnown(s.defs, *k);
        SettingKind kind;
        Key target = *k;
        // A known setting is written under the catalogue's spelling, so "topic/manufacturing" ends
        // up as Topic/Manufacturing.
        if (def) {
            kind = def->kind;
            target = {def->folder, def->name};
        } else if (auto stored = s.loaded.store->readValue(k->folder, k->name)) {
            kind = kindOfStored(*stored);
        } else {
            fmt::print(stderr, "kyrenctl settings: unknown setting {} (see 'kyrenctl settings list --all')\n",
                       showKey(k->folder, k->name));
            ctx.exitCode = kr::cli::kExitUsage;
            return;
        }
        std::string error;
        auto v = parseValue(*value, kind, error);
        if (!v) {
            fmt::print(stderr, "kyrenctl settings: {}: {}\n", showKey(target.folder, target.name), error);
            ctx.exitCode = kr::cli::kExitUsage;
            return;
        }
        s.loaded.store->writeValue(target.folder, target.name, *v);
        s.save(ctx);
    });

    auto* unset = cmd->add_subcommand("unset", "Remove a value from the user's settings (its default applies again)");
    unset->add_option("KEY", *key, "Folder/Name")->required();
    unset->footer(kHelpFooter);
    unset->callback([&ctx, key, badKey] {
        auto k = parseKey(*key);
        if (!k) return badKey(*key);
        Session s;
        if (!s.open(ctx)) return;
        // The file is written only when something was removed, so unsetting an absent key exits 0
        // without touching the file. The typed spelling is used here, not the catalogue's.
        if (s.loaded.store->deleteValue(k->folder, k->name)) s.save(ctx);
    });

    auto* list = cmd->add_subcommand("list", "List the stored values as KEY=VALUE");
    list->add_flag("-a,--all", *all, "Also list every known setting that is not stored, with its default");
    list->footer(kHelpFooter);
    list->callback([&ctx, all] {
        Session s;
        if (!s.open(ctx)) return;
        auto& store = *s.loaded.store;
        for (const auto& folder : store.listFolders()) {
            for (const auto& name : store.listValues(folder)) {
                auto v = store.readValue(folder, name);
                // A listed name that cannot be read is skipped silently.
                if (!v) continue;
                // top() is the user's layer; a value the store reads but top() lacks comes from
                // the installation's files.
                const bool fromInstall = !store.top().valueExists(folder, name);
                fmt::print("{}={}{}\n", showKey(folder, name), display(*v, true), fromInstall ? "  (installation)" : "");
            }
        }
        if (!*all) return;
        for (const auto& d : s.defs) {
            // Known settings that are stored in any layer were already listed above. Settings
            // without a default are omitted.
            if (store.valueExists(d.folder, d.name)) continue;
            if (auto v = s.defaultOf(d)) fmt::print("{}={}  (default)\n", showKey(d.folder, d.name), display(*v, true));
        }
    });
}

KR_CLI_COMMAND(setupSettings);

}  // namespace
