#include "record_json.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "lagm_schema_format.h"
#include "tlvu.h"

namespace lagmctl {
namespace {

bool is_plain_width(uint32_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }

Form form_of(const lagm_schema_row_t &row)
{
    if (lagm::schema_format::is_single(row.kind)) {
        if (row.nested != nullptr) return Form::record;
        return is_plain_width(row.elem_size) ? Form::value : Form::bytes;
    }
    if (lagm::schema_format::is_fixed(row.kind)) return row.nested != nullptr ? Form::records : Form::values;
    return Form::counted;
}

uint64_t load_plain(const uint8_t *p, uint32_t width)
{
    switch (width) {
    case 1:
        return *p;
    case 2:
        return load<uint16_t>(p);
    case 4:
        return load<uint32_t>(p);
    default:
        return load<uint64_t>(p);
    }
}

void store_plain(uint8_t *p, uint32_t width, uint64_t v)
{
    switch (width) {
    case 1:
        *p = static_cast<uint8_t>(v);
        break;
    case 2:
        store<uint16_t>(p, static_cast<uint16_t>(v));
        break;
    case 4:
        store<uint32_t>(p, static_cast<uint32_t>(v));
        break;
    default:
        store<uint64_t>(p, v);
        break;
    }
}

// The count field of counted row `counted`: the earlier plain field of 2
// or 4 bytes that the row's count callback reads. Found by setting each
// candidate alone to a value whose bytes all differ and asking the
// callback; only a callback that reads exactly that field returns it.
int find_count_field(const lagm_schema_hdr_t *table, const std::vector<Field> &fields, size_t counted)
{
    const lagm_count_cb_t cb = fields[counted].row->count_cb;
    if (cb == nullptr) return -1;
    for (size_t i = 0; i < counted; ++i) {
        const lagm_schema_row_t &row = *fields[i].row;
        if (fields[i].form != Form::value || (row.elem_size != 2 && row.elem_size != 4)) continue;
        Bytes probe(table->rec_size, 0);
        const uint64_t marker = row.elem_size == 2 ? 0x0102u : 0x01020304u;
        store_plain(probe.data() + row.offset, row.elem_size, marker);
        if (cb(probe.data()) == marker) return static_cast<int>(i);
    }
    return -1;
}

std::string type_name(const lagm_schema_hdr_t *t) { return t->type_name != nullptr ? t->type_name : "?"; }

// ---- JSON to memory --------------------------------------------------------

uint64_t json_unsigned(const json &v, uint32_t width, const std::string &at)
{
    const uint64_t max = width >= 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << (8 * width)) - 1;
    uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<uint64_t>();
    } else if (v.is_number_integer()) {
        throw BadInput(at + ": negative value " + v.dump());
    } else if (v.is_string()) {
        // The number grammar of every number lagmctl reads as text.
        const auto parsed = parse_number(v.get<std::string>(), std::numeric_limits<uint64_t>::max());
        if (!parsed) throw BadInput(at + ": not a number: " + v.dump() + " (" + number_form(max) + ")");
        n = *parsed;
    } else {
        throw BadInput(at + ": expected a number, found " + std::string(v.type_name()));
    }
    if (n > max)
        throw BadInput(at + ": value " + std::to_string(n) + " does not fit in " + std::to_string(width) + " byte" +
                       (width == 1 ? "" : "s"));
    return n;
}

void fill_bytes(uint8_t *p, uint32_t width, const json &v, const std::string &at)
{
    if (!v.is_string()) throw BadInput(at + ": expected hex text of " + std::to_string(width) + " bytes");
    const Bytes b = from_hex(v.get<std::string>());
    if (b.size() != width)
        throw BadInput(at + ": expected " + std::to_string(width) + " bytes, found " + std::to_string(b.size()));
    memcpy(p, b.data(), width);
}

void fill_element(uint8_t *p, uint32_t width, const json &v, const std::string &at)
{
    if (is_plain_width(width))
        store_plain(p, width, json_unsigned(v, width, at));
    else
        fill_bytes(p, width, v, at);
}

