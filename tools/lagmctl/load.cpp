// load: writes the port-channels a JSON description gives, the way the
// port-channel manager writes them (through the writer), each partition's
// database replaced whole, all partitions in one transaction.
//
// The whole file is checked first; every fault is reported with its place
// as a JSON pointer, and a file with any fault writes nothing.
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "commands.h"
#include "common.h"
#include "if_index.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"
#include "record_json.h"
#include "store.h"

namespace lagmctl {
namespace {

namespace writer = lagm::writer;

constexpr uint32_t kMembershipOperational = 1;

struct Partition {
    uint32_t ptn = 0;
    writer::Layout layout = writer::Layout::version_2;
    std::vector<writer::Channel> channels;
};

// Collects faults with their places.
class Checker {
public:
    void fault(const std::string &at, const std::string &what)
    {
        faults_.push_back((at.empty() ? "/" : at) + ": " + what);
    }
    const std::vector<std::string> &faults() const { return faults_; }

    // Every member of o is one of the names allowed ("comment" always is).
    void only(const json &o, const std::string &at, std::initializer_list<const char *> allowed)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool ok = it.key() == "comment";
            for (const char *a : allowed) ok = ok || it.key() == a;
            if (!ok) fault(at + "/" + it.key(), "unknown member \"" + it.key() + "\"");
        }
    }

    // An unsigned number of at most max.
    std::optional<uint64_t> number(const json &v, const std::string &at, uint64_t max)
    {
        if (!v.is_number_unsigned() || v.get<uint64_t>() > max) {
            fault(at, "expected a whole number from 0 to " + std::to_string(max) + ", found " + v.dump());
            return std::nullopt;
        }
        return v.get<uint64_t>();
    }

    // A name from the table, or a number of at most max.
    std::optional<uint32_t> named(const json &v, const std::string &at, const std::map<std::string, uint32_t> &names,
                                  uint64_t max)
    {
        if (v.is_string()) {
            const auto it = names.find(v.get<std::string>());
            if (it != names.end()) return it->second;
            std::string list;
            for (const auto &[n, value] : names) list += (list.empty() ? "" : ", ") + n;
            fault(at, "unknown value " + v.dump() + " (" + list + ", or a number)");
            return std::nullopt;
        }
        const auto n = number(v, at, max);
        return n ? std::optional<uint32_t>(static_cast<uint32_t>(*n)) : std::nullopt;
    }

private:
    std::vector<std::string> faults_;
};

const std::map<std::string, uint32_t> kModes = {{"active", 5}, {"passive", 6}, {"on", 2}};
const std::map<std::string, uint32_t> kStates = {{"up", LAGM_KVS_MBR_STATE_ACTIVE},
                                                 {"active", LAGM_KVS_MBR_STATE_ACTIVE},
                                                 {"suspended", LAGM_KVS_MBR_STATE_ACTIVE_ALT},
                                                 {"down", 0}};
const std::map<std::string, uint32_t> kMemberships = {{"operational", kMembershipOperational},
                                                      {"configured", LAGM_KVS_MBR_CONFIG_ONLY}};

// The 170-byte record's fields that carry no meaning for the readers, by
// tag, and where the writer keeps them.
struct OtherField {
    const char *name;
    uint32_t writer::Channel::*member;
    int index;  // into tags10_to_16, or -1 for member
};
const OtherField kOtherFields[] = {{"tag1", &writer::Channel::tag1, -1},
                                   {"tag4", &writer::Channel::tag4, -1},
                                   {"tag7", &writer::Channel::tag7, -1},
                                   {"tag10", nullptr, 0},
                                   {"tag11", nullptr, 1},
                                   {"tag12", nullptr, 2},
                                   {"tag13", nullptr, 3},
                                   {"tag14", nullptr, 4},
                                   {"tag15", nullptr, 5},
                                   {"tag16", nullptr, 6},
                                   {"tag28", &writer::Channel::pc_data_tag28, -1}};

