// Puts a test on a fresh store of the backend it names: "memory", or
// "lmdb" in an environment directory of its own that goes with the test.
#ifndef LAGM_TESTS_KVS_STORE_FIXTURE_H
#define LAGM_TESTS_KVS_STORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvs_admin.h"
#include "kvs_backend.h"

namespace store_test {

// A directory that is removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                              "/lagm_kvs_test.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Inverts every bit of the byte at offset at of the file path.
inline void flip_byte(const std::string &path, uint64_t at)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(std::streamoff(at));
    char c = 0;
    f.get(c);
    f.seekp(std::streamoff(at));
    f.put(static_cast<char>(c ^ 0xff));
}

// The backends of this build.
inline std::vector<std::string> backends()
{
    std::vector<std::string> names{"memory"};
    if (lagm::kvs::lmdb_available()) names.push_back("lmdb");
    return names;
}

// Settings of the test environments: room for every test's databases.
inline lagm::kvs::LmdbSettings test_settings(const std::string &dir)
{
    lagm::kvs::LmdbSettings s;
    s.dir = dir;
    s.map_limit = 64u << 20;
    s.max_dbs = 256;
    return s;
}

// Opens the LMDB backend of settings and puts it in use.
inline void use_lmdb(const lagm::kvs::LmdbSettings &settings)
{
    int err = -1;
    auto backend = lagm::kvs::make_lmdb_backend(settings, &err);
    ASSERT_NE(backend, nullptr) << std::hex << err << " " << kvs_last_error();
    ASSERT_EQ(lagm::kvs::backend_set(std::move(backend)), 0);
}

// A test on a fresh store of each backend.
class BackendTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "lmdb") {
            ASSERT_FALSE(dir_.path().empty());
            use_lmdb(test_settings(dir_.path()));
        } else {
            ASSERT_EQ(lagm::kvs::backend_set(lagm::kvs::make_memory_backend()), 0);
        }
        ASSERT_STREQ(kvs_admin_backend_name(), GetParam().c_str());
        kvs_fault_reset();
        kvs_stats_reset();
    }
    void TearDown() override
    {
        kvs_fault_reset();
        // Closes the environment before its directory goes.
        lagm::kvs::backend_set(lagm::kvs::make_memory_backend());
    }
    const std::string &dir() const { return dir_.path(); }

private:
    TempDir dir_;
};

inline std::string backend_param_name(const ::testing::TestParamInfo<std::string> &info)
{
    return info.param;
}

} // namespace store_test

#endif
