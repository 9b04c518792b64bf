// The structure check of an LMDB data file (kvs_lmdb_file.h). Every byte
// is read with pread into buffers of the check's own, and every stored
// offset, size and page number is checked against its page and the file
// before it is used, so that the check itself cannot fault on any file.
#include "kvs_lmdb_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "lagm_bytes.h"

namespace lagm::kvs::lmdb_file {
namespace {

constexpr size_t kWord = sizeof(size_t);
constexpr size_t kPageHeader = kWord + 8;
constexpr size_t kNodeHeader = 8;
// The page number of no page: the root of an empty tree.
constexpr uint64_t kNoPage = std::numeric_limits<size_t>::max();
constexpr uint32_t kMagic = 0xBEEFC0DE;
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxKey = 511;
constexpr unsigned kMaxDepth = 32; // LMDB's cursors follow at most 32 levels

// Page flags: the kind bits, of which a page has exactly one.
constexpr uint16_t kBranch = 0x01, kLeaf = 0x02, kOverflow = 0x04;
constexpr uint16_t kKindBits = 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x40;
// Node flags.
constexpr uint16_t kBigData = 0x01, kSubData = 0x02;

using lagm::bytes::load;

// A pointer-sized word of the file, widened.
uint64_t word(const uint8_t *p) { return load<size_t>(p); }

// n bytes at offset; false when the file ends before them or cannot be read.
bool read_at(int fd, uint8_t *buf, size_t n, uint64_t offset)
{
    if (offset > uint64_t(std::numeric_limits<off_t>::max()) - n) return false;
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

// Memcmp order, a prefix first.
bool key_less(const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len)
{
    const int c = std::memcmp(a, b, std::min(a_len, b_len));
    return c < 0 || (c == 0 && a_len < b_len);
}

class TreeCheck {
public:
    TreeCheck(int fd, size_t page_size, uint64_t pages, Content content)
        : fd_(fd), page_size_(page_size), pages_(pages), content_(content)
    {
    }

    std::string run(const Tree &t)
    {
        if (t.root == kNoPage) {
            if (t.depth != 0 || t.branch_pages != 0 || t.leaf_pages != 0 || t.overflow_pages != 0 ||
                t.entries != 0)
                return "the record of an empty tree counts pages or entries";
            return {};
        }
        if (t.depth == 0 || t.depth > kMaxDepth)
            return "the tree's depth " + std::to_string(t.depth) + " is out of range";
        if (t.root < 2 || t.root >= pages_)
            return "the tree's root page " + std::to_string(t.root) + " lies outside the file's " +
                   std::to_string(pages_) + " pages";
        depth_ = t.depth;
        levels_.assign(depth_, std::vector<uint8_t>(page_size_));
        visited_ = 1;
        if (!page(t.root, 1)) return why_;
        if (branch_ != t.branch_pages || leaf_ != t.leaf_pages || overflow_ != t.overflow_pages ||
            entries_ != t.entries)
            return "the tree's record counts " + counts(t.branch_pages, t.leaf_pages, t.overflow_pages, t.entries) +
                   ", the tree holds " + counts(branch_, leaf_, overflow_, entries_);
        return {};
    }

private:
    static std::string counts(uint64_t branch, uint64_t leaf, uint64_t overflow, uint64_t entries)
    {
        return std::to_string(branch) + " branch, " + std::to_string(leaf) + " leaf and " +
               std::to_string(overflow) + " overflow pages and " + std::to_string(entries) + " entries";
    }

    bool fail(uint64_t pgno, const std::string &what)
    {
        why_ = "page " + std::to_string(pgno) + ": " + what;
        return false;
    }

    // A page number the tree refers to from page from.
    bool reference(uint64_t from, uint64_t pgno, uint64_t count)
    {
        if (pgno < 2 || pgno >= pages_ || count > pages_ - pgno)
            return fail(from, "refers to page " + std::to_string(pgno) + ", outside the file's " +
                                  std::to_string(pages_) + " pages");
        visited_ += count;
        if (visited_ > pages_) return fail(from, "the tree refers to more pages than the file holds");
        return true;
    }

    bool page(uint64_t pgno, unsigned level)
    {
        uint8_t *p = levels_[level - 1].data();
        if (!read_at(fd_, p, page_size_, pgno * page_size_)) return fail(pgno, "lies beyond the end of the file");
        if (word(p) != pgno) return fail(pgno, "its header names page " + std::to_string(word(p)));
        const bool leaf = level == depth_;
        if ((load<uint16_t>(p + kWord + 2) & kKindBits) != (leaf ? kLeaf : kBranch))
            return fail(pgno, std::string("is not the ") + (leaf ? "leaf" : "branch") + " page its tree needs there");
        const size_t lower = load<uint16_t>(p + kWord + 4), upper = load<uint16_t>(p + kWord + 6);
        if (lower < kPageHeader || (lower - kPageHeader) % 2 != 0 || lower > upper || upper > page_size_)
            return fail(pgno, "its free space bounds are not within the page");
        const size_t n = (lower - kPageHeader) / 2;
        if (n == 0) return fail(pgno, "holds no node");
        const uint8_t *prev = nullptr;
        size_t prev_len = 0;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = load<uint16_t>(p + kPageHeader + 2 * i);
            if (at < upper || at > page_size_ - kNodeHeader)
                return fail(pgno, "node " + std::to_string(i) + " lies outside the page's node area");
            const size_t key_len = load<uint16_t>(p + at + 6);
            if (key_len > kMaxKey || key_len > page_size_ - kNodeHeader - at)
                return fail(pgno, "node " + std::to_string(i) + ": its key runs past the page");
            const uint8_t *key = p + at + kNodeHeader;
            // Keys in order; a branch page's first key is not stored, and
            // page lists are keyed by native integers.
            if (content_ != Content::free_pages && (leaf || i > 0)) {
                if (prev != nullptr && !key_less(prev, prev_len, key, key_len))
                    return fail(pgno, "node " + std::to_string(i) + " is out of key order");
                prev = key;
                prev_len = key_len;
            }
            if (!leaf) {
                uint64_t child = load<uint32_t>(p + at);
                if (kWord == 8) child |= uint64_t(load<uint16_t>(p + at + 4)) << 32;
                if (!reference(pgno, child, 1) || !page(child, level + 1)) return false;
            } else if (!leaf_node(p, pgno, i, at, key_len)) {
                return false;
            }
        }
        ++(leaf ? leaf_ : branch_);
        return true;
    }

    bool leaf_node(const uint8_t *p, uint64_t pgno, size_t i, size_t at, size_t key_len)
    {
        const std::string node = "node " + std::to_string(i);
        const uint64_t size = load<uint32_t>(p + at);
        const uint16_t flags = load<uint16_t>(p + at + 4);
        const size_t data = at + kNodeHeader + key_len;
        ++entries_;
        const bool plain = flags == 0 || flags == kBigData;
        switch (content_) {
        case Content::entries:
            if (!plain || key_len == 0) return fail(pgno, node + " is not a plain entry");
            break;
        case Content::free_pages:
            if (!plain || key_len != kWord || size < kWord || size % kWord != 0)
                return fail(pgno, node + " is not a list of free pages");
            break;
        case Content::names:
            if (flags != kSubData && flags != 0) return fail(pgno, node + " is neither a database nor an entry");
            break;
        }
        if (flags & kBigData) {
            if (data > page_size_ - kWord) return fail(pgno, node + ": its overflow page number runs past the page");
            return overflow(pgno, word(p + data), size);
        }
        if (size > page_size_ - data) return fail(pgno, node + ": its value runs past the page");
        if (flags == kSubData) {
            Tree t;
            const std::string name(reinterpret_cast<const char *>(p + at + kNodeHeader), key_len);
            if (!parse_tree(std::span(p + data, size), t) || t.depth > kMaxDepth ||
                (t.root != kNoPage && (t.root < 2 || t.root >= pages_)))
                return fail(pgno, "the record of database \"" + name + "\" is damaged");
        }
        return true;
    }

    // The overflow pages of a value of size bytes, from page first on.
    bool overflow(uint64_t from, uint64_t first, uint64_t size)
    {
        std::array<uint8_t, kPageHeader> h;
        if (first < 2 || first >= pages_) return reference(from, first, 1);
        if (!read_at(fd_, h.data(), h.size(), first * page_size_)) return fail(first, "lies beyond the end of the file");
        const uint64_t count = load<uint32_t>(h.data() + kWord + 4);
        if (word(h.data()) != first || (load<uint16_t>(h.data() + kWord + 2) & kKindBits) != kOverflow || count == 0)
            return fail(first, "is not the overflow page page " + std::to_string(from) + " refers to");
        if (!reference(from, first, count)) return false;
        if (kPageHeader + size > count * page_size_)
            return fail(first, "a value of " + std::to_string(size) + " bytes does not fit its " +
                                   std::to_string(count) + " overflow pages");
        overflow_ += count;
        return true;
    }

    const int fd_;
    const size_t page_size_;
    const uint64_t pages_;
    const Content content_;
    unsigned depth_ = 0;
    std::vector<std::vector<uint8_t>> levels_; // one page of each level being read
    uint64_t visited_ = 0, branch_ = 0, leaf_ = 0, overflow_ = 0, entries_ = 0;
    std::string why_;
};

// An unsigned integer of n bytes at p, in big- or little-endian order.
uint64_t uint_in(const uint8_t *p, size_t n, bool big_endian)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p[big_endian ? i : n - 1 - i]) << (8 * (n - 1 - i));
    return v;
}

