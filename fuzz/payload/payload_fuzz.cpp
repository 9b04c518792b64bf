// Sizes and decodes hostile v2 payloads of every family, into a buffer the
// decoder allocates and into a caller's buffer of a size the input picks.
// The size pass succeeds exactly when an allocating decode does, a caller's
// buffer is never written past its size and holds the same records, and a
// decoded payload re-encodes to the bytes it was decoded from, also into a
// caller's buffer of the size the input picks. The older
// names of a family's functions give the same results.
#include <cstring>

#include "fuzz_input.h"

namespace {

using payload_fuzz::require;
using payload_test::Bytes;
using payload_test::Family;

// Re-encodes allocating, and into a caller's block of room bytes (exact
// size, so that ASan sees a write past it): the payload's bytes when the
// measure fits, refused otherwise.
void check_reencodes(const Family &f, const uint8_t *unpacked, const Bytes &payload, uint32_t room)
{
    const uint32_t measure = f.measure(unpacked);
    require(measure >= 4 && measure <= payload.size(), "measure outside the bytes decoded");
    uint8_t *out = nullptr;
    uint32_t len = 0;
    require(f.encode(unpacked, 0, &out, &len) == 0 && len == measure, "re-encode failed");
    require(std::memcmp(out, payload.data(), measure) == 0, "re-encoding differs from the input");
    std::free(out);

    uint8_t *block = static_cast<uint8_t *>(std::malloc(room == 0 ? 1 : room));
    require(block != nullptr, "out of memory");
    out = block;
    len = room;
    const uint32_t rc = f.encode(unpacked, 0, &out, &len);
    require(out == block && len == room, "a caller's buffer was replaced or resized");
    if (room >= measure)
        require(rc == 0 && std::memcmp(block, payload.data(), measure) == 0,
                "re-encoding into a caller's buffer differs");
    else
        require(rc != 0, "a payload larger than the caller's buffer was encoded");
    std::free(block);
}

// The older names pass their arguments through: the same size, and an
// allocating decode with the same code and bytes.
void check_twins(const Family &f, const Bytes &payload, uint32_t full, uint32_t rc,
                 const void *unpacked)
{
    if (f.size_twin == nullptr) return;
    const uint32_t length = static_cast<uint32_t>(payload.size());
    require(f.size_twin(payload.data(), length) == full, "older size name differs");
    void *twin = nullptr;
    uint32_t twin_size = 0;
    require(f.decode_twin(payload.data(), length, &twin, &twin_size) == rc, "older decode name differs");
    require(rc != 0 ? twin == nullptr : twin_size == full && std::memcmp(twin, unpacked, full) == 0,
            "older decode name decodes differently");
    std::free(twin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < payload_fuzz::kPrefix) return 0;
    const payload_fuzz::Input in = payload_fuzz::split(data, size);
    const Family &f = *in.family;
    const uint32_t length = static_cast<uint32_t>(in.payload.size());
    const uint32_t full = f.size(in.payload.data(), length);

    void *unpacked = nullptr;
    uint32_t unpacked_size = 0;
    const uint32_t rc = f.decode(in.payload.data(), length, &unpacked, &unpacked_size);
    check_twins(f, in.payload, full, rc, unpacked);
    if (length < 4 || full == 0) {
        require(rc == 1 && unpacked == nullptr, "a payload without a size decoded");
        if (!in.into_caller_buffer) return 0;
    } else {
        require(rc == 0 && unpacked != nullptr && unpacked_size == full,
                "a sized payload did not decode into its size");
        check_reencodes(f, static_cast<uint8_t *>(unpacked), in.payload, in.room);
    }
    if (!in.into_caller_buffer) {
        std::free(unpacked);
        return 0;
    }

    // An exact-size block, so that ASan sees any write past it.
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(in.room == 0 ? 1 : in.room));
    require(buf != nullptr, "out of memory");
    std::memset(buf, 0xaa, in.room);
    void *p = buf;
    uint32_t room = in.room;
    const uint32_t rc_caller = f.decode(in.payload.data(), length, &p, &room);
    require(p == buf && room == in.room, "a caller's buffer was replaced or resized");
    if (rc_caller == 0) {
        require(full != 0 && full <= in.room, "decoded into a caller's buffer without a size");
        require(std::memcmp(buf, unpacked, full) == 0, "buffer modes decode differently");
        for (uint32_t i = full; i < in.room; ++i) require(buf[i] == 0, "rest of the buffer not zeroed");
    } else {
        require(length < 4 || full == 0 || full > in.room, "a fitting payload was refused");
    }
    std::free(buf);
    std::free(unpacked);
    return 0;
}
