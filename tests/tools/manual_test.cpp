// What documents the tools against what they do: lagmctl's --version, man
// page and bash completion list exactly the commands and options of its
// --help, lagm-exporter's man page exactly the flags of its --help, and the
// install puts the man pages, the documents they name and the completion
// in their places.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <utility>

#include "emulation.h"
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

// An option's name: words of lower-case letters and hyphens, joined by dots
// (--web.listen-address); a dot that ends a sentence is not part of it.
const std::string kOptionName = R"(--[a-z][a-z-]*(?:\.[a-z][a-z-]*)*)";

// The options a --help section lists ("Options:" for lagmctl, "Flags:" for
// lagm-exporter), and those of them that take a value ("--db TEXT",
// "--db=VALUE").
Names help_options(const std::string &help, const std::string &title = "Options:")
{
    return help_names(help, title, std::regex(R"(^\s+(?:-[a-z],)?()" + kOptionName + ")"));
}

Names help_valued(const std::string &help, const std::string &title = "Options:")
{
    return help_names(help, title, std::regex(R"(^\s+(?:-[a-z],)?()" + kOptionName + ")[ =][A-Z]"));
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
    static const std::regex option(kOptionName);
    Names out;
    for (std::sregex_iterator m(text.begin(), text.end(), option), end; m != end; ++m) out.insert(m->str());
    return out;
}

// The options a part of a man page names, and those that the tag of an
// entry (the line after .TP) gives a value (.BI: "--db DIR", "--db=DIR").
struct Options {
    Names named;
    Names valued;
};

// A man page: its OPTIONS section, and per command (a subsection of
// COMMANDS, named by its first word) what that subsection names.
struct Manual {
    Options common;
    std::map<std::string, Options> commands;
};

Manual read_manual(const std::string &page)
{
    Manual out;
    std::string section, command;
    bool tag = false;
    for (const std::string &raw : lines_of(read_file(source_path(page)))) {
        const std::string line = unescaped(raw);
        const bool is_tag = std::exchange(tag, line == ".TP");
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
            out.commands[command].named.insert(named.begin(), named.end());
            continue;
        }
        Options *into = section == "OPTIONS"                        ? &out.common
                        : section == "COMMANDS" && !command.empty() ? &out.commands[command]
                                                                    : nullptr;
        if (into == nullptr) continue;
        const Names named = options_in(line);
        into->named.insert(named.begin(), named.end());
        if (is_tag && line.starts_with(".BI ")) into->valued.insert(named.begin(), named.end());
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
    const Manual manual = read_manual("tools/lagmctl/lagmctl.1");
    const std::string top = help_of({"--help"});
    EXPECT_EQ(manual.common.named, help_options(top));
    EXPECT_EQ(manual.common.valued, help_valued(top));
    EXPECT_FALSE(manual.common.valued.empty());
    Names documented;
    for (const auto &[name, options] : manual.commands) documented.insert(name);
    const Names commands = help_commands(top);
    EXPECT_EQ(documented, commands);
    ASSERT_GE(commands.size(), 16u);
    for (const std::string &cmd : commands) {
        SCOPED_TRACE(cmd);
        const std::string help = help_of({cmd, "--help"});
        const auto it = manual.commands.find(cmd);
        ASSERT_NE(it, manual.commands.end());
        EXPECT_EQ(it->second.named, without(help_options(help), manual.common.named));
        EXPECT_EQ(it->second.valued, without(help_valued(help), manual.common.valued));
    }
}

