// lagmctl: sets up and reads port-channel databases through liblagm_kvs.
//
// Exit status: 0 answered; 1 no answer (no such port-channel, a store
// failure; verify: damage found); 2 bad input (command line, file, JSON,
// hex, names, a database that does not exist), with nothing changed. A
// store failure's line carries the store's cause beside its code. Every failure is one line on
// standard error, except that load lists every fault of its file.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "common.h"
#include "kvs_admin.h"
#include "partitions.h"
#include "store.h"
#include "supv.h"

namespace {

using namespace lagmctl;

// One line: newlines inside a message would break the one-line contract.
void print_error(std::string message)
{
    for (char &c : message)
        if (c == '\n' || c == '\r') c = ' ';
    std::cerr << "lagmctl: " << message << "\n";
}

// Options that every command takes.
struct Common {
    std::string db;
    std::string partition;  // read by partition_arg() or, for a list, partition_list()
    bool all_partitions = false;
    bool json = false;
    bool compact = false;
    std::vector<CLI::Option *> partition_opts;
    std::vector<CLI::Option *> db_opts;
};

void add_common(CLI::App *cmd, Common &c,
                const std::string &partition_help = "partition whose database is read (default: $LAGM_PTN_ID, else 0)")
{
    c.db_opts.push_back(cmd->add_option(
        "--db", c.db, "store directory (default: $LAGM_KVS_DIR, else " + std::string(kDefaultStoreDir) + ")"));
    c.partition_opts.push_back(cmd->add_option("--partition", c.partition, partition_help));
    cmd->add_flag("--json", c.json, "print the answer as JSON");
    cmd->add_flag("--compact", c.compact, "print the answer as JSON on one line");
}

// The answer as JSON: its model behind the vocabulary's format_version.
std::string json_text(const json &model, bool compact)
{
    json out = {{"format_version", kFormatVersion}};
    for (const auto &[key, value] : model.items()) out[key] = value;
    return out.dump(compact ? -1 : 2, ' ', false, json::error_handler_t::replace);
}

bool given(const std::vector<CLI::Option *> &opts)
{
    for (const CLI::Option *o : opts)
        if (o->count() > 0) return true;
    return false;
}

// A number argument; the command checks its own range.
uint32_t number_value(const std::string &what, const std::string &text)
{
    return static_cast<uint32_t>(number_arg(what, text, UINT32_MAX));
}

// Partitions are 32-bit numbers, as the partition service reads them.
uint32_t partition_arg(const Common &c) { return number_value("--partition", c.partition); }

// LAGM_PTN_ID as the library's start-up read it: a value that start-up
// could not read whole is refused, never taken as partition 0.
void require_valid_partition_setting()
{
    if (const char *bad = supv_ptn_setting_fault())
        throw BadInput("LAGM_PTN_ID: \"" + std::string(bad) + "\" is not a number (" + number_form(UINT32_MAX) + ")");
}

// A list's partitions in partition order, the order their answers come in.
std::vector<uint32_t> sorted(std::vector<uint32_t> partitions)
{
    std::sort(partitions.begin(), partitions.end());
    return partitions;
}

// The argument parser's failures in lagmctl's words. cmd: the command
// word given, if any.
std::string parse_failure(const CLI::ParseError &e, const CLI::App *cmd)
{
    const std::string where = cmd != nullptr ? "lagmctl " + cmd->get_name() : "lagmctl";
    const std::string help = " (" + where + " --help lists " + (cmd != nullptr ? "its options" : "the commands") + ")";
    if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr) {
        std::vector<std::string> extra = cmd != nullptr ? cmd->remaining() : std::vector<std::string>{};
        if (extra.empty()) {
            const std::string what = e.what();
            extra.push_back(what.substr(what.rfind(' ') + 1));
        }
        const std::string &word = extra.front();
        if (!word.empty() && word[0] == '-') return "unknown option \"" + word + "\" for " + where + help;
        return "unexpected argument \"" + word + "\" for " + where + help;
    }
    if (dynamic_cast<const CLI::RequiredError *>(&e) != nullptr) {
        if (cmd == nullptr) return "no command given" + help;
        std::string missing;
        for (const CLI::Option *o : cmd->get_options())
            if (o->get_required() && o->count() == 0) missing += (missing.empty() ? "" : ", ") + o->get_name();
        return where + ": missing " + (missing.empty() ? std::string(e.what()) : missing) + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr)
        return where + ": an option lacks its value: " + e.what() + help;
    return where + ": " + e.what() + help;
}

