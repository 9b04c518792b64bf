// What documents lagmctl against what it does: --version, the man page and
// the bash completion list exactly the commands and options of --help,
// and the install puts the man page and the completion in their places.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

using Names = std::set<std::string>;

// The lines of one section of a --help text ("Options:", "Subcommands:").
std::vector<std::string> help_section(const std::string &help, const std::string &title)
{
    std::vector<std::string> out;
    bool in = false;
    for (const std::string &line : lines_of(help)) {
        if (!line.empty() && line[0] != ' ') in = line == title;
        else if (in && !line.empty()) out.push_back(line);
    }
    return out;
}

// The first group of pattern in each line of a --help section.
Names help_names(const std::string &help, const std::string &title, const std::regex &pattern)
{
    Names out;
    std::smatch m;
    for (const std::string &line : help_section(help, title))
        if (std::regex_search(line, m, pattern)) out.insert(m[1]);
    return out;
}

Names help_options(const std::string &help)
{
    return help_names(help, "Options:", std::regex(R"(^\s+(?:-[a-z],)?(--[a-z][a-z-]*))"));
}

Names help_commands(const std::string &help)
{
    return help_names(help, "Subcommands:", std::regex(R"(^\s+([a-z][a-z-]*)\s)"));
}

std::string help_of(const std::vector<std::string> &args)
{
    const Result r = lagmctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Roff text without its escaped hyphens.
std::string unescaped(std::string s)
{
    for (size_t at = s.find("\\-"); at != std::string::npos; at = s.find("\\-", at)) s.erase(at, 1);
    return s;
}

Names options_in(const std::string &text)
{
    static const std::regex option(R"(--[a-z][a-z-]*)");
    Names out;
    for (std::sregex_iterator m(text.begin(), text.end(), option), end; m != end; ++m) out.insert(m->str());
    return out;
}

// The man page: the options of its OPTIONS section, and per command (a
// subsection of COMMANDS, named by its first word) the options it names.
struct Manual {
    Names common;
    std::map<std::string, Names> commands;
};

Manual read_manual()
{
    Manual out;
    std::string section, command;
    for (const std::string &raw : lines_of(read_file(source_path("tools/lagmctl/lagmctl.1")))) {
        const std::string line = unescaped(raw);
        if (line.starts_with(".SH ")) {
            section = line.substr(4);
            command.clear();
            continue;
        }
        if (section == "COMMANDS" && line.starts_with(".SS ")) {
            std::string words = line.substr(4);
            std::erase(words, '"');
            command = words.substr(0, words.find(' '));
            const Names named = options_in(words);
            out.commands[command].insert(named.begin(), named.end());
            continue;
        }
        const Names named = options_in(line);
        if (section == "OPTIONS") out.common.insert(named.begin(), named.end());
        if (section == "COMMANDS" && !command.empty()) out.commands[command].insert(named.begin(), named.end());
    }
    return out;
}

Names without(Names names, const Names &gone)
{
    for (const std::string &n : gone) names.erase(n);
    return names;
}

TEST(Version, IsTheProjectVersion)
{
    const Result r = lagmctl({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("lagmctl ") + LAGM_PROJECT_VERSION + "\n");
    EXPECT_TRUE(help_options(help_of({"--help"})).contains("--version"));
}

TEST(ManPage, DocumentsExactlyTheCommandsAndOptionsOfHelp)
{
    const Manual manual = read_manual();
    const std::string top = help_of({"--help"});
    EXPECT_EQ(manual.common, help_options(top));
    Names documented;
    for (const auto &[name, options] : manual.commands) documented.insert(name);
    const Names commands = help_commands(top);
    EXPECT_EQ(documented, commands);
    ASSERT_GE(commands.size(), 16u);
    for (const std::string &cmd : commands) {
        SCOPED_TRACE(cmd);
        const Names own = without(help_options(help_of({cmd, "--help"})), manual.common);
        const auto it = manual.commands.find(cmd);
        ASSERT_NE(it, manual.commands.end());
        EXPECT_EQ(it->second, own);
    }
}

// Runs the completion in bash, as bash-completion does, for the words
// given (the last one is being completed); the candidates.
Names completed(const std::vector<std::string> &words)
{
    std::string list;
    for (const std::string &w : words) list += " '" + w + "'";
    const std::string script = std::string("source '") + LAGM_BASH_COMPLETION + "' && source '" +
                               source_path("tools/lagmctl/lagmctl.bash-completion") + "' && COMP_WORDS=(" + list +
                               ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE=\"${COMP_WORDS[*]}\" && "
                               "COMP_POINT=${#COMP_LINE} && _lagmctl lagmctl \"${COMP_WORDS[-1]}\" "
                               "\"${COMP_WORDS[-2]}\" && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const Result r = run_host("/bin/bash", {"-c", script});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Names out;
    for (const std::string &l : lines_of(r.out))
        if (!l.empty()) out.insert(l);
    return out;
}

TEST(Completion, CompletesTheCommandsAndOptionsOfHelp)
{
    const std::string top = help_of({"--help"});
    const Names commands = help_commands(top);
    EXPECT_EQ(completed({"lagmctl", ""}), commands);
    EXPECT_EQ(completed({"lagmctl", "sa"}), Names{"sat-slot"});
    EXPECT_EQ(completed({"lagmctl", "--"}), help_options(top));
    for (const std::string &cmd : commands) {
        SCOPED_TRACE(cmd);
        // The options before the command word do not hide it.
        EXPECT_EQ(completed({"lagmctl", "--db", "/tmp", "--partition", "1", cmd, "--"}),
                  help_options(help_of({cmd, "--help"})));
    }
}

TEST(Install, PutsTheManPageAndTheCompletionInPlace)
{
    const std::string prefix = fresh_dir("install");
    const Result r = run_host(LAGM_CMAKE_COMMAND, {"--install", LAGM_BINARY_DIR, "--prefix", prefix, "--component",
                                                   "lagmctl_docs"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(prefix + "/" + LAGM_INSTALL_MANDIR + "/man1/lagmctl.1"),
              read_file(source_path("tools/lagmctl/lagmctl.1")));
    EXPECT_EQ(read_file(prefix + "/" + LAGM_INSTALL_DATADIR + "/bash-completion/completions/lagmctl"),
              read_file(source_path("tools/lagmctl/lagmctl.bash-completion")));
}

}  // namespace
}  // namespace lagmctl_test
