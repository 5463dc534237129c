// The place numbers of the engine's failure messages.
//
// A failure the engine cannot work around ends its message with a number
// in brackets, "PANIC! : Not enough memory [2607]" for one, that tells a
// user's report where the run gave up.  The numbers are kept as users and
// their scripts have always seen them; each one is named here beside the
// failure it marks, so that no message carries a bare number.
#pragma once

namespace corvane {

// A memory failure outside every named place: the crawl's own small
// working texts.
inline constexpr int place_working_text = 0;
// "PANIC! Too many Java files during parsing [1]": the class-file
// scanner's list of referenced classes is full.
inline constexpr int place_java_list_full = 1;

// The crawl's set-up: the two filter lists, the link table, the start
// page's buffer.
inline constexpr int place_filter_lists = 1534;
inline constexpr int place_create_table = 1551;
inline constexpr int place_start_page_buffer = 1575;
// "PANIC! : Crash adding error, unexpected error found..": no slot was
// free for the entry the walk waits for.
inline constexpr int place_start_failed = 1990;

// Link table appends that found no room, one per kind of append: the
// start page, a moved page saved under another letter case, a retry, a
// link recorded from a page, a class named by a class file; and the
// table's capacity ("PANIC! : Too many URLs").
inline constexpr int place_start_page = 1695;
inline constexpr int place_wrong_case = 2418;
inline constexpr int place_retry = 2536;
inline constexpr int place_too_many_urls = 3847;
inline constexpr int place_recorded_link = 3901;
inline constexpr int place_class_reference = 4195;

// The page copy of a scanned page: its allocation, the page comment, the
// text copied through unchanged, a link's replacement; and the
// pipeline's own working texts.
inline constexpr int memory_place_copy_allocation = 2607;
inline constexpr int memory_place_page_comment = 2635;
inline constexpr int memory_place_copy_through = 2641;
inline constexpr int memory_place_replacement = 2643;
inline constexpr int memory_place_pipeline_text = 2647;

}  // namespace corvane
