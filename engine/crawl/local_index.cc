#include "engine/crawl/local_index.h"

#include <string>

#include "corvane/version.h"
#include "engine/common/text.h"
#include "engine/crawl/crawl_log.h"
#include "engine/links/local_reference.h"
#include "engine/naming/relative_link.h"

namespace corvane {
namespace {

bool is_index_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void local_index::examine(std::string_view body, std::size_t pos, int page_depth,
                          const char* page_save_name) {
  if (!options_->make_index || !options_->priority.html) return;
  if (progress_ != index_progress::open) return;
  if (page_depth == max_depth_) {
    if (pos >= body.size() || !starts_with_nocase(body.substr(pos), "title")) return;
    if (pos > 0 && body[pos - 1] == '/') return;
    if (!file_ && !create()) return;
    add_title(body, pos, page_save_name);
  } else if (page_depth < max_depth_) {
    finish();
    // Done even when no first-level page had a title: a first-level page
    // met after the deeper ones (a retry) starts no index of its own.
    progress_ = index_progress::finished;
  }
}

bool local_index::create() {
  std::string name = options_->mirror_path;
  name += "index.html";
  if (!file_.open(*made_, name.c_str())) {
    progress_ = index_progress::failed;
    return false;
  }
  std::fputs(
      "<HTML>\r\n"
      "<!-- Mirror and index made by Corvane/" CORVANE_VERSION " QK&ZB'98 -->\r\n"
      "<HEAD>\r\n<TITLE>Local index</TITLE>\r\n</HEAD>\r\n<BODY><H1 ALIGN=Center>"
      "<U>Index of locally available sites:</U></H1>\r\n<BR>\r\n<BR><BR>\r\n",
      file_.get());
  return true;
}

void local_index::add_title(std::string_view body, std::size_t pos,
                            const char* page_save_name) {
  std::size_t start = body.find('>', pos);
  if (start == std::string_view::npos) return;
  ++start;
  while (start < body.size() && is_index_blank(body[start])) ++start;
  const std::size_t end = body.find('<', start);
  if (end == std::string_view::npos) return;
  std::string_view title = body.substr(start, end - start);
  if (title.size() >= max_index_title) return;
  while (!title.empty() && is_index_blank(title.back())) title.remove_suffix(1);

  char origin[1024];
  if (!copy_text(origin, options_->mirror_path) || !append_text(origin, "index.html")) return;
  char link[relative_link_size];
  if (make_relative_link(link, page_save_name, origin) != 0) return;
  // Save names are decoded from server addresses and may hold bytes that
  // would end the attribute or make the browser look for another file.
  char href[3 * 1024];
  if (!encode_local_reference(href, sizeof href, link)) return;
  if (title.empty()) {
    std::fprintf(file_.get(), "<A HREF=\"%s\">%s</A><BR>\r\n", href, href);
  } else {
    std::fprintf(file_.get(), "<A HREF=\"%s\">%.*s</A><BR>\r\n", href,
                 static_cast<int>(title.size()), title.data());
  }
}

void local_index::finish() {
  if (progress_ != index_progress::open) return;
  if (!file_) return;
  std::fputs(
      "<BR>\r\n<BR>\r\n<BR>\r\n</BODY>\r\n"
      "<I><SMALL><SMALL>Mirror and index made by Corvane/" CORVANE_VERSION
      " QK&ZB'98</SMALL></SMALL></I>\r\n"
      "<!-- Mirror and index made by Corvane/" CORVANE_VERSION " QK&ZB'98 -->\r\n"
      "<!-- Thanks for using Corvane! -->\r\n"
      "</HTML>\r\n",
      file_.get());
  // The lines went through the stream's buffer: the commit checks its
  // error flag and the close before the page takes its name.
  const bool saved = file_.commit() > 0;
  progress_ = index_progress::finished;
  if (!saved) {
    crawl_line(*options_, options_->error_log, false, "Unable to save file %sindex.html\r\n",
               options_->mirror_path);
  }
}

}  // namespace corvane
