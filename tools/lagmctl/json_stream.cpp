#include "json_stream.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "common.h"

namespace lagmctl {

namespace {
constexpr size_t kChunk = 1 << 16;
constexpr uint64_t kProgressEvery = 1 << 20;
}  // namespace

JsonSource::JsonSource(const std::string &file) : name_(file == "-" ? "stdin" : file), buffer_(kChunk)
{
    if (file == "-") {
        file_ = stdin;
    } else {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) throw BadInput("cannot read " + file + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) throw BadInput("cannot read " + file + ": it is a directory");
        file_ = std::fopen(file.c_str(), "rb");
        if (file_ == nullptr) throw BadInput("cannot read " + file + ": " + std::strerror(errno));
        owned_ = true;
        if (S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    }
}

JsonSource::~JsonSource()
{
    if (owned_) std::fclose(file_);
}

std::string JsonSource::position() const
{
    return "line " + std::to_string(line_) + ", column " + std::to_string(column_);
}

bool JsonSource::at_end()
{
    if (next_ < filled_) return false;
    if (eof_) return true;
    filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    next_ = 0;
    if (filled_ == 0) {
        eof_ = true;
        if (std::ferror(file_)) throw BadInput("cannot read " + name_ + ": " + std::strerror(errno));
    }
    return filled_ == 0;
}

void JsonSource::advance()
{
    if (buffer_[next_] == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    ++next_;
    if (++bytes_read_ % kProgressEvery == 0 && on_progress) on_progress();
}

namespace {

// The input iterator nlohmann-json reads the source through.
class SourceIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = char;

    explicit SourceIterator(JsonSource *s = nullptr) : source_(s) {}
    char operator*() const { return source_->peek(); }
    SourceIterator &operator++()
    {
        source_->advance();
        return *this;
    }
    SourceIterator operator++(int)
    {
        SourceIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const SourceIterator &o) const { return ended() == o.ended(); }
    bool operator!=(const SourceIterator &o) const { return !(*this == o); }

private:
    bool ended() const { return source_ == nullptr || source_->at_end(); }
    JsonSource *source_;
};

// Builds the document, handing the elements of streamed arrays out.
class StreamBuilder : public nlohmann::json_sax<json> {
public:
    StreamBuilder(JsonSource &source, const std::vector<StreamedArray> &streamed) : source_(source), streamed_(streamed)
    {
    }

    json take_root() { return std::move(root_); }

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(json(v)); }
    bool string(string_t &v) override { return put(json(std::move(v))); }
    bool binary(binary_t &) override { return put(json(nullptr)); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &k) override
    {
        Frame &top = stack_.back();
        if (top.value.contains(k)) {
            throw BadInput(source_.name() + ": " + pointer_of(pointer_token(k)) + ": the key \"" + k +
                           "\" is given twice in one object (" + source_.position() + ")");
        }
        top.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        // The library's message starts with its own exception name.
        std::string what = e.what();
        const size_t cut = what.find("] ");
        if (cut != std::string::npos) what = what.substr(cut + 2);
        if (what.find(" at line ") == std::string::npos && what.find("parse error at") == std::string::npos)
            what += " at " + source_.position();
        throw BadInput(source_.name() + ": malformed JSON: " + what);
    }

private:
    struct Frame {
        json value;
        std::string token;  // its pointer token inside its parent
        const StreamedArray *streamed = nullptr;
        size_t next_index = 0;
        std::string key;  // the key whose value comes next (objects)
    };

    // The next value's pointer token inside the current container.
    std::string next_token()
    {
        if (stack_.empty()) return "";
        Frame &top = stack_.back();
        return top.value.is_object() ? pointer_token(top.key) : std::to_string(top.next_index++);
    }

    std::string pointer_of(const std::string &last) const
    {
        std::string p;
        for (size_t i = 1; i < stack_.size(); ++i) p += "/" + stack_[i].token;
        return p + "/" + last;
    }

    const StreamedArray *streamed_at(const std::string &token) const
    {
        for (const StreamedArray &s : streamed_) {
            if (s.parent.size() != stack_.size()) continue;
            bool match = true;
            for (size_t i = 0; i < s.parent.size() && match; ++i) {
                const std::string &have = i + 1 < stack_.size() ? stack_[i + 1].token : token;
                match = s.parent[i] == "*" || s.parent[i] == have;
            }
            if (match) return &s;
        }
        return nullptr;
    }

    bool open(json v)
    {
        std::string token = next_token();
        const StreamedArray *streamed = v.is_array() && !stack_.empty() ? streamed_at(token) : nullptr;
        stack_.push_back(Frame{std::move(v), std::move(token), streamed, 0, {}});
        return true;
    }

    bool close()
    {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        return deliver(std::move(done.value), done.token);
    }

    bool put(json v) { return deliver(std::move(v), next_token()); }

    bool deliver(json v, const std::string &token)
    {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Frame &top = stack_.back();
        if (top.streamed != nullptr)
            top.streamed->handle(v, pointer_of(token));
        else if (top.value.is_object())
            top.value[top.key] = std::move(v);
        else
            top.value.push_back(std::move(v));
        return true;
    }

    JsonSource &source_;
    const std::vector<StreamedArray> &streamed_;
    std::vector<Frame> stack_;
    json root_;
};

}  // namespace

std::string pointer_token(const std::string &key)
{
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

json read_json_stream(JsonSource &source, const std::vector<StreamedArray> &streamed)
{
    StreamBuilder builder(source, streamed);
    json::sax_parse(SourceIterator(&source), SourceIterator(), &builder, nlohmann::json::input_format_t::json, true);
    return builder.take_root();
}

}  // namespace lagmctl
