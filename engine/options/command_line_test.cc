/*
 * Checks how an argument vector becomes the option record, start address list, counts, outcome,
 * status and printed text. Most tests are tables of argument words and expected results: run_parse
 * puts the program name in front, runs the whole parse on a fresh command_line with temporary
 * streams, and hands back state, result and text together. field then shows one value as a string,
 * so that a single table can hold numbers, modes and paths. Tests about the order of the phases
 * call prepare_command_line first and then merge_command_memory, count_start_addresses or
 * apply_command_line, as later phases rely on quotes removed and shortcuts expanded. The last
 * group puts words into a configuration file in a temporary directory.
 */
#include "engine/options/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/options/web_options.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/support/option_messages.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Runs the whole parse on program name + args, with messages caught.
struct parsed {
  // Kept after a failed or stopped parse too, so that a test can see which letters had acted by
  // then: "-c3h" stops with the usage text but leaves sockets at 3.
  command_line cl;
  parse_result result;
  // What went to the out stream, messages and usage text alike; an empty string means that the
  // parse was silent.
  std::string output;
};

using testing::read_stream;

// The first entry must be a program name: the parse starts reading after it, and the usage text
// prints it. A null config_path, the default, leaves the configuration file out, so the result
// depends on args alone.
parsed run_parse(const std::vector<std::string>& args, const char* config_path = nullptr) {
  parsed p;
  p.cl.args.push_back("corvane");
  p.cl.args.insert(p.cl.args.end(), args.begin(), args.end());
  std::FILE* out = std::tmpfile();
  // An empty stream, so an attempt to read an answer would meet the end of file at once and not
  // wait for a keyboard.
  std::FILE* in = std::tmpfile();
  p.result = parse_command_line(p.cl, config_path, out, in);
  // The text must be fetched before the close, which deletes a temporary file.
  p.output = read_stream(out);
  std::fclose(out);
  std::fclose(in);
  return p;
}

// The brackets show where words begin and end in a failure message: the single argument "-c2 -q"
// gives "[-c2 -q]", the two arguments give "[-c2][-q]".
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "[" + a + "]";
  return text;
}

// The switches of a set that are on, joined by "+"; "none" when none is.
std::string switches(std::initializer_list<std::pair<bool, const char*>> set) {
  std::string text;
  for (const auto& [on, name] : set) {
    if (!on) continue;
    // The plus goes before every name but the first one that is on. With html on, other off and
    // html_first on the text grows from "html" to "html+html_first". The order is that of the
    // list, not of the letters on the command line.
    if (!text.empty()) text += "+";
    text += name;
  }
  // A word for the empty set makes the expectation visible in a row: "-p0" expects "none", not a
  // blank.
  return text.empty() ? "none" : text;
}

std::string top_name(name_top top) {
  switch (top) {
    case name_top::web: return "web";
    case name_top::site: return "site";
    case name_top::none: return "none";
  }
  // Reached by a value outside the three enumerators. No row expects "?", so such a value fails
  // its comparison and does not pass as one of the names.
  return "?";
}

// One field of the result as text, so that one table can check numbers
// and texts alike.  Modes show their enumerators' numbers, bools 0 or 1,
// sets their switches; scope_mode is the rule's number with "+test" when
// test_all is set, and structure the layout's number and the top
// directory ("3/none").
std::string field(const command_line& cl, const std::string& name) {
  const mirror_options& o = cl.options;
  if (name == "scope_mode") {
    // The rule and the test flag are separate values, and a row must be able to tell them apart:
    // "-e" gives "7", "-et" gives "7+test" and "-tel" gives "2+test", as l replaces the rule but
    // leaves the flag.
    return std::to_string(static_cast<int>(o.scope_mode.rule)) +
           (o.scope_mode.test_all ? "+test" : "");
  }
  if (name == "dir_moves") return switches({{o.dir_moves.down, "down"}, {o.dir_moves.up, "up"}});
  if (name == "priority") {
    return switches({{o.priority.html, "html"},
                     {o.priority.other, "other"},
                     {o.priority.html_first, "html_first"}});
  }
  if (name == "host_abandon") {
    return switches(
        {{o.host_abandon.on_timeout, "timeout"}, {o.host_abandon.when_slow, "slow"}});
  }
  if (name == "structure") {
    return std::to_string(static_cast<int>(o.structure.layout)) + "/" + top_name(o.structure.top);
  }
  // Built anew on each call from the given cl, so it can serve a parsed state and a default one
  // alike. The casts give the modes as the plain numbers that the rows use, such as 2 for
  // wizard_mode after "-w".
  const std::pair<const char*, int> numbers[] = {
      {"wizard_mode", static_cast<int>(o.wizard_mode)},
      {"link_mode", static_cast<int>(o.link_mode)},
      {"log_detail", static_cast<int>(o.log_detail)},
      {"cache_mode", static_cast<int>(o.cache_mode)},
      {"flush_logs", o.flush_logs},     {"max_total_bytes", o.max_total_bytes},
      {"max_file_bytes", o.max_file_bytes}, {"max_html_bytes", o.max_html_bytes},
      {"sockets", o.sockets},           {"get_near", o.get_near},
      {"make_index", o.make_index},     {"timeout", o.timeout},
      {"min_rate", o.min_rate},         {"max_time", o.max_time},
      {"start_at", o.start_at},         {"screen_display", o.screen_display},
      {"control_mode", o.control_mode}, {"proxy_active", o.proxy_active},
      {"proxy_port", o.proxy_port},     {"short_names", o.short_names},
      {"user_agent_given", o.user_agent_given}, {"retries", o.retries},
      {"stats_report", o.stats_report}, {"track_report", o.track_report},
      {"parse_java", o.parse_java},     {"max_links", o.max_links},
      {"max_filters", o.max_filters},
      {"refuse_by_default", o.refuse_by_default}, {"max_depth", cl.max_depth},
      {"log_mode", cl.log_mode},        {"quiet", cl.quiet ? 1 : 0},
      {"address_count", cl.address_count},
      {"keep_alive", o.keep_alive},     {"compression", o.compression},
      {"check_certificates", o.check_certificates},
      {"page_requisites", o.page_requisites}, {"adjust_extension", o.adjust_extension},
      {"robots", o.robots},             {"wait_ms", o.wait_ms},
      {"warc_cdx", o.warc_cdx},
      {"cookies", o.cookies},
      {"sitemaps", o.sitemaps},
  };
  for (const auto& [n, v] : numbers) {
    if (name == n) return std::to_string(v);
  }
  // The text fields follow the numbers. Each is returned as a std::string of its own, so the
  // result stays valid when cl is gone, and an unset text comes back empty.
  if (name == "proxy_host") return o.proxy_host;
  if (name == "user_agent") return o.user_agent;
  if (name == "log_path") return o.log_path;
  if (name == "mirror_path") return o.mirror_path;
  if (name == "url_list") return cl.url_list;
  if (name == "ca_certificate") return o.ca_certificate;
  if (name == "warc_file") return o.warc_file;
  if (name == "load_cookies") return o.load_cookies;
  if (name == "save_cookies") return o.save_cookies;
  if (name == "request_headers") return o.request_headers;
  if (name == "http_user") return o.http_user;
  if (name == "http_password") return o.http_password;
  // Without this a misspelt name in a row that expects "" would pass unnoticed. The failure is not
  // fatal, so the remaining fields of the row are still compared.
  ADD_FAILURE() << "no field " << name;
  return "";
}