#ifdef LAGM_EXPORTER_BIN
TEST(ManPage, DocumentsExactlyTheFlagsOfTheExportersHelp)
{
    const Manual manual = read_manual("tools/exporter/lagm-exporter.1");
    const Result r = run_target(LAGM_EXPORTER_BIN, {"--help"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Names flags = help_options(r.out, "Flags:");
    EXPECT_EQ(manual.common.named, flags);
    EXPECT_EQ(manual.common.valued, help_valued(r.out, "Flags:"));
    EXPECT_TRUE(flags.contains("--web.listen-address")) << r.out;
    EXPECT_TRUE(manual.commands.empty());
}
#endif

TEST(Help, HelpCommandPrintsWhatTheHelpFlagPrints)
{
    EXPECT_EQ(help_of({"help"}), help_of({"--help"}));
    const Names commands = help_commands(help_of({"--help"}));
    ASSERT_TRUE(commands.contains("help"));
    for (const std::string &cmd : commands) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(help_of({"help", cmd}), help_of({cmd, "--help"}));
    }
}

// The example names a refusal lists as the accepted forms: each is
// accepted, and the man page and the reference document it.
TEST(ManPage, DocumentsTheNameFormsThatRefusalsList)
{
    const std::string db = example_db();
    const std::string manual = unescaped(read_file(source_path("tools/lagmctl/lagmctl.1")));
    const std::string reference = read_file(source_path("docs/lagmctl.md"));
    // A quoted name ("port-channel 10"), or a word with its numbers.
    static const std::regex form(R"re("([^"]+)"|([A-Za-z-]*[0-9]+(?:/[0-9]+)*))re");
    for (const auto &[command, kind] : {std::pair<std::string, std::string>{"show", "port-channel"}, {"port", "port"}}) {
        const Result refusal = lagmctl({command, "nosuch", "--db", db});
        ASSERT_EQ(refusal.status, 2);
        const std::string err = refusal.err.substr(refusal.err.find('('));
        Names forms;
        for (std::sregex_iterator m(err.begin(), err.end(), form), end; m != end; ++m)
            forms.insert((*m)[1].matched ? (*m)[1].str() : (*m)[2].str());
        EXPECT_GE(forms.size(), 3u) << err;
        for (const std::string &f : forms) {
            SCOPED_TRACE(kind + " " + f);
            const Result r = lagmctl({command, f, "--db", db});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(manual.find(f), std::string::npos) << "not in lagmctl.1";
            EXPECT_NE(reference.find(f), std::string::npos) << "not in docs/lagmctl.md";
        }
    }
}

// A directory holding a lagmctl that runs the one under test (through the
// emulator in a cross build), for the completion to find on PATH.
const std::string &lagmctl_on_path()
{
    static const std::string dir = [] {
        const std::string d = fresh_dir("path");
        // The emulator's words also in LAGM_EMULATOR, through which lagmctl
        // runs itself again for another partition.
        std::string run = "exec", words;
        for (const std::string &w : lagm_test::emulator()) {
            run += " '" + w + "'";
            words += (words.empty() ? "" : " ") + w;
        }
        if (!words.empty()) run = "LAGM_EMULATOR='" + words + "' " + run;
        write_file(d + "/lagmctl", "#!/bin/sh\n" + run + " '" + LAGMCTL_BIN + "' \"$@\"\n");
        chmod((d + "/lagmctl").c_str(), 0755);
        return d;
    }();
    return dir;
}

// Runs the completion in bash, as bash-completion does, for the words
// given (the last one is being completed), with env added to the
// environment; the candidates.
Names completed(const std::vector<std::string> &words, std::vector<std::string> env = {})
{
    std::string list;
    for (const std::string &w : words) list += " '" + w + "'";
    const std::string script = std::string("source '") + LAGM_BASH_COMPLETION + "' && source '" +
                               source_path("tools/lagmctl/lagmctl.bash-completion") + "' && COMP_WORDS=(" + list +
                               ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE=\"${COMP_WORDS[*]}\" && "
                               "COMP_POINT=${#COMP_LINE} && _lagmctl lagmctl \"${COMP_WORDS[-1]}\" "
                               "\"${COMP_WORDS[-2]}\" && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const char *path = std::getenv("PATH");
    env.push_back("PATH=" + lagmctl_on_path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    const Result r = run_host("/bin/bash", {"-c", script}, env);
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

// The names completion offers are those of the store the line names (or
// the environment), in the form the word has begun; records for the
// record commands. It writes no store and says nothing when it cannot
// read one.
TEST(Completion, OffersTheStoresNamesAndTheRecords)
{
    const std::string db = example_db();
    const std::string before = read_file(db + "/data.mdb");
    const std::string missing = scratch_dir() + "/no/store";
    const Names channels0 = {"port-channel1",  "port-channel10",  "port-channel11",  "port-channel20",
                             "port-channel21", "port-channel100", "port-channel101", "port-channel200"};
    const Names channels1 = {"port-channel5", "port-channel6", "port-channel7", "port-channel8", "port-channel4095"};
    const Names ports0 = {"Ethernet1/1",      "Ethernet1/2",     "Ethernet1/3",     "Ethernet1/4",     "Ethernet1/5",
                          "Ethernet1/6",      "Ethernet1/7",     "Ethernet1/8",     "Ethernet1/9",     "Ethernet1/10",
                          "Ethernet1/11",     "Ethernet1/12",    "Ethernet1/14.100", "Ethernet101/1/1", "Ethernet101/1/2",
                          "Ethernet101/1/3", "Ethernet102/1/1", "Ethernet102/1/2"};
    // The records: what schema lists.
    Names records;
    const Result schema = lagmctl({"schema", "--json"});
    ASSERT_EQ(schema.status, 0) << schema.err;
    const nlohmann::json listed = nlohmann::json::parse(schema.out);
    for (const auto &r : listed["records"]) records.insert(r["record"].get<std::string>());
    ASSERT_EQ(records.size(), 67u);
    const Names commands = help_commands(help_of({"--help"}));
    const std::string in_db = "LAGM_KVS_DIR=" + db;
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> env;
        Names offered;
    } cases[] = {
        {{"lagmctl", "--db", db, "show", ""}, {}, channels0},
        {{"lagmctl", "show", "--db", db, "--partition", "1", ""}, {}, channels1},
        {{"lagmctl", "members", "--all", ""}, {in_db}, channels0},
        {{"lagmctl", "tcx", ""}, {in_db, "LAGM_PTN_ID=1"}, channels1},
        {{"lagmctl", "--db", db, "rbh", "port-channel2"}, {}, {"port-channel20", "port-channel21", "port-channel200"}},
        {{"lagmctl", "--db", db, "show", "po1"}, {}, {"po1", "po10", "po11", "po100", "po101"}},
        {{"lagmctl", "--db", db, "show", "Port-Channel2"}, {}, {"Port-Channel20", "Port-Channel21", "Port-Channel200"}},
        {{"lagmctl", "--db", db, "show", "4"}, {"LAGM_PTN_ID=1"}, {"4095"}},
        {{"lagmctl", "--db", db, "port", ""}, {}, ports0},
        {{"lagmctl", "--db", db, "port", "Eth101/"}, {}, {"Eth101/1/1", "Eth101/1/2", "Eth101/1/3"}},
        {{"lagmctl", "--db", db, "port", "e1/1"}, {}, {"e1/1", "e1/10", "e1/11", "e1/12", "e1/14.100"}},
        // Only the command's first argument is a name.
        {{"lagmctl", "--db", db, "rbh", "port-channel10", ""}, {}, {}},
        {{"lagmctl", "--db", db, "show", "port-channel10", ""}, {}, {}},
        // No store: nothing offered, nothing said, nothing created.
        {{"lagmctl", "--db", missing, "show", ""}, {}, {}},
        {{"lagmctl", "port", ""}, {"LAGM_KVS_DIR=" + missing}, {}},
        {{"lagmctl", "--db", db, "--partition", "7", "show", ""}, {}, {}},
        {{"lagmctl", "encode", ""}, {}, records},
        {{"lagmctl", "decode", "lagm_kvs_info_p"}, {}, {"lagm_kvs_info_pc_data", "lagm_kvs_info_port_data"}},
        {{"lagmctl", "--db", missing, "schema", "lagm_kvs_info_pc"}, {}, {"lagm_kvs_info_pc_data"}},
        {{"lagmctl", "help", ""}, {}, commands},
        {{"lagmctl", "help", "sh"}, {}, {"show"}},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &w : c.words) shown += "'" + w + "' ";
        for (const std::string &e : c.env) shown += e + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(completed(c.words, c.env), c.offered);
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "completion created a store";
    EXPECT_TRUE(same_bytes(read_file(db + "/data.mdb"), before)) << "completion changed the store";
}

// The regular files under dir, as paths relative to it.
Names files_under(const std::string &dir)
{
    Names out;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) out.insert(std::filesystem::relative(entry.path(), dir).string());
    return out;
}

TEST(Install, PutsTheManPagesTheirDocumentsAndTheCompletionInPlace)
{
    const std::string man1 = std::string(LAGM_INSTALL_MANDIR) + "/man1/";
    const std::string doc = std::string(LAGM_INSTALL_DOCDIR) + "/";
    struct Component {
        std::string name;
        std::map<std::string, std::string> files;  // installed path: source path
    };
    std::vector<Component> components = {
        {"lagmctl_docs",
         {{man1 + "lagmctl.1", "tools/lagmctl/lagmctl.1"},
          {doc + "json.md", "docs/json.md"},
          {doc + "lagmctl.md", "docs/lagmctl.md"},
          {std::string(LAGM_INSTALL_DATADIR) + "/bash-completion/completions/lagmctl",
           "tools/lagmctl/lagmctl.bash-completion"}}},
    };
#ifdef LAGM_EXPORTER_BIN
    components.push_back({"lagm_exporter_docs",
                          {{man1 + "lagm-exporter.1", "tools/exporter/lagm-exporter.1"},
                           {doc + "exporter.md", "docs/exporter.md"}}});
#endif
    for (const Component &c : components) {
        SCOPED_TRACE(c.name);
        const std::string prefix = fresh_dir("install-" + c.name);
        const Result r = run_host(LAGM_CMAKE_COMMAND,
                                  {"--install", LAGM_BINARY_DIR, "--prefix", prefix, "--component", c.name});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Names expected;
        for (const auto &[installed, source] : c.files) {
            expected.insert(installed);
            EXPECT_EQ(read_file(prefix + "/" + installed), read_file(source_path(source))) << installed;
        }
        EXPECT_EQ(files_under(prefix), expected);
    }
}

}  // namespace
}  // namespace lagmctl_test
