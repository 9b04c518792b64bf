// A list of partitions as the tools take it on their command lines:
// numbers separated by commas ("0,1,2"). Each tool reads the numbers by
// its own grammar; the splitting, and the check that no partition is
// named twice, are the same for all of them.
#ifndef LAGM_TOOLS_PARTITION_LIST_H
#define LAGM_TOOLS_PARTITION_LIST_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lagm_tools {

// The items of a comma-separated list, in the order given, each as
// written: an empty one ("0,,1", "0,", "") stays an empty item, for the
// number reading to refuse.
inline std::vector<std::string> list_items(const std::string &list)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t comma = list.find(',', at);
        out.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return out;
        at = comma + 1;
    }
}

// The first partition that partitions names a second time, if any.
inline std::optional<uint32_t> first_repeated(const std::vector<uint32_t> &partitions)
{
    std::set<uint32_t> seen;
    for (uint32_t p : partitions)
        if (!seen.insert(p).second) return p;
    return std::nullopt;
}

}  // namespace lagm_tools

#endif
