// Shared fixture of the query tests: an empty own database before every
// test, on the backend the test process was started for, channels written
// through lagm_writer, and record comparisons.
#ifndef LAGM_TESTS_KVS_FIXTURE_H
#define LAGM_TESTS_KVS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "if_index.h"
#include "kvs.h"
#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"

namespace kvs_test {

using lagm::writer::Bytes;
using lagm::writer::Channel;
using lagm::writer::Layout;
using lagm::writer::Member;

// ifIndexes built by the platform's functions.
uint32_t pc_if(uint16_t channel);
uint32_t eth_if(uint32_t slot, uint8_t port);
uint32_t hif_if(uint32_t sat_slot, uint8_t port);

// A channel of the given number and mode with these members.
Channel channel(uint16_t number, uint32_t mode, std::vector<Member> members = {});
// An active member (state 1, membership 0) of the given rbh.
Member active(uint32_t if_index, uint8_t rbh = 0);
Member with_state(uint32_t if_index, uint8_t state, uint8_t membership = 0, uint8_t rbh = 0);

// The record a read of ch yields: the old layout's raw record, or for the
// version-2 layout the same without tag 1 (which that layout lacks).
lagm_kvs_info_t expected_record(const Channel &ch, Layout layout);

// A record of 170 bytes of one value, to see what a call wrote.
lagm_kvs_info_t pattern_record(uint8_t byte);

// Byte-wise comparison with the first differing offset in the message.
::testing::AssertionResult same_record(const lagm_kvs_info_t &actual,
                                       const lagm_kvs_info_t &expected);

// Store key bytes of kind and value, for fault injection.
Bytes key_bytes(uint8_t kind, uint32_t value);

const char *layout_name(Layout layout);

// Whether the store of this test process is on the backend it was started
// for: LAGM_KVS_BACKEND, "memory" or "lmdb" ("memory" when it is unset).
::testing::AssertionResult store_ready();

}  // namespace kvs_test

namespace lagm::writer {
// Names the layout in test parameters.
inline void PrintTo(Layout layout, std::ostream *os) { *os << kvs_test::layout_name(layout); }
}  // namespace lagm::writer

namespace kvs_test {

class KvsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The own database (lagm_kvs_name).
    static const char *own_db() { return lagm_kvs_name; }

    // Writes channels into the own database in the layout, with its markers.
    void write(Layout layout, std::initializer_list<Channel> channels) const;
    void write(Layout layout, const std::vector<Channel> &channels, const char *db = nullptr) const;
    void write_raw(uint8_t kind, uint32_t key_value, const Bytes &value, const char *db = nullptr) const;
    void write_markers(unsigned markers, const char *db = nullptr) const;
    void erase(uint8_t kind, uint32_t key_value, const char *db = nullptr) const;

    // Fault injection on the own database.
    void fail_read(uint8_t kind, uint32_t key_value, int code) const;
    void null_read(uint8_t kind, uint32_t key_value, bool null_datum) const;

    static kvs_stats_t stats();
};

}  // namespace kvs_test

#endif
