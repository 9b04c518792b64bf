#include "common.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "if_index.h"
#include "lagm_kvs_query.h"

namespace lagmctl {

std::string plural(size_t n, const std::string &one, const std::string &many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

std::string to_hex(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

namespace {
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Bytes from_hex(std::string_view text)
{
    Bytes out;
    int high = -1;
    size_t at = 0;
    for (char c : text) {
        ++at;
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) throw BadInput("malformed hex: whitespace inside a byte at character " + std::to_string(at));
            continue;
        }
        const int d = hex_digit(c);
        if (d < 0) throw BadInput("malformed hex: '" + std::string(1, c) + "' at character " + std::to_string(at));
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) throw BadInput("malformed hex: odd number of digits");
    if (out.empty()) throw BadInput("malformed hex: no bytes");
    return out;
}

std::optional<uint64_t> parse_number(std::string_view text, uint64_t max)
{
    const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty() || (!hex && digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        const int d = hex ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        const uint64_t base = hex ? 16 : 10;
        if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / base) return std::nullopt;
        v = v * base + static_cast<uint64_t>(d);
    }
    return v;
}

std::string number_form(uint64_t max) { return "decimal or 0x hex, 0 to " + std::to_string(max); }

uint64_t number_arg(const std::string &what, const std::string &text, uint64_t max)
{
    const auto v = parse_number(text, max);
    if (!v) throw BadInput(what + ": \"" + text + "\" is not a number (" + number_form(max) + ")");
    return *v;
}

std::string nearest_word(const std::string &word, const std::vector<std::string> &candidates)
{
    // Levenshtein distance, one row at a time.
    auto distance = [](const std::string &a, const std::string &b) {
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::string best;
    size_t best_distance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string &c : candidates) {
        const size_t d = distance(word, c);
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

std::string if_name(uint32_t if_index)
{
    char buf[64];
    if_index_to_name(if_index, buf, sizeof buf);
    return buf;
}

std::string unprobed_port(uint32_t if_index)
{
    uint8_t type = 0;
    uint32_t port = 0;
    if (if_index_decode(if_index, &type, nullptr, &port, nullptr) != 0) return "";
    const bool eth = type == IF_TYPE_ETH;
    if (!(eth && port > LAGM_KVS_SLOT_PORT_MAX) && !(type == IF_TYPE_HIF && port > LAGM_KVS_SAT_SLOT_PORT_MAX))
        return "";
    return "unknown interface name \"" + if_name(if_index) + "\": " + (eth ? "Ethernet" : "hif") + " port " +
           std::to_string(port) + " is out of range (Ethernet ports 0 to " + std::to_string(LAGM_KVS_SLOT_PORT_MAX) +
           ", hif ports 0 to " + std::to_string(LAGM_KVS_SAT_SLOT_PORT_MAX) + ": the ports the slot queries probe)";
}

namespace {

// The type words of the names lagmctl reads, compared in lower case, and
// the canonical name's word each stands for. A name's word is all its
// leading letters and hyphens, so no word is taken for a prefix of
// another ("eth1/1" is "eth", never "e" and "th1/1").
struct TypeWords {
    const char *canonical;
    std::vector<std::string_view> words;
};
const TypeWords kChannelWords = {"port-channel", {"port-channel", "po"}};
const TypeWords kPortWords = {"Ethernet", {"ethernet", "eth", "e"}};

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The leading letters and hyphens of text: where a name's type word ends.
std::string_view type_word(std::string_view text)
{
    size_t n = 0;
    while (n < text.size() && (std::isalpha(static_cast<unsigned char>(text[n])) || text[n] == '-')) ++n;
    return text.substr(0, n);
}

bool one_of(std::string_view word, const TypeWords &words)
{
    const std::string w = lower(word);
    return std::find(words.words.begin(), words.words.end(), w) != words.words.end();
}

// The ifIndex of a name in any of the forms lagmctl reads: a type word of
// kChannelWords or kPortWords, then the numbers, right after it or after
// one space. The numbers are read as the canonical name's are.
std::optional<uint32_t> if_index_of(std::string_view text)
{
    const std::string_view word = type_word(text);
    std::string_view rest = text.substr(word.size());
    if (rest.size() > 1 && rest[0] == ' ' && std::isdigit(static_cast<unsigned char>(rest[1]))) rest.remove_prefix(1);
    const TypeWords *type = one_of(word, kChannelWords) ? &kChannelWords : one_of(word, kPortWords) ? &kPortWords : nullptr;
    uint32_t if_index = 0;
    if (type == nullptr || if_index_from_name((type->canonical + std::string(rest)).c_str(), &if_index) != 0)
        return std::nullopt;
    return if_index;
}

const char kPortForms[] =
    "a port is Ethernet1/11, Eth1/11 or e1/11, a fabric extender's Ethernet101/1/1, each optionally .SUB; "
    "any case, \"Ethernet 1/11\" too";

std::string channel_forms(bool sub_ok)
{
    const std::string sub = sub_ok ? "[.SUB]" : "";
    return "a port-channel is port-channel10" + sub + ", po10" + sub + " or the number 10" +
           "; any case, \"port-channel 10" + sub + "\" too";
}

}  // namespace

bool is_name_word(std::string_view word)
{
    return !word.empty() && type_word(word).size() == word.size() &&
           (one_of(word, kChannelWords) || one_of(word, kPortWords));
}

uint32_t parse_port(const std::string &name)
{
    const std::optional<uint32_t> if_index = if_index_of(name);
    if (!if_index) throw BadInput("unknown interface name \"" + name + "\" (" + kPortForms + ")");
    uint8_t type = 0;
    if_index_get_type(*if_index, &type);
    if (type != IF_TYPE_ETH && type != IF_TYPE_HIF)
        throw BadInput("not a port: \"" + name + "\" (" + kPortForms + ")");
    if (const std::string fault = unprobed_port(*if_index); !fault.empty()) throw BadInput(fault);
    return *if_index;
}

uint32_t parse_channel(const std::string &text, bool sub_ok)
{
    uint32_t if_index = 0;
    const bool number = !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        const unsigned long n = std::stoul(text);
        if (n > IF_INDEX_MAX_CHANNEL || if_index_eth_port_channel_init(&if_index, static_cast<uint16_t>(n)) != 0)
            throw BadInput("no such channel number " + text + " (0 to 4095)");
        return if_index;
    }
    const std::optional<uint32_t> named = if_index_of(text);
    if (!named || !is_port_channel(*named) || (!sub_ok && if_index_is_sub_intf(*named)))
        throw BadInput("not a port-channel: \"" + text + "\" (" + channel_forms(sub_ok) + ")");
    return *named;
}

uint32_t channel_number(uint32_t pc_if_index)
{
    uint32_t channel = 0;
    if_index_decode(pc_if_index, nullptr, &channel, nullptr, nullptr);
    return channel;
}

bool is_port_channel(uint32_t if_index)
{
    uint8_t type = 0;
    return if_index_get_type(if_index, &type) == 0 && type == IF_TYPE_PORT_CHANNEL;
}

}  // namespace lagmctl