void fill_record(const lagm_schema_hdr_t *table, const json &j, const std::string &at, Bytes &buf, size_t base);

const json &expect_array(const json &v, const std::string &at)
{
    if (!v.is_array()) throw BadInput(at + ": expected an array, found " + std::string(v.type_name()));
    return v;
}

void fill_field(const lagm_schema_hdr_t *table, const std::vector<Field> &fields, size_t i, const json &j,
                const std::string &at, Bytes &buf, size_t base)
{
    const Field &f = fields[i];
    const lagm_schema_row_t &row = *f.row;
    const std::string here = at + "/" + f.name;
    const json *v = j.contains(f.name) ? &j.at(f.name) : nullptr;
    switch (f.form) {
    case Form::value:
    case Form::bytes:
        if (v != nullptr) fill_element(buf.data() + base + row.offset, row.elem_size, *v, here);
        return;
    case Form::record:
        if (v != nullptr) fill_record(row.nested, *v, here, buf, base + row.offset);
        return;
    case Form::values:
    case Form::records: {
        if (v == nullptr) return;
        const json &arr = expect_array(*v, here);
        if (arr.size() > f.capacity)
            throw BadInput(here + ": " + std::to_string(arr.size()) + " elements, the array holds " +
                           std::to_string(f.capacity));
        for (size_t k = 0; k < arr.size(); ++k) {
            const size_t at_elem = base + row.offset + k * row.elem_size;
            const std::string where = here + "/" + std::to_string(k);
            if (f.form == Form::records)
                fill_record(row.nested, arr[k], where, buf, at_elem);
            else
                fill_element(buf.data() + at_elem, row.elem_size, arr[k], where);
        }
        return;
    }
    case Form::counted: {
        static const json kEmpty = json::array();
        const json &arr = v != nullptr ? expect_array(*v, here) : kEmpty;
        if (f.count_field < 0) throw std::logic_error(type_name(table) + ": count field of " + f.name + " not found");
        const Field &cf = fields[static_cast<size_t>(f.count_field)];
        const uint64_t max = cf.row->elem_size == 2 ? 0xffffu : 0xffffffffu;
        if (arr.size() > max) throw BadInput(here + ": too many elements for " + cf.name);
        if (j.contains(cf.name) && json_unsigned(j.at(cf.name), cf.row->elem_size, at + "/" + cf.name) != arr.size())
            throw BadInput(at + "/" + cf.name + ": says " + j.at(cf.name).dump() + " elements, " + f.name + " has " +
                           std::to_string(arr.size()));
        store_plain(buf.data() + base + cf.row->offset, cf.row->elem_size, arr.size());
        // The elements follow the fixed part (of this record, or of the record
        // that holds this one as its last field).
        const size_t start = base + row.offset;
        if (buf.size() < start) buf.resize(start, 0);
        if (buf.size() != start) throw std::logic_error(type_name(table) + ": counted elements not at the end");
        buf.resize(start + arr.size() * row.elem_size, 0);
        for (size_t k = 0; k < arr.size(); ++k)
            fill_record(row.nested, arr[k], here + "/" + std::to_string(k), buf, start + k * row.elem_size);
        return;
    }
    }
}

void fill_record(const lagm_schema_hdr_t *table, const json &j, const std::string &at, Bytes &buf, size_t base)
{
    if (!j.is_object())
        throw BadInput((at.empty() ? std::string("/") : at) + ": expected an object for " + type_name(table) +
                       ", found " + std::string(j.type_name()));
    const std::vector<Field> fields = table_fields(table);
    std::set<std::string> known;
    for (const Field &f : fields) known.insert(f.name);
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!known.contains(it.key()))
            throw BadInput(at + "/" + it.key() + ": " + type_name(table) + " has no field \"" + it.key() + "\"");
    for (size_t i = 0; i < fields.size(); ++i) fill_field(table, fields, i, j, at, buf, base);
}

// ---- memory to JSON --------------------------------------------------------