// The defaults test walks this list. A field takes part in it when its name stands here and field
// knows it; a name unknown to field is reported as a failure there.
constexpr const char* all_fields[] = {
    "wizard_mode", "flush_logs", "scope_mode", "dir_moves", "link_mode", "log_detail",
    "priority", "max_total_bytes", "max_file_bytes", "max_html_bytes", "sockets", "get_near",
    "make_index", "timeout", "min_rate", "max_time", "start_at", "cache_mode",
    "screen_display", "control_mode", "proxy_active", "proxy_host", "proxy_port",
    "short_names", "structure", "user_agent_given", "user_agent", "log_path", "mirror_path",
    "retries", "stats_report", "track_report", "parse_java", "host_abandon", "max_links",
    "max_filters", "refuse_by_default", "max_depth", "log_mode", "quiet", "url_list",
    "keep_alive", "compression", "check_certificates", "ca_certificate",
    "page_requisites", "adjust_extension", "robots", "wait_ms", "warc_file", "warc_cdx",
    "cookies", "load_cookies", "save_cookies", "request_headers", "http_user", "http_password",
    "sitemaps",
};

struct grammar_row {
  // Without the program name, which run_parse adds.
  std::vector<std::string> args;
  // Field name and expected text. A row names the fields it is about; a change in another one goes
  // unnoticed by that row.
  std::vector<std::pair<std::string, std::string>> expect;
};

TEST(CommandLine, NoOptionsGiveTheDefaults) {
  const parsed p = run_parse({});
  ASSERT_EQ(p.result.outcome, parse_outcome::proceed);
  EXPECT_EQ(p.output, "");
  // A state that no parse has touched. An empty command line must leave each listed field exactly
  // as the constructor set it.
  const command_line fresh;
  for (const char* name : all_fields) EXPECT_EQ(field(p.cl, name), field(fresh, name)) << name;
  // The comparison with fresh cannot notice a changed default, because both sides would change
  // together. These lines therefore state some defaults as plain values.
  EXPECT_EQ(p.cl.options.wizard_mode, wizard_level::automatic);
  EXPECT_EQ(p.cl.options.sockets, 8);
  EXPECT_EQ(p.cl.options.timeout, 120);
  EXPECT_EQ(p.cl.options.max_links, 100000);
  EXPECT_EQ(p.cl.max_depth, 9999);
  EXPECT_EQ(p.cl.log_mode, 2);
  EXPECT_FALSE(p.cl.quiet);
  EXPECT_EQ(p.cl.url_list, "");
  // The two streams are pointers, which field cannot show as text, so they are compared directly.
  EXPECT_EQ(p.cl.options.log, stdout);
  EXPECT_EQ(p.cl.options.error_log, stderr);
}

