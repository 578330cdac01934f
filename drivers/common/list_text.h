// The text answer of a by-index device listing, shared by the driver libraries.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "interface/d2xx.h"

namespace tavrel::drivers {

// Copies `text` into the caller's listing block of kListTextBlock bytes; a longer text is cut
// with the NUL inside the block.
inline void CopyText(const std::string& text, void* block) {
    std::size_t n = std::min<std::size_t>(text.size(), kListTextBlock - 1);
    std::memcpy(block, text.data(), n);
    static_cast<char*>(block)[n] = '\0';
}

}  // namespace tavrel::drivers