json element_json(const uint8_t *p, uint32_t width)
{
    if (is_plain_width(width)) return load_plain(p, width);
    return to_hex(std::span(p, width));
}

// A field of the record at mem[base ..) in memory form, as the engine reads
// it: a counted array's elements, a nested record with the counted
// elements that follow it. Checked to lie inside mem before it is copied.
Bytes field_bytes(const lagm_schema_hdr_t *table, const Field &f, std::span<const uint8_t> mem, size_t base)
{
    const uint8_t *rec = mem.data() + base;
    uint32_t len = 0;
    uint32_t rc = tlvu_get_field(rec, f.row->tag, f.tag_index, nullptr, &len, table);
    if (rc != 0 && rc != TLVU_ERR_NOSPACE)
        throw std::logic_error(type_name(table) + ": " + f.name + ": " + engine_code_text(rc));
    if (base + f.row->offset + len > mem.size())
        throw std::logic_error(type_name(table) + ": " + f.name + " outside its buffer");
    Bytes out(len);
    rc = tlvu_get_field(rec, f.row->tag, f.tag_index, out.data(), &len, table);
    if (rc != 0) throw std::logic_error(type_name(table) + ": " + f.name + ": " + engine_code_text(rc));
    return out;
}

json memory_json(const lagm_schema_hdr_t *table, std::span<const uint8_t> mem, size_t base)
{
    if (base + table->rec_size > mem.size()) throw std::logic_error(type_name(table) + ": record outside its buffer");
    json out = json::object();
    for (const Field &f : table_fields(table)) {
        const lagm_schema_row_t &row = *f.row;
        const Bytes b = field_bytes(table, f, mem, base);
        switch (f.form) {
        case Form::value:
        case Form::bytes:
            out[f.name] = element_json(b.data(), row.elem_size);
            break;
        case Form::record:
            out[f.name] = memory_json(row.nested, b, 0);
            break;
        case Form::values:
        case Form::records:
        case Form::counted: {
            json arr = json::array();
            for (size_t at = 0; at + row.elem_size <= b.size(); at += row.elem_size)
                arr.push_back(f.form == Form::values ? element_json(b.data() + at, row.elem_size)
                                                     : memory_json(row.nested, b, at));
            out[f.name] = std::move(arr);
            break;
        }
        }
    }
    return out;
}

// ---- schema ----------------------------------------------------------------

std::string plain_name(uint32_t width)
{
    // Appending rather than "u" + ...: GCC 12 warns falsely (-Wrestrict) on
    // operator+ with a literal in optimised builds.
    std::string name = "u";
    name += std::to_string(8 * width);
    return name;
}

const char *form_word(Form form)
{
    switch (form) {
    case Form::value:
        return "value";
    case Form::bytes:
        return "bytes";
    case Form::record:
        return "record";
    case Form::values:
        return "array";
    case Form::records:
        return "record array";
    case Form::counted:
        return "counted array";
    }
    return "?";
}

json table_json(const lagm_schema_hdr_t *table)
{
    json fields = json::array();
    const std::vector<Field> fs = table_fields(table);
    for (const Field &f : fs) {
        const lagm_schema_row_t &row = *f.row;
        json e = {{"name", f.name},
                  {"tag", row.tag},
                  {"offset", row.offset},
                  {"elem_size", row.elem_size},
                  {"total_size", row.total_size},
                  {"kind", row.kind},
                  {"form", form_word(f.form)}};
        if (f.form == Form::values || f.form == Form::records) e["capacity"] = f.capacity;
        if (row.nested != nullptr) e["element"] = type_name(row.nested);
        if (f.form == Form::counted && f.count_field >= 0)
            e["count_field"] = fs[static_cast<size_t>(f.count_field)].name;
        fields.push_back(std::move(e));
    }
    const RecordInfo *rec = record_of_table(table);
    return {{"record", rec != nullptr ? rec->name : ""},
            {"type", type_name(table)},
            {"size", table->rec_size},
            {"default_init", table->default_init != nullptr},
            {"fields", std::move(fields)}};
}

