#include "cli/CommandDocs.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace kr::cli {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The groups of top-level commands, in the order the documents show them.
const std::vector<std::pair<std::string, std::vector<std::string>>>& groups() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> g = {
        {"Connecting and the controller", {"connect", "info", "set-clock", "terminal", "ee"}},
        {"Data sets", {"download", "upload", "download-all", "upload-all", "verify", "erase", "check", "files", "archive"}},
        {"CAN bus, relays, inputs and display tags", {"can", "relay", "gi", "dtag"}},
        {"Flash, KRFS and the GSM module", {"flash", "krfs", "gsm"}},
        {"Modems, network and SMS", {"discover", "http-test", "netscan", "sms", "public-ip", "clock-units"}},
        {"Fleet runs", {"fleet"}},
        {"Production station", {"manf", "board", "labels", "gps"}},
        {"The program itself", {"settings", "version", "completion", "reference"}},
    };
    return g;
}
const char* const kOtherGroup = "Other commands";

// The closing sections of both documents: exit codes, environment variables, files.
struct EndSection {
    const char* manTitle;
    const char* mdTitle;
    const char* mdHead;
    bool bold;  // the man page's keys in bold (names to type), else italic (paths)
    Pairs rows;
};

const std::vector<EndSection>& endSections() {
    static const std::vector<EndSection> s = {
        {"EXIT STATUS", "Exit codes", "Code", true,
         {{"0", "Done."},
          {"1", "The controller, the link or the operation on the controller failed (standard error says why)."},
          {"2", "Bad usage or bad input (an unreadable file, an invalid row, nothing to send); nothing was sent."},
          {"3", "A comparison found differences (verify), or a search found nothing."}}},
        {"ENVIRONMENT", "Environment", "Variable", true,
         {{"KYREN_PASSCODE",
           "The controller's passcode when -c is not given; kept out of the process list and the shell's history."},
          {"KYREN_ADAPTER_PASSWORD",
           "The password of the serial-to-Ethernet adapter (joe method) when --adapter-password is not given."},
          {"KYREN_SMS_KEY",
           "The access key of the SMS web service (--sms-service web or curl); never logged or printed."},
          {"XDG_CONFIG_HOME", "The folder of the user's settings file (default ~/.config)."},
          {"XDG_CONFIG_DIRS", "Folders of system-wide settings layers (default /etc/xdg)."},
          {"XDG_DOCUMENTS_DIR", "The documents folder, where the default base folders of site files lie."}}},
        {"FILES", "Files", "File", false,
         {{"~/.config/Brevanta/kyRENlink.ini",
           "The user's settings, shared with kyrenlink (kyrenctl settings shows them)."},
          {"/etc/xdg/Brevanta/kyRENlink.ini", "System-wide settings, read beneath the user's."},
          {"/usr/share/kyrenlink/install.ini", "The settings the installation starts with."},
          {"/usr/share/kyren-sim/", "Example data sets (call points, incoming numbers, entry codes, time periods)."}}},
    };
    return s;
}

const CommandDoc* find(const CommandDoc& root, const std::string& name) {
    for (const auto& s : root.subcommands)
        if (s.name() == name) return &s;
    return nullptr;
}

// The top-level commands of each group, in order; a command no group names goes last.
std::vector<std::pair<std::string, std::vector<const CommandDoc*>>> grouped(const CommandDoc& root) {
    std::vector<std::pair<std::string, std::vector<const CommandDoc*>>> out;
    std::vector<const CommandDoc*> other;
    for (const auto& [title, names] : groups()) {
        std::vector<const CommandDoc*> cmds;
        for (const auto& n : names)
            if (const CommandDoc* c = find(root, n)) cmds.push_back(c);
        if (!cmds.empty()) out.emplace_back(title, std::move(cmds));
    }
    for (const auto& s : root.subcommands)
        if (commandGroup(s.name()) == kOtherGroup) other.push_back(&s);
    if (!other.empty()) out.emplace_back(kOtherGroup, std::move(other));
    return out;
}

