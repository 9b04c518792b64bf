// Parses hostile bytes as an interface-changed notification (decoded and
// summarised) and as a min-links update. The summary parse succeeds
// exactly when the decode does and agrees with the decoded record, its
// lists never exceed 16, and every decoded record re-encodes to the bytes
// it was decoded from.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lagm_notif.h"

namespace {

// Does not return when ok is false, so the code after a call may rely on the condition. It must
// stay a real function: one caller advances a counter inside the argument.
void require(bool ok, const char *what)
{
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Bytes after the encoding are tolerated, so out_len may be less than the input's size. The length
// is checked first to keep memcmp inside both buffers.
void check_prefix(const uint8_t *out, uint32_t out_len, const std::vector<uint8_t> &in)
{
    require(out_len > 0 && out_len <= in.size(), "encoding size outside the bytes decoded");
    require(std::memcmp(out, in.data(), out_len) == 0, "re-encoding differs from the input");
}

void check_interface_changed(const std::vector<uint8_t> &in)
{
    const uint32_t len = static_cast<uint32_t>(in.size());
    lagm_ipq_interface_changed_internal_pld_t *rec = nullptr;
    const uint32_t rc = lagm_parse_notif_interface_changed_internal_v2(in.data(), len, &rec);
    lagm_notif_interface_changed_t before{};
    // Starting from a non-null pointer shows whether a failed parse leaves s untouched and whether
    // a successful one replaces it.
    lagm_notif_interface_changed_t *const sentinel = &before;
    lagm_notif_interface_changed_t *s = sentinel;
    const uint32_t rc_s = lagm_parse_notif_interface_changed_v2(in.data(), len, &s);
    if (rc != 0) {
        // For empty input the summary parse must return 1, whatever nonzero code the decode gave;
        // otherwise the codes must match. Nothing has been allocated here, so there is nothing to
        // free.
        require(rec == nullptr && rc_s == (len == 0 ? 1 : rc) && s == sentinel,
                "a failed parse left something behind");
        return;
    }
    require(rc_s == 0 && s != sentinel, "the summary refused a notification that decodes");

    const uint8_t *raw = reinterpret_cast<const uint8_t *>(rec);
    const uint8_t *sum = reinterpret_cast<const uint8_t *>(s);
    // Byte 7 is compared with zero rather than with the record; bytes 0-6 and 8-31 must match.
    require(std::memcmp(sum, raw, 7) == 0 && sum[7] == 0 && std::memcmp(sum + 8, raw + 8, 24) == 0,
            "summary header differs from the notification");
    uint32_t expect[3] = {0, 0, 0};
    const uint32_t *values[3] = {s->kind1_values, s->kind2_values, s->kind3_values};
    for (uint32_t i = 0; i < rec->tag52; ++i) {
        const uint32_t kind = rec->tag53[i].tag54;
        // Other kinds are skipped, and so are entries whose list is already full. With 100 entries
        // of kind i % 5, kinds 1 to 3 occur 20 times each and only the first 16 of each count.
        if (kind < 1 || kind > 3 || expect[kind - 1] == LAGM_NOTIF_KIND_SLOTS) continue;
        require(values[kind - 1][expect[kind - 1]++] == rec->tag53[i].tag8, "summary value misplaced");
    }
    require(s->kind1_count == expect[0] && s->kind2_count == expect[1] && s->kind3_count == expect[2],
            "summary counts wrong");

    uint8_t *out = nullptr;
    uint32_t out_len = 0, written = 0;
    require(lagm_ipq_interface_changed_internal_pld_to_tlv(rec, &out, &out_len, 0, &written, 0) == 0,
            "re-encode failed");
    check_prefix(out, out_len, in);
    std::free(out);
    std::free(rec);
    // Heap memory by now, since s was checked to differ from the stack sentinel.
    std::free(s);
}

void check_min_links(const std::vector<uint8_t> &in)
{
    lagm_ipq_fpc_minlink_cond_upd_pld_t *rec = nullptr;
    if (lagm_parse_fpc_minlink_cond_upd(in.data(), static_cast<uint32_t>(in.size()), &rec) != 0) {
        require(rec == nullptr, "a failed parse left a record");
        return;
    }
    uint8_t *out = nullptr;
    uint32_t out_len = 0;
    require(lagm_build_fpc_minlink_cond_upd(rec, &out, &out_len) == 0, "re-encode failed");
    check_prefix(out, out_len, in);
    std::free(out);
    std::free(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that ASan sees any read past it.
    const std::vector<uint8_t> in(data, data + size);
    // No selector byte: both parsers get the whole input, and each check returns early if its
    // parser refuses it.
    check_interface_changed(in);
    check_min_links(in);
    return 0;
}
