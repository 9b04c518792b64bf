/*
 * Reads stored channel records back as writer::Channel. stored_channel takes an entry's raw value
 * and picks the layout by the entry's kind; both layouts then share channel_fields, the version-2
 * one by way of a temporary old-layout record. Members are added afterwards by each path, since
 * the two layouts hold them differently.
 */
#include "channel_record.h"

#include <cstring>

#include "common.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"

namespace lagmctl {
namespace {

namespace writer = lagm::writer;

writer::Member member_of(uint32_t if_index, uint8_t state, uint8_t membership, uint8_t rbh)
{
    writer::Member m;
    m.if_index = if_index;
    m.state = state;
    m.membership = membership;
    m.rbh = rbh;
    return m;
}

// A channel's fields, as a channel record holds them (members aside).
writer::Channel channel_fields(const lagm_kvs_info_t &rec)
{
    writer::Channel ch;
    ch.pc_if_index = rec.pc_if_index;
    ch.ptn_id = rec.ptn_id;
    ch.mode = rec.mode;
    ch.num_members = rec.num_members;
    ch.fpc_minlink_suspend = rec.fpc_minlink_suspend;
    ch.tag1 = rec.tag1;
    ch.tag4 = rec.tag4;
    ch.tag7 = rec.tag7;
    ch.tags10_to_16 = {rec.tag10, rec.tag11, rec.tag12, rec.tag13, rec.tag14, rec.tag15, rec.tag16};
    return ch;
}

}  // namespace

writer::Channel channel_of_record(const lagm_kvs_info_t &rec)
{
    writer::Channel ch = channel_fields(rec);
    lagm_kvs_info_t blank;
    lagm_kvs_info_init(&blank);
    size_t used = 0;
    // The last slot that differs from the defaults sets the length, not num_members. A default
    // slot between used ones is kept: if slots 0 and 2 differ, used is 3.
    for (size_t i = 0; i < LAGM_KVS_MAX_MEMBERS; ++i)
        if (memcmp(&rec.members[i], &blank.members[i], sizeof rec.members[i]) != 0) used = i + 1;
    for (size_t i = 0; i < used; ++i) {
        const lagm_kvs_member_info_t &m = rec.members[i];
        ch.members.push_back(member_of(m.if_index, m.state, m.membership, m.rbh));
    }
    return ch;
}

// The fields a pc_data record shares with the channel record, in one.
writer::Channel channel_of_pc_data(const V2Record &r)
{
    // Fields that pc_data lacks keep the defaults set here, so channel_fields never reads an unset
    // one.
    lagm_kvs_info_t rec;
    lagm_kvs_info_init(&rec);
#define LAGM_TAKE_SHARED(pc_field, rec_field) rec.rec_field = r.pc.pc_field;
    LAGM_KVS_PC_DATA_RECORD_FIELDS(LAGM_TAKE_SHARED)
#undef LAGM_TAKE_SHARED
    writer::Channel ch = channel_fields(rec);
    ch.pc_data_tag28 = r.pc.tag28;
    for (const lagm_kvs_info_port_data_t &p : r.ports)
        ch.members.push_back(member_of(p.if_index, p.state, p.membership, p.rbh));
    return ch;
}

std::optional<writer::Channel> stored_channel(uint8_t kind, std::span<const uint8_t> value, std::string &why)
{
    if (kind == LAGM_KVS_KEY_PC_INFO) {
        lagm_kvs_info_t rec;
        // The size must match exactly before the copy, which would otherwise read past a short
        // value. Copying also avoids any demand on the value's alignment.
        if (value.size() != sizeof rec) {
            why = std::to_string(value.size()) + " bytes, not a " + std::to_string(sizeof rec) + "-byte record";
            return std::nullopt;
        }
        memcpy(&rec, value.data(), sizeof rec);
        return channel_of_record(rec);
    }
    const V2Payload p = read_v2_payload(value);
    if (p.rc != 0) {
        why = "undecodable v2 payload (" + hex_code(p.rc) + ")";
        return std::nullopt;
    }
    // front() below needs a record to exist, and more than one could not be returned as a single
    // channel.
    if (p.count != 1 || p.records.size() != 1) {
        why = "its payload holds " + plural(p.count, "record") + ", not one channel's";
        return std::nullopt;
    }
    return channel_of_pc_data(p.records.front());
}

}  // namespace lagmctl
