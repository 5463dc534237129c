// Headless Chromium (Debian's chromium) as a judge of saved copies: it
// opens a page, from disk with the network cut or from the loopback
// server, and gives back the DOM after the page has loaded and a
// screenshot.  Screenshots are read as pixels (8-bit PNG, as Chromium
// writes them), compared, and put side by side for a person to look at.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

// True when the chromium program is installed.
bool has_chromium();

// What a page load may reach: nothing but files (the proxy is a closed
// loopback port for every address, loopback ones included, and no name
// resolves), or the loopback server.
enum class browser_network { cut, loopback };

struct browser_view {
  bool ok = false;     // the browser ended in time, with status 0 and a screenshot
  std::string dom;     // the DOM after the load (--dump-dom)
  std::string errors;  // its standard error, for test messages
};

// Opens `url` in a window of 1200x900 pixels, lets the page run for up
// to five seconds of virtual time, and writes its screenshot to
// `screenshot`.  `work_dir` receives the browser profile (a fresh one per
// call) and its output files.  The browser and its helpers run in a
// process group of their own, killed after `limit`.
browser_view open_in_browser(const std::string& url, const std::filesystem::path& screenshot,
                             const std::filesystem::path& work_dir, browser_network network,
                             std::chrono::seconds limit = std::chrono::seconds(60));

// The text of the element with id `id` in a dumped DOM ("<pre id=x>...</pre>"),
// with "&amp;", "&lt;" and "&gt;" decoded; empty when absent.
std::string element_text(const std::string& dom, const std::string& id);

struct rgb_image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows top down
  bool empty() const { return width == 0 || height == 0; }
};

// An 8-bit RGB or RGBA PNG without interlacing (alpha dropped); empty
// when the file is not one.
rgb_image read_png(const std::filesystem::path& path);

// Writes an RGB PNG; false on failure.
bool write_png(const std::filesystem::path& path, const rgb_image& image);

// The share (0 to 1) of pixels that differ by more than `tolerance` in any
// channel; 1 when the sizes differ or either image is empty.
double pixel_difference(const rgb_image& a, const rgb_image& b, int tolerance = 16);

// The number of distinct colours, counted up to `limit`: a blank or
// failed rendering has one or two.
std::size_t distinct_colours(const rgb_image& image, std::size_t limit = 1000);

// The two images next to each other, separated by a band of magenta.
rgb_image side_by_side(const rgb_image& left, const rgb_image& right);

// A directory for what the running test leaves for people to look at:
// <build>/test-output/<suite>.<test>/, emptied first.
std::filesystem::path test_output_dir();

}  // namespace corvane::testing
