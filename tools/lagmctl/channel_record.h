// A channel record of the store read back as the writer's Channel, the
// form a description gives: export writes it out, and a dry run of load
// compares it with the channel a description brings.
#ifndef LAGM_TOOLS_LAGMCTL_CHANNEL_RECORD_H
#define LAGM_TOOLS_LAGMCTL_CHANNEL_RECORD_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "entries.h"
#include "lagm_kvs_records.h"
#include "lagm_writer.h"

namespace lagmctl {

// An old-layout record: its member slots up to the last one in use (the
// writer leaves the slots after its members as the record's defaults).
lagm::writer::Channel channel_of_record(const lagm_kvs_info_t &rec);

// A pc_data record with its port_data records (tag1, which the version-2
// layout lacks, stays 0).
lagm::writer::Channel channel_of_pc_data(const V2Record &r);

// The value of a channel record entry of kind LAGM_KVS_KEY_PC_INFO_V2 (a v2
// payload of one channel) or LAGM_KVS_KEY_PC_INFO (the 170-byte record);
// nullopt, and in why the reason, for a value that reads as no single
// channel.
std::optional<lagm::writer::Channel> stored_channel(uint8_t kind, std::span<const uint8_t> value, std::string &why);

}  // namespace lagmctl

#endif
