/*
 * Runs headless Chromium on a URL and turns what it leaves behind into values a test can check.
 * open_in_browser forks the program, waits for it up to a deadline, kills its process group and
 * then collects the DOM, the error text and the exit status. The screenshot stays on disk, where
 * read_png can decode it into RGB rows for pixel_difference, distinct_colours and side_by_side.
 * write_png stores such an image again in a form that read_png accepts.
 */
#include "tests/support/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "tests/support/files.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

const char* const chromium_program = "/usr/bin/chromium";

// The bytes go through unsigned char because a plain char of 0x80 or more may be negative and
// would spread its sign over the higher bits. The caller makes sure that at + 3 lies inside s. The
// bytes 00 00 01 2C give 300.
std::uint32_t big_endian(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

void put_big_endian(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The PNG Paeth predictor picks whichever of left (a), above (b) and upper left (c) is closest to
// a + b - c; ties go to a, then b, as in the encoder. With a = 10, b = 20 and c = 12, p is 18, the
// distances are 8, 2 and 6, and the result is 20.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the PNG row filters in place; false on an unknown filter.
bool unfilter(std::vector<std::uint8_t>& data, std::size_t rows, std::size_t stride,
              std::size_t pixel_bytes) {
  for (std::size_t y = 0; y < rows; ++y) {
    // A row takes stride + 1 bytes, its filter number first. Rows are restored top down and bytes
    // left to right, because the predictions need neighbours that are already restored.
    std::uint8_t* row = data.data() + y * (stride + 1);
    const std::uint8_t* prev = y > 0 ? row - (stride + 1) : nullptr;
    const int filter = row[0];
    std::uint8_t* px = row + 1;
    const std::uint8_t* up = prev ? prev + 1 : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= pixel_bytes ? px[x - pixel_bytes] : 0;
      const int b = up ? up[x] : 0;
      const int c = up && x >= pixel_bytes ? up[x - pixel_bytes] : 0;
      int add = 0;
      switch (filter) {
        case 0: break;
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: add = paeth(a, b, c); break;
        default: return false;
      }
      // The sum wraps modulo 256, as PNG asks: a stored 10 with a prediction of 250 gives 4.
      px[x] = static_cast<std::uint8_t>(px[x] + add);
    }
  }
  return true;
}

// The length field counts the data alone, while the CRC covers type and data, so those two are
// joined first. type must point to at least four characters.
void append_chunk(std::string& out, const char* type, const std::string& data) {
  put_big_endian(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_big_endian(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                static_cast<uInt>(body.size()))));
}

}  // namespace

bool has_chromium() { return access(chromium_program, X_OK) == 0; }