std::string joinWords(const std::vector<std::string>& w, std::string_view sep) {
    std::string out;
    for (const auto& s : w) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

// "kyrenctl download [OPTIONS] -o FILE SET": required options and positionals spelt out.
std::string usage(const CommandDoc& c) {
    std::string out = "kyrenctl";
    if (!c.path.empty()) out += " " + c.pathText();
    bool optional = false;
    std::string required, positionals;
    for (const auto& o : c.options) {
        if (o.help) continue;
        if (!o.positional.empty()) {
            positionals += " " + (o.required ? o.positional : "[" + o.positional + "]");
        } else if (o.required) {
            required += " " + o.names.front() + (o.valueName.empty() ? "" : " " + o.valueName);
        } else {
            optional = true;
        }
    }
    if (optional) out += " [OPTIONS]";
    out += required + positionals;
    if (!c.subcommands.empty()) out += " COMMAND";
    return out;
}

std::string optionLabel(const OptionDoc& o) {
    if (!o.positional.empty()) return o.positional;
    std::string out = joinWords(o.names, ", ");
    if (!o.valueName.empty()) out += " " + o.valueName;
    return out;
}

std::string optionText(const OptionDoc& o) {
    std::string out = o.description;
    // The values, unless the description already names every one of them.
    const bool named = std::all_of(o.choices.begin(), o.choices.end(),
                                   [&](const std::string& c) { return out.find(c) != std::string::npos; });
    if (!o.choices.empty() && !named) {
        if (!out.empty() && out.back() != '.') out += ".";
        out += (out.empty() ? "" : " ") + std::string("One of: ") + joinWords(o.choices, ", ") + ".";
    }
    if (o.required && o.positional.empty()) {
        if (!out.empty() && out.back() != '.') out += ".";
        out += " Required.";
    }
    return out;
}

// ---------------------------------------------------------------- man page (roff)

// `text` on one line, with each character that `replace` names put as its replacement.
std::string escaped(std::string_view text, std::initializer_list<std::pair<char, const char*>> replace) {
    std::string out;
    for (char c : text) {
        auto it = std::find_if(replace.begin(), replace.end(), [c](const auto& r) { return r.first == c; });
        if (it != replace.end())
            out += it->second;
        else
            out += c == '\n' ? ' ' : c;
    }
    return out;
}

std::string roff(std::string_view text) {
    std::string out = escaped(text, {{'\\', "\\e"}, {'-', "\\-"}});
    // A line starting with a dot or an apostrophe would be read as a request.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

std::string manUpper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void manOptions(std::string& out, const CommandDoc& c) {
    for (const auto& o : c.options) {
        if (o.help) continue;
        out += ".TP\n";
        if (o.positional.empty()) {
            std::vector<std::string> names;
            for (const auto& n : o.names) names.push_back("\\fB" + roff(n) + "\\fR");
            out += joinWords(names, ", ");
            if (!o.valueName.empty()) out += " \\fI" + roff(o.valueName) + "\\fR";
        } else {
            out += "\\fI" + roff(o.positional) + "\\fR";
        }
        out += "\n" + roff(optionText(o)) + "\n";
    }
}

void manCommand(std::string& out, const CommandDoc& c) {
    out += ".SS \"" + roff(c.pathText()) + "\"\n";
    out += ".B " + roff(usage(c)) + "\n.br\n" + roff(c.description) + "\n";
    manOptions(out, c);
    for (const auto& s : c.subcommands) manCommand(out, s);
}

void manSection(std::string& out, const EndSection& s) {
    out += fmt::format(".SH {}\n", s.manTitle);
    for (const auto& [k, v] : s.rows)
        out += ".TP\n" + std::string(s.bold ? "\\fB" : "\\fI") + roff(k) + "\\fR\n" + roff(v) + "\n";
}

// ---------------------------------------------------------------- Markdown

std::string md(std::string_view text) { return escaped(text, {{'|', "\\|"}, {'<', "&lt;"}, {'>', "&gt;"}}); }

void mdOptions(std::string& out, const CommandDoc& c) {
    bool any = false;
    for (const auto& o : c.options) {
        if (o.help) continue;
        if (!any) out += "| Option | Meaning |\n|---|---|\n";
        any = true;
        out += "| `" + md(optionLabel(o)) + "` | " + md(optionText(o)) + " |\n";
    }
    if (any) out += "\n";
}

void mdCommand(std::string& out, const CommandDoc& c) {
    out += "### " + c.pathText() + "\n\n" + md(c.description) + "\n\n    " + usage(c) + "\n\n";
    mdOptions(out, c);
    for (const auto& s : c.subcommands) mdCommand(out, s);
}

void mdSection(std::string& out, const EndSection& s) {
    out += fmt::format("## {}\n\n| {} | Meaning |\n|---|---|\n", s.mdTitle, s.mdHead);
    for (const auto& [k, v] : s.rows) out += "| `" + md(k) + "` | " + md(v) + " |\n";
    out += "\n";
}

// ---------------------------------------------------------------- completion tables

// One case table answering "KIND|PATH" with a space-separated list: subs (subcommands),
// opts (options, the program's own included: they may follow the command), valued (options
// that take a value), args (the values of the command's positional), ports (options naming
// a serial port) and, as "choices|PATH|OPTION", the values of an option.
struct Tables {
    std::map<std::string, std::vector<std::string>> entries;
    void add(const std::string& key, const std::string& word) {
        auto& v = entries[key];
        if (std::find(v.begin(), v.end(), word) == v.end()) v.push_back(word);
    }
};

void collect(Tables& t, const CommandDoc& root, const CommandDoc& c) {
    const std::string path = c.pathText();
    for (const auto& s : c.subcommands) t.add("subs|" + path, s.name());
    auto addOptions = [&](const CommandDoc& from, bool own) {
        for (const auto& o : from.options) {
            if (!o.positional.empty()) {
                if (own)
                    for (const auto& ch : o.choices) t.add("args|" + path, ch);
                continue;
            }
            const bool port = std::find(o.names.begin(), o.names.end(), "--port") != o.names.end();
            for (const auto& n : o.names) {
                t.add("opts|" + path, n);
                if (o.valueName.empty()) continue;
                t.add("valued|" + path, n);
                if (port) t.add("ports|" + path, n);
                for (const auto& ch : o.choices) t.add("choices|" + path + "|" + n, ch);
            }
        }
    };
    addOptions(c, true);
    if (&c != &root) addOptions(root, false);
    for (const auto& s : c.subcommands) collect(t, root, s);
}

std::string quoteSingle(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// The table as a POSIX-style case function (bash and zsh read it alike).
std::string shTable(const Tables& t) {
    std::string out = "_kyrenctl_table() {\n  case \"$1|$2\" in\n";
    for (const auto& [key, words] : t.entries)
        out += "    " + quoteSingle(key) + ") echo " + quoteSingle(joinWords(words, " ")) + " ;;\n";
    out += "  esac\n}\n";
    out += R"SH(
# The command path (cmdpath) in the words before the cursor, the program's name first;
# options and their values are skipped. skip=1 and opt name an option whose value is
# being typed. Sets the caller's variables.
_kyrenctl_walk() {
  local w
  cmdpath="" opt="" skip=0
  shift
  for w in "$@"; do
    if ((skip)); then skip=0; continue; fi
    case $w in
      --*=*) ;;
      -*) if [[ " $(_kyrenctl_table valued "$cmdpath") " == *" $w "* ]]; then skip=1; opt=$w; fi ;;
      *) if [[ " $(_kyrenctl_table subs "$cmdpath") " == *" $w "* ]]; then cmdpath="${cmdpath:+$cmdpath }$w"; fi ;;
    esac
  done
}
)SH";
    return out;
}