// The commands --help lists (not the hidden one completion calls).
std::vector<const CLI::App *> listed_commands(const CLI::App &app)
{
    return app.get_subcommands([](const CLI::App *cmd) { return !cmd->get_group().empty(); });
}

const CLI::App *listed_command(const CLI::App &app, const std::string &word)
{
    for (const CLI::App *cmd : listed_commands(app))
        if (cmd->get_name() == word) return cmd;
    return nullptr;
}

// A word that names no command, with the nearest command when it looks
// like a misspelling of one.
std::string unknown_command(const CLI::App &app, const std::string &word)
{
    std::vector<std::string> names;
    for (const CLI::App *cmd : listed_commands(app)) names.push_back(cmd->get_name());
    const std::string near = nearest_word(word, names);
    return "unknown command \"" + word + "\"" +
           (near.empty() ? " (lagmctl --help lists the commands)" : "; did you mean \"" + near + "\"?");
}

// The arguments after the program's name, a name typed as two words
// ("port-channel 10", "Ethernet 1/11") joined into one where a command of
// naming takes its first argument. The command word and the arguments are
// found as the parser finds them: an option's value is the next word
// unless given as --option=value.
std::vector<std::string> joined_names(const CLI::App &app, std::vector<std::string> args,
                                      const std::vector<const CLI::App *> &naming)
{
    const CLI::App *cmd = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word.size() > 1 && word[0] == '-') {
            const CLI::Option *o = (cmd != nullptr ? cmd : &app)->get_option_no_throw(word);
            if (o != nullptr && o->get_items_expected_min() > 0) ++i;
            continue;
        }
        if (cmd == nullptr) {
            cmd = listed_command(app, word);
            if (std::find(naming.begin(), naming.end(), cmd) == naming.end()) break;
            continue;
        }
        if (is_name_word(word) && i + 1 < args.size() && !args[i + 1].empty() &&
            std::isdigit(static_cast<unsigned char>(args[i + 1][0]))) {
            args[i] += " " + args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
        break;
    }
    return args;
}

// The library reads the process's own partition when it is loaded, so a
// partition other than the environment's needs a fresh process: lagmctl
// runs itself again with LAGM_PTN_ID set (once; the new process finds the
// setting in place), through the emulator that LAGM_EMULATOR names, if any
// (partitions.h).
void run_in_partition(uint32_t partition, int argc, char **argv)
{
    const std::string want = std::to_string(partition);
    const char *have = std::getenv("LAGM_PTN_ID");
    if (have != nullptr && want == have) return;
    setenv("LAGM_PTN_ID", want.c_str(), 1);
    std::fflush(nullptr);
    SelfCommand self = self_command(std::vector<std::string>(argv, argv + argc));
    std::vector<char *> args;
    for (std::string &a : self.args) args.push_back(a.data());
    args.push_back(nullptr);
    if (self.search_path)
        execvp(self.file.c_str(), args.data());
    else
        execv(self.file.c_str(), args.data());
    throw Failed("cannot run in partition " + want + ": " + std::string(strerror(errno)));
}

// How monitor's children run lagmctl: the emulator's words and the
// program, or /proc/self/exe alone.
std::vector<std::string> monitor_self()
{
    const SelfCommand self = self_command({});
    return self.search_path ? self.args : std::vector<std::string>{self.file};
}

// A count of milliseconds from seconds given with at most three decimals
// ("2", "0.5").
uint64_t seconds_arg(const std::string &what, const std::string &text)
{
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const auto s = parse_number(whole, 86400u * 366);
    const bool digits = fraction.size() <= 3 && fraction.find_first_not_of("0123456789") == std::string::npos &&
                        (dot == std::string::npos || !fraction.empty());
    if (!s || !digits || whole.starts_with("0x") || whole.starts_with("0X"))
        throw BadInput(what + ": \"" + text + "\" is not a number of seconds (decimal, up to 3 decimals, 0.001 to " +
                       std::to_string(86400u * 366) + ")");
    const uint64_t ms = *s * 1000 + (fraction.empty() ? 0 : std::stoul((fraction + "00").substr(0, 3)));
    if (ms == 0) throw BadInput(what + ": must be more than 0");
    return ms;
}

}  // namespace

