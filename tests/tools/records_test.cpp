// schema, encode and decode for every record: a sample with every field
// set is encoded and decoded back, its encoding is checked against the
// wire format field by field with the tags, sizes and row order documented
// for the record, and left-out fields encode as 0.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "documented_rows.h"
#include "lagm_records_all.h"
#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

using nlohmann::json;

#define LAGMCTL_TEST_NAME(rec) #rec,
const char *const kRecords[] = {LAGM_ALL_RECORDS(LAGMCTL_TEST_NAME)};
#undef LAGMCTL_TEST_NAME

json run_json(const std::vector<std::string> &args)
{
    const Result r = lagmctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.status == 0 ? json::parse(r.out) : json();
}

std::string run_text(const std::vector<std::string> &args, const std::string &input = "")
{
    const Result r = lagmctl(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

std::string hex_of(const std::string &line)
{
    EXPECT_TRUE(!line.empty() && line.back() == '\n');
    return line.substr(0, line.size() - 1);
}

// A value of width bytes that uses its top byte, different per call.
uint64_t sample_value(uint32_t width, uint64_t &seed)
{
    ++seed;
    switch (width) {
    case 1:
        return 1 + seed % 254;
    case 2:
        return 0x8000 + seed % 0x7fff;
    case 4:
        return 0x80000000u + (seed * 7919) % 0x7fffffff;
    default:
        return 0x8000000000000000ull + seed * 104729;
    }
}

json sample_element(uint32_t width, uint64_t &seed)
{
    if (width == 1 || width == 2 || width == 4 || width == 8) return sample_value(width, seed);
    std::string hex;
    for (uint32_t i = 0; i < width; ++i) {
        char b[3];
        snprintf(b, sizeof b, "%02x", static_cast<unsigned>(sample_value(1, seed)));
        hex += b;
    }
    return hex;
}

// Every field of the table set; counted arrays of two elements.
json sample(const json &table, const std::map<std::string, json> &tables, uint64_t &seed)
{
    json out = json::object();
    std::vector<std::string> counts;
    for (const json &f : table["fields"]) {
        const std::string name = f["name"], form = f["form"];
        const uint32_t width = f["elem_size"];
        if (form == "value" || form == "bytes") {
            out[name] = sample_element(width, seed);
        } else if (form == "record") {
            out[name] = sample(tables.at(f["element"]), tables, seed);
        } else if (form == "array" || form == "record array") {
            json arr = json::array();
            for (uint32_t k = 0; k < f["capacity"].get<uint32_t>(); ++k)
                arr.push_back(form == "array" ? sample_element(width, seed)
                                              : sample(tables.at(f["element"]), tables, seed));
            out[name] = arr;
        } else {
            EXPECT_EQ(form, "counted array");
            out[name] = json::array(
                {sample(tables.at(f["element"]), tables, seed), sample(tables.at(f["element"]), tables, seed)});
            counts.push_back(f["count_field"]);
        }
    }
    for (const std::string &c : counts) out[c] = 2;
    return out;
}

uint64_t be(const std::vector<uint8_t> &b, size_t at, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b.at(at + i);
    return v;
}

std::vector<uint8_t> bytes_of(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One element of a value on the wire against its JSON: a number
// big-endian for a width of 1, 2, 4 or 8 bytes, else the bytes themselves
// as hex text.
void check_element(const std::vector<uint8_t> &b, size_t at, uint32_t width, const json &v)
{
    if (width == 1 || width == 2 || width == 4 || width == 8) {
        EXPECT_EQ(be(b, at, width), v.get<uint64_t>());
        return;
    }
    std::string hex;
    for (size_t i = 0; i < width; ++i) {
        char h[3];
        snprintf(h, sizeof h, "%02x", static_cast<unsigned>(b.at(at + i)));
        hex += h;
    }
    EXPECT_EQ(hex, v.get<std::string>());
}

// The encoding of a record read by the wire format alone, with the rows
// documented for the record (documented_rows.h), not the table lagmctl
// reports: one field per row, in row order, each a big-endian tag and
// length and then the value, element by element; a nested record, and
// each record of an array, as its own encoding. values is the record as
// JSON, its members named by the rows' tags. Returns the bytes the
// record's fields take from at.
size_t check_wire(const std::vector<uint8_t> &b, size_t at, const std::string &record, const json &values)
{
    const std::vector<documented::Row> &rows = documented::rows(record);
    EXPECT_FALSE(rows.empty()) << "no documented rows for " << record;
    const size_t start = at;
    std::map<uint32_t, int> seen;
    for (const documented::Row &row : rows) {
        const int nth = ++seen[row.tag];
        const std::string name = "tag" + std::to_string(row.tag) + (nth > 1 ? "_" + std::to_string(nth) : "");
        SCOPED_TRACE(record + " " + name);
        if (at + 8 > b.size() || !values.contains(name)) {
            ADD_FAILURE() << "the encoding ends, or the record has no such member";
            return at - start;
        }
        EXPECT_EQ(be(b, at, 4), row.tag);
        const size_t len = be(b, at + 4, 4);
        at += 8;
        if (at + len > b.size()) {
            ADD_FAILURE() << "a value of " << len << " bytes runs past the encoding";
            return at - start;
        }
        const json &v = values[name];
        const bool single = row.kind == LAGM_KIND_SINGLE_0 || row.kind == LAGM_KIND_SINGLE_1;
        if (row.nested.empty()) {
            EXPECT_EQ(len, row.total_size);
            if (len == row.total_size && single) {
                check_element(b, at, row.elem_size, v);
            } else if (len == row.total_size) {
                for (uint32_t i = 0; i < row.total_size / row.elem_size; ++i)
                    check_element(b, at + size_t{i} * row.elem_size, row.elem_size, v.at(i));
            }
        } else {
            size_t used = 0;
            if (single) {
                used = check_wire(b, at, row.nested, v);
            } else {
                for (const json &element : v) used += check_wire(b, at + used, row.nested, element);
            }
            EXPECT_EQ(used, len);
        }
        at += len;
    }
    return at - start;
}

bool all_zero(const json &j)
{
    if (j.is_number()) return j.get<uint64_t>() == 0;
    if (j.is_string()) return j.get<std::string>().find_first_not_of('0') == std::string::npos;
    for (const json &e : j)
        if (!all_zero(e)) return false;
    return true;
}

// Counted arrays of an all-default record are empty.
bool no_counted_elements(const json &table, const json &decoded)
{
    for (const json &f : table["fields"])
        if (f["form"] == "counted array" && !decoded[f["name"].get<std::string>()].empty()) return false;
    return true;
}

TEST(Schema, ListsEveryRecordInCatalogueOrder)
{
    const json list = run_json({"schema", "--json"});
    ASSERT_EQ(list["record_count"], std::size(kRecords));
    ASSERT_EQ(list["records"].size(), std::size(kRecords));
    for (size_t i = 0; i < std::size(kRecords); ++i) {
        EXPECT_EQ(list["records"][i]["record"], kRecords[i]);
        EXPECT_EQ(list["records"][i]["type"], std::string(kRecords[i]) + "_t");
    }
}

class Record : public testing::TestWithParam<const char *> {};

TEST_P(Record, EncodeThenDecodeGivesTheRecordBack)
{
    const std::string rec = GetParam();
    const json schema = run_json({"schema", rec, "--json"});
    ASSERT_TRUE(schema.is_object());
    std::map<std::string, json> tables{{schema["type"], schema}};
    for (const json &t : schema["nested"]) tables[t["type"]] = t;

    uint64_t seed = 0;
    const json values = sample(schema, tables, seed);
    const std::string hex = hex_of(run_text({"encode", rec, "-"}, values.dump()));
    // The type name names the same record.
    EXPECT_EQ(hex_of(run_text({"encode", rec + "_t", values.dump()})), hex);

    const std::vector<uint8_t> bytes = bytes_of(hex);
    EXPECT_EQ(check_wire(bytes, 0, rec, values), bytes.size());

    EXPECT_EQ(run_json({"decode", rec, hex}), values);
    EXPECT_EQ(json::parse(run_text({"decode", rec, "-"}, hex + "\n")), values);
    // As JSON: the record with its name and the bytes it was read from.
    const json answer = run_json({"decode", rec, hex, "--json"});
    EXPECT_EQ(answer["record"], rec);
    EXPECT_EQ(answer["hex"], hex);
    EXPECT_EQ(answer["fields"], values);
}

TEST_P(Record, LeftOutFieldsAreZero)
{
    const std::string rec = GetParam();
    const json schema = run_json({"schema", rec, "--json"});
    const std::string hex = hex_of(run_text({"encode", rec, "-"}, "{}"));
    const json decoded = run_json({"decode", rec, hex});
    EXPECT_TRUE(all_zero(decoded)) << decoded.dump();
    EXPECT_TRUE(no_counted_elements(schema, decoded)) << decoded.dump();
    EXPECT_EQ(decoded.size(), schema["fields"].size());
}

std::string record_name(const testing::TestParamInfo<const char *> &info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(All, Record, testing::ValuesIn(kRecords), record_name);

// The pc_data record with one port of docs/encoding.md, byte for byte.
TEST(Encoding, MatchesTheDocumentedExample)
{
    std::string hex;
    auto header = [&hex](uint32_t tag, uint32_t len) {
        char buf[24];
        snprintf(buf, sizeof buf, "%08x%08x", tag, len);
        hex += buf;
    };
    auto field = [&](uint32_t tag, uint32_t len, uint64_t value) {
        header(tag, len);
        char buf[4];
        for (uint32_t i = len; i-- > 0;) {
            snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(value >> (8 * i) & 0xff));
            hex += buf;
        }
    };
    json want = {{"tag28", 0x1c}, {"tag29", 0x0102}};
    field(28, 4, 0x1c);
    field(29, 2, 0x0102);
    uint32_t v = 0x100;
    for (uint32_t tag : {5, 26, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}) {
        field(tag, 4, v);
        want["tag" + std::to_string(tag)] = v++;
    }
    field(57, 4, 0x39);
    field(3, 2, 1);
    header(6, 0x27);  // the counted array: one port of 39 bytes
    field(8, 4, 0x1000);
    field(44, 1, 1);
    field(45, 1, 2);
    field(46, 1, 0);
    want["tag57"] = 0x39;
    want["tag3"] = 1;
    want["tag6"] = json::array({{{"tag8", 0x1000}, {"tag44", 1}, {"tag45", 2}, {"tag46", 0}}});
    ASSERT_EQ(hex.size(), 2u * 235);

    EXPECT_EQ(run_json({"decode", "lagm_kvs_info_pc_data", hex}), want);
    EXPECT_EQ(hex_of(run_text({"encode", "lagm_kvs_info_pc_data", want.dump()})), hex);
}

}  // namespace
}  // namespace lagmctl_test
