// Normalising a found link text, and the directories of base and code base
// values.
//
// A link as written in a page passes through a few fixed rewrites before it
// is resolved: backslashes become "/", a user directory ('/~name') gets its
// final "/", the default port (":80", ":443" of an "https://" link) is
// dropped, and mail and news links are
// marked as not to be followed.  A base or code base value becomes a
// directory (an absolute address cut after its last "/") that later links
// of the page or tag are taken relative to.
#pragma once

#include <cstddef>

#include "engine/links/scanner.h"

namespace corvane {

// Normalises text (a link_text of link_text_size bytes, at most 1024
// characters) in place; sets not_followable for "mailto:" and "news:"
// links (any letter case).
void normalize_link_text(char* text, bool& not_followable);

// An applet's code base names a directory whether or not it is written
// with its final "/" ('codebase=classes' is the directory 'classes/'):
// appends the "/" to a normalised code base value (link_text_size bytes)
// that lacks it, unless its last segment is "." or "..".
void end_codebase_with_slash(char* text);

// Turns a normalised base or code base value into its directory, written
// into dir (scan_text_size bytes): an address with "://" is kept, any other
// is resolved against the page and rebuilt as its web address ("http://"
// + host + path, or the https host address + path; an address of a host
// alone gets the root's "/"); then cut after its last
// "/" (empty, with not_followable set, when it has none).  Returns false when the value must be abandoned: resolution
// refused it, or the address would pass 1023 characters.
[[nodiscard]] bool make_link_directory(const char* text, const char* page_address,
                                       const char* page_path, char* dir, bool& not_followable);

// Applies a base directory or code base to a plain or code value: when dir
// is not empty and text holds no "://" and is no "javascript:" link, text
// becomes dir followed by text without its leading "/".  Returns false (text unchanged) when the result
// would pass 1023 characters.
[[nodiscard]] bool apply_link_directory(char* text, const char* dir);

}  // namespace corvane