void check_member(Checker &c, const json &m, const std::string &at, writer::Member &out,
                  std::map<uint32_t, std::string> &ports_seen)
{
    if (!m.is_object()) return c.fault(at, "expected an object");
    c.only(m, at, {"name", "state", "membership", "rbh"});
    if (!m.contains("name") || !m["name"].is_string()) {
        c.fault(at + "/name", "expected the member's interface name");
    } else {
        const std::string name = m["name"].get<std::string>();
        uint32_t if_index = 0;
        uint8_t type = 0;
        if (if_index_from_name(name.c_str(), &if_index) != 0) {
            c.fault(at + "/name", "unknown interface name \"" + name + "\"");
        } else if (if_index_get_type(if_index, &type) != 0 || (type != IF_TYPE_ETH && type != IF_TYPE_HIF)) {
            c.fault(at + "/name", "\"" + name + "\" is not a port");
        } else if (const auto seen = ports_seen.find(if_index); seen != ports_seen.end()) {
            c.fault(at + "/name", if_name(if_index) + " is already a member at " + seen->second);
        } else {
            ports_seen[if_index] = at;
            out.if_index = if_index;
        }
    }
    if (m.contains("state"))
        if (const auto v = c.named(m["state"], at + "/state", kStates, 255)) out.state = static_cast<uint8_t>(*v);
    out.membership = kMembershipOperational;
    if (m.contains("membership"))
        if (const auto v = c.named(m["membership"], at + "/membership", kMemberships, 255))
            out.membership = static_cast<uint8_t>(*v);
    if (m.contains("rbh"))
        if (const auto v = c.number(m["rbh"], at + "/rbh", 255)) out.rbh = static_cast<uint8_t>(*v);
}

void check_channel(Checker &c, const json &ch, const std::string &at, Partition &p, std::set<uint32_t> &numbers,
                   std::map<uint32_t, std::string> &ports_seen)
{
    if (!ch.is_object()) return c.fault(at, "expected an object");
    c.only(ch, at,
           {"channel", "mode", "members", "num_members", "fpc_minlink_suspend", "tag1", "tag4", "tag7", "tag10",
            "tag11", "tag12", "tag13", "tag14", "tag15", "tag16", "tag28"});
    writer::Channel out;
    out.ptn_id = static_cast<uint16_t>(p.ptn);
    if (!ch.contains("channel")) {
        c.fault(at, "missing \"channel\" (its number, 0 to 4095)");
    } else if (const auto n = c.number(ch["channel"], at + "/channel", LAGM_KVS_MAX_CHANNEL_NUM)) {
        if (!numbers.insert(static_cast<uint32_t>(*n)).second)
            c.fault(at + "/channel", "channel " + std::to_string(*n) + " is described twice");
        if_index_eth_port_channel_init(&out.pc_if_index, static_cast<uint16_t>(*n));
    }
    if (!ch.contains("mode"))
        c.fault(at, "missing \"mode\" (active, passive or on)");
    else if (const auto v = c.named(ch["mode"], at + "/mode", kModes, 0xffffffffu))
        out.mode = *v;
    if (ch.contains("members")) {
        const json &ms = ch["members"];
        if (!ms.is_array()) {
            c.fault(at + "/members", "expected an array");
        } else {
            if (ms.size() > LAGM_KVS_MAX_MEMBERS)
                c.fault(at + "/members", std::to_string(ms.size()) + " members; a port-channel holds at most 16");
            for (size_t i = 0; i < ms.size(); ++i) {
                writer::Member m;
                check_member(c, ms[i], at + "/members/" + std::to_string(i), m, ports_seen);
                out.members.push_back(m);
            }
        }
    }
    if (ch.contains("num_members"))
        if (const auto v = c.number(ch["num_members"], at + "/num_members", LAGM_KVS_MAX_MEMBERS))
            out.num_members = static_cast<uint32_t>(*v);
    if (ch.contains("fpc_minlink_suspend"))
        if (const auto v = c.number(ch["fpc_minlink_suspend"], at + "/fpc_minlink_suspend", 0xffffffffu))
            out.fpc_minlink_suspend = static_cast<uint32_t>(*v);
    for (const OtherField &f : kOtherFields) {
        if (!ch.contains(f.name)) continue;
        const std::string where = at + "/" + f.name;
        const bool v2 = p.layout == writer::Layout::version_2;
        if (std::string(f.name) == "tag1" && v2) c.fault(where, "tag1 is stored in the old layout only");
        if (std::string(f.name) == "tag28" && !v2) c.fault(where, "tag28 is stored in the version-2 layout only");
        const auto v = c.number(ch[f.name], where, 0xffffffffu);
        if (!v) continue;
        if (f.member != nullptr)
            out.*f.member = static_cast<uint32_t>(*v);
        else
            out.tags10_to_16[static_cast<size_t>(f.index)] = static_cast<uint32_t>(*v);
    }
    p.channels.push_back(std::move(out));
}