std::string quoteFish(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
    return out + "'";
}

std::string fishTable(const Tables& t) {
    std::string out = "function __kyrenctl_table\n    switch \"$argv[1]|$argv[2]\"\n";
    for (const auto& [key, words] : t.entries) {
        std::vector<std::string> quoted;
        for (const auto& w : words) quoted.push_back(quoteFish(w));
        out += "        case " + quoteFish(key) + "\n            printf '%s\\n' " + joinWords(quoted, " ") + "\n";
    }
    out += "    end\nend\n";
    return out;
}

const char* const kBashDriver = R"SH(
# Finds the command path in the words before the cursor (options and their values are
# skipped), then offers what fits there: subcommands and values of the command's
# positional, options after a dash, an option's values, the serial ports for a port option
# (listed by kyrenctl itself now), and file names where nothing else fits.
_kyrenctl() {
  local cur=${COMP_WORDS[COMP_CWORD]} cmdpath opt skip
  _kyrenctl_walk "${COMP_WORDS[@]:0:COMP_CWORD}"
  COMPREPLY=()
  local IFS=$' \t\n'
  if ((skip)); then
    if [[ " $(_kyrenctl_table ports "$cmdpath") " == *" $opt "* ]]; then
      COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" completion --ports 2>/dev/null)" -- "$cur"))
      return 0
    fi
    local c
    c=$(_kyrenctl_table choices "$cmdpath|$opt")
    [[ -n $c ]] && COMPREPLY=($(compgen -W "$c" -- "$cur"))
    return 0
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_kyrenctl_table opts "$cmdpath")" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$(_kyrenctl_table subs "$cmdpath") $(_kyrenctl_table args "$cmdpath")" -- "$cur"))
  fi
  return 0
}
complete -o bashdefault -o default -F _kyrenctl kyrenctl
)SH";

