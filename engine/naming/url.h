// Address pairs: splitting an absolute address and resolving a link.
//
// The engine holds every address as two texts in 1024-byte buffers: the
// host address (server name with any port written, always lower case, at
// most 512 characters; "$" marks a file on the local disk) and the path
// (everything from the first "/" after the host, query included; for local
// files the disk path with "/" for every backslash).  These functions fill
// the caller's buffers and never allocate.  A result that would not fit a
// buffer is refused with -1 rather than cut: a cut address names another
// document, and a refused link is simply not followed.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// Size of every host and path buffer handed to these functions.
inline constexpr std::size_t url_text_size = 1024;
// Longest host address kept; a longer one makes the address refused.
inline constexpr std::size_t max_host_length = 512;

// A host address reached over TLS begins with this marker ("https://h",
// "https://h:8443"; the port is left out when it is 443).  Plain http
// addresses carry no marker, so every address of a run without https
// reads as it always has.
inline constexpr std::string_view secure_marker = "https://";

// True when the host address carries the TLS marker.
[[nodiscard]] bool is_secure_address(std::string_view address);

// The host address without its TLS marker: the server name and port by
// which http and https addresses of one site compare equal.
[[nodiscard]] std::string_view site_of(std::string_view address);

// Writes the full web address of host address and path into out (size
// bytes): "http://" + address + path for plain addresses, address + path
// for TLS ones, with a "/" put between when the path lacks one.  False,
// out emptied, when it does not fit.
[[nodiscard]] bool web_address(std::string_view address, std::string_view path, char* out,
                               std::size_t size);

// The port a port text (what follows the ":" of a host address) names:
// 1 to 65535, leading zeros allowed; 0 when the text is empty, holds
// anything but decimal digits, or names 0 or a port above 65535.
[[nodiscard]] int port_number(std::string_view text);

// True when a host part "name[:port]" names no port, an empty one, or a
// port_number of 1 to 65535.
[[nodiscard]] bool host_port_in_range(std::string_view host_part);

// host_port_in_range of an absolute address's host part, as split_url
// finds it: after "://" when there is one, up to the first "/"; a "file"
// address has no port and is true.
[[nodiscard]] bool address_port_in_range(std::string_view address);

// Splits an absolute address (a web address with "://", a "file" address,
// or one typed without scheme) into host and path, each a buffer of
// url_text_size bytes.  Both are emptied on entry.  An "https://" address
// gives a host address with the TLS marker and without a ":443" port
// ("https://H:443/p" gives "https://h" and "/p"); any other scheme is
// dropped as it stands.  Returns 0 on success; -1 for mail, news and
// script addresses, a host part whose port is not host_port_in_range, a host address (marker included) longer than 512
// characters, or a path longer than 1023 characters.  After -1 the outputs
// may hold partial results and must not be used.
[[nodiscard]] int split_url(const char* address, char* host, char* path);

// Resolves a link as found in a page against that page's host and path.
// host and path are url_text_size-byte outputs.  Returns 0 with both
// filled when the link is followed; -1 for mail, news and script links,
// schemes other than http, https and file, a relative link whose base path has no
// "/", a base host longer than 512 characters, and a result that would
// pass 1023 characters.  A relative link is appended to the base directory
// as written (query and "./" included) and its parent segments collapsed;
// a link beginning with "/" is kept unchanged.  A relative link keeps the
// base host address, TLS marker included; a network-path reference
// ('//cdn/x') from a web page is reached over TLS when the page was.
[[nodiscard]] int resolve_link(const char* link, const char* base_host, const char* base_path,
                               char* host, char* path);

// Removes parent segments ("/.." followed by "/" or the end of the text)
// from a terminated path of at most 1023 characters, in place: each one
// drops itself and the segment before it, and a surplus one at the root is
// dropped ('/d1/../../x' gives '/x', '/a/b/..' gives '/a/').  A segment
// that merely begins with two dots ('/..x/') is an ordinary name.
void collapse_parent_segments(char* path);

// Writes path with its "." segments dropped into out, the way a browser
// resolves them: '/a/./b' gives '/a/b', '/d/.' gives '/d/' (the directory's
// own page) and '.' the empty path.  The query, from the first "?", is
// copied as it stands.  Returns the length written; a result of more than
// 1023 characters is cut (paths of the engine never have that many).
std::size_t drop_dot_segments(std::string_view path, char (&out)[url_text_size]);

}  // namespace corvane