browser_view open_in_browser(const std::string& url, const fs::path& screenshot,
                             const fs::path& work_dir, browser_network network,
                             std::chrono::seconds limit) {
  browser_view view;
  static int calls = 0;
  const fs::path profile = work_dir / ("chromium-profile-" + std::to_string(++calls));
  const fs::path dom_file = work_dir / ("chromium-" + std::to_string(calls) + ".dom");
  const fs::path error_file = work_dir / ("chromium-" + std::to_string(calls) + ".err");
  std::error_code ec;
  fs::create_directories(profile, ec);
  // A screenshot left from an earlier run would otherwise let view.ok become true for a browser
  // that wrote none.
  fs::remove(screenshot, ec);
  std::vector<std::string> words{
      chromium_program, "--headless", "--disable-gpu", "--user-data-dir=" + profile.string(),
      "--no-first-run", "--no-default-browser-check", "--disable-extensions",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-default-apps", "--mute-audio", "--hide-scrollbars",
      "--force-device-scale-factor=1", "--window-size=1200,900",
      "--virtual-time-budget=5000", "--screenshot=" + screenshot.string(), "--dump-dom"};
  if (geteuid() == 0) words.push_back("--no-sandbox");  // the sandbox refuses root
  if (network == browser_network::cut) {
    // Loopback addresses bypass a proxy unless "<-loopback>" says they do
    // not; port 9 has no listener, so every request fails at once.
    words.push_back("--proxy-server=127.0.0.1:9");
    words.push_back("--proxy-bypass-list=<-loopback>");
    words.push_back("--host-resolver-rules=MAP * ~NOTFOUND");
  }
  words.push_back(url);
  // argv points into the strings of words, so words must not change after this loop. The strings
  // are built before the fork because the child of a process with several threads should not
  // allocate memory before execv.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string out = dom_file.string(), err = error_file.string();
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return view;
  }
  if (pid == 0) {
    setpgid(0, 0);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in_fd = open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and stream buffers that the child inherited from the test
    // process. Both 120 here and 121 after a failed execv are non-zero, so the parent leaves
    // view.ok false.
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) _exit(120);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(chromium_program, argv.data());
    _exit(121);
  }
  setpgid(pid, pid);  // also here, so that the group exists before any kill
  // The browser's exit is seen without reaping it, so that its group id
  // stays taken until the group is killed: the group holds the helper
  // processes this call started, and none may outlive it.
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG, waitid also returns 0 while the child is still running; si_pid then stays 0,
    // which tells the two cases apart.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    if (info.si_pid == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A negative pid addresses the whole group. A browser that has already exited keeps its own exit
  // status for the test of wstatus below; one that overran the limit ends here, so that waitpid
  // can return.
  kill(-pid, SIGKILL);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  view.dom = read_file(dom_file);
  view.errors = read_file(error_file);
  if (!ended) view.errors += "\n(killed after " + std::to_string(limit.count()) + " s)";
  view.ok = ended && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 &&
            fs::is_regular_file(screenshot, ec);
  fs::remove_all(profile, ec);
  return view;
}

std::string element_text(const std::string& dom, const std::string& id) {
  const std::size_t at = dom.find("id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = dom.find('>', at);
  const std::size_t end = dom.find("</", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  std::string text = dom.substr(start + 1, end - start - 1);
  // "&amp;" is decoded last, so that escaped text is decoded just once: "&amp;lt;" becomes "&lt;"
  // and not "<".
  const std::pair<const char*, const char*> refs[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [ref, ch] : refs)
    for (std::size_t p = text.find(ref); p != std::string::npos; p = text.find(ref, p + 1))
      text.replace(p, std::char_traits<char>::length(ref), ch);
  return text;
}

rgb_image read_png(const fs::path& path) {
  const std::string file = read_file(path);
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  std::uint32_t width = 0, height = 0;
  int colour_type = -1;
  std::string compressed;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = big_endian(file, at);
    if (length > file.size() - at - 12) return {};
    const std::string type = file.substr(at + 4, 4);
    const std::size_t data = at + 8;
    if (type == "IHDR" && length >= 13) {
      width = big_endian(file, data);
      height = big_endian(file, data + 4);
      const int depth = static_cast<unsigned char>(file[data + 8]);
      colour_type = static_cast<unsigned char>(file[data + 9]);
      const int interlace = static_cast<unsigned char>(file[data + 12]);
      if (depth != 8 || (colour_type != 2 && colour_type != 6) || interlace != 0) return {};
    } else if (type == "IDAT") {
      // Image data may be split over several IDAT chunks that form a single zlib stream, so they
      // are joined before inflating.
      compressed.append(file, data, length);
    } else if (type == "IEND") {
      break;
    }
    at = data + length + 4;
  }
  // Also catches a file without IHDR, since both sizes are then still 0. The upper limit bounds
  // the buffer allocated below.
  if (width == 0 || height == 0 || width > 20000 || height > 20000) return {};
  const std::size_t pixel_bytes = colour_type == 6 ? 4 : 3;
  const std::size_t stride = width * pixel_bytes;
  // The exact size of the inflated data, with a filter byte per row: a 1200x900 RGB image needs
  // 900 * 3601 = 3240900 bytes. A stream that yields more or fewer is refused.
  std::vector<std::uint8_t> raw(height * (stride + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size() || !unfilter(raw, height, stride, pixel_bytes))
    return {};
  rgb_image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = raw.data() + y * (stride + 1) + 1;
    for (std::size_t x = 0; x < width; ++x)
      image.rgb.insert(image.rgb.end(), row + x * pixel_bytes, row + x * pixel_bytes + 3);
  }
  return image;
}

bool write_png(const fs::path& path, const rgb_image& image) {
  if (image.empty()) return false;
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  std::string raw;
  raw.reserve(image.height * (stride + 1));
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(image.rgb.data()) + y * stride, stride);
  }
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf packed_size = static_cast<uLongf>(packed.size());
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                6) != Z_OK)
    return false;
  packed.resize(packed_size);
  std::string header;
  put_big_endian(header, static_cast<std::uint32_t>(image.width));
  put_big_endian(header, static_cast<std::uint32_t>(image.height));
  // Bit depth 8, colour type 2 (RGB), and 0 for compression, filter and interlace. The length of 5
  // is given because the literal contains zero bytes, at which a plain conversion would stop.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", packed);
  append_chunk(png, "IEND", "");
  write_file(path, png);
  // write_file reports nothing, so a failed or short write shows up in the size read back.
  return read_file(path).size() == png.size();
}

