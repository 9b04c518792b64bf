// A check of the structure of an LMDB data file (data.mdb), read with
// pread: LMDB stores page numbers, node offsets and sizes without
// checksums and follows them as they are, so a damaged page sends a
// reader outside its page or past the end of the file (SIGSEGV, SIGBUS).
// The store checks each tree with this before LMDB walks it.
//
// The layout is LMDB's data format version 1, in the machine's word size
// (`size_t`) and byte order:
//   page       page number (word), 2 pad bytes, 2 flag bytes, then the
//              offsets where free space starts and ends (2 + 2 bytes;
//              an overflow page holds its page count there, 4 bytes);
//              branch and leaf pages then the offsets of their nodes
//              (2 bytes each, from the page's start)
//   node       data size (32 bits; in a branch node the child's page
//              number, whose bits 32 to 47 are the flag bytes on 64-bit),
//              2 flag bytes, 2 key size bytes, the key, the data (in a
//              leaf with the big-data flag, the number of its first
//              overflow page instead)
//   tree       4 pad bytes, 2 flag bytes, 2 depth bytes, the counts of
//              branch, leaf and overflow pages and of entries, the root
//              page number (a word each): the value of a named database
//              in the main tree, and the two trees of a meta page
//   meta page  page header, magic 0xBEEFC0DE and version 1 (4 bytes
//              each), map address and size (a word each), the free-page
//              tree and the main tree, the last page number, the
//              transaction id (a word each); pages 0 and 1
#ifndef LAGM_PLATFORM_KVS_LMDB_FILE_H
#define LAGM_PLATFORM_KVS_LMDB_FILE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lagm::kvs::lmdb_file {

// One tree (B+tree) of the file as its record describes it.
struct Tree {
    uint16_t depth = 0;
    uint64_t branch_pages = 0;
    uint64_t leaf_pages = 0;
    uint64_t overflow_pages = 0;
    uint64_t entries = 0;
    uint64_t root = 0;
};

// Bytes of a tree record.
constexpr size_t kTreeRecordSize = 8 + 5 * sizeof(size_t);

// A tree record; false when record is not one.
bool parse_tree(std::span<const uint8_t> record, Tree &out);

// What the leaves of a tree hold.
enum class Content {
    free_pages, // the free-page tree: page lists keyed by transaction id
    names,      // the main tree: the records of named databases
    entries,    // a named database of the store: plain keys and values
};

// The meta page of one transaction.
struct Meta {
    uint64_t txnid = 0;
    uint64_t last_page = 0;
    Tree free_pages;
    Tree main;
};

// Checks the meta pages of the data file path before LMDB opens it, so
// that a file of another machine's layout fails with a cause that says so
// (LMDB keeps no mark of the layout): the first must be in this machine's
// layout, of data format version 1, with a page size LMDB uses, and the
// second (which LMDB maps the file by when it is the newer) of the same
// page size; the trees of the one LMDB uses are checked once it is open
// (check_tree). Empty
// when it is, or when there is no file or an empty one (LMDB makes a new
// one), when its page cannot be read or is no LMDB meta page in any
// layout (LMDB reports those); else what is wrong.
std::string check_format(const std::string &path);

// Reads the meta pages of the file fd (page_size bytes a page) into out:
// the one of transaction txnid. False, with why, when neither is.
bool read_meta(int fd, size_t page_size, uint64_t txnid, Meta &out, std::string &why);

// Checks every page of tree, which must lie below page number pages:
// empty when it is sound, else what is wrong with which page. May throw
// std::bad_alloc.
std::string check_tree(int fd, size_t page_size, uint64_t pages, const Tree &tree, Content content);

} // namespace lagm::kvs::lmdb_file

#endif
