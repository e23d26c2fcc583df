#pragma once
// The built interface (dist/), compiled into the program as compressed Qt resources under ":/dist",
// keyed by path, and served decompressed.
#include "WebView.h"

#include <string>

namespace solva {

WebResource serveEmbedded(const std::string& path);

} // namespace solva
