// Shared pieces of lagmctl: its two failure kinds, byte and hex helpers,
// interface names.
#ifndef LAGM_TOOLS_LAGMCTL_COMMON_H
#define LAGM_TOOLS_LAGMCTL_COMMON_H

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lagm_bytes.h"
#include "store_names.h"

namespace lagmctl {

using Bytes = std::vector<uint8_t>;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // the question has no answer (no such channel, store failure)
constexpr int kExitBadInput = 2;  // the command line, a file or the database named is unusable

// Bad input: an unknown record or interface name, malformed JSON or hex,
// a database that does not exist. Reported in one line, exit status 2.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad input with several faults, one line each (load reports every fault
// of its file).
struct BadInputLines : BadInput {
    explicit BadInputLines(std::vector<std::string> l) : BadInput(l.empty() ? "" : l.front()), lines(std::move(l)) {}
    std::vector<std::string> lines;
};

// A query that could not be answered. Reported in one line, exit status 1.
struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "0x" and the value in lower-case hex, without leading zeros.
using lagm_tools::hex_code;
// Two lower-case hex digits per byte.
std::string to_hex(std::span<const uint8_t> bytes);
// Hex digits, whitespace between them allowed; BadInput otherwise.
Bytes from_hex(std::string_view text);

// The number grammar of every number lagmctl reads as text (options, the
// partition setting, numbers given as strings in records), the one the
// partition service reads LAGM_PTN_ID by: decimal digits without a leading
// zero, or 0x and hex digits; no sign, no spaces. nullopt for anything
// else and above max.
std::optional<uint64_t> parse_number(std::string_view text, uint64_t max);
// The form parse_number reads, for messages: "decimal or 0x hex, 0 to max".
std::string number_form(uint64_t max);
// parse_number, else BadInput "<what>: "<text>" is not a number (<form>)".
uint64_t number_arg(const std::string &what, const std::string &text, uint64_t max);

// The candidate nearest to word by edit distance, when near enough to be
// a likely misspelling; else empty.
std::string nearest_word(const std::string &word, const std::vector<std::string> &candidates);

// "1 port-channel", "2 port-channels" (many: the plural when it is not
// one + "s").
std::string plural(size_t n, const std::string &one, const std::string &many = "");

// Values inside byte buffers: records hold native order, keys big-endian.
using lagm::bytes::load;
using lagm::bytes::load_be;
using lagm::bytes::store;
using lagm::bytes::store_be;

// The name of an ifIndex ("Ethernet1/5", "port-channel10"); one that is
// not well-formed reads "ifindex-0x<hex>".
std::string if_name(uint32_t if_index);
// Empty when if_index is not a port or a port the slot queries probe
// (LAGM_KVS_SLOT_PORT_MAX, LAGM_KVS_SAT_SLOT_PORT_MAX); else why the
// name is refused, with both ranges.
std::string unprobed_port(uint32_t if_index);
// Interface names as switch engineers type them. The type word in any
// case, in full or abbreviated (port-channel, po; Ethernet, Eth, e), then
// the numbers, right after it or after one space: "po10", "Port-Channel
// 10", "eth1/11", "e101/1/1", "Eth1/14.100". Answers always name the
// interface canonically (if_name).
//
// Whether word is a type word alone ("port-channel", "Eth"): the first of
// a name typed as two words.
bool is_name_word(std::string_view word);
// A port's ifIndex (Ethernet or hif); BadInput "unknown interface name"
// or "not a port", with the forms read, and for a port out of the ranges
// above.
uint32_t parse_port(const std::string &name);
// A port-channel's ifIndex from its name or a plain channel number;
// BadInput "not a port-channel" with the forms read otherwise. sub_ok
// admits a sub-interface ("po10.5").
uint32_t parse_channel(const std::string &text, bool sub_ok = false);
// The channel number of a port-channel ifIndex.
uint32_t channel_number(uint32_t pc_if_index);
// Whether if_index is a port-channel (or one of its sub-interfaces).
bool is_port_channel(uint32_t if_index);

}  // namespace lagmctl

#endif
