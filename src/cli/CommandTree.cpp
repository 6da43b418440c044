/*
 * Turns a CLI11 application into the plain CommandDoc tree that the man page, the reference and
 * the completion scripts are made from. walkCommandTree reads each grouped option of a command,
 * keeps positionals apart and appends them after the flags, and fills in value choices and
 * placeholders from CLI11's own data. It then recurses into each grouped subcommand with the path
 * extended by that subcommand's name. allCommands flattens the finished tree depth-first and skips
 * the root.
 */
#include "cli/CommandTree.h"

#include <algorithm>
#include <cctype>

namespace kr::cli {

namespace {

// CLI11 describes a set of allowed values as "{a,b,c}".
std::vector<std::string> choicesOf(const CLI::Option& opt) {
    std::vector<std::string> out;
    // CLI11 reaches an option's validators only by index, and throws past the last one.
    for (int i = 0;; ++i) {
        std::string d;
        try {
            d = const_cast<CLI::Option&>(opt).get_validator(i)->get_description();
        } catch (const CLI::OptionNotFound&) {
            break;
        }
        if (d.size() < 2 || d.front() != '{' || d.back() != '}') continue;
        std::string item;
        // Splits on commas and drops empty items, so "{bash,,zsh}" gives bash and zsh.
        for (char c : d.substr(1, d.size() - 2)) {
            if (c == ',') {
                if (!item.empty()) out.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        }
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// The placeholder for an option's value: from the long name's meaning where it is plain
// ("--output" -> FILE), else the upper-cased long name.
std::string valueNameOf(const CLI::Option& opt) {
    const auto& longs = opt.get_lnames();
    // An option with no long name falls back to get_single_name for its placeholder.
    std::string base = longs.empty() ? opt.get_single_name() : longs.front();
    static const std::pair<const char*, const char*> known[] = {
        {"output", "FILE"}, {"input", "FILE"}, {"log-file", "FILE"}, {"connection", "FILE"},
        {"session-report", "FILE"}, {"ca-file", "FILE"}, {"dir", "DIR"}, {"root", "DIR"},
    };
    for (const auto& [name, value] : known)
        if (base == name) return value;
    std::string out;
    // A name not in the table is upper-cased with dashes turned to underscores, so "baud-rate"
    // gives BAUD_RATE.
    for (char c : base) out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string CommandDoc::pathText() const {
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : " ") + p;
    return out;
}

CommandDoc walkCommandTree(const CLI::App& app, const std::vector<std::string>& path) {
    CommandDoc doc;
    doc.path = path;
    doc.description = app.get_description();
    std::vector<OptionDoc> positionals;
    for (const CLI::Option* opt : app.get_options()) {
        if (opt->get_group().empty()) continue;
        OptionDoc o;
        o.description = opt->get_description();
        o.required = opt->get_required();
        o.choices = choicesOf(*opt);
        // Help options are kept but flagged, so the documents leave them out while completion
        // still offers them.
        const bool isHelp = opt == app.get_help_ptr() || opt == app.get_help_all_ptr();
        o.help = isHelp;
        // An option that also has flag names counts as a flag here, not as a positional.
        if (opt->get_positional() && !opt->nonpositional()) {
            o.positional = opt->get_name(true);
            positionals.push_back(std::move(o));
            continue;
        }
        for (const auto& s : opt->get_snames()) o.names.push_back("-" + s);
        for (const auto& l : opt->get_lnames()) o.names.push_back("--" + l);
        // Only options that take at least one value get a placeholder; flags keep an empty
        // valueName.
        if (opt->get_items_expected_max() > 0) o.valueName = valueNameOf(*opt);
        doc.options.push_back(std::move(o));
    }
    doc.options.insert(doc.options.end(), positionals.begin(), positionals.end());
    // Subcommands in no group are hidden and left out, just as ungrouped options are.
    auto subs = app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); });
    for (const CLI::App* sub : subs) {
        auto subPath = path;
        subPath.push_back(sub->get_name());
        doc.subcommands.push_back(walkCommandTree(*sub, subPath));
    }
    return doc;
}

std::vector<const CommandDoc*> allCommands(const CommandDoc& root) {
    std::vector<const CommandDoc*> out;
    auto visit = [&](const CommandDoc& c, auto& self) -> void {
        // The root's path is empty, so the program itself is never listed.
        if (!c.path.empty()) out.push_back(&c);
        for (const auto& s : c.subcommands) self(s, self);
    };
    visit(root, visit);
    return out;
}

}  // namespace kr::cli