TEST(CommandLine, OptionLetters) {
  // 63 characters is the longest user agent that is accepted; the error rows show that 64 are
  // refused.
  const std::string agent_63(63, 'a');
  // The longest directories whose run files still fit 1023 characters:
  // "lkv-in_progress.lock" (20) under the log directory, "index.html" (10)
  // under the mirror directory.
  const std::string log_dir_1002(1002, 'd');
  // A slash is added to each directory, so 1002 + 1 + 20 and 1012 + 1 + 10 both make exactly 1023.
  // The error rows refuse 1003 and 1013. Without a comma one path serves as both directories, so
  // the lower log limit decides; that is why the longer one is tested with ",l" as its log
  // directory.
  const std::string mirror_dir_1012(1012, 'm');
  // Letters act from left to right, and a later one may override or keep what came before. A bare
  // letter differs by option: "-c" after "-c3" goes back to 8, but "-N" after "-N4" keeps 4. "-m5"
  // after "-m100,200" also puts the second limit back to -1. For "-N1103" the last two digits give
  // layout 3 and the odd thousands digit gives no top directory, hence "3/none". One argument may
  // hold two addresses: address_count is then 1, though url_list holds both.
  const grammar_row rows[] = {
      {{"-c"}, {{"sockets", "8"}}},
      {{"-c3"}, {{"sockets", "3"}}},
      {{"-c0"}, {{"sockets", "0"}}},
      {{"-c3", "-c"}, {{"sockets", "8"}}},
      {{"-c1024"}, {{"sockets", "1024"}}},
      {{"-wc4r2"}, {{"wizard_mode", "2"}, {"sockets", "4"}, {"max_depth", "2"}}},
      {{"-W"}, {{"wizard_mode", "1"}, {"scope_mode", "0"}, {"dir_moves", "down"}}},
      {{"-m100"}, {{"max_file_bytes", "100"}, {"max_html_bytes", "-1"}}},
      {{"-m100,200"}, {{"max_file_bytes", "100"}, {"max_html_bytes", "200"}}},
      {{"-m100,200", "-m5"}, {{"max_file_bytes", "5"}, {"max_html_bytes", "-1"}}},
      {{"-L0"}, {{"short_names", "1"}}},
      {{"-L1"}, {{"short_names", "0"}}},
      {{"-L0", "-L1"}, {{"short_names", "0"}}},
      {{"-r"}, {{"max_depth", "3"}}},
      {{"-r5", "-a"}, {{"max_depth", "5"}, {"scope_mode", "0"}}},
      {{"-a"}, {{"max_depth", "3"}, {"scope_mode", "0"}}},
      {{"-d"}, {{"max_depth", "3"}, {"scope_mode", "1"}}},
      {{"-l"}, {{"max_depth", "3"}, {"scope_mode", "2"}}},
      {{"-e"}, {{"max_depth", "3"}, {"scope_mode", "7"}}},
      {{"-e", "-r5"}, {{"max_depth", "5"}, {"scope_mode", "7"}}},
      {{"-r5e"}, {{"max_depth", "5"}, {"scope_mode", "7"}}},
      {{"-et"}, {{"scope_mode", "7+test"}}},
      {{"-te"}, {{"scope_mode", "7+test"}}},
      {{"-tel"}, {{"scope_mode", "2+test"}}},
      {{"-teU", "-w"}, {{"scope_mode", "0"}, {"dir_moves", "down"}, {"wizard_mode", "2"}}},
      {{"-teB", "-W"}, {{"scope_mode", "0"}, {"dir_moves", "down"}, {"wizard_mode", "1"}}},
      {{"-g"},
       {{"wizard_mode", "2"}, {"cache_mode", "0"}, {"make_index", "0"}, {"log_mode", "1"},
        {"structure", "3/none"}, {"max_depth", "0"}}},
      {{"-n"}, {{"get_near", "1"}}},
      {{"-S"}, {{"dir_moves", "none"}}},
      {{"-SD"}, {{"dir_moves", "down"}}},
      {{"-U"}, {{"dir_moves", "up"}}},
      {{"-B"}, {{"dir_moves", "down+up"}}},
      {{"-BS"}, {{"dir_moves", "none"}}},
      {{"-N2"}, {{"structure", "2/web"}}},
      {{"-N"}, {{"structure", "0/site"}}},
      {{"-N4", "-N"}, {{"structure", "4/web"}}},
      // The last two digits are the layout, the hundreds and the thousands
      // digit (0 or 1 each) the top directory.
      {{"-N0"}, {{"structure", "0/site"}}},
      {{"-N100"}, {{"structure", "0/none"}}},
      {{"-N1000"}, {{"structure", "0/site"}}},
      {{"-N1100"}, {{"structure", "0/site"}}},
      {{"-N1"}, {{"structure", "1/web"}}},
      {{"-N5"}, {{"structure", "5/web"}}},
      {{"-N6"}, {{"structure", "3/web"}}},
      {{"-N57"}, {{"structure", "3/web"}}},
      {{"-N98"}, {{"structure", "3/web"}}},
      {{"-N99"}, {{"structure", "99/web"}}},
      {{"-N101"}, {{"structure", "1/site"}}},
      {{"-N157"}, {{"structure", "3/site"}}},
      {{"-N199"}, {{"structure", "99/site"}}},
      {{"-N1003"}, {{"structure", "3/none"}}},
      {{"-N1103"}, {{"structure", "3/none"}}},
      {{"-N1199"}, {{"structure", "99/none"}}},
      {{"-g", "-N1"}, {{"structure", "1/web"}, {"max_depth", "0"}}},
      {{"-K"}, {{"link_mode", "0"}}},
      {{"-K", "-K0"}, {{"link_mode", "2"}}},
      {{"-K1"}, {{"link_mode", "0"}}},
      {{"-p7"}, {{"priority", "html+other+html_first"}}},
      {{"-p"}, {{"priority", "html+other"}}},
      {{"-p0"}, {{"priority", "none"}}},
      {{"-p1"}, {{"priority", "html"}}},
      {{"-p2"}, {{"priority", "other"}}},
      // Every set of the three bits.
      {{"-p4"}, {{"priority", "html_first"}}},
      {{"-p5"}, {{"priority", "html+html_first"}}},
      {{"-p6"}, {{"priority", "other+html_first"}}},
      {{"-p5", "-p"}, {{"priority", "html+html_first"}}},
      {{"-M1000E60T30J100R2H1u3600"},
       {{"max_total_bytes", "1000"}, {"max_time", "60"}, {"timeout", "30"}, {"min_rate", "100"},
        {"retries", "2"}, {"host_abandon", "timeout"}, {"start_at", "3600"}}},
      {{"-H"}, {{"host_abandon", "timeout+slow"}}},
      {{"-H0"}, {{"host_abandon", "none"}}},
      {{"-H2"}, {{"host_abandon", "slow"}}},
      {{"-H3"}, {{"host_abandon", "timeout+slow"}}},
      {{"-H0", "-H"}, {{"host_abandon", "none"}}},
      {{"-I1"}, {{"make_index", "1"}}},
      {{"-j1"}, {{"parse_java", "1"}}},
      {{"-I0"}, {{"make_index", "0"}}},
      {{"-I0I"}, {{"make_index", "1"}}},
      {{"-j0"}, {{"parse_java", "0"}}},
      {{"-j0j"}, {{"parse_java", "1"}}},
      {{"-C0"}, {{"cache_mode", "0"}}},
      {{"-C0", "-C"}, {{"cache_mode", "1"}}},
      {{"-C2"}, {{"cache_mode", "2"}}},
      {{"-z"}, {{"log_detail", "1"}}},
      {{"-Z"}, {{"log_detail", "2"}}},
      {{"-Q"}, {{"log_mode", "0"}}},
      {{"-v"}, {{"log_mode", "1"}}},
      {{"-gf"}, {{"log_mode", "2"}}},
      {{"-q"}, {{"quiet", "1"}}},
      {{"- c3"}, {{"sockets", "3"}}},
      {{"-#f#p#S#Z#T"},
       {{"flush_logs", "1"}, {"screen_display", "1"}, {"control_mode", "1"},
        {"stats_report", "1"}, {"track_report", "1"}}},
      {{"-#L500", "-#F40"}, {{"max_links", "500"}, {"max_filters", "40"}}},
      // The highest number of each range.
      {{"-#L10000000#F10000"}, {{"max_links", "10000000"}, {"max_filters", "10000"}}},
      {{"-M2147483647m2147483647,2147483647"},
       {{"max_total_bytes", "2147483647"}, {"max_file_bytes", "2147483647"},
        {"max_html_bytes", "2147483647"}}},
      {{"-r2147483647E2147483647T2147483647J2147483647R2147483647u86399"},
       {{"max_depth", "2147483647"}, {"max_time", "2147483647"}, {"timeout", "2147483647"},
        {"min_rate", "2147483647"}, {"retries", "2147483647"}, {"start_at", "86399"}}},
      {{"-N0000000000000000000001199"}, {{"structure", "99/none"}}},
      {{"-P", "proxy.example.net:65535"}, {{"proxy_port", "65535"}}},
      {{"-P", "proxy.example.net:1"}, {{"proxy_port", "1"}}},
      {{"-P", "proxy.example.net"},
       {{"proxy_active", "1"}, {"proxy_host", "proxy.example.net"}, {"proxy_port", "8080"}}},
      {{"-P", "proxy.example.net:3128"},
       {{"proxy_active", "1"}, {"proxy_host", "proxy.example.net"}, {"proxy_port", "3128"}}},
      {{"-P", "cache:3128", "www.example.com"},
       {{"proxy_host", "cache"}, {"url_list", "www.example.com"}, {"address_count", "1"}}},
      {{"-F", agent_63}, {{"user_agent_given", "1"}, {"user_agent", agent_63}}},
      {{"-F", "\"my agent/1.0\""}, {{"user_agent", "my agent/1.0"}}},
      {{"-PF", "cache:3128", "agent/2"},
       {{"proxy_host", "cache"}, {"user_agent", "agent/2"}, {"address_count", "0"}}},
      {{"-O", "/srv/mirror"}, {{"mirror_path", "/srv/mirror/"}, {"log_path", "/srv/mirror/"}}},
      {{"-O", "/srv/m/,/srv/logs"}, {{"mirror_path", "/srv/m/"}, {"log_path", "/srv/logs/"}}},
      {{"-O", "c:\\web\\site"}, {{"mirror_path", "c:/web/site/"}}},
      {{"-O", ",logs"}, {{"mirror_path", ""}, {"log_path", "logs/"}}},
      {{"-O", "\"my dir\""}, {{"mirror_path", "my dir/"}}},
      {{"-O", log_dir_1002}, {{"mirror_path", log_dir_1002 + "/"}, {"log_path", log_dir_1002 + "/"}}},
      {{"-O", mirror_dir_1012 + ",l"}, {{"mirror_path", mirror_dir_1012 + "/"}, {"log_path", "l/"}}},
      {{"-vO", "/m/", "www.example.com"},
       {{"mirror_path", "/m/"}, {"log_mode", "1"}, {"url_list", "www.example.com"},
        {"address_count", "1"}}},
      {{"--path", "/m/,/l/", "www.example.com"},
       {{"mirror_path", "/m/"}, {"log_path", "/l/"}, {"url_list", "www.example.com"}}},
      {{"--spider"}, {{"priority", "none"}, {"cache_mode", "0"}, {"make_index", "0"}}},
      {{"--SPIDER"}, {{"priority", "none"}, {"cache_mode", "0"}, {"make_index", "0"}}},
      {{"--wide-spider"}, {{"priority", "none"}, {"sockets", "32"}}},
      {{"--tiny-spider"}, {{"sockets", "1"}}},
      {{"--skeleton"}, {{"priority", "html"}}},
      {{"--wide-skeleton"}, {{"priority", "html"}, {"sockets", "32"}}},
      {{"--tiny-skeleton"}, {{"priority", "html"}, {"sockets", "1"}}},
      {{"--mirror"}, {{"sockets", "8"}, {"priority", "html+other"}}},
      {{"--wide-mirror"}, {{"sockets", "32"}}},
      {{"--tiny-mirror"}, {{"sockets", "1"}}},
      {{"--get"}, {{"max_depth", "0"}, {"structure", "3/none"}}},
      {{"--update"}, {{"quiet", "1"}}},
      {{"--Continue", "www.example.com"},
       {{"quiet", "1"}, {"mirror_path", ""}, {"url_list", "www.example.com"}}},
      {{"--restart"}, {{"quiet", "1"}}},
      {{"--testscan"}, {{"priority", "none"}, {"log_mode", "0"}}},
      {{"--wide-testscan"}, {{"sockets", "32"}, {"log_mode", "0"}}},
      {{"--tiny-testscan"}, {{"sockets", "1"}, {"log_mode", "0"}}},
      {{"--sucker"}, {{"max_depth", "99"}}},
      {{"www.example.com", "-x.html"},
       {{"url_list", "www.example.com -x.html"}, {"address_count", "2"}}},
      {{"www.example.com www.example.org"},
       {{"url_list", "www.example.com www.example.org"}, {"address_count", "1"}}},
      {{"+*.gif", "-*.zip"}, {{"url_list", "+*.gif -*.zip"}}},
      {{"a'b`c\"d\te\nf\rg"}, {{"url_list", "a b c d e f g"}}},
      {{"\"www.example.com\""}, {{"url_list", "www.example.com"}}},
      {{"-c2 -q"}, {{"sockets", "2"}, {"quiet", "1"}}},
      // The web words set their options and are neither letters nor
      // start addresses, wherever they stand.
      {{"--keep-alive", "https://h/"},
       {{"keep_alive", "1"}, {"compression", "0"}, {"url_list", "https://h/"},
        {"address_count", "1"}, {"quiet", "0"}}},
      {{"https://h/", "--compression", "-c2"},
       {{"compression", "1"}, {"sockets", "2"}, {"url_list", "https://h/"}}},
      {{"--no-check-certificate"}, {{"check_certificates", "0"}, {"address_count", "0"}}},
      {{"--ca-certificate=/etc/ca/test ca.pem", "h"},
       {{"ca_certificate", "/etc/ca/test ca.pem"}, {"check_certificates", "1"},
        {"url_list", "h"}, {"address_count", "1"}}},
      {{"--ca-certificate=a.pem", "--ca-certificate=b.pem"}, {{"ca_certificate", "b.pem"}}},
      {{"--ca-certificate=" + std::string(1023, 'c')},
       {{"ca_certificate", std::string(1023, 'c')}}},
      {{"--page-requisites", "--adjust-extension", "h"},
       {{"page_requisites", "1"}, {"adjust_extension", "1"}, {"robots", "0"},
        {"address_count", "1"}}},
      {{"--robots"}, {{"robots", "1"}, {"page_requisites", "0"}, {"sitemaps", "0"}}},
      {{"--sitemaps", "h"}, {{"sitemaps", "1"}, {"robots", "0"}, {"address_count", "1"}}},
      {{"--wait=2"}, {{"wait_ms", "2000"}}},
      {{"--wait=0.5"}, {{"wait_ms", "500"}}},
      {{"--wait=.25"}, {{"wait_ms", "250"}}},
      {{"--wait=1.0004"}, {{"wait_ms", "1000"}}},
      {{"--wait=0"}, {{"wait_ms", "0"}}},
      {{"--warc-file=arch/site one", "h"},
       {{"warc_file", "arch/site one"}, {"warc_cdx", "0"}, {"address_count", "1"}}},
      {{"--warc-cdx", "--warc-file=a", "--warc-file=b"}, {{"warc_file", "b"}, {"warc_cdx", "1"}}},
      {{"--wait=86400"}, {{"wait_ms", "86400000"}}},
      // The words of logged-in sites; --header lines add up.
      {{"--cookies", "h"}, {{"cookies", "1"}, {"address_count", "1"}}},
      {{"--load-cookies=in jar.txt", "--save-cookies=out.txt"},
       {{"load_cookies", "in jar.txt"}, {"save_cookies", "out.txt"}, {"cookies", "0"}}},
      {{"--header=X-A: 1", "h", "--header=Authorization: Bearer t"},
       {{"request_headers", "X-A: 1\nAuthorization: Bearer t\n"}, {"url_list", "h"}}},
      {{"--header=X-Empty:"}, {{"request_headers", "X-Empty:\n"}}},
      {{"--user=me", "--password=p w=x"}, {{"http_user", "me"}, {"http_password", "p w=x"}}},
      {{"--user=" + std::string(255, 'u')}, {{"http_user", std::string(255, 'u')}}},
      // A remembered secret's placeholder sets nothing.
      {{"--password=********", "--header=********"},
       {{"http_password", ""}, {"request_headers", ""}}},
  };
  // Every row starts from a fresh state, so no row depends on those before it.
  for (const grammar_row& row : rows) {
    const parsed p = run_parse(row.args);
    // Names the row in the failures below, which would otherwise all point at the same source
    // line.
    SCOPED_TRACE(joined(row.args));
    // If the parse failed after all, its own message is printed next to the wrong outcome and
    // tells why.
    EXPECT_EQ(p.result.outcome, parse_outcome::proceed) << p.output;
    // None of these rows may print: a warning on an accepted option would fail here.
    EXPECT_EQ(p.output, "");
    for (const auto& [name, value] : row.expect) EXPECT_EQ(field(p.cl, name), value) << name;
  }
}

