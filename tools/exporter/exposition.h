// The Prometheus text exposition (format version 0.0.4) of one scrape.
#ifndef LAGM_TOOLS_EXPORTER_EXPOSITION_H
#define LAGM_TOOLS_EXPORTER_EXPOSITION_H

#include <cstdint>
#include <string>
#include <string_view>

#include "store_reader.h"

namespace lagm_exporter {

inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

struct ExporterFigures {
    uint64_t scrape_errors_total = 0;
    std::string_view version;
};

// Appends every metric family of the scrape to out, one family after the
// other as the format requires.
void append_exposition(std::string &out, const StoreRead &read, const ExporterFigures &figures);

}  // namespace lagm_exporter

#endif
