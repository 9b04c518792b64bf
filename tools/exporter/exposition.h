// The Prometheus text exposition (format version 0.0.4) of one scrape.
#ifndef LAGM_TOOLS_EXPORTER_EXPOSITION_H
#define LAGM_TOOLS_EXPORTER_EXPOSITION_H

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store_reader.h"

namespace lagm_exporter {

inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

struct ExporterFigures {
    uint64_t scrape_errors_total = 0;
    std::string_view version;
};

// Interface names by ifIndex, kept between scrapes: naming every member
// anew costs more than the rest of the formatting.
class InterfaceNames {
public:
    // The name of if_index ("Ethernet1/5", "port-channel10", "ifindex-0x...");
    // the reference holds until the next start_scrape().
    const std::string &name(uint32_t if_index);
    // A store of many ports of ever new ifIndexes starts again here, between
    // scrapes, rather than grow the process; a switch has far fewer.
    void start_scrape();
    std::mutex &lock() { return mu_; }  // held by a caller of name()

private:
    static constexpr size_t kMaxNames = 65536;
    std::mutex mu_;
    std::unordered_map<uint32_t, std::string> names_;
};

// Appends every metric family of the scrape to out, one family after the
// other as the format requires.
void append_exposition(std::string &out, const StoreRead &read, const ExporterFigures &figures,
                       InterfaceNames &names);

}  // namespace lagm_exporter

#endif