TEST(CommandLine, MessagesThatLetTheRunGoOn) {
  // These words print something and yet do not stop the run. A "#" at the end of a word names no
  // option and prints nothing. In "-c#h#yc5" the version line comes before the complaint about y,
  // in the order of the letters, and the c5 behind them adds no message.
  const struct {
    std::vector<std::string> args;
    std::string output;
  } rows[] = {
      {{"-#h", "www.example.com"}, testing::golden("version-line.txt")},
      {{"-#x", "www.example.com"}, "Internal option x not recognized\n"},
      {{"-#", "www.example.com"}, ""},
      {{"-c#h#yc5"}, testing::golden("version-line.txt") + "Internal option y not recognized\n"},
  };
  for (const auto& row : rows) {
    const parsed p = run_parse(row.args);
    SCOPED_TRACE(joined(row.args));
    EXPECT_EQ(p.result.outcome, parse_outcome::proceed);
    EXPECT_EQ(p.output, row.output);
  }
}

// An argument vector that the parse refuses, and all it prints.
struct error_row {
  std::vector<std::string> args;
  // Compared as a whole, so a second message after the first error fails the row just as a missing
  // one does.
  std::string output;
};

// Taking the array by reference keeps its length, which the compiler works out as N. As a plain
// array parameter it would become a pointer, and the loop over the rows would not compile.
template <std::size_t N>
void expect_errors(const error_row (&rows)[N]) {
  for (const error_row& row : rows) {
    const parsed p = run_parse(row.args);
    // Some rows hold words of 16384 or 30000 characters; the cut keeps a failure message readable.
    SCOPED_TRACE(joined(row.args).substr(0, 200));
    // Outcome and status have to agree: engine_main returns the status when the parse stops, and
    // -1 belongs to a printed error.
    EXPECT_EQ(p.result.outcome, parse_outcome::failed);
    EXPECT_EQ(p.result.status, -1);
    EXPECT_EQ(p.output, row.output);
  }
}