// The table and, after it, each table it nests (once each, depth first).
void collect_tables(const lagm_schema_hdr_t *table, std::vector<const lagm_schema_hdr_t *> &out)
{
    for (const lagm_schema_hdr_t *t : out)
        if (t == table) return;
    out.push_back(table);
    for (const Field &f : table_fields(table))
        if (f.row->nested != nullptr) collect_tables(f.row->nested, out);
}

std::string pad(std::string s, size_t width)
{
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::vector<Field> table_fields(const lagm_schema_hdr_t *table)
{
    std::vector<Field> fields;
    std::map<uint32_t, int> seen;
    // Tables are constant data of the library; rows that do not end where
    // the format allows mean the table is broken, not that it is long.
    const auto rows = lagm::schema_format::TableRows::of(table);
    const uint32_t nrows = rows.count();
    if (nrows > lagm::schema_format::kMaxRows) throw std::logic_error(type_name(table) + ": table without an end");
    for (uint32_t i = 0; i < nrows; ++i) {
        const lagm_schema_row_t &row = rows[i];
        const int n = ++seen[row.tag];
        std::string name = "tag" + std::to_string(row.tag);
        if (n > 1) name += "_" + std::to_string(n);
        const Form form = form_of(row);
        const uint32_t capacity =
            (form == Form::values || form == Form::records) && row.elem_size != 0 ? row.total_size / row.elem_size : 1;
        fields.push_back(Field{&row, std::move(name), static_cast<uint32_t>(n - 1), form, capacity});
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].form == Form::counted) fields[i].count_field = find_count_field(table, fields, i);
    return fields;
}

json record_to_json(const lagm_schema_hdr_t *table, std::span<const uint8_t> mem, size_t base)
{
    return memory_json(table, mem, base);
}

Bytes record_from_json(const lagm_schema_hdr_t *table, const json &j)
{
    Bytes buf(table->rec_size, 0);
    fill_record(table, j, "", buf, 0);
    return buf;
}

std::string engine_code_text(uint32_t code)
{
#define LAGMCTL_MEANING(code, text) {code, text},
    static const std::map<uint32_t, const char *> names = {TLVU_ERROR_MEANINGS(LAGMCTL_MEANING)};
#undef LAGMCTL_MEANING
    const auto it = names.find(code);
    return it != names.end() ? std::string(it->second) + " (" + hex_code(code) + ")" : hex_code(code);
}

Bytes encode_record(const RecordInfo &rec, const json &j)
{
    const Bytes mem = record_from_json(rec.table, j);
    uint8_t *out = nullptr;
    uint32_t len = 0;
    uint32_t written = 0;
    const uint32_t rc = rec.to_tlv(mem.data(), &out, &len, 0, &written, 0);
    std::unique_ptr<uint8_t, decltype(&free)> owned(out, &free);
    if (rc != 0) throw Failed(std::string(rec.name) + ": encoding failed: " + engine_code_text(rc));
    return Bytes(out, out + written);
}

