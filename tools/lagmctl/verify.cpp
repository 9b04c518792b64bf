// verify: walks every database of the store and decodes every entry with
// dump's decoders, and reports what is damaged: what the store itself
// refuses (a data file cut short, a page that does not hold together) and
// entries that do not decode as their kind's format.
#include <sstream>

#include "commands.h"
#include "common.h"
#include "entries.h"
#include "kvs.h"
#include "kvs_admin.h"
#include "store.h"
#include "store_names.h"

namespace lagmctl {

std::vector<std::string> list_databases(const Target &t)
{
    require_store(t);
    std::vector<std::string> names;
    const int listed = kvs_admin_list(
        [](const char *name, void *ctx) {
            static_cast<std::vector<std::string> *>(ctx)->emplace_back(name);
            return 0;
        },
        &names);
    if (listed != 0) throw Failed("listing the databases of " + t.dir + " failed: " + store_code(uint32_t(listed)));
    return names;
}

Answer cmd_verify(const Target &t)
{
    const std::vector<std::string> names = list_databases(t);

    json databases = json::array();
    std::ostringstream text;
    size_t entries = 0, damaged = 0, failed = 0;
    for (const std::string &name : names) {
        json damage = json::array();
        std::ostringstream lines;
        size_t count = 0;
        const int rc = walk_database(name.c_str(), [&](const Bytes &k, const Bytes &v) {
            ++count;
            const DecodedEntry d = decode_entry(k, v);
            if (d.damage.empty()) return;
            damage.push_back({{"key", to_hex(k)}, {"damage", d.damage}});
            lines << "  " << to_hex(k) << ": " << d.damage << "\n";
        });
        json db = {{"database", name}, {"entry_count", count}, {"damaged", damage}};
        text << name << ": " << plural(count, "entry", "entries") << ", " << damage.size() << " damaged";
        if (rc != static_cast<int>(KVS_ERR_NO_MORE)) {
            const std::string why = "walking it failed: " + store_code(uint32_t(rc));
            db["error"] = why;
            text << "; " << why;
            ++failed;
        }
        text << "\n" << lines.str();
        entries += count;
        damaged += damage.size();
        databases.push_back(std::move(db));
    }
    // A store without a port-channel database is no sound one: its
    // readers find nothing to read.
    size_t partitions = 0;
    for (const std::string &name : names) partitions += lagm_tools::partition_of_database(name) ? 1 : 0;
    const bool clean = damaged == 0 && failed == 0 && partitions != 0;
    text << "verified " << plural(names.size(), "database") << ", " << plural(entries, "entry", "entries") << ": ";
    if (clean) text << "no damage found";
    if (damaged != 0 || failed != 0)
        text << plural(damaged, "damaged entry", "damaged entries") << ", " << plural(failed, "database")
             << " unreadable" << (partitions == 0 ? "; " : "");
    if (partitions == 0) text << "no port-channel database (lagmctl load FILE writes them)";
    text << "\n";
    json model = {{"dir", t.dir},
                  {"databases", databases},
                  {"entry_count", entries},
                  {"damaged_count", damaged},
                  {"unreadable_count", failed},
                  {"port_channel_database_count", partitions},
                  {"clean", clean}};
    return {model, text.str(), clean ? kExitOk : kExitFailed};
}

}  // namespace lagmctl
