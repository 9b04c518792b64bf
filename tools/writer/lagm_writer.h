// Writing a partition's port-channel database as the port-channel manager
// does: channel records in the version-2 layout (a v2 payload under key
// kind 0x41, one membership entry of kind 0x3a per configured port) or in
// the old layout (the raw 170-byte record under kind 0x37), and the two
// global markers.
//
// Everything is built through the library's own codec and TLV arrays, so
// what is written is what the library reads. Building entries and putting
// them into the store are separate steps: a caller that needs one
// transaction gathers all entries first and then puts them together.
#ifndef LAGM_TOOLS_WRITER_H
#define LAGM_TOOLS_WRITER_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "lagm_kvs_records.h"

struct kvs_admin_txn;  // the store's transaction (kvs_admin.h)

namespace lagm::writer {

using Bytes = std::vector<uint8_t>;

struct Member {
    uint32_t if_index = 0;
    uint8_t state = LAGM_KVS_MBR_STATE_DOWN; // LAGM_KVS_MBR_STATE_*
    uint8_t membership = 0;                  // LAGM_KVS_MBR_OPERATIONAL, LAGM_KVS_MBR_CONFIG_ONLY
    uint8_t rbh = 0;
};

struct Channel {
    uint32_t pc_if_index = 0;
    uint16_t ptn_id = 0;
    uint32_t mode = 0; // LAGM_KVS_MODE_*
    std::vector<Member> members;
    // The stored member count; members.size() when unset.
    std::optional<uint32_t> num_members;
    uint32_t fpc_minlink_suspend = 0;
    // Fields the readers carry without interpreting them, named by their
    // tag in the 170-byte record. Tags 12 to 14 default as the record does.
    uint32_t tag1 = 0; // old layout only; the version-2 layout has no such field
    uint32_t tag4 = 0;
    uint32_t tag7 = 0;
    std::array<uint32_t, 7> tags10_to_16 = {
        0, 0, LAGM_KVS_INFO_DEFAULT_TAG12, LAGM_KVS_INFO_DEFAULT_TAG13, LAGM_KVS_INFO_DEFAULT_TAG14, 0, 0};
    uint32_t pc_data_tag28 = 0; // version-2 layout only

    uint32_t stored_num_members() const
    {
        return num_members ? *num_members : static_cast<uint32_t>(members.size());
    }
};

// One database entry: an 8-byte record key and its value.
struct Entry {
    std::array<uint8_t, LAGM_KVS_KEY_SIZE> key;
    Bytes value;
};
using Entries = std::vector<Entry>;

// One element of a TLV array.
struct Tlv {
    uint16_t type;
    Bytes value;
};

// The record key of kind and value (value most significant byte first).
std::array<uint8_t, LAGM_KVS_KEY_SIZE> record_key(uint8_t kind, uint32_t value);

// The bytes of a u32 in native order.
Bytes u32_bytes(uint32_t v);

// The 170-byte old-layout record of a channel (its first 16 members).
lagm_kvs_info_t old_record(const Channel &channel);

// The unpacked payload of channels: the count, then per channel its 64-byte
// pc_data record and one 8-byte port_data record per member.
Bytes unpacked_payload(std::span<const Channel> channels);

// The v2 payload of channels, encoded by the library's codec. 0 or the
// codec's code.
uint32_t v2_payload(std::span<const Channel> channels, Bytes &out);

// A plain TLV array built by the TLV engine. 0 or the engine's code.
uint32_t tlv_array(std::span<const Tlv> elements, Bytes &out);

// A membership entry's value: a TLV array with one channel element
// (LAGM_KVS_MBR_ELEM_CHANNEL) holding the channel's ifIndex (native u32).
uint32_t membership_value(uint32_t pc_if_index, Bytes &out);

// The entries of one channel: version-2 (its v2 payload under 0x41 and a
// membership entry under 0x3a for every member, configured-only ones
// included) or old layout (the raw record under 0x37).
uint32_t channel_v2_entries(const Channel &channel, Entries &out);
void channel_old_entries(const Channel &channel, Entries &out);

// The global markers: 0x3b (membership entries kept), 0x42 (version-2).
enum Marker : unsigned { kMarkerPcMbrMap = 1u, kMarkerVersion2 = 2u };
void marker_entries(unsigned markers, Entries &out);

enum class Layout { old_layout, version_2 };

// A whole database: the channels in the layout, with the markers that the
// layout announces (both for version-2, none for the old layout).
uint32_t database_entries(Layout layout, std::span<const Channel> channels, Entries &out);

// Puts entries into database db (kvs_admin_put); stops at the first
// failure and returns its code.
uint32_t put_entries(const char *db, const Entries &entries);

// The whole content of one named database.
struct Database {
    std::string name;
    Entries entries;
};

// A replacement of databases in one store transaction, staged a database
// or a part of one at a time, so that a caller need not hold every entry
// at once. Nothing is written before commit; one destroyed uncommitted
// writes nothing.
class Replacement {
public:
    Replacement();
    ~Replacement();
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // Empties database name (before its first entries are put).
    void clear(const std::string &name);
    void put(const std::string &name, const Entries &entries);
    // 0 when everything landed, else the store's code (then nothing was
    // written). Once only.
    uint32_t commit();

private:
    kvs_admin_txn *txn_;  // null when it could not begin, and once committed
};

// Replaces every listed database by its entries in one store transaction:
// all of it lands or none of it does, and readers see either the old or
// the new content. Databases not listed are left alone. 0 or the store's
// code (then nothing was written).
uint32_t replace_databases(std::span<const Database> databases);

// Build and put in one step.
uint32_t write_channel_v2(const char *db, const Channel &channel);
uint32_t write_channel_old(const char *db, const Channel &channel);
uint32_t write_markers(const char *db, unsigned markers);
uint32_t write_database(const char *db, Layout layout, std::span<const Channel> channels);
// One entry of any kind, with any value (also malformed ones).
uint32_t write_entry(const char *db, uint8_t kind, uint32_t key_value, std::span<const uint8_t> value);

}  // namespace lagm::writer

#endif
