#pragma once

#include <cstdint>
#include <string>

namespace keepstow::demo_panel {

// Bytes that do not compress, standing for a site's images and other packed files.
std::string IncompressibleBytes(std::size_t size, std::uint64_t seed);

// HTML/PHP-like text that compresses about as well as a site's pages and scripts do.
std::string SiteText(std::size_t size, std::uint64_t seed);

}  // namespace keepstow::demo_panel
