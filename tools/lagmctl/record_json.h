// Records as JSON, driven by their schema tables.
//
// A record is a JSON object with one member per table row, named by the
// row's tag: "tag5". A tag that a table names twice gets "_2" on its second
// row ("tag50", "tag50_2"). Values:
//   plain value of 1, 2, 4 or 8 bytes   unsigned number ("0x..." text accepted)
//   plain value of another width         hex text of its bytes in memory order
//   nested record                        object
//   fixed array                          array of values or objects (at most the
//                                        capacity; missing elements are 0)
//   counted array                        array of objects; its length is the
//                                        record's count field
// Members left out are 0. Decoding prints every member.
#ifndef LAGM_TOOLS_LAGMCTL_RECORD_JSON_H
#define LAGM_TOOLS_LAGMCTL_RECORD_JSON_H

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "common.h"
#include "lagm_schema_table.h"
#include "records.h"

namespace lagmctl {

using json = nlohmann::ordered_json;

enum class Form { value, bytes, record, values, records, counted };

struct Field {
    const lagm_schema_row_t *row;
    std::string name;
    uint32_t tag_index;    // earlier rows with the same tag (the engine's field index)
    Form form;
    uint32_t capacity;     // elements of a fixed array, else 1
    int count_field = -1;  // counted array: index of the field holding its count
};

// The fields of a table, in row order.
std::vector<Field> table_fields(const lagm_schema_hdr_t *table);

// The record at mem[base ..) as JSON; mem holds its counted elements too.
// Each field's bytes come from the engine (tlvu_get_field), which also
// sizes the counted arrays.
json record_to_json(const lagm_schema_hdr_t *table, std::span<const uint8_t> mem, size_t base = 0);

// The in-memory record (fixed part and counted elements) that j describes.
// BadInput naming the place (a JSON pointer) of the first fault.
Bytes record_from_json(const lagm_schema_hdr_t *table, const json &j);

// encode: the TLV encoding of the record j describes, through the record's
// own _to_tlv. decode: the record that bytes encode (all of them, nothing
// after it), through _to_struct. Both BadInput on bad input.
Bytes encode_record(const RecordInfo &rec, const json &j);
json decode_record(const RecordInfo &rec, std::span<const uint8_t> bytes);

// Parses JSON text; BadInput "<where>: malformed JSON: ..." otherwise.
json parse_json_text(const std::string &text, const std::string &where);

// Readable name of a TLV engine code ("truncated").
std::string engine_code_text(uint32_t code);

// The schema of one record (its table and the tables it nests) and the
// list of all records.
json schema_json(const RecordInfo &rec);
json schema_list_json();
std::string schema_text(const json &schema);
std::string schema_list_text(const json &list);

}  // namespace lagmctl

#endif