json decode_record(const RecordInfo &rec, std::span<const uint8_t> bytes)
{
    // Sized (and so checked) by the engine within the bytes given, before
    // the record's own decode runs on them.
    uint32_t size = 0;
    uint32_t rc =
        tlvu_table_get_struct_size_from_tlv(&size, bytes.data(), static_cast<uint32_t>(bytes.size()), rec.table);
    if (rc != 0) throw BadInput("not an encoding of " + type_name(rec.table) + ": " + engine_code_text(rc));
    Bytes mem(std::max<size_t>(size, rec.table->rec_size), 0);
    uint8_t *p = mem.data();
    rc = rec.to_struct(&p, bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
    if (rc != 0) throw BadInput("not an encoding of " + type_name(rec.table) + ": " + engine_code_text(rc));
    const uint32_t used = rec.get_tlv_sz(mem.data());
    if (used < bytes.size())
        throw BadInput(std::to_string(bytes.size() - used) + (bytes.size() - used == 1 ? " byte" : " bytes") +
                       " after the " + std::to_string(used) + "-byte encoding of " + type_name(rec.table));
    return memory_json(rec.table, mem, 0);
}

json schema_json(const RecordInfo &rec)
{
    std::vector<const lagm_schema_hdr_t *> tables;
    collect_tables(rec.table, tables);
    json out = table_json(rec.table);
    json nested = json::array();
    for (size_t i = 1; i < tables.size(); ++i) nested.push_back(table_json(tables[i]));
    out["nested"] = std::move(nested);
    return out;
}

json schema_list_json()
{
    json list = json::array();
    for (const RecordInfo &r : all_records()) {
        const std::vector<Field> fs = table_fields(r.table);
        std::string counted;
        for (const Field &f : fs)
            if (f.form == Form::counted) counted = type_name(f.row->nested);
        json e = {{"record", r.name}, {"type", type_name(r.table)}, {"size", r.table->rec_size}, {"field_count", fs.size()}};
        e["counted"] = counted.empty() ? json(nullptr) : json(counted);
        list.push_back(std::move(e));
    }
    return {{"record_count", list.size()}, {"records", std::move(list)}};
}

namespace {
std::string table_text(const json &t)
{
    std::ostringstream out;
    out << t["type"].get<std::string>() << ": " << t["size"].get<uint32_t>() << " bytes";
    if (!t["record"].get<std::string>().empty()) out << ", table " << t["record"].get<std::string>() << "_tbl";
    if (t["default_init"].get<bool>()) out << ", with defaults";
    out << "\n  " << pad("field", 10) << pad("tag", 5) << pad("offset", 8) << pad("size", 6) << pad("kind", 6)
        << "form\n";
    for (const json &f : t["fields"]) {
        const std::string form = f["form"].get<std::string>();
        std::string size = std::to_string(f["elem_size"].get<uint32_t>());
        std::string what;
        if (form == "value") {
            what = plain_name(f["elem_size"].get<uint32_t>());
        } else if (form == "bytes") {
            what = size + " bytes (hex text)";
        } else if (form == "record") {
            what = f["element"].get<std::string>();
        } else if (form == "array" || form == "record array") {
            const uint32_t cap = f["capacity"].get<uint32_t>();
            size += "x" + std::to_string(cap);
            what = std::to_string(cap) + " x " +
                   (f.contains("element") ? f["element"].get<std::string>()
                    : is_plain_width(f["elem_size"].get<uint32_t>())
                        ? plain_name(f["elem_size"].get<uint32_t>())
                        : std::to_string(f["elem_size"].get<uint32_t>()) + " bytes");
        } else {
            size += "xn";
            what = "n x " + f["element"].get<std::string>() + " after the fixed part, n in " +
                   (f.contains("count_field") ? f["count_field"].get<std::string>() : std::string("?"));
        }
        out << "  " << pad(f["name"].get<std::string>(), 10) << pad(std::to_string(f["tag"].get<uint32_t>()), 5)
            << pad(std::to_string(f["offset"].get<uint32_t>()), 8) << pad(size, 6)
            << pad(std::to_string(f["kind"].get<uint32_t>()), 6) << what << "\n";
    }
    return out.str();
}
}  // namespace

std::string schema_text(const json &schema)
{
    std::string out = table_text(schema);
    for (const json &t : schema["nested"]) out += "\n" + table_text(t);
    return out;
}

std::string schema_list_text(const json &list)
{
    std::ostringstream out;
    out << list["record_count"].get<size_t>() << " records\n";
    out << "  " << pad("record", 50) << pad("size", 6) << pad("fields", 8) << "counted array of\n";
    for (const json &r : list["records"]) {
        out << "  " << pad(r["record"].get<std::string>(), 50) << pad(std::to_string(r["size"].get<uint32_t>()), 6)
            << pad(std::to_string(r["field_count"].get<size_t>()), 8)
            << (r["counted"].is_null() ? std::string("-") : r["counted"].get<std::string>()) << "\n";
    }
    return out.str();
}

}  // namespace lagmctl
