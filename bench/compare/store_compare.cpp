// The store queries beside what a hand-written reader would do instead,
// on one backend per process (LAGM_KVS_BACKEND, default lmdb):
//   lmdb:   lagm_get_pc_info and lagm_get_pc_for_port beside the raw
//           mdb_get calls they perform (the same keys in one read
//           transaction per query, on an environment of its own holding
//           the same entries), and the scaling cases: enumeration and
//           `lagmctl show` at 96, 384 and 768 channels, the old-layout
//           port scan against the version-2 lookup at 768 channels, and
//           the free channel search with 0 and 4095 numbers taken;
//   memory: the same two queries beside std::map lookups of the same keys.
// On lmdb also the floors: the same work written by hand for this store
// (one kept read transaction renewed per query, the same keyed reads, the
// hand-written pc_data decode of bench/floor and the fill of the caller's
// record; for the enumeration a cursor walk with that decode per entry),
// each run by turns with the library's query.
// Databases live in a fresh temporary directory, removed at the end. The
// run ends with the ratios, ours divided by the peer's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lmdb.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_ratios.h"
#include "bench_ifindex.h"
#include "floor_codec.h"
#include "kvs_admin.h"
#include "lagm_bytes.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"

extern char **environ;

namespace {

namespace w = lagm::writer;
using w::Layout;
using Key = std::array<uint8_t, LAGM_KVS_KEY_SIZE>;

constexpr int kMembers = 4;
constexpr int kChannelCounts[] = {96, 384, 768};

using lagm_bench::channel_if;

// Member m of channel c: 32 channels of four ports per slot.
uint32_t port_of(uint32_t c, int m) { return lagm_bench::eth_if(1 + c / 32, (c % 32) * kMembers + uint32_t(m)); }

Key key_of(uint8_t kind, uint32_t value) { return w::record_key(kind, value); }

// ---- the hand-written reader's environment ---------------------------------

struct RawEnv {
    MDB_env *env = nullptr;
    MDB_dbi dbi = 0;

