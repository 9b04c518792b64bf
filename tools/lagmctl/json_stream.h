// Reading a large JSON document as a stream: the elements of chosen arrays
// are handed out one by one as they complete and then dropped, so memory
// holds one element at a time, not the whole document.
#ifndef LAGM_TOOLS_LAGMCTL_JSON_STREAM_H
#define LAGM_TOOLS_LAGMCTL_JSON_STREAM_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "progress.h"

namespace lagmctl {

// A file, or standard input for "-", read in chunks with the line and
// column of the last character read.
class JsonSource {
public:
    // BadInput when the file cannot be opened: missing, a directory,
    // unreadable (with the system's reason).
    explicit JsonSource(const std::string &file);
    ~JsonSource();
    JsonSource(const JsonSource &) = delete;
    JsonSource &operator=(const JsonSource &) = delete;

    // The file's name in messages ("stdin" for "-").
    const std::string &name() const { return name_; }
    // Its size when it is a regular file, else 0.
    uint64_t size() const { return size_; }
    uint64_t bytes_read() const { return bytes_read_; }
    // "line 3, column 14" of the last character read.
    std::string position() const;

    bool at_end();
    char peek() const { return buffer_[next_]; }
    void advance();

    // Called after every MiB read.
    std::function<void()> on_progress;

private:
    std::string name_;
    std::FILE *file_ = nullptr;
    bool owned_ = false;
    uint64_t size_ = 0;
    std::vector<char> buffer_;
    size_t next_ = 0, filled_ = 0;
    bool eof_ = false;
    uint64_t bytes_read_ = 0;
    uint64_t line_ = 1, column_ = 0;
};

// Where a streamed element goes: every element of the arrays at paths
// matching parent ("*" matches any one key or index) is passed to handle
// with its JSON pointer when it completes, and is not kept in the document.
struct StreamedArray {
    std::vector<std::string> parent;
    std::function<void(json &element, const std::string &pointer)> handle;
};

// Reads the whole document from source: the root with the streamed arrays
// left empty. BadInput for malformed JSON (with line and column), a number
// out of range and a key that an object holds twice (with its pointer).
json read_json_stream(JsonSource &source, const std::vector<StreamedArray> &streamed);

// A JSON pointer token: "~" and "/" escaped.
std::string pointer_token(const std::string &key);

}  // namespace lagmctl

#endif