// Closes a descriptor at the end of its scope.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// The layout of a machine's files: LMDB keeps the word size and byte
// order of the machine that writes them.
struct Machine {
    unsigned word_bits;
    bool big_endian;
};

std::string describe(const Machine &m)
{
    return std::to_string(m.word_bits) + "-bit " + (m.big_endian ? "big" : "little") + "-endian";
}

} // namespace

std::string check_format(const std::string &path)
{
    const Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    // The page header and the meta page up to the page size (the pad
    // bytes of the free-page tree's record), in the larger word size.
    std::array<uint8_t, 16 + 8 + 2 * 8 + 4> m{};
    if (f.fd < 0 || !read_at(f.fd, m.data(), m.size(), 0)) return {};
    const Machine here{unsigned(8 * kWord), std::endian::native == std::endian::big};
    const Machine other_word{here.word_bits == 32 ? 64u : 32u, here.big_endian};
    const Machine layouts[] = {here, other_word, {32, !here.big_endian}, {64, !here.big_endian}};
    for (const Machine &l : layouts) {
        const size_t word = l.word_bits / 8, at = word + 8;
        if (uint_in(m.data() + at, 4, l.big_endian) != kMagic) continue;
        if (l.word_bits != here.word_bits || l.big_endian != here.big_endian)
            return "it was written on a " + describe(l) + " machine and this one is " + describe(here) +
                   " (LMDB files keep the word size and byte order of the machine that wrote them)";
        const uint64_t version = uint_in(m.data() + at + 4, 4, l.big_endian);
        if (version != kVersion)
            return "it is in LMDB's data format version " + std::to_string(version) + ", this store reads version " +
                   std::to_string(kVersion);
        const size_t page_size_at = at + 8 + 2 * word;
        const uint64_t page_size = uint_in(m.data() + page_size_at, 4, l.big_endian);
        if (page_size < 512 || page_size > 65536 || !std::has_single_bit(page_size))
            return "its meta page gives a page size of " + std::to_string(page_size) + " bytes, which LMDB never uses";
        // LMDB maps the file with the page size of the newer of the two meta
        // pages: the second one, at the first one's page size, must give the
        // same. (One that is no meta page LMDB refuses itself.)
        std::array<uint8_t, sizeof m> second{};
        if (!read_at(f.fd, second.data(), second.size(), page_size) ||
            uint_in(second.data() + at, 4, l.big_endian) != kMagic ||
            uint_in(second.data() + at + 4, 4, l.big_endian) != kVersion)
            return {};
        const uint64_t second_size = uint_in(second.data() + page_size_at, 4, l.big_endian);
        if (second_size != page_size)
            return "its second meta page gives a page size of " + std::to_string(second_size) +
                   " bytes and its first one of " + std::to_string(page_size);
        return {};
    }
    return {};
}