double pixel_difference(const rgb_image& a, const rgb_image& b, int tolerance) {
  if (a.empty() || b.empty() || a.width != b.width || a.height != b.height) return 1.0;
  std::size_t differing = 0;
  const std::size_t pixels = static_cast<std::size_t>(a.width) * a.height;
  // The break counts a pixel once, however many of its channels differ. With a tolerance of 16,
  // the values 100 and 116 pass as equal, while 100 and 117 differ.
  for (std::size_t i = 0; i < pixels; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(int{a.rgb[i * 3 + c]} - int{b.rgb[i * 3 + c]}) > tolerance) {
        ++differing;
        break;
      }
  return static_cast<double>(differing) / static_cast<double>(pixels);
}

std::size_t distinct_colours(const rgb_image& image, std::size_t limit) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 2 < image.rgb.size() && colours.size() < limit; i += 3)
    colours.insert(std::uint32_t{image.rgb[i]} << 16 | std::uint32_t{image.rgb[i + 1]} << 8 |
                   image.rgb[i + 2]);
  return colours.size();
}

rgb_image side_by_side(const rgb_image& left, const rgb_image& right) {
  constexpr int gap = 8;
  rgb_image out;
  out.width = left.width + gap + right.width;
  out.height = std::max(left.height, right.height);
  // The zero fill is what leaves the area below the shorter image black.
  out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      std::uint8_t* px = out.rgb.data() + (static_cast<std::size_t>(y) * out.width + x) * 3;
      // For widths of 100 and 50 the result is 158 wide: columns 0 to 99 come from left, 100 to
      // 107 are the band, and column 108 is column 0 of right.
      const rgb_image* from = x < left.width ? &left : x >= left.width + gap ? &right : nullptr;
      const int fx = from == &right ? x - left.width - gap : x;
      if (from == nullptr) {
        px[0] = 255;
        px[1] = 0;
        px[2] = 255;
      } else if (y < from->height) {
        std::copy_n(from->rgb.data() + (static_cast<std::size_t>(y) * from->width + fx) * 3, 3, px);
      }
    }
  return out;
}

fs::path test_output_dir() {
  // The info is null outside a running test, and the name is then "none". A second call within one
  // test empties the directory again, so a test should keep the path it got.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name =
      info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("none");
  const fs::path dir = fs::path(CORVANE_BINARY_DIR) / "test-output" / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir;
}

}  // namespace corvane::testing