TEST(CommandLine, ErrorsPrintTheirMessageAndFail) {
  const std::string& f_lines = testing::option_f_missing;
  const std::string& p_lines = testing::option_p_missing;
  const std::string& o_lines = testing::option_o_missing;
  // One text for every malformed header line: no value at all, no colon, no name, a space in the
  // name, or a line break. request_headers ends each header with "\n", so a break inside one would
  // turn it into two lines.
  const std::string header_message =
      "Option --header needs one header line: --header=\"Name: value\"\n";
  // The rows pair with accepted ones just below each limit. A parameter must follow its letter and
  // may not be an option word, so "-F" before "-q" finds none even though an address comes later.
  // "--path" stands for the letter O and gives the same message. The long header row has 3 + 4092
  // = 4095 characters, 4096 with its closing line break. A lone double quote opens a quoted word
  // and never closes it.
  const error_row rows[] = {
      {{"www.example.com", "-F"}, f_lines},
      {{"-F", "-q", "www.example.com"}, f_lines},
      {{"www.example.com", "-P"}, p_lines},
      {{"-P", "-q", "www.example.com"}, p_lines},
      {{"www.example.com", "-O"}, o_lines},
      {{"-O", "-q", "www.example.com"}, o_lines},
      {{"--path"}, o_lines},
      {{"-F", std::string(64, 'a')}, "User-agent length too long\n"},
      {{"-F", std::string(500, 'a')}, "User-agent length too long\n"},
      {{"-P", std::string(1024, 'p') + ":80"}, "Proxy name length too long\n"},
      {{"-O", std::string(1023, 'd')}, "Path length too long\n"},
      {{"-O", "m," + std::string(1100, 'd')}, "Path length too long\n"},
      // A cut lock file or cache name would name some other file.
      {{"-O", std::string(1003, 'd')}, "Path length too long\n"},
      {{"-O", "m," + std::string(1003, 'd')}, "Path length too long\n"},
      {{"-O", std::string(1013, 'm') + ",l"}, "Path length too long\n"},
      {{"--spiders"}, "--spiders not recognized\n"},
      {{"--"}, "-- not recognized\n"},
      // The GNU words are exact, and a wrong shortcut before one still fails.
      {{"--HELP"}, "--HELP not recognized\n"},
      {{"--helps"}, "--helps not recognized\n"},
      {{"--version=1"}, "--version=1 not recognized\n"},
      {{"--spiders", "--help"}, "--spiders not recognized\n"},
      {{"--Keep-Alive"}, "--Keep-Alive not recognized\n"},
      {{"--keep-alive=1"}, "--keep-alive=1 not recognized\n"},
      {{"--ca-certificate"}, "Option --ca-certificate needs a file: --ca-certificate=FILE\n"},
      {{"--ca-certificate="}, "Option --ca-certificate needs a file: --ca-certificate=FILE\n"},
      {{"--ca-certificate=" + std::string(1024, 'c')}, "Path length too long\n"},
      {{"--warc-file"}, "Option --warc-file needs a name: --warc-file=NAME\n"},
      {{"--warc-file="}, "Option --warc-file needs a name: --warc-file=NAME\n"},
      {{"--warc-file=" + std::string(1024, 'w')}, "Path length too long\n"},
      {{"--warc-cdx=1"}, "--warc-cdx=1 not recognized\n"},
      {{"--wait"}, "Option --wait needs a number of seconds: --wait=SECONDS\n"},
      {{"--wait="}, "Option --wait needs a number of seconds: --wait=SECONDS\n"},
      {{"--wait=."}, "Option --wait needs a number of seconds: --wait=SECONDS\n"},
      {{"--wait=-1"}, "Option --wait needs a number of seconds: --wait=SECONDS\n"},
      {{"--wait=1.2.3"}, "Option --wait needs a number of seconds: --wait=SECONDS\n"},
      {{"--wait=2s"}, "Option --wait needs a number of seconds: --wait=SECONDS\n"},
      {{"--load-cookies"}, "Option --load-cookies needs a file: --load-cookies=FILE\n"},
      {{"--save-cookies="}, "Option --save-cookies needs a file: --save-cookies=FILE\n"},
      {{"--save-cookies=" + std::string(1024, 's')}, "Path length too long\n"},
      {{"--cookies=1"}, "--cookies=1 not recognized\n"},
      {{"--header=X: a\r\nEvil: b"}, header_message},
      {{"--header=X: a\nEvil: b"}, header_message},
      {{"--header=X: a\rb"}, header_message},
      {{"--header=no colon"}, header_message},
      {{"--header=: no name"}, header_message},
      {{"--header=Two words: x"}, header_message},
      {{"--header"}, header_message},
      {{"--header=X: " + std::string(4092, 'v')},
       "Option --header: the header lines are too long\n"},
      {{"--user"}, "Option --user needs a name of 1 to 255 characters: --user=USER\n"},
      {{"--user=" + std::string(256, 'u')},
       "Option --user needs a name of 1 to 255 characters: --user=USER\n"},
      {{"--password="},
       "Option --password needs a password of 1 to 255 characters: --password=PASSWORD\n"},
      {{"-y"}, "invalid option y\n"},
      {{"-c3x"}, "invalid option x\n"},
      {{"-5"}, "invalid option 5\n"},
      // Letters that read no number take none.
      {{"-B2"}, "invalid option 2\n"},
      {{"-S0"}, "invalid option 0\n"},
      {{"-t1"}, "invalid option 1\n"},
      {{"-s3"}, "invalid option s\n"},
      {{"-b2"}, "invalid option b\n"},
      {{"\"www.example.com"}, "Missing quote in \"www.example.com\n"},
      {{"\""}, "Missing quote in \"\n"},
      {{std::string(16384, 'u')},
       "Too many start addresses and filters (at most 16383 characters)\n"},
  };
  expect_errors(rows);
}

