// Interface-index functions: the ifIndex layout of if_index.h, its
// construction and decoding, and the text names of interfaces.
#include "if_index.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kTypeShift = 24;
constexpr uint32_t kUnitShift = 10; // unit fields start above the sub-interface
constexpr uint32_t kSubintfMask = IF_INDEX_MAX_SUBINTF; // bits 9..0

// Unit fields by type: the first number (slot, sat slot or channel) and the
// port, as shift and width inside the ifIndex. Port-channels have no port.
struct Layout {
    uint8_t type;
    uint32_t first_shift, first_max;
    uint32_t port_shift, port_max; // port_max 0: no port field
};

constexpr Layout kLayouts[] = {
    {IF_TYPE_ETH, 17, IF_INDEX_MAX_SLOT, kUnitShift, IF_INDEX_MAX_PORT},
    {IF_TYPE_HIF, 16, IF_INDEX_MAX_SAT_SLOT, kUnitShift, IF_INDEX_MAX_SAT_PORT},
    {IF_TYPE_PORT_CHANNEL, kUnitShift, IF_INDEX_MAX_CHANNEL, 0, 0},
};

const Layout *layout_of(uint8_t type)
{
    for (const Layout &l : kLayouts)
        if (l.type == type) return &l;
    return nullptr;
}

// Bits 23..10 that the type's fields do not use must be 0.
uint32_t used_unit_bits(const Layout &l)
{
    uint32_t bits = l.first_max << l.first_shift;
    if (l.port_max != 0) bits |= l.port_max << l.port_shift;
    return bits;
}

struct Fields {
    uint8_t type;
    uint32_t first, port, subintf;
};

// Decodes a well-formed ifIndex; false for an unknown type or stray bits.
bool decode(uint32_t if_index, Fields &out)
{
    const Layout *l = layout_of(uint8_t(if_index >> kTypeShift));
    if (l == nullptr) return false;
    const uint32_t unit = if_index & 0x00ffffffu & ~kSubintfMask;
    if ((unit & ~used_unit_bits(*l)) != 0) return false;
    out.type = l->type;
    out.first = (if_index >> l->first_shift) & l->first_max;
    out.port = l->port_max == 0 ? 0 : (if_index >> l->port_shift) & l->port_max;
    out.subintf = if_index & kSubintfMask;
    return true;
}

// Builds an ifIndex; on a field out of range the output becomes 0, which
// is never a valid ifIndex, so a caller that ignores the result cannot
// mistake it for an interface.
int encode(uint32_t *if_index, uint8_t type, uint32_t first, uint32_t port, uint32_t subintf)
{
    if (if_index == nullptr) return IF_INDEX_ERR_INVALID;
    const Layout *l = layout_of(type);
    if (l == nullptr || first > l->first_max || port > l->port_max ||
        subintf > IF_INDEX_MAX_SUBINTF) {
        *if_index = 0;
        return IF_INDEX_ERR_INVALID;
    }
    uint32_t v = uint32_t(type) << kTypeShift | first << l->first_shift | subintf;
    if (l->port_max != 0) v |= port << l->port_shift;
    *if_index = v;
    return 0;
}

// ---- names -----------------------------------------------------------------

constexpr const char kEthWord[] = "Ethernet";
constexpr const char kPcWord[] = "port-channel";
constexpr uint32_t kHifMiddle = 1; // "Ethernet<satslot>/1/<port>"

// Consumes a case-insensitive word.
bool eat_word(const char *&p, const char *word)
{
    size_t n = std::strlen(word);
    // Stops at the first mismatch, so a short name's NUL ends the loop.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(p[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    p += n;
    return true;
}

// Consumes a decimal number of at most `max`; at least one digit.
bool eat_number(const char *&p, uint32_t max, uint32_t &out)
{
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint32_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + uint32_t(*p - '0');
        if (v > max) return false;
        ++p;
    }
    out = v;
    return true;
}

bool eat_char(const char *&p, char c)
{
    if (*p != c) return false;
    ++p;
    return true;
}

} // namespace

