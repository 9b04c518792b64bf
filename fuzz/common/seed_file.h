// What the seed generators share: writing one seed file, and the one
// argument they take (the seeds directory).
#ifndef LAGM_FUZZ_SEED_FILE_H
#define LAGM_FUZZ_SEED_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz_seeds {

// Writes bytes to path; false when the file cannot be written whole.
inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The seeds directory named on the command line; null (after a usage line)
// when the arguments are not exactly one directory.
inline const char *seeds_dir(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds directory>\n", argv[0]);
        return nullptr;
    }
    return argv[1];
}

}  // namespace fuzz_seeds

#endif
