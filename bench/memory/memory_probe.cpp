// Memory probe: a C++ process that loads liblagm_kvs.so with dlopen and
// stops at three checkpoints so that bench/memory/measure can read its
// smaps from outside:
//
//   checkpoint baseline   libstdc++ (and liblmdb where it exists) loaded
//                         and used, the library not yet loaded
//   checkpoint loaded     after dlopen(LIBRARY, RTLD_NOW): the platform
//                         libraries are mapped, the load-time constructor ran
//   checkpoint in_use     after one encode and one decode of every record
//
// At each checkpoint it prints the line and waits for one line on standard
// input. It exits non-zero with a message on standard error when any step
// fails.
//
//   memory_probe LIBRARY
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "lagm_records_all.h"

namespace {

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "memory_probe: %s\n", what.c_str());
    std::exit(1);
}

// Raw write and read, so that no stdio buffer is allocated between the
// checkpoints.
void checkpoint(const char *name)
{
    const std::string line = std::string("checkpoint ") + name + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        fail("cannot write checkpoint " + std::string(name));
    }
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1 && c == '\n') return;
        if (n == 1 || (n < 0 && errno == EINTR)) continue;
        fail("standard input closed at checkpoint " + std::string(name));
    }
}

// Gives the baseline what any C++ process has already paid for: the heap,
// strings and containers, an exception thrown and caught (the unwinder).
void use_the_cxx_runtime()
{
    std::vector<std::string> words;
    for (int i = 0; i < 64; ++i) words.push_back("word " + std::to_string(i));
    try {
        throw std::runtime_error(words.back());
    } catch (const std::exception &e) {
        if (std::strcmp(e.what(), "word 63") != 0) fail("exception lost its message");
    }
    void *block = std::malloc(64 * 1024);
    if (block == nullptr) fail("malloc failed");
    std::memset(block, 1, 64 * 1024);
    std::free(block);
}

// A process that has run for a while has used its stack: the probe's has
// been 32 KiB deep before the baseline, so that how deep the library's
// calls reach (a few KiB) is not counted as memory they add.
[[gnu::noinline]] void use_the_stack()
{
    volatile unsigned char frame[32 * 1024];
    for (std::size_t i = 0; i < sizeof frame; i += 64) frame[i] = 1;
}

// Keeps liblmdb loaded and used before the baseline, where it exists (the
// host builds link the store against it; the ppc sysroot has none).
void load_lmdb()
{
    void *lmdb = dlopen("liblmdb.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (lmdb == nullptr) {
        std::fprintf(stderr, "memory_probe: no liblmdb.so.0 (%s); baseline without it\n",
                     dlerror());
        return;
    }
    using version_fn = char *(*)(int *, int *, int *);
    using strerror_fn = char *(*)(int);
    auto version = reinterpret_cast<version_fn>(dlsym(lmdb, "mdb_version"));
    auto strerror = reinterpret_cast<strerror_fn>(dlsym(lmdb, "mdb_strerror"));
    if (version == nullptr || strerror == nullptr) fail("liblmdb.so.0 lacks mdb_version");
    int major = 0, minor = 0, patch = 0;
    if (version(&major, &minor, &patch) == nullptr || strerror(0) == nullptr) {
        fail("mdb_version failed");
    }
}

template <typename Fn>
Fn symbol(void *lib, const char *rec, const char *op)
{
    char name[160] = {};
    if (std::strlen(rec) + std::strlen(op) >= sizeof name) fail(std::string("name too long: ") + rec);
    std::strcat(std::strcat(name, rec), op);
    void *sym = dlsym(lib, name);
    if (sym == nullptr) fail(std::string("no symbol ") + name);
    return reinterpret_cast<Fn>(sym);
}

using to_tlv_fn = decltype(&lagm_kvs_info_to_tlv);
using to_struct_fn = decltype(&lagm_kvs_info_to_struct);
using get_tlv_sz_fn = decltype(&lagm_kvs_info_get_tlv_sz);

struct Record {
    const char *name;
    std::size_t size;
};

#define LAGM_PROBE_RECORD(rec) Record{#rec, sizeof(rec##_t)},
const Record kRecords[] = {LAGM_ALL_RECORDS(LAGM_PROBE_RECORD)};
#undef LAGM_PROBE_RECORD

std::string code(uint32_t rc)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", rc);
    return hex;
}

// Room for the largest zeroed record and its encoding. The probe's own
// buffers are static and records are decoded into one of them (flag 1),
// so that the figure is the state the library itself keeps, not records
// allocated for the caller.
constexpr std::size_t kRecordRoom = 640;  // the largest record has 556 bytes
constexpr std::size_t kEncodingRoom = 1536; // the largest zeroed one encodes in 1444

// Encodes a zeroed record at a cursor (flag 1) into a buffer of its
// encoded size, then decodes it into the probe's record buffer (flag 1).
void round_trip(void *lib, const Record &r)
{
    auto get_tlv_sz = symbol<get_tlv_sz_fn>(lib, r.name, "_get_tlv_sz");
    auto to_tlv = symbol<to_tlv_fn>(lib, r.name, "_to_tlv");
    auto to_struct = symbol<to_struct_fn>(lib, r.name, "_to_struct");

    alignas(8) static unsigned char rec[kRecordRoom];
    alignas(8) static uint8_t tlv[kEncodingRoom];
    if (r.size > kRecordRoom) fail(std::string(r.name) + " is larger than the probe's room");
    std::memset(rec, 0, r.size);
    const uint32_t sz = get_tlv_sz(rec);
    if (sz == 0 || sz > kEncodingRoom) fail(std::string(r.name) + "_get_tlv_sz gave " + std::to_string(sz));
    uint8_t *cursor = tlv;
    uint32_t room = sz, written = 0;
    uint32_t rc = to_tlv(rec, &cursor, &room, 0, &written, 1);
    if (rc != 0) fail(std::string(r.name) + "_to_tlv failed: " + code(rc));
    if (written != sz) fail(std::string(r.name) + "_to_tlv wrote " + std::to_string(written));
    alignas(8) static unsigned char out[kRecordRoom];
    std::memset(out, 0xa5, sizeof out);
    void *at = out;
    rc = to_struct(&at, tlv, sz, 1);
    if (rc != 0) fail(std::string(r.name) + "_to_struct failed: " + code(rc));
    if (std::memcmp(out, rec, r.size) != 0)
        fail(std::string(r.name) + ": decoded record differs from the encoded one");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: memory_probe LIBRARY\n");
        return 2;
    }
    // The process-local store: no shared environment is opened or created.
    if (setenv("LAGM_KVS_BACKEND", "memory", 1) != 0) fail("setenv failed");
    use_the_cxx_runtime();
    use_the_stack();
    load_lmdb();
    checkpoint("baseline");

    void *lib = dlopen(argv[1], RTLD_NOW);
    if (lib == nullptr) fail(std::string("dlopen: ") + dlerror());
    checkpoint("loaded");

    for (const Record &r : kRecords) round_trip(lib, r);
    std::fprintf(stderr, "memory_probe: %zu records encoded and decoded\n", std::size(kRecords));
    checkpoint("in_use");
    return 0;
}
