// schema, encode, decode: records and their TLV encodings, from the tables.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "commands.h"
#include "common.h"
#include "record_json.h"

namespace lagmctl {
namespace {

std::string read_stream(std::istream &in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

// "-": standard input; text that starts with '{': the JSON itself; else a
// file name.
std::string json_input_text(const std::string &input)
{
    if (input == "-") return read_stream(std::cin);
    if (input.find_first_not_of(" \t\r\n") != std::string::npos && input[input.find_first_not_of(" \t\r\n")] == '{')
        return input;
    std::ifstream in(input, std::ios::binary);
    if (!in) throw BadInput("cannot read " + input);
    return read_stream(in);
}

}  // namespace

json parse_json_text(const std::string &text, const std::string &where)
{
    try {
        return json::parse(text);
    } catch (const json::parse_error &e) {
        // The library's message starts with its own exception name.
        std::string what = e.what();
        const size_t cut = what.find("] ");
        if (cut != std::string::npos) what = what.substr(cut + 2);
        throw BadInput(where + ": malformed JSON: " + what);
    }
}

Answer cmd_schema(const std::optional<std::string> &record)
{
    if (!record) {
        json list = schema_list_json();
        return {list, schema_list_text(list)};
    }
    json schema = schema_json(find_record(*record));
    return {schema, schema_text(schema)};
}

Answer cmd_encode(const std::string &record, const std::string &input)
{
    const RecordInfo &rec = find_record(record);
    const json j = parse_json_text(json_input_text(input), input == "-" ? "standard input" : "input");
    const std::string hex = to_hex(encode_record(rec, j));
    return {{{"record", rec.name}, {"hex", hex}}, hex + "\n"};
}

Answer cmd_decode(const std::string &record, const std::string &input)
{
    const RecordInfo &rec = find_record(record);
    const std::string text = input == "-" ? read_stream(std::cin) : input;
    const Bytes bytes = from_hex(text);
    const json decoded = decode_record(rec, bytes);
    // The text is the record alone, as encode takes it.
    return {{{"record", rec.name}, {"hex", to_hex(bytes)}, {"fields", decoded}}, decoded.dump(2) + "\n"};
}

}  // namespace lagmctl