// A number outside its option's range, or too long for an int, is
// refused with one line naming the option and the range; nothing wraps
// round or is held at a limit.
TEST(CommandLine, NumbersOutOfRangeAreRefused) {
  // Builds the one expected line: "0 to 7" and "p" give "Error: number out of range (0 to 7) in
  // option p". Internal options are named with their "#", web words with their dashes.
  const auto range = [](const std::string& range, const std::string& option) {
    return "Error: number out of range (" + range + ") in option " + option + "\n";
  };
  // For letters whose only upper limit is the largest 32-bit int; 2147483648 is the first number
  // refused.
  const std::string whole_int = "0 to 2147483647";
  // The port has a message of its own, which also covers a colon with nothing behind it and a
  // number followed by other characters.
  const std::string port = "Error: port out of range (1 to 65535) in option P\n";
  // A 1 and 29999 zeros, far beyond the built-in integer types. Such a number must be found too
  // large while its digits are read, not after a conversion.
  const std::string digits_30000 = "1" + std::string(29999, '0');
  // Several numbers would look valid if they wrapped round: 4294967297 is 2^32 + 1 and would
  // become 1 in 32 bits, and 65536 + 3128 would become port 3128 in 16 bits. The N rows lie
  // between and above its two ranges, as the hundreds and the thousands digit may each be 0 or 1.
  // "--wait=86400.001" is one millisecond over the limit, so the fraction counts in the check too.
  const error_row rows[] = {
      {{"-c1025"}, range("0 to 1024", "c")},
      {{"-c2147483648"}, range("0 to 1024", "c")},
      {{"-c" + digits_30000}, range("0 to 1024", "c")},
      {{"-p8"}, range("0 to 7", "p")},
      {{"-p9"}, range("0 to 7", "p")},
      {{"-H4"}, range("0 to 3", "H")},
      {{"-C3"}, range("0 to 2", "C")},
      {{"-I2"}, range("0 to 1", "I")},
      {{"-j2"}, range("0 to 1", "j")},
      {{"-K5"}, range("0 to 1", "K")},
      {{"-L7"}, range("0 to 1", "L")},
      {{"-u86400"}, range("0 to 86399", "u")},
      {{"-N200"}, range("0 to 199 or 1000 to 1199", "N")},
      {{"-N999"}, range("0 to 199 or 1000 to 1199", "N")},
      {{"-N1200"}, range("0 to 199 or 1000 to 1199", "N")},
      {{"-N2003"}, range("0 to 199 or 1000 to 1199", "N")},
      {{"-r2147483648"}, range(whole_int, "r")},
      {{"-M2147483648"}, range(whole_int, "M")},
      {{"-m2147483648"}, range(whole_int, "m")},
      {{"-m5,2147483648"}, range(whole_int, "m")},
      {{"-m,99999999999"}, range(whole_int, "m")},
      {{"-E" + digits_30000}, range(whole_int, "E")},
      {{"-T4294967297"}, range(whole_int, "T")},
      {{"-J99999999999"}, range(whole_int, "J")},
      {{"-R2147483648"}, range(whole_int, "R")},
      {{"-#L10000001"}, range("0 to 10000000", "#L")},
      {{"-#F10001"}, range("0 to 10000", "#F")},
      {{"-#F" + digits_30000}, range("0 to 10000", "#F")},
      // Inside a word, after letters that were fine.
      {{"-wc4p9"}, range("0 to 7", "p")},
      {{"-c#L99999999c4"}, range("0 to 10000000", "#L")},
      // The proxy's port: a number of 1 to 65535 and nothing after it.
      {{"-P", "proxy.example.net:65536"}, port},
      {{"-P", "proxy.example.net:" + std::to_string(65536 + 3128)}, port},
      {{"-P", "proxy.example.net:0"}, port},
      {{"-P", "proxy.example.net:"}, port},
      {{"-P", "proxy.example.net:31x"}, port},
      {{"-P", "proxy.example.net:+80"}, port},
      {{"-P", "proxy.example.net:" + digits_30000}, port},
      {{"--wait=86401"}, range("0 to 86400", "--wait")},
      {{"--wait=86400.001"}, range("0 to 86400", "--wait")},
      {{"--wait=" + digits_30000}, range("0 to 86400", "--wait")},
      // The first refused number is the one reported.
      {{"-c2000", "-p9"}, range("0 to 1024", "c")},
      // Shortcuts are letters too.
      {{"--wide-mirror", "-p8"}, range("0 to 7", "p")},
  };
  expect_errors(rows);
}

// The numbers are refused by the first steps, before the start-up checks
// that may rename a cache or ask about an earlier run, and the words of
// the command memory are checked as they come in.
TEST(CommandLine, NumbersAreRefusedBeforeTheStartUpChecks) {
  std::FILE* out = std::tmpfile();
  command_line cl;
  cl.args = {"corvane", "www.example.com", "-c2048"};
  // The main pass is never called in this test, so the refusal can come only from this first step.
  EXPECT_EQ(prepare_command_line(cl, nullptr, out), -1);
  command_line remembered;
  remembered.args = {"corvane"};
  // The received words alone are fine and print nothing. The number that fails next therefore
  // comes from the remembered words, which the first step has not seen.
  EXPECT_EQ(prepare_command_line(remembered, nullptr, out), 0);
  EXPECT_EQ(merge_command_memory(remembered, {"www.example.com", "-p12"}, out), -1);
  // Both states write to the same stream, so the two lines stand in the order of the calls.
  EXPECT_EQ(read_stream(out),
            "Error: number out of range (0 to 1024) in option c\n"
            "Error: number out of range (0 to 7) in option p\n");
  std::fclose(out);
}

// A number after the letter h is not read: the usage text is all the main
// pass does then.
TEST(CommandLine, NumbersAfterTheLetterHAreNotRead) {
  // 99999 is above the 1024 allowed for c. The early check in prepare_command_line has to stop at
  // h just as the main pass does; if it read on, the result would be failed and the usage text
  // would never appear.
  const parsed p = run_parse({"-hc99999"});
  EXPECT_EQ(p.result.outcome, parse_outcome::usage_shown);
  EXPECT_EQ(p.output, testing::usage_text("corvane"));
}

TEST(CommandLine, LetterHShowsTheUsageUnpagedAndStops) {
  // The first c3 still acts, h ends the pass, and the invalid "-y" behind it is never reached, so
  // it prints no message.
  const parsed p = run_parse({"www.example.com", "-c3h", "-y"});
  EXPECT_EQ(p.result.outcome, parse_outcome::usage_shown);
  // Only the sign is fixed here: a positive status tells the usage text of the letter h from the 0
  // of "--help" and the -1 of an error.
  EXPECT_GT(p.result.status, 0);
  EXPECT_EQ(p.output, testing::usage_text("corvane"));
  EXPECT_EQ(p.cl.options.sockets, 3);
}

