#include "engine/options/usage.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/common/line_reader.h"

namespace corvane {
namespace {

constexpr const char* banner = "Corvane/" CORVANE_VERSION " [Sep 26 1998] (Linkvane lib/1.15)\n";

constexpr const char* page_1[] = {
    banner,
    "usage: %s [-aABcC[number]dDeEfFgIjJ[number]KlLm[number]M[number]nNOpP[number]qQr[number]"
    "R[number]StTUvwWzZ] <URLs> [+<URLs>] [-<URLs>]\n",
    "with options listed below: (* is the default value)\n",
    "  w *mirror with automatic wizard\n",
    "  W  semi-automatic mirror with help-wizard (asks questions)\n",
    "  g  just get files (saved in the current directory)\n",
    "  rN recurse get with limited link depth of N - does not use the wizard\n",
    "\n",
    "     a  *stay on the same adress\n",
    "     d   stay on the same principal domain\n",
    "     l   stay on the same location (.com, etc.)\n",
    "     e   go everywhere on the web\n",
    "\n",
    "  n   get non-html files 'near' an html file (ex: an image located outside)\n",
    "  t   test all URLs (even forbidden ones)\n",
    "\n",
    "  S   stay on the same directory\n",
    "  D  *can only go down into subdirs\n",
    "  U   can only go to upper directories\n",
    "  B   can both go up&down into the directory structure\n",
    "\n",
};

constexpr const char* page_2[] = {
    "  NN  name conversion type (0 *original structure 1,2,3 html/data in one directory)\n",
    "\n",
    "  LN  long names (L1 *long names / L0 8-3 conversion)\n",
    "\n",
    "  K   keep original links (e.g. http://www.example.com/docs/page.html) (K0 *relative link)\n",
    "\n",
    "  pN  priority mode: (* p3)\n",
    "      0 just scan, don't save anything (for checking links)\n",
    "      1 save only html files\n",
    "      2 save only non html files\n",
    "     *3 save all files\n",
    "      7 get html files before, then treat other files\n",
    "\n",
    "  cN  number of multiple connections (*c8)\n",
    "\n",
    "  O   path for mirror/logfiles+cache (-O path_mirror[,path_cache_and_logfiles])\n",
    "\n",
    "  P   proxy use (-P url:port)\n",
    "\n",
    "  F   user-agent field (-F \"user-agent name\")\n",
    "\n",
};

constexpr const char* page_3[] = {
    "  mN maximum file length for a non-html file\n",
    "  mN,N'                  for non html (N) and html (N')\n",
    "  MN maximum overall size that can be uploaded/scanned\n",
    "\n",
    "  EN Maximum mirror time in seconds (60=1 minute, 3600=1 hour)\n",
    "\n",
    "  TN timeout, number of seconds after a non-responding link is shutdown\n",
    "\n",
    "  JN traffic jam control, minimum transfert rate (bytes/seconds) tolerated for a link\n",
    "\n",
    "  HN host is abandonned if: 0=never, 1=timeout, 2=slow, 3=timeout or slow\n",
    "\n",
    "  j *parse Java Classes (j0 don't parse)\n",
    "\n",
    "  I *make an index (I0 don't make)\n",
    "\n",
    "  C *create/use a cache for updates and retries (C0 no cache)\n",
    "\n",
};

constexpr const char* page_4[] = {
    "  q  quiet mode (no questions)\n",
    "\n",
    "  Q  log quiet mode (no log)\n",
    "  v  verbose screen mode\n",
    "  f *log file mode\n",
    "\n",
    "  z  extra infos log\n",
    "  Z  debug log\n",
    "\n",
};

constexpr const char* page_5[] = {
    "special shortcuts:\n",
    "--mirror   <URLs> *make a mirror of site(s) \n",
    "--get      <URLs>  get the files indicated, do not seek other URLs\n",
    "--spider   <URLs>  spider site(s), to test links (reports Errors & Warnings)\n",
    "--update   <URLs>  update a mirror, without confirmation\n",
    "--skeleton <URLs>  make a mirror, but gets only html files\n",
    "\n",
    "web options:\n",
    "--keep-alive            keep connections open and reuse them (HTTP/1.1)\n",
    "--compression           ask for compressed pages (gzip, deflate) and save them decoded\n",
    "--ca-certificate=FILE   trust the certificates in FILE (PEM) instead of the system's\n",
    "--no-check-certificate  do not check the certificates of https sites (unsafe)\n",
    "--page-requisites       get everything a page needs to display (style sheets, scripts, images)\n",
    "--adjust-extension      save pages as .html and style sheets as .css (no .none)\n",
    "--robots                follow each site's robots.txt\n",
    "--sitemaps              also get the pages the start sites' sitemaps list\n",
    "--wait=SECONDS          wait between two requests to the same site\n",
    "--warc-file=NAME        also write every exchange to the web archive NAME.warc.gz\n",
    "--warc-cdx              with --warc-file, also write its index NAME.cdxj\n",
    "\n",
    "exit status: 0 done (a start address copied), 1 fatal failure or nothing to fetch,\n",
    "  3 file error, 4 network, 5 certificate, 6 authentication, 7 protocol error,\n",
    "  8 error answers (every start address; the lowest when they differ), 130 stopped\n",
    "\n",
    "login options:\n",
    "--cookies               keep the cookies sites set and send them back\n",
    "--load-cookies=FILE     begin with the cookies of FILE (cookies.txt)\n",
    "--save-cookies=FILE     write the cookies to FILE (cookies.txt) at the end\n",
    "--header=\"NAME: VALUE\"  add this line to every request (repeatable)\n",
    "--user=USER             user name for sites that ask for a login (HTTP Basic)\n",
    "--password=PASSWORD     its password (or else the site's entry in ~/.netrc)\n",
    "\n",
};

constexpr const char* page_6[] = {
    "example: %s www.example.com/docs/\n",
    "means:   mirror site www.example.com/docs/ and only this site\n",
    "\n",
    "example: %s www.example.com/docs/ www.example.org/pub/\n",
    "means:   mirror the two sites together (with shared links)\n",
    "\n",
    "example: %s www.example.com/docs/index.html -er6\n",
    "means get all files starting from index.html, with 6 link-depth, and possibility of "
    "going everywhere on the web\n",
    "\n",
    "example: %s www.example.com/docs/index.html --spider -P proxy.example.net:8080\n",
    "runs the spider on www.example.com/docs/index.html using a proxy\n",
    "\n",
    banner,
    "Corvane is free software written by its own small team, for reading the web off line.\n",
};

struct usage_page {
  const char* const* lines;
  std::size_t count;
};

template <std::size_t N>
constexpr usage_page page_of(const char* const (&lines)[N]) {
  return {lines, N};
}

constexpr usage_page pages[] = {page_of(page_1), page_of(page_2), page_of(page_3),
                                page_of(page_4), page_of(page_5), page_of(page_6)};

// Writes one line with every "%s" replaced by the program name.  The name
// is never used as a format, so a name holding "%" prints as it is.
int write_line(std::FILE* out, const char* line, std::string_view program) {
  std::string text;
  for (std::string_view rest = line; !rest.empty();) {
    const std::size_t at = rest.find("%s");
    if (at == std::string_view::npos) {
      text.append(rest);
      break;
    }
    text.append(rest.substr(0, at));
    text.append(program);
    rest.remove_prefix(at + 2);
  }
  return std::fprintf(out, "%s", text.c_str());
}

}  // namespace

int show_usage(const char* program, bool paged, std::FILE* out, std::FILE* in) {
  const std::string_view name = program ? program : "corvane";
  int last = 1;
  int page_number = 1;
  for (const usage_page& page : pages) {
    for (std::size_t i = 0; i < page.count; ++i) {
      const int written = write_line(out, page.lines[i], name);
      if (written > 0) last = written;
    }
    if (!paged) continue;
    std::fprintf(out, "\nMORE.. q to quit\n");
    std::fflush(out);
    char answer[4];
    (void)read_stream_line(in, answer);
    if (std::strcmp(answer, "q") == 0) {
      std::fflush(out);
      return usage_quit;
    }
    ++page_number;
    const int written = std::fprintf(out, "Page %d\n\n", page_number);
    if (written > 0) last = written;
  }
  std::fflush(out);
  return last;
}

int show_usage(const char* program, bool paged) {
  return show_usage(program, paged, stdout, stdin);
}

}  // namespace corvane