    bool open(const std::string &dir)
    {
        std::filesystem::create_directories(dir);
        return mdb_env_create(&env) == 0 && mdb_env_set_mapsize(env, size_t(256) << 20) == 0 &&
               mdb_env_set_maxdbs(env, 4) == 0 && mdb_env_open(env, dir.c_str(), 0, 0664) == 0;
    }
    // Replaces the database's content by entries, in one write transaction.
    bool load(const w::Entries &entries)
    {
        MDB_txn *txn = nullptr;
        if (mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
        bool ok = mdb_dbi_open(txn, lagm_kvs_name, MDB_CREATE, &dbi) == 0 && mdb_drop(txn, dbi, 0) == 0;
        for (const w::Entry &e : entries) {
            if (!ok) break;
            MDB_val k{e.key.size(), const_cast<uint8_t *>(e.key.data())};
            MDB_val v{e.value.size(), const_cast<uint8_t *>(e.value.data())};
            ok = mdb_put(txn, dbi, &k, &v, 0) == 0;
        }
        if (!ok) {
            mdb_txn_abort(txn);
            return false;
        }
        return mdb_txn_commit(txn) == 0;
    }
    // The keyed reads of one query, in one read transaction. The values
    // are looked at (their first byte), as a reader would.
    template <size_t N> bool read(const std::array<Key, N> &keys) const
    {
        MDB_txn *txn = nullptr;
        if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != 0) return false;
        for (const Key &key : keys) {
            MDB_val k{key.size(), const_cast<uint8_t *>(key.data())}, v{};
            if (mdb_get(txn, dbi, &k, &v) == 0) benchmark::DoNotOptimize(*static_cast<const uint8_t *>(v.mv_data));
        }
        mdb_txn_abort(txn);
        return true;
    }
};

RawEnv raw;
std::map<std::string, std::string, std::less<>> plain_map;
bool on_lmdb = false;

// ---- databases ----------------------------------------------------------------

struct DbShape {
    Layout layout;
    int channels;
    bool from_top; // channels 4095 down to 4096 - n instead of 0 to n - 1
    bool operator==(const DbShape &) const = default;
};
DbShape current{Layout::old_layout, -1, false};

// Writes the shape into the library's store (one transaction), into the
// raw environment and into the plain map, unless it is there already.
void make_database(benchmark::State &state, DbShape shape)
{
    if (shape == current) return;
    std::vector<w::Channel> channels;
    for (int i = 0; i < shape.channels; ++i) {
        const uint32_t c = shape.from_top ? 4095u - uint32_t(i) : uint32_t(i);
        w::Channel ch;
        ch.pc_if_index = channel_if(c);
        ch.mode = 5;
        for (int m = 0; m < kMembers; ++m) ch.members.push_back({port_of(c, m), 1, 0, uint8_t(m)});
        channels.push_back(std::move(ch));
    }
    w::Entries entries;
    if (w::database_entries(shape.layout, channels, entries) != 0) return state.SkipWithError("entries");
    kvs_admin_txn_t *txn = kvs_admin_txn_begin();
    kvs_admin_txn_clear(txn, lagm_kvs_name);
    for (const w::Entry &e : entries)
        kvs_admin_txn_put(txn, lagm_kvs_name, e.key.data(), uint32_t(e.key.size()), e.value.data(),
                          uint32_t(e.value.size()));
    if (kvs_admin_txn_commit(txn) != 0) return state.SkipWithError("store write failed");
    if (on_lmdb && !raw.load(entries)) return state.SkipWithError("raw write failed");
    plain_map.clear();
    for (const w::Entry &e : entries)
        plain_map.emplace(std::string(e.key.begin(), e.key.end()), std::string(e.value.begin(), e.value.end()));
    current = shape;
}

template <size_t N> void map_read(const std::array<Key, N> &keys)
{
    for (const Key &key : keys) {
        auto it = plain_map.find(std::string_view(reinterpret_cast<const char *>(key.data()), key.size()));
        if (it != plain_map.end()) benchmark::DoNotOptimize(it->second.data());
    }
}

lagm_kvs_info_t probe(uint32_t pc_if_index)
{
    lagm_kvs_info_t rec;
    memset(&rec, 0, sizeof rec);
    rec.pc_if_index = pc_if_index;
    return rec;
}

template <size_t N> void peer_read(const std::array<Key, N> &keys)
{
    if (!on_lmdb) return map_read(keys);
    if (!raw.read(keys)) std::abort(); // the same entries as ours: cannot fail
}

// ---- one record, the channel of a port ---------------------------------------
//
// Ours and the peer's reads run by turns in one benchmark (alternate), so
// that their ratio does not depend on how the machine's load moves
// between two benchmarks.

constexpr int kReadChannels = 96;
constexpr uint32_t kReadChannel = 48;

DbShape read_shape(bool v2) { return {v2 ? Layout::version_2 : Layout::old_layout, kReadChannels, false}; }

// One lagm_get_pc_info of the read channel, as each record read benchmark
// times it against its baseline.
void read_channel_record(bool &failed)
{
    lagm_kvs_info_t rec = probe(channel_if(kReadChannel));
    failed |= lagm_get_pc_info(&rec) != 0;
    benchmark::DoNotOptimize(rec);
}

void PcInfo(benchmark::State &state, bool v2)
{
    make_database(state, read_shape(v2));
    const std::array<Key, 2> keys{
        key_of(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE),
        key_of(v2 ? LAGM_KVS_KEY_PC_INFO_V2 : LAGM_KVS_KEY_PC_INFO, channel_if(kReadChannel))};
    bool failed = false;
    lagm_bench::alternate(
        state,
        [&] { read_channel_record(failed); },
        [&] { peer_read(keys); });
    if (failed) state.SkipWithError("read failed");
}

void PcForPort(benchmark::State &state)
{
    make_database(state, read_shape(true));
    const uint32_t c = kReadChannels - 1;
    const uint32_t port = port_of(c, kMembers - 1);
    const std::array<Key, 3> keys{key_of(LAGM_KVS_KEY_PC_MBR_MAP, port),
                                  key_of(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE),
                                  key_of(LAGM_KVS_KEY_PC_INFO_V2, channel_if(c))};
    bool failed = false;
    lagm_bench::alternate(
        state,
        [&] {
            lagm_kvs_info_t rec = probe(0);
            failed |= lagm_get_pc_for_port(port, &rec) != 0 || rec.pc_if_index != channel_if(c);
            benchmark::DoNotOptimize(rec);
        },
        [&] { peer_read(keys); });
    if (failed) state.SkipWithError("lookup failed");
}

void PcForPortOurs(benchmark::State &state, DbShape shape)
{
    make_database(state, shape);
    const uint32_t c = uint32_t(shape.channels - 1); // the old layout's scan finds it last
    const uint32_t port = port_of(c, kMembers - 1);
    for (auto _ : state) {
        lagm_kvs_info_t rec = probe(0);
        if (lagm_get_pc_for_port(port, &rec) != 0 || rec.pc_if_index != channel_if(c))
            state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(rec);
    }
}

// ---- scaling ---------------------------------------------------------------------

void AllChannels(benchmark::State &state, int n)
{
    make_database(state, {Layout::version_2, n, false});
    for (auto _ : state) {
        uint32_t count = 0;
        lagm_kvs_info_t *records = nullptr;
        if (lagm_get_all_port_channels(&count, &records) != 0 || count != uint32_t(n))
            state.SkipWithError("enumeration failed");
        free(records);
    }
}

// A walk over every entry of the raw environment, in one read transaction.
void RawWalk(benchmark::State &state, int n)
{
    make_database(state, {Layout::version_2, n, false});
    for (auto _ : state) {
        MDB_txn *txn = nullptr;
        MDB_cursor *cur = nullptr;
        if (mdb_txn_begin(raw.env, nullptr, MDB_RDONLY, &txn) != 0 || mdb_cursor_open(txn, raw.dbi, &cur) != 0)
            return state.SkipWithError("raw walk failed");
        MDB_val k{}, v{};
        for (int rc = mdb_cursor_get(cur, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT))
            benchmark::DoNotOptimize(*static_cast<const uint8_t *>(v.mv_data));
        mdb_cursor_close(cur);
        mdb_txn_abort(txn);
    }
}

// ---- the floors: hand-written readers of the raw environment ----------------

// The read transaction the floors keep, reset between queries and renewed
// for each, as the store keeps its idle one.
MDB_txn *kept = nullptr;

bool keep_txn()
{
    if (mdb_txn_begin(raw.env, nullptr, MDB_RDONLY, &kept) != 0) return false;
    mdb_txn_reset(kept);
    return true;
}

// The stored value of key (kind, value) in the kept transaction.
bool floor_get(uint8_t kind, uint32_t value, MDB_val *v)
{
    uint8_t key[LAGM_KVS_KEY_SIZE] = {kind};
    lagm::bytes::store_be<uint32_t>(key + 4, value);
    MDB_val k{sizeof key, key};
    return mdb_get(kept, raw.dbi, &k, v) == 0;
}

constexpr uint32_t kPcFixed = sizeof(lagm_kvs_info_pc_data_t);
constexpr uint32_t kPortData = sizeof(lagm_kvs_info_port_data_t);
constexpr uint32_t kMemberInfo = sizeof(lagm_kvs_member_info_t);

// The usual version-2 value, a count word of 1 and one pc_data record of
// at most 16 port_data records, decoded into pc; false for anything else.
using PcData = std::array<uint8_t, kPcFixed + LAGM_KVS_MAX_MEMBERS * kPortData>;
bool floor_decode_value(const MDB_val &v, PcData &pc)
{
    const auto *p = static_cast<const uint8_t *>(v.mv_data);
    uint32_t used = 0;
    return v.mv_size >= 4 && lagm::bytes::load<uint32_t>(p) == 1 &&
           lagm_floor::pc_data_decode_within(pc.data(), uint32_t(pc.size()), p + 4, uint32_t(v.mv_size - 4),
                                             &used) == 0;
}

// The channel record's defaults, then the fields of pc: ptn_id, the run
// pc_if_index .. tag 32, the run tag 33 .. fpc_minlink_suspend, and the
// port_data records as member entries.
void floor_fill(const PcData &pc, lagm_kvs_info_t *rec)
{
    static constexpr lagm_kvs_info_t kDefaults = [] {
        lagm_kvs_info_t d{};
        d.tag12 = 1;
        d.tag13 = 16;
        d.tag14 = 8;
        return d;
    }();
    auto *out = reinterpret_cast<uint8_t *>(rec);
    std::memcpy(out, &kDefaults, sizeof kDefaults);
    std::memcpy(out + offsetof(lagm_kvs_info_t, ptn_id), pc.data() + 4, 2);
    std::memcpy(out + offsetof(lagm_kvs_info_t, pc_if_index), pc.data() + 8, 20);
    std::memcpy(out + offsetof(lagm_kvs_info_t, tag10), pc.data() + 28, 32);
    const uint32_t n = lagm::bytes::load<uint16_t>(pc.data() + 60); // at most 16: decoded into pc
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(out + offsetof(lagm_kvs_info_t, members) + kMemberInfo * i, pc.data() + kPcFixed + kPortData * i,
                    kMemberInfo);
}

// lagm_get_pc_info of the version-2 layout: the marker, the channel's
// entry, its record when it names the channel asked for. The floors
// answer the usual case; anything else is LAGM_ERR_INVALID.
uint32_t floor_pc_info_in_txn(lagm_kvs_info_t *rec)
{
    MDB_val v{};
    PcData pc;
    if (!floor_get(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE, &v)) return LAGM_ERR_INVALID;
    if (!floor_get(LAGM_KVS_KEY_PC_INFO_V2, rec->pc_if_index, &v)) return LAGM_ERR_INVALID;
    if (!floor_decode_value(v, pc) || lagm::bytes::load<uint32_t>(pc.data() + 8) != rec->pc_if_index)
        return LAGM_ERR_INVALID;
    floor_fill(pc, rec);
    return 0;
}

uint32_t floor_pc_info(lagm_kvs_info_t *rec)
{
    if (mdb_txn_renew(kept) != 0) return LAGM_ERR_INVALID;
    const uint32_t rc = floor_pc_info_in_txn(rec);
    mdb_txn_reset(kept);
    return rc;
}

// The channel named by a membership entry: a TLV array (count, then type,
// length and value of each element, big-endian headers) whose type-2
// element holds the channel's ifIndex; type-1 elements are skipped.
bool floor_membership(const MDB_val &v, uint32_t *pc_if_index)
{
    const auto *p = static_cast<const uint8_t *>(v.mv_data);
    const size_t size = v.mv_size;
    if (size < 4) return false;
    const uint32_t n = lagm::bytes::load_be<uint32_t>(p);
    bool found = false;
    size_t at = 4;
    for (uint32_t i = 0; i < n; ++i) {
        if (size - at < 4) return false;
        const uint16_t type = lagm::bytes::load_be<uint16_t>(p + at);
        const uint16_t len = lagm::bytes::load_be<uint16_t>(p + at + 2);
        at += 4;
        if (size - at < len) return false;
        if (type == 2 && len >= 4) {
            *pc_if_index = lagm::bytes::load<uint32_t>(p + at);
            found = true;
        } else if (type != 1) {
            return false;
        }
        at += len;
    }
    return found;
}

// lagm_get_pc_for_port of the version-2 layout: the port's membership
// entry, then the record of its channel, kept when it lists the port as
// an operational member.
uint32_t floor_pc_for_port(uint32_t port, lagm_kvs_info_t *rec)
{
    rec->pc_if_index = 0;
    if (mdb_txn_renew(kept) != 0) return LAGM_ERR_INVALID;
    MDB_val v{};
    lagm_kvs_info_t probe;
    uint32_t channel = 0;
    uint32_t rc = LAGM_ERR_INVALID;
    if (floor_get(LAGM_KVS_KEY_PC_MBR_MAP, port, &v) && floor_membership(v, &channel)) {
        probe.pc_if_index = channel;
        rc = floor_pc_info_in_txn(&probe);
    }
    mdb_txn_reset(kept);
    if (rc != 0) return rc;
    const uint32_t n = probe.num_members < LAGM_KVS_MAX_MEMBERS ? probe.num_members : LAGM_KVS_MAX_MEMBERS;
    for (uint32_t i = 0; i < n; ++i) {
        const lagm_kvs_member_info_t &m = probe.members[i];
        if (m.if_index == port && m.membership != LAGM_KVS_MBR_CONFIG_ONLY) {
            std::memcpy(rec, &probe, sizeof probe);
            break;
        }
    }
    return 0;
}

// lagm_get_all_port_channels: a cursor walk, each version-2 entry decoded
// straight into the result (sized by the entry count, at most the
// enumeration's 768); an entry that does not decode keeps the defaults.
uint32_t floor_all_channels(uint32_t *count, lagm_kvs_info_t **records)
{
    *count = 0;
    *records = nullptr;
    if (mdb_txn_renew(kept) != 0) return LAGM_ERR_INVALID;
    MDB_stat st{};
    MDB_cursor *cur = nullptr;
    uint32_t rc = 0;
    lagm_kvs_info_t *out = nullptr;
    if (mdb_stat(kept, raw.dbi, &st) != 0 || mdb_cursor_open(kept, raw.dbi, &cur) != 0) {
        rc = LAGM_ERR_INVALID;
    } else {
        const size_t cap = st.ms_entries < LAGM_KVS_MAX_ENUM_RECORDS ? st.ms_entries : LAGM_KVS_MAX_ENUM_RECORDS;
        out = static_cast<lagm_kvs_info_t *>(std::malloc(cap * sizeof(lagm_kvs_info_t) + 1));
        if (out == nullptr) rc = 1;
        MDB_val k{}, v{};
        PcData pc;
        for (int got = mdb_cursor_get(cur, &k, &v, MDB_FIRST); rc == 0 && got == 0;
             got = mdb_cursor_get(cur, &k, &v, MDB_NEXT)) {
            if (k.mv_size == 0 || *static_cast<const uint8_t *>(k.mv_data) != LAGM_KVS_KEY_PC_INFO_V2) continue;
            if (*count == cap) {
                rc = LAGM_ERR_INVALID;
                break;
            }
            lagm_kvs_info_t *rec = &out[(*count)++];
            if (floor_decode_value(v, pc)) floor_fill(pc, rec);
            else lagm_kvs_info_init(rec);
        }
        mdb_cursor_close(cur);
    }
    mdb_txn_reset(kept);
    if (rc != 0 || *count == 0) {
        std::free(out);
        *count = 0;
        return rc;
    }
    *records = out;
    return 0;
}

bool same_record(const lagm_kvs_info_t &a, const lagm_kvs_info_t &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void PcInfoFloor(benchmark::State &state)
{
    make_database(state, read_shape(true));
    lagm_kvs_info_t ours = probe(channel_if(kReadChannel)), floor = ours;
    if (lagm_get_pc_info(&ours) != 0 || floor_pc_info(&floor) != 0 || !same_record(ours, floor))
        return state.SkipWithError("the floor's record is not the library's");
    bool failed = false;
    lagm_bench::alternate(
        state,
        [&] { read_channel_record(failed); },
        [&] {
            lagm_kvs_info_t rec = probe(channel_if(kReadChannel));
            failed |= floor_pc_info(&rec) != 0;
            benchmark::DoNotOptimize(rec);
        });
    if (failed) state.SkipWithError("read failed");
}

void PcForPortFloor(benchmark::State &state)
{
    make_database(state, read_shape(true));
    const uint32_t c = kReadChannels - 1;
    const uint32_t port = port_of(c, kMembers - 1);
    lagm_kvs_info_t ours = probe(0), floor = ours;
    if (lagm_get_pc_for_port(port, &ours) != 0 || floor_pc_for_port(port, &floor) != 0 ||
        ours.pc_if_index != channel_if(c) || !same_record(ours, floor))
        return state.SkipWithError("the floor's record is not the library's");
    bool failed = false;
    lagm_bench::alternate(
        state,
        [&] {
            lagm_kvs_info_t rec = probe(0);
            failed |= lagm_get_pc_for_port(port, &rec) != 0 || rec.pc_if_index != channel_if(c);
            benchmark::DoNotOptimize(rec);
        },
        [&] {
            lagm_kvs_info_t rec = probe(0);
            failed |= floor_pc_for_port(port, &rec) != 0 || rec.pc_if_index != channel_if(c);
            benchmark::DoNotOptimize(rec);
        });
    if (failed) state.SkipWithError("lookup failed");
}

// One enumeration; false when it fails or does not list n channels.
template <class Enumerate> bool enumerate(Enumerate &&e, int n)
{
    uint32_t count = 0;
    lagm_kvs_info_t *records = nullptr;
    const bool ok = e(&count, &records) == 0 && count == uint32_t(n);
    free(records);
    return ok;
}

void AllChannelsFloor(benchmark::State &state, int n)
{
    make_database(state, {Layout::version_2, n, false});
    uint32_t ours_n = 0, floor_n = 0;
    lagm_kvs_info_t *ours = nullptr, *floor = nullptr;
    const bool same = lagm_get_all_port_channels(&ours_n, &ours) == 0 && floor_all_channels(&floor_n, &floor) == 0 &&
                      ours_n == uint32_t(n) && floor_n == ours_n &&
                      std::memcmp(ours, floor, ours_n * sizeof(lagm_kvs_info_t)) == 0;
    free(ours);
    free(floor);
    if (!same) return state.SkipWithError("the floor's records are not the library's");
    bool failed = false;
    lagm_bench::alternate(
        state, [&] { failed |= !enumerate(lagm_get_all_port_channels, n); },
        [&] { failed |= !enumerate(floor_all_channels, n); }, 4);
    if (failed) state.SkipWithError("enumeration failed");
}

std::string lagmctl_path, store_dir;

// Runs `lagmctl show --db <store>` with its output to out; its exit status.
int run_show(const char *out)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string prog = lagmctl_path, cmd = "show", opt = "--db", dir = store_dir;
    char *args[] = {prog.data(), cmd.data(), opt.data(), dir.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Show(benchmark::State &state, int n)
{
    make_database(state, {Layout::version_2, n, false});
    // Once with the output kept: it must list every channel.
    const std::string listing = store_dir + "/../show.txt";
    if (run_show(listing.c_str()) != 0) return state.SkipWithError("lagmctl show failed");
    int lines = 0;
    if (FILE *f = std::fopen(listing.c_str(), "r")) {
        for (int ch; (ch = std::fgetc(f)) != EOF;) lines += ch == '\n';
        std::fclose(f);
    }
    if (lines < n) return state.SkipWithError("lagmctl show listed too few channels");
    for (auto _ : state)
        if (run_show("/dev/null") != 0) state.SkipWithError("lagmctl show failed");
}

void NextFree(benchmark::State &state, int taken)
{
    make_database(state, {Layout::version_2, taken, true});
    for (auto _ : state) {
        uint16_t num = 0;
        const uint32_t rc = lagm_get_next_free_channel_num(&num);
        if (rc != 0) state.SkipWithError("no free number");
        benchmark::DoNotOptimize(num);
    }
}

std::string n_(int n) { return std::to_string(n); }

void register_all()
{
    using benchmark::RegisterBenchmark;
    for (bool v2 : {false, true}) {
        const std::string layout = v2 ? "v2" : "old";
        RegisterBenchmark(("pc_info/" + layout).c_str(), PcInfo, v2);
    }
    RegisterBenchmark("pc_for_port/v2", PcForPort);
    if (!on_lmdb) return;
    RegisterBenchmark("pc_info/v2/floor", PcInfoFloor);
    RegisterBenchmark("pc_for_port/v2/floor", PcForPortFloor);
    for (int n : kChannelCounts) {
        RegisterBenchmark(("all_channels/" + n_(n) + "/ours").c_str(), AllChannels, n);
        RegisterBenchmark(("all_channels/" + n_(n) + "/raw_walk").c_str(), RawWalk, n);
        RegisterBenchmark(("all_channels/" + n_(n) + "/walk_floor").c_str(), AllChannelsFloor, n);
    }
    if (!lagmctl_path.empty())
        for (int n : kChannelCounts)
            // A process start per iteration: a longer run keeps the spread of
            // its fixed cost out of the added-channel figure.
            RegisterBenchmark(("show/" + n_(n)).c_str(), Show, n)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
    RegisterBenchmark("pc_for_port/768/v2", PcForPortOurs, DbShape{Layout::version_2, 768, false});
    RegisterBenchmark("pc_for_port/768/old_scan", PcForPortOurs, DbShape{Layout::old_layout, 768, false})
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("next_free/0_taken", NextFree, 0);
    RegisterBenchmark("next_free/4095_taken", NextFree, 4095)->Unit(benchmark::kMillisecond);
}

void print_ratios(const lagm_bench::MedianReporter &r, const std::string &backend)
{
    const std::string peer = on_lmdb ? "raw mdb_get" : "std::map";
    lagm_bench::print_alternated(r, backend + " pc_info old layout / " + peer, "pc_info/old");
    lagm_bench::print_alternated(r, backend + " pc_info v2 / " + peer, "pc_info/v2");
    lagm_bench::print_alternated(r, backend + " pc_for_port v2 / " + peer, "pc_for_port/v2");
    if (!on_lmdb) return;
    auto per_channel = [&](const std::string &what, const std::string &fmt_pre, const std::string &fmt_post) {
        for (int n : kChannelCounts) {
            const double t = r.ns(fmt_pre + n_(n) + fmt_post);
            if (t > 0) std::printf("cost per channel %s/%d: %.1f ns\n", what.c_str(), n, t / n);
        }
        lagm_bench::print_ratio("scaling " + what + " per channel 768 / 96", r.ns(fmt_pre + "768" + fmt_post) / 768,
                                r.ns(fmt_pre + "96" + fmt_post) / 96);
        // Beyond the fixed cost: the cost of a channel added from 384 to
        // 768 against one added from 96 to 384.
        const double lo = (r.ns(fmt_pre + "384" + fmt_post) - r.ns(fmt_pre + "96" + fmt_post)) / 288;
        const double hi = (r.ns(fmt_pre + "768" + fmt_post) - r.ns(fmt_pre + "384" + fmt_post)) / 384;
        lagm_bench::print_ratio("scaling " + what + " added channel 384-768 / 96-384", hi, lo);
    };
    per_channel("lagm_get_all_port_channels", "all_channels/", "/ours");
    per_channel("raw walk", "all_channels/", "/raw_walk");
    for (int n : kChannelCounts)
        lagm_bench::print_ratio(r, "lmdb all_channels/" + n_(n) + " / raw walk", "all_channels/" + n_(n) + "/ours",
                                "all_channels/" + n_(n) + "/raw_walk");
    lagm_bench::print_alternated(r, "lmdb pc_info v2 / floor", "pc_info/v2/floor");
    lagm_bench::print_alternated(r, "lmdb pc_for_port v2 / floor", "pc_for_port/v2/floor");
    for (int n : kChannelCounts)
        lagm_bench::print_alternated(r, "lmdb all_channels/" + n_(n) + " / walk floor",
                                     "all_channels/" + n_(n) + "/walk_floor");
    per_channel("lagmctl show", "show/", "/min_time:0.500/real_time");
    lagm_bench::print_ratio(r, "lmdb pc_for_port 768 old scan / v2 lookup", "pc_for_port/768/old_scan",
                            "pc_for_port/768/v2");
    lagm_bench::print_ratio(r, "lmdb next_free 4095 taken / 0 taken", "next_free/4095_taken", "next_free/0_taken");
    const double t = r.ns("next_free/4095_taken");
    if (t > 0) std::printf("cost per number probed next_free/4095_taken: %.1f ns\n", t / 4096);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *b = std::getenv("LAGM_KVS_BACKEND");
    const std::string backend = b != nullptr && *b != '\0' ? b : "lmdb";
    on_lmdb = backend == "lmdb";
    char tmpl[] = "/tmp/lagm_compare.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const std::string tmp = tmpl;
    store_dir = tmp + "/store";
    if (kvs_admin_use_backend(backend.c_str()) != 0 ||
        (on_lmdb && (kvs_admin_use_dir(store_dir.c_str()) != 0 || !raw.open(tmp + "/raw") || !keep_txn()))) {
        std::fprintf(stderr, "cannot open the %s backend\n", backend.c_str());
        return 1;
    }
    const char *ctl = std::getenv("LAGMCTL");
#ifdef LAGM_LAGMCTL
    if (ctl == nullptr) ctl = LAGM_LAGMCTL;
#endif
    if (ctl != nullptr && access(ctl, X_OK) == 0) lagmctl_path = ctl;
    else if (on_lmdb) std::printf("lagmctl not found: no show benchmarks\n");
    register_all();
    lagm_bench::MedianReporter r;
    const bool ran = lagm_bench::run_benchmarks(argc, argv, r);
    if (ran) print_ratios(r, backend);
    if (kept != nullptr) mdb_txn_abort(kept);
    if (raw.env != nullptr) mdb_env_close(raw.env);
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return ran ? 0 : 1;
}