const char* const kZshDriver = R"SH(
# Finds the command path in the words before the cursor (options and their values are
# skipped), then offers what fits there: subcommands and values of the command's
# positional, options after a dash, an option's values, the serial ports for a port option
# (listed by kyrenctl itself now), and file names where nothing else fits.
_kyrenctl() {
  local cur=${words[CURRENT]} cmdpath opt skip c
  _kyrenctl_walk "${(@)words[1,CURRENT-1]}"
  if ((skip)); then
    if [[ " $(_kyrenctl_table ports "$cmdpath") " == *" $opt "* ]]; then
      compadd -- ${(f)"$(${words[1]} completion --ports 2>/dev/null)"}
      return 0
    fi
    c=$(_kyrenctl_table choices "$cmdpath|$opt")
    if [[ -n $c ]]; then compadd -- ${=c}; else _files; fi
    return 0
  fi
  if [[ $cur == -* ]]; then
    compadd -- ${=$(_kyrenctl_table opts "$cmdpath")}
  else
    c="$(_kyrenctl_table subs "$cmdpath") $(_kyrenctl_table args "$cmdpath")"
    if [[ -n ${c// } ]]; then compadd -- ${=c}; else _files; fi
  fi
}
_kyrenctl "$@"
)SH";

const char* const kFishDriver = R"SH(
# Finds the command path in the words before the cursor (options and their values are
# skipped), then offers what fits there: subcommands and values of the command's
# positional, options after a dash, an option's values, the serial ports for a port option
# (listed by kyrenctl itself now), and file names where nothing else fits.
function __kyrenctl_complete
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -l cmdpath ''
    set -l opt ''
    set -l skip 0
    for w in $tokens[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        switch $w
            case '--*=*'
            case '-*'
                if contains -- $w (__kyrenctl_table valued "$cmdpath")
                    set skip 1
                    set opt $w
                end
            case '*'
                if contains -- $w (__kyrenctl_table subs "$cmdpath")
                    set cmdpath (string trim -- "$cmdpath $w")
                end
        end
    end
    if test $skip = 1
        if contains -- $opt (__kyrenctl_table ports "$cmdpath")
            $tokens[1] completion --ports 2>/dev/null
            return 0
        end
        set -l c (__kyrenctl_table choices "$cmdpath|$opt")
        if test (count $c) -gt 0
            printf '%s\n' $c
        else
            __fish_complete_path $cur
        end
        return 0
    end
    if string match -q -- '-*' $cur
        __kyrenctl_table opts "$cmdpath"
    else
        set -l c (__kyrenctl_table subs "$cmdpath") (__kyrenctl_table args "$cmdpath")
        if test (count $c) -gt 0
            printf '%s\n' $c
        else
            __fish_complete_path $cur
        end
    end
end
complete -c kyrenctl -f -a '(__kyrenctl_complete)'
)SH";

}  // namespace

std::string commandGroup(const std::string& topLevelName) {
    for (const auto& [title, names] : groups())
        if (std::find(names.begin(), names.end(), topLevelName) != names.end()) return title;
    return kOtherGroup;
}

std::string renderManPage(const CommandDoc& root, std::string_view version) {
    std::string out;
    out += fmt::format(".TH KYRENCTL 1 \"\" \"kyrenctl {}\" \"User Commands\"\n", roff(version));
    out += ".SH NAME\nkyrenctl \\- configure and service Ky\\-Ren door\\-entry controllers\n";
    out += ".SH SYNOPSIS\n.B kyrenctl\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n";
    out += ".SH DESCRIPTION\n"
           "\\fBkyrenctl\\fR is the command\\-line front end of Ky\\-Ren\\-link: it connects to a controller "
           "over the J1 lead, a modem or TCP/IP, logs in, does one job and logs out again, also after a "
           "failure or Ctrl\\-C.\n"
           ".PP\nThe options below reach the controller; they may stand before or after the command. "
           "\\fBkyrenctl COMMAND \\-\\-help\\fR shows a command's options.\n";
    out += ".SH OPTIONS\n";
    manOptions(out, root);
    for (const auto& [title, cmds] : grouped(root)) {
        out += ".SH \"" + roff(manUpper(title)) + "\"\n";
        for (const CommandDoc* c : cmds) manCommand(out, *c);
    }
    for (const auto& s : endSections()) manSection(out, s);
    out += ".SH \"SEE ALSO\"\n\\fBkyrenlink\\fR(1), \\fBkyren\\-sim\\fR(1)\n";
    return out;
}

std::string renderMarkdown(const CommandDoc& root) {
    std::string out = "# kyrenctl command reference\n\n"
                      "Made from the program's own command tree by `kyrenctl reference markdown` (the man page "
                      "`kyrenctl(1)` comes from the same tree); do not edit it by hand. `kyrenctl COMMAND --help` "
                      "says the same at the terminal.\n\n";
    for (const auto& [title, cmds] : grouped(root)) {
        out += "- " + title + ":";
        for (std::size_t i = 0; i < cmds.size(); ++i) out += (i ? ", " : " ") + std::string("`") + cmds[i]->name() + "`";
        out += "\n";
    }
    out += "\n## Options of every command\n\nThey reach the controller, and may stand before or after the command.\n\n";
    mdOptions(out, root);
    for (const auto& [title, cmds] : grouped(root)) {
        out += "## " + title + "\n\n";
        for (const CommandDoc* c : cmds) mdCommand(out, *c);
    }
    for (const auto& s : endSections()) mdSection(out, s);
    // One newline at the end, as an editor saves it.
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

std::string renderCompletion(const CommandDoc& root, std::string_view shell) {
    Tables t;
    collect(t, root, root);
    const std::string head = "# Completion of kyrenctl, made by `kyrenctl completion " + std::string(shell) + "`.\n";
    if (shell == "bash") return "# bash: -*- shell-script -*-\n" + head + shTable(t) + kBashDriver;
    if (shell == "zsh") return "#compdef kyrenctl\n" + head + shTable(t) + kZshDriver;
    if (shell == "fish") return head + fishTable(t) + kFishDriver;
    return {};
}

}  // namespace kr::cli
