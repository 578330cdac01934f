// The memory a recording may take: what the system says is available now, less a margin that
// keeps the rest of the machine (and the kernel's out-of-memory killer) out of the way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavrel {

// MemAvailable of a meminfo file (/proc/meminfo) in bytes; nothing when the file cannot be read
// or has no well-formed MemAvailable line.
std::optional<std::size_t> AvailableMemory(const std::string& meminfoPath);

// `available` less a margin of a tenth of it, at least 256 MiB; 0 when nothing is left.
std::size_t BudgetFromAvailable(std::size_t available);

}  // namespace tavrel
