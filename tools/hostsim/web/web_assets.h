// The page's files, embedded in the program at build time (tools/hostsim/web/assets).
#pragma once

#include <cstddef>

namespace sdk::hostsim::web {

struct WebAsset {
    const char* data;
    std::size_t size;
    const char* contentType;
};

extern const WebAsset kIndexHtml;
extern const WebAsset kRigCss;
extern const WebAsset kRigJs;

}  // namespace sdk::hostsim::web