extern "C" {

int if_index_get_type(uint32_t if_index, uint8_t *type)
{
    Fields f{};
    const bool ok = decode(if_index, f);
    if (type != nullptr) *type = ok ? f.type : 0;
    return ok && type != nullptr ? 0 : IF_INDEX_ERR_INVALID;
}

int if_index_eth_port_channel_init(uint32_t *if_index, uint16_t channel)
{
    return encode(if_index, IF_TYPE_PORT_CHANNEL, channel, 0, 0);
}

int if_index_port_channel_subintf_init(uint32_t *if_index, uint16_t channel, uint32_t subintf)
{
    return encode(if_index, IF_TYPE_PORT_CHANNEL, channel, 0, subintf);
}

int if_index_phy_ethernet_init(uint32_t *if_index, uint32_t slot, uint8_t port, uint32_t subintf)
{
    return encode(if_index, IF_TYPE_ETH, slot, port, subintf);
}

int if_index_sat_phy_eth_port_init_from_slot_port_subintf(uint32_t *if_index, uint32_t slot,
                                                          uint8_t port, uint32_t subintf)
{
    return encode(if_index, IF_TYPE_HIF, slot, port, subintf);
}

int if_index_is_sub_intf(uint32_t if_index)
{
    Fields f{};
    return decode(if_index, f) && f.subintf != 0 ? 1 : 0;
}

uint32_t if_index_get_mainintf_from_subintf(uint32_t if_index)
{
    return if_index_is_sub_intf(if_index) ? if_index & ~kSubintfMask : if_index;
}

int if_index_decode(uint32_t if_index, uint8_t *type, uint32_t *slot, uint32_t *port,
                    uint32_t *subintf)
{
    Fields f{};
    if (!decode(if_index, f)) return IF_INDEX_ERR_INVALID;
    if (type != nullptr) *type = f.type;
    if (slot != nullptr) *slot = f.first;
    if (port != nullptr) *port = f.port;
    if (subintf != nullptr) *subintf = f.subintf;
    return 0;
}

int if_index_to_name(uint32_t if_index, char *buf, size_t size)
{
    if (buf == nullptr || size == 0) return IF_INDEX_ERR_INVALID;
    Fields f{};
    if (!decode(if_index, f)) {
        // Still readable in test output and tools.
        std::snprintf(buf, size, "ifindex-0x%08x", unsigned(if_index));
        return IF_INDEX_ERR_INVALID;
    }
    char sub[16] = "";
    if (f.subintf != 0) std::snprintf(sub, sizeof sub, ".%u", unsigned(f.subintf));
    switch (f.type) {
    case IF_TYPE_ETH:
        std::snprintf(buf, size, "%s%u/%u%s", kEthWord, unsigned(f.first), unsigned(f.port), sub);
        break;
    case IF_TYPE_HIF:
        std::snprintf(buf, size, "%s%u/%u/%u%s", kEthWord, unsigned(f.first), unsigned(kHifMiddle),
                      unsigned(f.port), sub);
        break;
    default:
        std::snprintf(buf, size, "%s%u%s", kPcWord, unsigned(f.first), sub);
        break;
    }
    return 0;
}

int if_index_from_name(const char *name, uint32_t *if_index)
{
    if (name == nullptr || if_index == nullptr) return IF_INDEX_ERR_INVALID;
    const char *p = name;
    uint8_t type;
    uint32_t first = 0, port = 0, subintf = 0;
    if (eat_word(p, kPcWord)) {
        type = IF_TYPE_PORT_CHANNEL;
        if (!eat_number(p, IF_INDEX_MAX_CHANNEL, first)) return IF_INDEX_ERR_INVALID;
    } else if (eat_word(p, kEthWord)) {
        uint32_t second = 0;
        if (!eat_number(p, IF_INDEX_MAX_SAT_SLOT, first) || !eat_char(p, '/') ||
            !eat_number(p, IF_INDEX_MAX_PORT, second))
            return IF_INDEX_ERR_INVALID;
        if (eat_char(p, '/')) {
            type = IF_TYPE_HIF;
            if (second != kHifMiddle || !eat_number(p, IF_INDEX_MAX_SAT_PORT, port))
                return IF_INDEX_ERR_INVALID;
        } else {
            type = IF_TYPE_ETH;
            if (first > IF_INDEX_MAX_SLOT) return IF_INDEX_ERR_INVALID;
            port = second;
        }
    } else {
        return IF_INDEX_ERR_INVALID;
    }
    // ".0" would name the main interface a second way: refused.
    if (eat_char(p, '.') && (!eat_number(p, IF_INDEX_MAX_SUBINTF, subintf) || subintf == 0))
        return IF_INDEX_ERR_INVALID;
    if (*p != '\0') return IF_INDEX_ERR_INVALID;
    uint32_t v = 0;
    if (encode(&v, type, first, port, subintf) != 0) return IF_INDEX_ERR_INVALID;
    *if_index = v;
    return 0;
}

} // extern "C"
