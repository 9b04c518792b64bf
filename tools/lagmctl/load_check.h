// The checks of a load description, one channel and one partition at a
// time as the stream hands them out. Every fault is kept with its place (a
// JSON pointer); a description with any fault is not written.
#ifndef LAGM_TOOLS_LAGMCTL_LOAD_CHECK_H
#define LAGM_TOOLS_LAGMCTL_LOAD_CHECK_H

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"

namespace lagmctl {

// The 170-byte record's fields that carry no meaning for the readers, as a
// description names them, and where the writer keeps them: load reads
// them, export writes them back.
struct OtherField {
    const char *name;
    uint32_t lagm::writer::Channel::*member; // null: tags10_to_16[index]
    size_t index;

    uint32_t &of(lagm::writer::Channel &ch) const { return member != nullptr ? ch.*member : ch.tags10_to_16[index]; }
    uint32_t of(const lagm::writer::Channel &ch) const
    {
        return member != nullptr ? ch.*member : ch.tags10_to_16[index];
    }
};
inline const OtherField kOtherFields[] = {
    {"tag1", &lagm::writer::Channel::tag1, 0}, {"tag4", &lagm::writer::Channel::tag4, 0},
    {"tag7", &lagm::writer::Channel::tag7, 0}, {"tag10", nullptr, 0},
    {"tag11", nullptr, 1},                     {"tag12", nullptr, 2},
    {"tag13", nullptr, 3},                     {"tag14", nullptr, 4},
    {"tag15", nullptr, 5},                     {"tag16", nullptr, 6},
    {"tag28", &lagm::writer::Channel::pc_data_tag28, 0},
};

// A partition of the description, checked.
struct CheckedPartition {
    uint32_t ptn = 0;
    lagm::writer::Layout layout = lagm::writer::Layout::version_2;
    std::vector<lagm::writer::Channel> channels;
};

class DescriptionChecker {
public:
    // each_partition gets every partition that checked without a fault,
    // as soon as its object ends.
    explicit DescriptionChecker(std::function<void(CheckedPartition &)> each_partition)
        : each_partition_(std::move(each_partition))
    {
    }

    // An element of /partitions/N/channels, of the partition now read.
    void channel(const json &ch, const std::string &at);
    // An element of /partitions; its "channels" came before as channel().
    void partition(const json &p, const std::string &at);
    // The root, once the whole document is read.
    void root(const json &r);

    const std::vector<std::string> &faults() const { return faults_; }

private:
    void fault(const std::string &at, const std::string &what);
    void only(const json &o, const std::string &at, const std::vector<std::string> &allowed);
    std::optional<uint64_t> number(const json &v, const std::string &at, uint64_t max);
    std::optional<uint32_t> named(const json &v, const std::string &at,
                                  const std::vector<std::pair<std::string, uint32_t>> &names, uint64_t max);
    void member(const json &m, const std::string &at, lagm::writer::Member &out, uint32_t channel_index,
                uint32_t member_index);

    // A port's use, for the check that each port is in one channel of its
    // partition, made at the partition's end.
    struct PortUse {
        uint32_t if_index;
        uint32_t partition_index, channel_index, member_index;
    };
    std::string member_pointer(const PortUse &u) const;
    void check_port_uses();

    std::function<void(CheckedPartition &)> each_partition_;
    std::vector<std::string> faults_;
    std::vector<PortUse> port_uses_;
    uint32_t partition_index_ = 0;
    // The partition being read: its channels and which fields they set
    // that only one layout stores (checked once the layout is known).
    CheckedPartition current_;
    std::bitset<LAGM_KVS_MAX_CHANNEL_NUM + 1> channel_numbers_;
    std::vector<std::pair<std::string, bool>> layout_fields_;  // pointer, whether v2-only
    uint32_t channels_seen_ = 0;
    std::set<uint32_t> partition_numbers_;
};

}  // namespace lagmctl

#endif