TEST(CommandLine, GnuHelpAndVersionAnswerInPlaceOfTheRun) {
  // Taken from the letter h, so the rows below demand the same text from "--help". The check that
  // follows is fatal, because a wrong reference would make every later comparison meaningless.
  const std::string usage = run_parse({"-h"}).output;
  ASSERT_EQ(usage, testing::usage_text("corvane"));
  const std::string version = testing::golden("version-line.txt");
  const struct {
    std::vector<std::string> args;
    // A reference, not a copy: usage and version have to live as long as the rows.
    const std::string& output;
  } rows[] = {
      {{"--help"}, usage},
      {{"--version"}, version},
      {{"\"--version\""}, version},
      // Nothing after the word is read, and the letters before it do not
      // act: neither the bad letter nor the start address.
      {{"www.example.com", "-c3", "--help", "-y", "--spiders"}, usage},
      {{"--version", "--help"}, version},
      {{"--mirror", "--help"}, usage},
  };
  for (const auto& row : rows) {
    const parsed p = run_parse(row.args);
    SCOPED_TRACE(joined(row.args));
    EXPECT_EQ(p.result.outcome, parse_outcome::info_shown);
    EXPECT_EQ(p.result.status, 0);
    EXPECT_EQ(p.output, row.output);
    // The main pass is skipped, so the address in the longest row never gets into url_list.
    EXPECT_EQ(p.cl.url_list, "");
    // For the same reason the "-c3" before "--help" does not act, unlike a c3 before the letter h.
    EXPECT_EQ(p.cl.options.sockets, mirror_options().sockets);
  }
}

TEST(CommandLine, UrlListHoldsExactlyItsCapacity) {
  // The limit counts characters of the finished list, not arguments: one item of exactly 16383
  // still fits.
  const parsed full = run_parse({std::string(16383, 'u')});
  EXPECT_EQ(full.result.outcome, parse_outcome::proceed);
  EXPECT_EQ(full.cl.url_list.size(), 16383u);
  // The space between two items counts as well: 16382 + 1 + 1 = 16384, one over the limit,
  // although the two words together have just 16383 characters.
  const parsed over = run_parse({std::string(16382, 'u'), "v"});
  EXPECT_EQ(over.result.outcome, parse_outcome::failed);
}

TEST(CommandLine, CountingSkipsOptionParameters) {
  const struct {
    std::vector<std::string> args;
    int addresses;
    // Set by the letter h as an ordinary option. In "-#h" the h names an internal option, so that
    // row expects false.
    bool usage_asked;
  } rows[] = {
      {{}, 0, false},
      {{"-q"}, 0, false},
      {{"-h"}, 0, true},
      {{"-#h"}, 0, false},
      {{"-P", "proxy.example.net:3128"}, 0, false},
      {{"-qP", "proxy.example.net:3128"}, 0, false},
      {{"-F", "agent/1.0"}, 0, false},
      {{"-O", "/m/", "www.example.com"}, 1, false},
      {{"--path", "/m/"}, 0, false},
      {{"www.example.com", "-x.html", "+*.gif"}, 3, false},
  };
  for (const auto& row : rows) {
    command_line cl;
    cl.args.push_back("corvane");
    cl.args.insert(cl.args.end(), row.args.begin(), row.args.end());
    std::FILE* out = std::tmpfile();
    // Counting has to come after this step. "--path" becomes the letter O only when shortcuts are
    // expanded, and without that its parameter "/m/" would be counted as a start address. The
    // check is fatal, since a count after a failed step says nothing.
    ASSERT_EQ(prepare_command_line(cl, nullptr, out), 0) << joined(row.args);
    std::fclose(out);
    count_start_addresses(cl);
    EXPECT_EQ(cl.address_count, row.addresses) << joined(row.args);
    EXPECT_EQ(cl.usage_asked, row.usage_asked) << joined(row.args);
  }
}

TEST(CommandLine, RememberedWebWordsComeBackAndTheReceivedOnesWin) {
  command_line cl;
  // The received word, which names a newer certificate file than the remembered one below.
  cl.args = {"corvane", "--ca-certificate=new.pem"};
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(prepare_command_line(cl, nullptr, out), 0);
  // The remembered words still have their quotes, as split_command_words leaves them, and the
  // merge takes the quotes off. The file name with a space therefore arrives as one word.
  ASSERT_EQ(merge_command_memory(
                cl, {"--keep-alive", "\"--ca-certificate=old ca.pem\"", "-c3", "h/"}, out),
            0);
  // Web words have set their options by the end of the merge, before the main pass has run.
  EXPECT_TRUE(cl.options.keep_alive);
  // The received value stays, although the memory's words are merged in after it was read.
  EXPECT_STREQ(cl.options.ca_certificate, "new.pem");
  // Just "h/" counts: web words are not addresses, and the count was taken again after the merge.
  EXPECT_EQ(cl.address_count, 1);
  // The letters act here, so the remembered "-c3" shows in sockets only after this call. The input
  // stream may be null because this pass does not read from it.
  ASSERT_EQ(apply_command_line(cl, out, nullptr).outcome, parse_outcome::proceed);
  EXPECT_EQ(cl.options.sockets, 3);
  EXPECT_EQ(cl.url_list, "h/");
  EXPECT_EQ(testing::read_stream(out), "");
  std::fclose(out);
}