int main(int argc, char **argv)
{
    // Closed standard streams are reopened on /dev/null first, so that no
    // file lagmctl opens lands on one and takes what it prints.
    (void)kvs_admin_fill_standard_fds();
    // Named here, so that usage lines say lagmctl whatever path started it.
    CLI::App app{"lagmctl: set up and read the port-channel databases of liblagm_kvs", "lagmctl"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("lagmctl ") + LAGM_VERSION,
                         "print the version of lagm_kvs that lagmctl was built from");
    Common c;
    add_common(&app, c);

    std::function<Answer(const Target &)> run;
    bool reads_database = false;
    std::optional<std::string> opt_arg;
    std::string arg1, arg2;
    std::string number;
    bool all = false;
    bool dry_run = false;
    // The command answers for a list of partitions too (--partition 0,1,
    // --all-partitions): one answer per partition, put together.
    bool takes_list = false;

    auto command = [&](const char *name, const char *help, const char *partition_help = nullptr) {
        CLI::App *cmd = app.add_subcommand(name, help);
        if (partition_help != nullptr)
            add_common(cmd, c, partition_help);
        else
            add_common(cmd, c);
        return cmd;
    };
    auto reader = [&](CLI::App *cmd, std::function<Answer(const Target &)> f, bool list = false) {
        cmd->callback([&, f, list] {
            reads_database = true;
            takes_list = list;
            run = f;
        });
    };
    // A command that reads a whole partition, also several at once.
    const char *list_help =
        "partition whose database is read, or a list such as 0,1 (default: $LAGM_PTN_ID, else 0)";
    auto list_reader = [&](const char *name, const char *help) {
        CLI::App *cmd = command(name, help, list_help);
        cmd->add_flag("--all-partitions", c.all_partitions,
                      "every partition whose database the store holds, in partition order");
        return cmd;
    };

    // For the commands that write or export a file's partitions: --partition,
    // else LAGM_PTN_ID when set, selects that partition only. A choice the
    // environment made is said on standard error: it would otherwise make a
    // partial backup or restore without a word.
    auto selected_partition = [&](const Target &t, const char *what) -> std::optional<uint32_t> {
        if (given(c.partition_opts)) return partition_arg(c);
        if (std::getenv("LAGM_PTN_ID") == nullptr) return std::nullopt;
        print_error(std::string(what) + " partition " + std::to_string(t.partition) +
                    " only, as LAGM_PTN_ID says (unset it for every partition)");
        return t.partition;
    };

    CLI::App *load =
        command("load", "write the port-channels a JSON file describes (replaces each partition's database)",
                "write only this partition of the file");
    load->add_option("file", arg1, "the description (JSON), '-' for standard input")->required();
    load->add_flag("--dry-run", dry_run, "check the file and print what would change; write nothing");
    load->callback([&] {
        run = [&](const Target &t) {
            return cmd_load(t, LoadRequest{arg1, selected_partition(t, dry_run ? "checking" : "loading"), dry_run});
        };
    });

    CLI::App *show = list_reader("show", "one line per port-channel, or one port-channel in full");
    show->add_option("channel", opt_arg, "port-channelN, poN or N: that channel in full (one partition)");
    // A list for the table only: one channel in full is a question about
    // one partition.
    show->callback([&] {
        reads_database = true;
        takes_list = !opt_arg;
        run = [&](const Target &t) { return cmd_show(t, opt_arg); };
    });

    CLI::App *port = command("port", "the operational and the configured port-channel of a port");
    port->add_option("ifname", arg1, "interface name, e.g. Ethernet1/5, Eth1/5, e1/5 or Ethernet101/1/3")->required();
    reader(port, [&](const Target &t) { return cmd_port(t, arg1); });

    CLI::App *members = command("members", "the active members of a port-channel");
    members->add_option("channel", arg1, "port-channelN, poN or N")->required();
    members->add_flag("--all", all, "count members in state 0x40 (suspended) as active too");
    reader(members, [&](const Target &t) { return cmd_members(t, arg1, all); });

    CLI::App *lacp = list_reader("lacp", "the LACP port-channels (mode active or passive)");
    reader(lacp, [&](const Target &t) { return cmd_lacp(t); }, true);

    CLI::App *free_cmd = command("free", "the next free channel number (the highest one without a record)");
    reader(free_cmd, [&](const Target &t) { return cmd_free(t); });

    CLI::App *slot = command("slot", "the configured port-channel members of a line-card slot");
    slot->add_option("slot", number, "slot number")->required();
    reader(slot, [&](const Target &t) { return cmd_slot(t, number_value("slot", number), false); });

    CLI::App *sat = command("sat-slot", "the configured port-channel members of a sat slot (hif ports)");
    sat->add_option("slot", number, "sat slot number")->required();
    reader(sat, [&](const Target &t) { return cmd_slot(t, number_value("sat slot", number), true); });

    CLI::App *tcx = command("tcx", "the cross-chassis consistency parameters of a port-channel");
    tcx->add_option("channel", arg1, "port-channelN, poN or N")->required();
    reader(tcx, [&](const Target &t) { return cmd_tcx(t, arg1); });

    CLI::App *rbh = command("rbh", "the active member that carries an rbh value (port-channelN or a sub-interface)");
    rbh->add_option("channel", arg1, "port-channelN or a sub-interface port-channelN.S (poN, poN.S, N)")->required();
    rbh->add_option("rbh", number, "rbh value")->required();
    reader(rbh, [&](const Target &t) { return cmd_rbh(t, arg1, number_value("rbh", number)); });

    CLI::App *dump = list_reader("dump", "every entry of the database, key and value decoded");
    reader(dump, [&](const Target &t) { return cmd_dump(t); }, true);

    CLI::App *verify = command("verify",
                               "check every database of the store: exit 0 when nothing is damaged, 1 when "
                               "something is or the store fails",
                               "not used: verify checks the databases of every partition");
    verify->callback([&] { run = [&](const Target &t) { return cmd_verify(t); }; });

    CLI::App *export_cmd =
        command("export", "write the store's port-channels as a description that load takes",
                "export only this partition");
    export_cmd->callback([&] {
        run = [&](const Target &t) {
            return cmd_export(t, selected_partition(t, "exporting"));
        };
    });

    CLI::App *monitor =
        command("monitor", "print each change of the port-channels as the store commits it, one line each",
                "partition to watch, or a list: 0,1 (default: $LAGM_PTN_ID, else 0)");
    MonitorRequest watch;
    bool monitoring = false;
    std::string interval_text, count_text, timeout_text;
    monitor->add_flag("--all-partitions", watch.all,
                      "watch every partition that has a database, also those that appear later");
    monitor->add_option("--interval", interval_text,
                        "milliseconds between looks at the store (10 to 60000, default 250)");
    monitor->add_option("--count", count_text, "exit 0 after this many changes");
    monitor->add_option("--timeout", timeout_text, "exit 0 after this many seconds (decimals allowed: 0.5)");
    monitor->add_flag("--initial", watch.initial, "print the channels of the starting state as added first");
    // Internal: a partition's child of a monitor of several.
    monitor->add_flag("--stream", watch.stream)->group("");
    monitor->callback([&] { monitoring = true; });

    CLI::App *schema = command("schema", "the records and their schema tables");
    schema->add_option("record", opt_arg, "a record: lagm_kvs_info_pc_data or lagm_kvs_info_pc_data_t");
    schema->callback([&] { run = [&](const Target &) { return cmd_schema(opt_arg); }; });

    CLI::App *encode = command("encode", "the TLV encoding (hex) of a record given as JSON");
    encode->add_option("record", arg1, "the record")->required();
    encode->add_option("input", arg2, "'-' (standard input), a file, or the JSON object itself")->required();
    encode->callback([&] { run = [&](const Target &) { return cmd_encode(arg1, arg2); }; });

    CLI::App *decode = command("decode", "a record's TLV encoding (hex) as JSON");
    decode->add_option("record", arg1, "the record")->required();
    decode->add_option("hex", arg2, "hex digits, or '-' for standard input")->required();
    decode->callback([&] { run = [&](const Target &) { return cmd_decode(arg1, arg2); }; });

    std::string help_for;
    // Takes the options of every command, as every command does; they
    // change nothing here.
    CLI::App *help = command("help", "the general help, or a command's help (as COMMAND --help gives it)");
    help->add_option("command", help_for, "the command");

    // Bash completion's questions, hidden from --help. Completion runs
    // while a line is typed: whatever goes wrong, nothing on standard error.
    CLI::App *complete = command("__complete", "the words bash completion offers");
    complete->group("");
    complete->add_option("kind", arg1, "channels, ports or records")->required();
    complete->callback([&] {
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd > 2) {
            dup2(null_fd, 2);
            close(null_fd);
        }
        reads_database = arg1 != "records";
        run = [&](const Target &t) { return cmd_complete(t, arg1); };
    });

    // A word that names no command is reported as such: not as the
    // missing command it leaves, and not answered with the help or the
    // version that a flag after it asks for.
    auto no_command = [&]() -> std::optional<std::string> {
        const std::vector<std::string> rest = app.remaining();
        if (app.get_subcommands().empty() && !rest.empty()) return unknown_command(app, rest.front());
        return std::nullopt;
    };
    try {
        std::vector<std::string> args = joined_names(app, {argv + 1, argv + argc}, {show, port, members, tcx, rbh});
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::Success &e) {
        // --help, --version.
        if (const auto fault = no_command()) {
            print_error(*fault);
            return kExitBadInput;
        }
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        if (const auto fault = no_command())
            print_error(*fault);
        else
            print_error(parse_failure(e, app.get_subcommands().empty() ? nullptr : app.get_subcommands().front()));
        return kExitBadInput;
    }

    // help: what --help prints, for lagmctl or for the command named.
    if (help->parsed()) {
        if (help_for.empty()) {
            std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
            return kExitOk;
        }
        const CLI::App *cmd = listed_command(app, help_for);
        if (cmd == nullptr) {
            print_error(unknown_command(app, help_for));
            return kExitBadInput;
        }
        std::cout << cmd->help(app.get_name());
        return kExitOk;
    }

    try {
        require_valid_partition_setting();
        if (monitoring) {
            if (watch.all && given(c.partition_opts))
                throw BadInput("monitor: --partition and --all-partitions exclude each other");
            if (!interval_text.empty()) {
                watch.interval_ms = number_value("--interval", interval_text);
                if (watch.interval_ms < 10 || watch.interval_ms > 60000)
                    throw BadInput("--interval: " + interval_text + " is not from 10 to 60000 (milliseconds)");
            }
            if (!count_text.empty()) {
                watch.count = number_arg("--count", count_text, UINT64_MAX);
                if (watch.count == 0) throw BadInput("--count: must be more than 0");
            }
            if (!timeout_text.empty()) watch.timeout_ms = seconds_arg("--timeout", timeout_text);
            watch.json = c.json || c.compact;
            if (given(c.partition_opts)) watch.partitions = partition_list(c.partition);
            if (!watch.all && watch.partitions.size() == 1) run_in_partition(watch.partitions.front(), argc, argv);
            const std::vector<std::string> self = monitor_self();
            const Target target = store_target(given(c.db_opts) ? std::optional<std::string>(c.db) : std::nullopt);
            require_store(target);
            return cmd_monitor(target, watch, self);
        }
        const bool json_answer = c.json || c.compact;
        const std::optional<std::string> db_dir = given(c.db_opts) ? std::optional<std::string>(c.db) : std::nullopt;
        const Answer answer = [&] {
            const bool listed = c.all_partitions || (given(c.partition_opts) && c.partition.find(',') != std::string::npos);
            if (!listed) {
                if (given(c.partition_opts)) (void)partition_arg(c);
                if (reads_database && given(c.partition_opts)) run_in_partition(partition_arg(c), argc, argv);
                const Target target = store_target(db_dir);
                if (reads_database) require_database(target);
                return run(target);
            }
            const std::string option = c.all_partitions ? "--all-partitions" : "--partition " + c.partition;
            if (c.all_partitions && given(c.partition_opts))
                throw BadInput("--partition and --all-partitions: give one of them");
            if (!takes_list) {
                const CLI::App *cmd = app.get_subcommands().front();
                throw BadInput(option + ": lagmctl " + cmd->get_name() + (opt_arg ? " " + *opt_arg : "") +
                               " takes one partition, not a list (show without a channel, lacp and dump take a list)");
            }
            const std::vector<uint32_t> partitions =
                c.all_partitions ? stored_partitions(store_target(db_dir)) : sorted(partition_list(c.partition));
            return answer_per_partition(partitions, std::vector<std::string>(argv, argv + argc), json_answer);
        }();
        errno = 0;
        if (json_answer)
            std::cout << json_text(answer.model, c.compact) << "\n";
        else
            std::cout << answer.text;
        std::cout.flush();
        if (!std::cout) {
            const int err = errno != 0 ? errno : EIO;
            print_error(std::string("write error: ") + std::strerror(err) +
                        (answer.wrote_store ? " (the load was committed)" : ""));
            return kExitFailed;
        }
        return answer.status;
    } catch (const RunFailed &e) {
        return e.status;
    } catch (const BadInputLines &e) {
        for (const std::string &line : e.lines) print_error(line);
        return kExitBadInput;
    } catch (const BadInput &e) {
        print_error(e.what());
        return kExitBadInput;
    } catch (const Failed &e) {
        print_error(e.what());
        return kExitFailed;
    } catch (const std::exception &e) {
        print_error(std::string("internal error: ") + e.what());
        return kExitFailed;
    }
}