std::vector<Partition> check_description(Checker &c, const json &root)
{
    std::vector<Partition> out;
    if (!root.is_object()) {
        c.fault("", "expected an object with \"partitions\"");
        return out;
    }
    c.only(root, "", {"format_version", "partitions"});
    if (root.contains("format_version") && root["format_version"] != kFormatVersion)
        c.fault("/format_version", "expected " + std::to_string(kFormatVersion) + ", found " +
                                       root["format_version"].dump());
    if (!root.contains("partitions") || !root["partitions"].is_array() || root["partitions"].empty()) {
        c.fault("/partitions", "expected a non-empty array of partitions");
        return out;
    }
    std::set<uint32_t> ptns;
    const json &parts = root["partitions"];
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string at = "/partitions/" + std::to_string(i);
        const json &p = parts[i];
        if (!p.is_object()) {
            c.fault(at, "expected an object");
            continue;
        }
        c.only(p, at, {"partition", "layout", "channels"});
        Partition part;
        if (!p.contains("partition")) {
            c.fault(at, "missing \"partition\" (its number)");
        } else if (const auto n = c.number(p["partition"], at + "/partition", 0xffff)) {
            part.ptn = static_cast<uint32_t>(*n);
            if (!ptns.insert(part.ptn).second)
                c.fault(at + "/partition", "partition " + std::to_string(*n) + " is described twice");
        }
        if (p.contains("layout")) {
            const json &l = p["layout"];
            if (l == "old")
                part.layout = writer::Layout::old_layout;
            else if (l != "v2")
                c.fault(at + "/layout", "expected \"v2\" or \"old\", found " + l.dump());
        }
        std::set<uint32_t> numbers;
        std::map<uint32_t, std::string> ports_seen;
        if (p.contains("channels")) {
            const json &chs = p["channels"];
            if (!chs.is_array())
                c.fault(at + "/channels", "expected an array");
            else
                for (size_t k = 0; k < chs.size(); ++k)
                    check_channel(c, chs[k], at + "/channels/" + std::to_string(k), part, numbers, ports_seen);
        }
        out.push_back(std::move(part));
    }
    return out;
}

std::string read_file(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw BadInput("cannot read " + file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Answer cmd_load(const Target &target, const std::string &file, std::optional<uint32_t> only)
{
    const json root = parse_json_text(read_file(file), file);
    Checker checker;
    std::vector<Partition> partitions = check_description(checker, root);
    if (only) {
        std::erase_if(partitions, [&](const Partition &p) { return p.ptn != *only; });
        if (partitions.empty() && checker.faults().empty())
            checker.fault("/partitions", "no partition " + std::to_string(*only) + " in the file");
    }
    if (!checker.faults().empty()) {
        std::vector<std::string> lines;
        for (const std::string &f : checker.faults()) lines.push_back(file + ": " + f);
        throw BadInputLines(lines);
    }

    std::vector<DatabaseContent> contents;
    json loaded = json::array();
    std::ostringstream text;
    for (const Partition &p : partitions) {
        DatabaseContent db{database_name(p.ptn), {}};
        const uint32_t rc = writer::database_entries(p.layout, p.channels, db.entries);
        if (rc != 0) throw Failed("building partition " + std::to_string(p.ptn) + " failed (" + hex_code(rc) + ")");
        const bool v2 = p.layout == writer::Layout::version_2;
        loaded.push_back({{"partition", p.ptn},
                          {"database", db.name},
                          {"layout", v2 ? "v2" : "old"},
                          {"port_channels", p.channels.size()},
                          {"entries", db.entries.size()}});
        text << "  partition " << p.ptn << " (" << db.name << "): " << (v2 ? "version-2" : "old") << " layout, "
             << plural(p.channels.size(), "port-channel") << ", " << plural(db.entries.size(), "entry", "entries")
             << "\n";
        contents.push_back(std::move(db));
    }
    replace_databases(contents);
    return {{{"dir", target.dir}, {"loaded", loaded}},
            "loaded " + plural(partitions.size(), "partition") + " into " + target.dir + "\n" + text.str()};
}

}  // namespace lagmctl
