// load: writes the port-channels a JSON description gives, the way the
// port-channel manager writes them (through the writer), each partition's
// database replaced whole, all partitions in one transaction.
//
// The file is read as a stream, one channel at a time, and each partition
// is staged into the transaction as soon as its object ends, so memory
// holds one partition's channels and the staged entries, never the whole
// document. The whole file is checked before the transaction commits; a
// file with any fault writes nothing.
#include <algorithm>
#include <map>
#include <sstream>

#include "commands.h"
#include "common.h"
#include "json_stream.h"
#include "lagm_writer.h"
#include "load_changes.h"
#include "load_check.h"
#include "progress.h"
#include "store.h"

namespace lagmctl {
namespace {

namespace writer = lagm::writer;

// A file with more faults shows its first ones and their count.
constexpr size_t kFaultsShown = 100;

// A partition of the file as it is (or, for a dry run, would be) written.
struct Loaded {
    uint32_t ptn;
    std::string database;
    bool v2;
    size_t channels, entries;
    Changes changes;
    std::vector<ChannelChange> changed;  // a dry run's: what changes in each changed channel
};

// Stages a checked partition into the replacement (none for a dry run);
// what it changes, from the database's present channels.
Loaded stage(const Target &target, const CheckedPartition &p, writer::Replacement *replacement)
{
    Loaded out{p.ptn, database_name(p.ptn), p.layout == writer::Layout::version_2, p.channels.size(), 0, {}, {}};
    const bool dry_run = replacement == nullptr;
    const ChannelDigests before = stored_channels(target, out.database, dry_run);
    ChannelDigests after;
    writer::Entries entries;
    const uint32_t rc = writer::database_entries(p.layout, p.channels, entries);
    if (rc != 0) throw Failed("building partition " + std::to_string(p.ptn) + " failed (" + hex_code(rc) + ")");
    for (const writer::Entry &e : entries) after.add(e.key, e.value);
    out.entries = entries.size();
    if (replacement != nullptr) {
        // In key order the store fills its pages one after another; in the
        // channels' order (records and memberships interleaved) it leaves
        // them part full: 16 x 768 x 16 channels took 27 MB instead of 22.
        std::sort(entries.begin(), entries.end(),
                  [](const writer::Entry &a, const writer::Entry &b) { return a.key < b.key; });
        replacement->clear(out.database);
        replacement->put(out.database, entries);
    }
    out.changes = compare(before, after);
    if (dry_run) {
        std::map<uint32_t, const writer::Channel *> by_number;
        for (const writer::Channel &ch : p.channels) by_number[channel_number(ch.pc_if_index)] = &ch;
        for (uint32_t n : out.changes.changed)
            out.changed.push_back(channel_change(n, before.records().at(n), *by_number.at(n), p.layout));
    }
    return out;
}

std::string numbers_text(const std::vector<uint32_t> &numbers)
{
    std::string out;
    for (uint32_t n : numbers) out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

}  // namespace

Answer cmd_load(const Target &target, const LoadRequest &request)
{
    require_store_dir(target);
    JsonSource source(request.file);
    Progress progress;
    source.on_progress = [&] {
        if (!progress.due()) return;
        progress.show("lagmctl: reading " + source.name() + ": " + megabytes(source.bytes_read()) +
                      (source.size() != 0 ? " of " + megabytes(source.size()) : ""));
    };

    writer::Replacement replacement;
    std::vector<Loaded> loaded;
    std::vector<uint32_t> skipped;
    DescriptionChecker checker([&](CheckedPartition &p) {
        if (request.only && p.ptn != *request.only) {
            skipped.push_back(p.ptn);
            return;
        }
        loaded.push_back(stage(target, p, request.dry_run ? nullptr : &replacement));
    });
    const json root = read_json_stream(
        source, {{{"partitions"}, [&](json &p, const std::string &at) { checker.partition(p, at); }},
                 {{"partitions", "*", "channels"}, [&](json &ch, const std::string &at) { checker.channel(ch, at); }}});
    checker.root(root);
    if (checker.faults().empty() && request.only && loaded.empty())
        throw BadInput(source.name() + ": /partitions: no partition " + std::to_string(*request.only) +
                       " in the file (it has " + numbers_text(skipped) + ")");
    if (!checker.faults().empty()) {
        progress.clear();
        const std::vector<std::string> &faults = checker.faults();
        std::vector<std::string> lines;
        for (size_t i = 0; i < faults.size() && i < kFaultsShown; ++i)
            lines.push_back(source.name() + ": " + faults[i]);
        if (faults.size() > kFaultsShown)
            lines.push_back(source.name() + ": " + std::to_string(faults.size() - kFaultsShown) + " more faults");
        throw BadInputLines(lines);
    }

    if (!request.dry_run) {
        progress.show("lagmctl: writing " + source.name() + " into " + target.dir);
        const uint32_t rc = replacement.commit();
        if (rc != 0)
            throw Failed("writing the databases in " + target.dir + " failed (" + store_code(rc) +
                         "); nothing was written");
    }
    progress.clear();

    json partitions = json::array();
    std::ostringstream text;
    text << (request.dry_run ? "dry run: would load " : "loaded ") << plural(loaded.size(), "partition") << " into "
         << target.dir << " (their content replaced)" << (request.dry_run ? "; nothing written\n" : "\n");
    for (const Loaded &l : loaded) {
        json changes = changes_json(l.changes);
        if (request.dry_run) changes["changed_channels"] = json::array();
        partitions.push_back({{"partition", l.ptn},
                              {"database", l.database},
                              {"layout", l.v2 ? "v2" : "old"},
                              {"port_channel_count", l.channels},
                              {"entry_count", l.entries},
                              {"changes", changes}});
        text << "  partition " << l.ptn << " (" << l.database << "): " << (l.v2 ? "version-2" : "old") << " layout, "
             << plural(l.channels, "port-channel") << ", " << plural(l.entries, "entry", "entries") << "\n"
             << "    port-channels " << changes_text(l.changes) << "\n";
        for (const ChannelChange &c : l.changed) {
            partitions.back()["changes"]["changed_channels"].push_back(c.model);
            for (const std::string &line : c.lines) text << "    " << line << "\n";
        }
    }
    if (!skipped.empty())
        text << "skipped " << (skipped.size() == 1 ? "partition " : "partitions ") << numbers_text(skipped)
             << " of the file (only partition " << *request.only << " is loaded)\n";
    json model = {{"dir", target.dir}, {"dry_run", request.dry_run}, {"loaded", partitions}};
    model["skipped"] = skipped;
    return {model, text.str(), 0, !request.dry_run};
}

}  // namespace lagmctl
