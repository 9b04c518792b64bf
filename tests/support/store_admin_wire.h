// The messages between the store admin client (store_admin_client.cpp) and
// its server (store_admin_server.cpp), over a pair of pipes.
//
// A frame is a u32 body length N, then N bytes of body. Integers are u32,
// little-endian; a code travels as the bit pattern of its int. A request
// body is one Op byte, then the call's arguments in the order of its C
// prototype:
//   a length or a step         u32
//   a pointer argument         u8 present (0: the pointer was null), u32
//                              length (sent for a null pointer too: the
//                              store checks the two together), then the
//                              bytes when present; a C string goes the same
//                              way, without its terminator
//   a transaction              u32 handle, 0 for a null one
//   kvs_admin_list's callback  u8 present
// A reply body is the call's u32 code, then, when the code is 0, what the
// call hands back besides: kvs_admin_list a u32 count and that many names,
// kvs_admin_txn_begin a u32 handle (0: no transaction),
// kvs_admin_backend_name the name (names as pointer arguments).
// kvs_admin_txn_abort replies 0. A frame whose body finds no memory at the
// receiver is read past and taken as an empty body, which a server answers
// with KVS_ERR_BACKEND and a client takes as that code.
#ifndef LAGM_TESTS_SUPPORT_STORE_ADMIN_WIRE_H
#define LAGM_TESTS_SUPPORT_STORE_ADMIN_WIRE_H

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lagm_test::store_wire {

enum class Op : uint8_t {
    put = 1,
    erase,
    clear,
    clear_all,
    list,
    use_backend,
    use_dir,
    backend_name,
    txn_begin,
    txn_put,
    txn_erase,
    txn_clear,
    txn_commit,
    txn_abort,
};

// Builds the body of one frame. Throws std::bad_alloc, or
// std::length_error for a body that a frame cannot count.
class Writer {
public:
    // Room for the usual request or reply at once.
    Writer() { body_.reserve(256); }

    void u8(uint8_t v) { body_.push_back(v); }
    void u32(uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8) body_.push_back(uint8_t(v >> shift));
    }
    void code(int v) { u32(static_cast<uint32_t>(v)); }
    void blob(const void *data, uint32_t len)
    {
        u8(data != nullptr ? 1 : 0);
        u32(len);
        if (data == nullptr) return;
        if (len > UINT32_MAX - body_.size()) throw std::length_error("frame too long");
        const auto *p = static_cast<const uint8_t *>(data);
        body_.insert(body_.end(), p, p + len);
    }
    void text(const char *s)
    {
        const size_t len = s != nullptr ? std::strlen(s) : 0;
        if (len > UINT32_MAX) throw std::length_error("name too long");
        blob(s, uint32_t(len));
    }

    std::span<const uint8_t> body() const { return body_; }

private:
    std::vector<uint8_t> body_;
};

// A pointer argument as it came: bytes points into the body, null when
// the sender's pointer was.
struct Blob {
    const uint8_t *bytes = nullptr;
    uint32_t len = 0;
    std::string text() const { return bytes != nullptr ? std::string(bytes, bytes + len) : std::string(); }
};

// Reads the fields of one body. A field beyond its end reads as zero and
// leaves ok() false.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> body) : body_(body) {}

    uint8_t u8()
    {
        if (!take(1)) return 0;
        return body_[at_ - 1];
    }
    uint32_t u32()
    {
        if (!take(4)) return 0;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | body_[at_ - 4 + size_t(i)];
        return v;
    }
    int code() { return static_cast<int>(u32()); }
    Blob blob()
    {
        const bool present = u8() != 0;
        Blob b;
        b.len = u32();
        if (!present || !take(b.len)) return Blob{nullptr, b.len};
        b.bytes = body_.data() + (at_ - b.len);
        return b;
    }

    bool ok() const { return ok_; }
    // Every field was there and nothing is left over.
    bool whole() const { return ok_ && at_ == body_.size(); }

private:
    bool take(size_t n)
    {
        if (!ok_ || body_.size() - at_ < n) return ok_ = false;
        at_ += n;
        return true;
    }
    std::span<const uint8_t> body_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Moves all of n bytes with io (::read or ::write), through interrupted
// calls and short transfers. False at an error or the end of the input.
template <class Io, class Byte> bool move_all(Io io, int fd, Byte *p, size_t n)
{
    while (n > 0) {
        const ssize_t done = io(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
    }
    return true;
}

inline bool read_all(int fd, uint8_t *p, size_t n)
{
    return move_all(::read, fd, p, n);
}

inline bool write_all(int fd, const uint8_t *p, size_t n)
{
    return move_all(::write, fd, p, n);
}

// Writes one frame of body (at most UINT32_MAX bytes, as Writer makes).
inline bool write_frame(int fd, std::span<const uint8_t> body)
{
    const auto n = uint32_t(body.size());
    const uint8_t head[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    return write_all(fd, head, sizeof head) && write_all(fd, body.data(), body.size());
}

enum class Received { frame, end, broken };

// Reads one frame into body (no allocation when body has the room for
// it). end: the input ended between two frames.
inline Received read_frame(int fd, std::vector<uint8_t> &body)
{
    uint8_t head[4];
    ssize_t got;
    do got = ::read(fd, head, 1);
    while (got < 0 && errno == EINTR);
    if (got == 0) return Received::end;
    if (got < 0 || !read_all(fd, head + 1, 3)) return Received::broken;
    const uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                       uint32_t(head[3]) << 24;
    try {
        body.resize(n);
    } catch (const std::exception &) {
        body.clear();
        // Read past it, so that the next frame is read from its start.
        uint8_t sink[4096];
        for (uint32_t left = n; left > 0;) {
            const size_t part = left < sizeof sink ? left : sizeof sink;
            if (!read_all(fd, sink, part)) return Received::broken;
            left -= uint32_t(part);
        }
        return Received::frame;
    }
    return read_all(fd, body.data(), n) ? Received::frame : Received::broken;
}

} // namespace lagm_test::store_wire

#endif