bool parse_tree(std::span<const uint8_t> record, Tree &out)
{
    if (record.size() != kTreeRecordSize) return false;
    const uint8_t *p = record.data();
    out.depth = load<uint16_t>(p + 6);
    out.branch_pages = word(p + 8);
    out.leaf_pages = word(p + 8 + kWord);
    out.overflow_pages = word(p + 8 + 2 * kWord);
    out.entries = word(p + 8 + 3 * kWord);
    out.root = word(p + 8 + 4 * kWord);
    return true;
}

bool read_meta(int fd, size_t page_size, uint64_t txnid, Meta &out, std::string &why)
{
    constexpr size_t kTrees = kPageHeader + 8 + 2 * kWord;
    std::array<uint8_t, kTrees + 2 * kTreeRecordSize + 2 * kWord> m;
    for (uint64_t page = 0; page < 2; ++page) {
        if (!read_at(fd, m.data(), m.size(), page * page_size)) {
            why = "meta page " + std::to_string(page) + " lies beyond the end of the file";
            return false;
        }
        if (load<uint32_t>(m.data() + kPageHeader) != kMagic || load<uint32_t>(m.data() + kPageHeader + 4) != kVersion) continue;
        const uint8_t *after = m.data() + kTrees + 2 * kTreeRecordSize;
        if (word(after + kWord) != txnid) continue;
        Meta meta;
        meta.txnid = txnid;
        meta.last_page = word(after);
        parse_tree(std::span(m.data() + kTrees, kTreeRecordSize), meta.free_pages);
        parse_tree(std::span(m.data() + kTrees + kTreeRecordSize, kTreeRecordSize), meta.main);
        out = meta;
        return true;
    }
    why = "neither meta page is the one of transaction " + std::to_string(txnid);
    return false;
}

std::string check_tree(int fd, size_t page_size, uint64_t pages, const Tree &tree, Content content)
{
    if (page_size < kPageHeader + kNodeHeader + 2 || page_size > 65536) return "page size out of range";
    return TreeCheck(fd, page_size, pages, content).run(tree);
}

} // namespace lagm::kvs::lmdb_file
