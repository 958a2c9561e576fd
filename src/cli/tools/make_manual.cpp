// Writes the manual pages tavrin-cli.1 and tavrin.1 and the bash completion of tavrin-cli from
// the program's own command-line definition and the hand-written sections in docs/man, so that a
// new option appears in all three without a second edit.
//   tavrin_make_manual <folder of the .in sections> <output folder>
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "engine/settings/workspace.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream text;
    // For an empty file this sets failbit on text, which does no harm: str() still returns an
    // empty string.
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    // The flush pushes buffered bytes out while an error can still be reported. It also catches a
    // failed open, since the stream is then already in a failed state.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// The search goes on behind the inserted value, so a value that contains its own marker is not
// expanded again and the loop ends. The marker must not be empty, as an empty one is found at
// every position.
void replaceAll(std::string& text, std::string_view marker, std::string_view value) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}

// Prose for roff: backslashes printed as such, a line never taken for a request.
std::string roffText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c == '\\' ? std::string("\\e") : std::string(1, c);
    }
    // roff takes a period or an apostrophe as a request only at the start of a line, and "\&"
    // prints nothing but moves it off that place. Only the first character is looked at, so the
    // text must be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// A name typed on the command line: every hyphen a minus sign, in bold.
std::string roffName(std::string_view name) {
    // "--case" becomes "\fB\-\-case\fR"; the closing "\fR" returns to the roman font, so what
    // follows is not bold.
    std::string out = "\\fB";
    for (const char c : name) {
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out + "\\fR";
}

std::vector<const CLI::App*> subcommandsOf(const CLI::App& app) {
    // Without a filter CLI11 returns only the subcommands met while parsing. Nothing is parsed
    // here, so a filter that accepts everything is what yields the defined ones.
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// A flag has no type name; an option that takes a value has one ("TEXT", "INT").
bool takesValue(const CLI::Option& option) {
    return !option.get_type_name().empty();
}

// "TEXT:{tar,zip}" gives tar and zip: the values a checked option accepts.
std::vector<std::string> allowedValues(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    const std::size_t open = type.find('{');
    // When there is no opening brace, open is npos and this search finds nothing either; the test
    // below covers both cases with an empty list.
    const std::size_t close = type.find('}', open);
    std::vector<std::string> values;
    if (open == std::string::npos || close == std::string::npos) {
        return values;
    }
    std::istringstream list(type.substr(open + 1, close - open - 1));
    for (std::string value; std::getline(list, value, ',');) {
        values.push_back(value);
    }
    return values;
}

// The placeholder of an option's value: "TEXT", "INT"; "TEXT..." when it takes several.
std::string valueName(const CLI::Option& option) {
    std::string type = option.get_type_name();
    // CLI11 puts the text of a check after a colon, so "TEXT:{tar,zip}" is cut to "TEXT". Without
    // a colon find gives npos and the whole name stays.
    type = type.substr(0, type.find(':'));
    return option.get_expected_max() > 1 ? type + "..." : type;
}

// Short names come before long ones, each with its hyphens put back. An option that is purely
// positional yields an empty list.
std::vector<std::string> namesOf(const CLI::Option& option) {
    std::vector<std::string> names;
    for (const std::string& name : option.get_snames()) {
        names.push_back("-" + name);
    }
    for (const std::string& name : option.get_lnames()) {
        names.push_back("--" + name);
    }
    return names;
}

// Builds one ".TP" paragraph: the line after the request is the tag, the next one the indented
// text. A required "--case" of type TEXT described as "Case number" gives the tag "--case TEXT"
// and the text "Case number (required)".
std::string optionEntry(const CLI::Option& option) {
    std::string head;
    if (option.get_positional()) {
        head = "\\fI" + option.get_name(true) + "\\fR...";
    } else {
        for (const std::string& name : namesOf(option)) {
            head += (head.empty() ? "" : ", ") + roffName(name);
        }
        if (takesValue(option)) {
            head += " \\fI" + valueName(option) + "\\fR";
        }
    }
    std::string text = option.get_description();
    const std::vector<std::string> values = allowedValues(option);
    if (!values.empty()) {
        // The full stop is supplied here, so descriptions should end without one: "Archive format"
        // with tar and zip reads "Archive format. Values: tar, zip".
        text += ". Values:";
        for (std::size_t i = 0; i < values.size(); ++i) {
            text += (i ? ", " : " ") + values[i];
        }
        if (option.get_delimiter() != '\0') {
            text += std::string(", several joined by \"") + option.get_delimiter() + "\"";
        }
    }
    if (option.get_required()) {
        text += " (required)";
    }
    return ".TP\n" + head + "\n" + roffText(text) + "\n";
}

// Spells out positionals and required options and folds all others into one "[options]". The
// verify command, with two required options, comes out as "tavrin-cli verify --case TEXT --item
// TEXT [options]".
std::string synopsisOf(const CLI::App& sub) {
    std::string line = ".B tavrin\\-cli " + sub.get_name() + "\n";
    bool optional = false;
    for (const CLI::Option* option : sub.get_options()) {
        if (option->get_positional()) {
            line += "\\fI" + option->get_name(true) + "\\fR...\n";
        } else if (option->get_required()) {
            // A required option needs at least one long name, because front() on an empty list is
            // undefined.
            line += roffName("--" + option->get_lnames().front()) + " \\fI" + valueName(*option) +
                    "\\fR\n";
        } else {
            optional = true;
        }
    }
    return line + (optional ? "[\\fIoptions\\fR]\n" : "") + ".br\n";
}

// Subcommands and their options appear in the order they were registered, so that order in the
// definition is the order on the page.
std::string commandsSection(const CLI::App& app) {
    std::string text;
    for (const CLI::App* sub : subcommandsOf(app)) {
        text += ".SS " + sub->get_name() + "\n" + roffText(sub->get_description()) + "\n";
        for (const CLI::Option* option : sub->get_options()) {
            text += optionEntry(*option);
        }
    }
    return text;
}

std::string globalOptions(const CLI::App& app) {
    std::string text;
    for (const CLI::Option* option : app.get_options()) {
        text += optionEntry(*option);
    }
    return text;
}

std::string synopsisSection(const CLI::App& app) {
    std::string text = ".B tavrin\\-cli\n" + roffName("--version") + "\n.br\n";
    for (const CLI::App* sub : subcommandsOf(app)) {
        text += synopsisOf(*sub);
    }
    return text;
}

// Block markers include their line break, so the marker's whole line gives way to text that brings
// its own. A section file with CRLF line ends would therefore keep them unreplaced. A marker that
// does not occur is no error, which lets the two pages use different sets.
std::string manualPage(std::string text, const CLI::App& app, const std::string& where) {
    replaceAll(text, "@SYNOPSIS@\n", synopsisSection(app));
    replaceAll(text, "@GLOBAL_OPTIONS@\n", globalOptions(app));
    replaceAll(text, "@COMMANDS@\n", commandsSection(app));
    replaceAll(text, "@FILES@\n", where);
    // Replaced last and without a line break, so it works in the middle of a line and also inside
    // the files text inserted just before.
    replaceAll(text, "@VERSION@", std::string(tavrin::kProgramVersion));
    return text;
}

// The result is used as a word list for bash, which splits it at spaces; a word with a space in it
// would be offered as two.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// One case arm of the completion: the values after an option of this subcommand, then its
// option names.
std::string completionArm(const CLI::App& sub) {
    std::string values;
    std::string files;
    std::vector<std::string> names;
    for (const CLI::Option* option : sub.get_options()) {
        if (option->get_positional()) {
            continue;
        }
        const std::vector<std::string> optionNames = namesOf(*option);
        names.insert(names.end(), optionNames.begin(), optionNames.end());
        if (!takesValue(*option)) {
            continue;
        }
        const std::vector<std::string> allowed = allowedValues(*option);
        // The names of one option joined as a shell case pattern, such as "-o|--output", so each
        // spelling leads to the same values.
        const std::string pattern = [&] {
            std::string p;
            for (const std::string& name : optionNames) {
                p += (p.empty() ? "" : "|") + name;
            }
            return p;
        }();
        // Three outcomes: a fixed list is offered word by word, free text is completed as a file
        // name, and any other type, such as the INT of --threads, returns at once so that no
        // option names are offered where a number belongs.
        if (!allowed.empty()) {
            values += "        " + pattern + ") _tavrin_cli_words \"" + joined(allowed) +
                      "\"; return ;;\n";
        } else if (valueName(*option).starts_with("TEXT")) {
            // File options are gathered into one shared arm, written after the loop. starts_with
            // also accepts "TEXT...", the form for several values.
            files += (files.empty() ? "" : "|") + pattern;
        } else {
            values += "        " + pattern + ") return ;;\n";
        }
    }
    if (!files.empty()) {
        values += "        " + files + ") _filedir; return ;;\n";
    }
    const bool positional =
        !sub.get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
    // The inner case on $prev comes first and returns when it matches, so option names are offered
    // only if the previous word does not want a value. With positionals, a word that does not
    // start with a hyphen is completed as a file before that.
    return "    " + sub.get_name() + ")\n        case $prev in\n" + values + "        esac\n" +
           (positional ? "        [[ $cur == -* ]] || { _filedir; return; }\n" : "") +
           "        _tavrin_cli_words \"" + joined(names) + "\"\n        ;;\n";
}

std::string completionScript(const CLI::App& app) {
    std::vector<std::string> top;
    std::string arms;
    for (const CLI::App* sub : subcommandsOf(app)) {
        top.push_back(sub->get_name());
        arms += completionArm(*sub);
    }
    // Taken before the program's own options join top: those are offered as first words but must
    // not be recognised as a subcommand. Subcommand names hold no spaces, so swapping spaces for
    // "|" turns "collect verify" into the pattern "collect|verify".
    const std::string subs = joined(top);
    std::string pattern = subs;
    replaceAll(pattern, " ", "|");
    for (const CLI::Option* option : app.get_options()) {
        const std::vector<std::string> names = namesOf(*option);
        top.insert(top.end(), names.begin(), names.end());
    }
    // In the script, _tavrin_cli_words sees cur through bash's dynamic scoping. With "image,vi"
    // typed, last is "vi" and prefix "image,", so "image,video" is offered. The loop over words
    // stops before cword, so the word still being typed is not yet taken as the subcommand.
    return "# bash completion for tavrin-cli, made from its own command-line definition.\n"
           "# Values joined by commas (--vics-types image,video) complete after the last comma.\n"
           "_tavrin_cli_words() {\n"
           "    local last=${cur##*,}\n"
           "    local prefix=${cur%\"$last\"}\n"
           "    COMPREPLY=($(compgen -P \"$prefix\" -W \"$1\" -- \"$last\"))\n"
           "}\n\n"
           "_tavrin_cli() {\n"
           "    local cur prev words cword\n"
           "    _init_completion || return\n"
           "    local sub= i\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        case ${words[i]} in " +
           pattern +
           ") sub=${words[i]}; break ;; esac\n"
           "    done\n"
           "    case $sub in\n"
           "    \"\")\n"
           "        _tavrin_cli_words \"" +
           joined(top) + "\"\n        ;;\n" + arms +
           "    esac\n"
           "} &&\n"
           "    complete -F _tavrin_cli tavrin-cli\n";
}

}  // namespace

// Returns 2 for wrong usage and 1 when reading or writing fails. The outputs are written one after
// another, so a failure can leave the earlier ones already renewed.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tavrin_make_manual <folder of the .in sections> <output folder>\n";
        return 2;
    }
    try {
        const fs::path sections = argv[1];
        const fs::path out = argv[2];
        CLI::App app;
        int exitStatus = 0;
        // The definition is only read, never parsed, so no command runs and exitStatus merely
        // fills the parameter.
        tavrin::cli::defineCommandLine(app, exitStatus, "tavrin-cli");
        const std::string where = readText(sections / "files.in");
        writeText(out / "tavrin-cli.1",
                  manualPage(readText(sections / "tavrin-cli.1.in"), app, where));
        writeText(out / "tavrin.1", manualPage(readText(sections / "tavrin.1.in"), app, where));
        writeText(out / "tavrin-cli.bash", completionScript(app));
    } catch (const std::exception& failure) {
        std::cerr << "tavrin_make_manual: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