TEST(CommandLine, SecretWordsAreHidden) {
  struct row {
    const char* word;
    bool secret;
    const char* shown;
  };
  // A secret word loses everything after its "=", including the name of a header. A bare
  // "--password" is secret but has nothing to hide, and "--passwords=x" is a different word. The
  // eight stars are what the option table reads back as a placeholder that sets nothing, so a
  // hidden word does not become the password.
  const row rows[] = {
      {"--password=hunter2", true, "--password=********"},
      {"--password", true, "--password"},
      {"--header=Authorization: Bearer abc", true, "--header=********"},
      {"--user=me", false, "--user=me"},
      {"--load-cookies=jar.txt", false, "--load-cookies=jar.txt"},
      {"--passwords=x", false, "--passwords=x"},
      {"-c2", false, "-c2"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(is_secret_word(r.word), r.secret) << r.word;
    EXPECT_EQ(hide_secret_word(r.word), r.shown) << r.word;
  }
}

TEST(CommandLine, NetrcComesFromTheHomeDirectory) {
  struct row {
    const char* home;
    // What netrc_file holds before the call; an empty text means that no file was given.
    const char* set;
    const char* netrc;
  };
  // The slash is added only if the home directory lacks one. A null and an empty home both leave
  // the field empty, and a file that was already given is not replaced.
  const row rows[] = {
      {"/home/me", "", "/home/me/.netrc"},
      {"/home/me/", "", "/home/me/.netrc"},
      {nullptr, "", ""},
      {"", "", ""},
      {"/home/me", "/etc/given", "/etc/given"},
  };
  for (const row& r : rows) {
    mirror_options o;
    copy_text(o.netrc_file, r.set);
    set_default_netrc(o, r.home);
    // A null pointer may not be written to a stream as text, so the word "null" stands in for it
    // in the failure message.
    EXPECT_STREQ(o.netrc_file, r.netrc) << (r.home ? r.home : "null");
  }
  mirror_options o;
  // The name would have 1020 + 7 = 1027 characters with "/.netrc", too long for the field. The
  // temporary string lives until the end of the statement, so the pointer holds for the call.
  set_default_netrc(o, std::string(1020, 'h').c_str());
  EXPECT_STREQ(o.netrc_file, "");  // a cut path would name another file
}

TEST(CommandLine, SplitWordsKeepsQuotedSpaces) {
  // In the row "a b"c d" the quote after b is followed by c, so the word goes on; the quote after
  // d is followed by a space and ends it. An empty pair of quotes is still a word, unlike a run of
  // spaces. A word that is never closed runs to the end of the line and is kept as it is, because
  // the missing quote is reported later, not by the split.
  const struct {
    std::string line;
    std::vector<std::string> words;
  } rows[] = {
      {"", {}},
      {"-c2 -q", {"-c2", "-q"}},
      {"  -c2   -q  ", {"-c2", "-q"}},
      {"-F \"my agent/1.0\" www.example.com", {"-F", "\"my agent/1.0\"", "www.example.com"}},
      {"\"a b\" c", {"\"a b\"", "c"}},
      // A quoted word ends only at a quote before a space or the end.
      {"\"a b\"c d\" e", {"\"a b\"c d\"", "e"}},
      {"\"\" x", {"\"\"", "x"}},
      {"\"say \"hi\"\" x", {"\"say \"hi\"\"", "x"}},
      // A quote inside an unquoted word is one of its characters.
      {"a\"b c d\"", {"a\"b", "c", "d\""}},
      {"\"open quote stays", {"\"open quote stays"}},
  };
  for (const auto& row : rows) {
    // The brackets make leading and trailing spaces of the line visible in a failure.
    EXPECT_EQ(split_command_words(row.line), row.words) << "[" << row.line << "]";
  }
}

TEST(CommandLine, IsOptionWord) {
  // A single "-" counts as an option word without letters. "-x.html", "-*" and "-a/b" begin the
  // same way, but their dot, star or slash makes them filters. The empty text does not begin with
  // "-" and so is no option word.
  const struct {
    const char* text;
    bool option;
  } rows[] = {
      {"-c3", true}, {"-", true},        {"--spider", true}, {"-x.html", false},
      {"-*", false}, {"-a/b", false},    {"www.a.com", false}, {"+*.gif", false},
      {"", false},   {"c3", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_option_word(row.text), row.option) << row.text;
}

// Gives each test a temporary directory for its configuration file, so the tests do not see each
// other's files.
class ConfigFile : public testing::temp_dir_test {
 protected:
  ConfigFile() : temp_dir_test("config") {}
  // Returns the path as a string by value. A caller that uses c_str() on it must keep the string
  // alive during the parse: in a variable, or as a temporary within the same statement as the
  // call.
  std::string write_config(const std::string& text) {
    testing::write_file(dir_ / "config", text);
    return at("config");
  }
};

TEST_F(ConfigFile, FirstLineWordsComeFirst) {
  // The carriage return before the line feed must not become part of "-q", and the second line
  // must not be read: its -c9 would replace the 2 and its words would add addresses.
  const std::string path = write_config("-c2 -q\r\n-c9 ignored line\r\n");
  const parsed p = run_parse({"www.example.com"}, path.c_str());
  ASSERT_EQ(p.result.outcome, parse_outcome::proceed);
  EXPECT_EQ(p.cl.options.sockets, 2);
  EXPECT_TRUE(p.cl.quiet);
  EXPECT_EQ(p.cl.url_list, "www.example.com");
  // The program name, two words from the file, then the address; the second file line would have
  // made it more.
  ASSERT_EQ(p.cl.args.size(), 4u);
  EXPECT_EQ(p.cl.args[1], "-c2");
  // The command line comes after the file, so its letters win.
  EXPECT_EQ(run_parse({"-c5"}, path.c_str()).cl.options.sockets, 5);
}

TEST_F(ConfigFile, QuotedArgumentWithSpacesStaysOneWord) {
  // The quotes have to survive the split and come off afterwards. If they went first, "agent/1.0"
  // would be a word of its own and be taken for a start address.
  const std::string path = write_config("-F \"my agent/1.0\" -O \"my mirror\" www.example.com\n");
  const parsed p = run_parse({}, path.c_str());
  ASSERT_EQ(p.result.outcome, parse_outcome::proceed) << p.output;
  EXPECT_STREQ(p.cl.options.user_agent, "my agent/1.0");
  EXPECT_STREQ(p.cl.options.mirror_path, "my mirror/");
  EXPECT_EQ(p.cl.url_list, "www.example.com");
  // The parameters of F and O are not counted, so just the real address is left.
  EXPECT_EQ(p.cl.address_count, 1);
}

TEST_F(ConfigFile, ExtraSpacesGiveNoEmptyArgument) {
  // Two spaces between the words and one at the end, each a place where a simple split would give
  // an empty word.
  const std::string path = write_config("-c2  -q \n");
  command_line cl;
  cl.args = {"corvane"};
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(prepare_command_line(cl, path.c_str(), out), 0);
  std::fclose(out);
  count_start_addresses(cl);
  // An empty word is no option word, so one left over from the split would be counted as a start
  // address here.
  EXPECT_EQ(cl.address_count, 0);
  EXPECT_EQ(cl.args.size(), 3u);
}

TEST_F(ConfigFile, TabsAndErrorsInTheFile) {
  // The split knows only spaces, so "-c", tab and 4 stay one word. The tab becomes a space after
  // that, and the letter c finds its number behind the space.
  EXPECT_EQ(run_parse({}, write_config("-c\t4\n").c_str()).cl.options.sockets, 4);
  // A bad letter in the file fails the parse with the same message as a typed one, without naming
  // the file.
  const parsed bad = run_parse({"www.example.com"}, write_config("-y\n").c_str());
  EXPECT_EQ(bad.result.outcome, parse_outcome::failed);
  EXPECT_EQ(bad.output, "invalid option y\n");
}

TEST_F(ConfigFile, WordsBeyondTheMergedLimitAreLeftOut) {
  std::string line;
  // Gives the words -c0 to -c119, 610 characters in all with their spaces. That is well below
  // config_line_size, so the limit on words is what cuts the list, not the length of the line.
  for (int i = 0; i < 120; ++i) line += "-c" + std::to_string(i) + " ";
  const std::string path = write_config(line + "\n");
  const parsed p = run_parse({"-v", "www.example.com"}, path.c_str());
  ASSERT_EQ(p.result.outcome, parse_outcome::proceed);
  // 99 entries: program name, 96 words of the file, the two arguments.
  EXPECT_EQ(p.cl.args.size(), max_merged_arguments);
  // The first words are the ones kept: 99 - 1 - 2 = 96 of them, -c0 to -c95, and the last one kept
  // decides the number.
  EXPECT_EQ(p.cl.options.sockets, 95);
  // The received "-v" still acts: the file gives up its own words and never pushes out those of
  // the command line.
  EXPECT_EQ(p.cl.log_mode, 1);
  // Of 120 words 96 fit, so 24 are reported. The message is a notice, and the outcome above is
  // still proceed.
  EXPECT_EQ(p.output, "Too many words in " + path + ", 24 left out\n");
}

TEST_F(ConfigFile, MissingFileChangesNothing) {
  // The file is never written, so the path names nothing. The parse then goes on with the received
  // words alone and does not fail.
  const std::string path = (dir_ / "config").string();
  const parsed p = run_parse({"-c3"}, path.c_str());
  // Just the program name and "-c3": nothing was put between them.
  EXPECT_EQ(p.cl.args.size(), 2u);
  EXPECT_EQ(p.cl.options.sockets, 3);
}

}  // namespace
}  // namespace corvane
