// Outcomes that the transfer code itself puts into a response block.
//
// Besides HTTP status codes a block carries the engine's own negative codes
// and a short message.  The crawl loop reacts to the codes (retry, abandon
// the host) and the logs and reports show the messages, so both live here,
// in one place, exactly as they are written to logs and reports.
#pragma once

namespace corvane {

// Engine status codes beside the HTTP codes.
inline constexpr int status_failed = -1;    // connection or read failure
inline constexpr int status_timeout = -2;   // time-out or cancellation
inline constexpr int status_too_slow = -3;  // rate below the minimum

// The socket value of a block that reads a local file.
inline constexpr int local_file_socket = -5000;

// Messages, with the code that goes with each.
inline constexpr const char msg_no_address[] = "Unable to get server's address";     // -1
inline constexpr const char msg_no_socket[] = "Unable to create a socket";           // -1
inline constexpr const char msg_no_connect[] = "Unable to connect to the server";    // -1
inline constexpr const char msg_broken_pipe[] = "Broken pipe";                       // -1
inline constexpr const char msg_local_head[] = "Unexpected Head/Post local request"; // -1
inline constexpr const char msg_open_failed[] = "Unable to open file";               // -1
inline constexpr const char msg_file_empty[] = "File empty";                         // -1
inline constexpr const char msg_connect_error[] = "Connect Error";                   // -1
inline constexpr const char msg_receive_error[] = "Receive Error";                   // -1
inline constexpr const char msg_save_failed[] = "Unable to save file";              // -1
inline constexpr const char msg_connect_timeout[] = "Connect Time Out";              // -2
inline constexpr const char msg_receive_timeout[] = "Receive Time Out";              // -2
inline constexpr const char msg_host_cancelled[] = "Link Cancelled by host control"; // -2
inline constexpr const char msg_test_timeout[] = "Timeout While Testing";            // -2
inline constexpr const char msg_rate_too_low[] = "Transfer Rate Too Low";            // -3
inline constexpr const char msg_too_big[] = "File too big";        // server's code kept
inline constexpr const char msg_unable_to_read[] = "Unable to read";  // code unchanged
inline constexpr const char msg_unknown_error[] = "Unknown error";    // -1 or unchanged
inline constexpr const char msg_cache_not_found[] = "File Cache Not Found";  // 0
inline constexpr const char msg_cache_read_3[] = "Cache Read Error 3";       // -1
inline constexpr const char msg_cache_memory[] = "Cache Memory Error";       // -1
inline constexpr const char msg_cache_read[] = "Cache Read Error";           // -1
inline constexpr const char msg_cache_read_2[] = "Cache Read Error 2";       // -1
inline constexpr const char msg_cache_read_1[] = "Cache Read Error 1";       // -1
// A stored copy shorter than its announced length: never handed out as
// the document.
inline constexpr const char msg_cache_cut[] = "Cached Copy Incomplete";      // -1

// Failures of a compressed body's decoding (content_decoder.h).
inline constexpr const char msg_corrupt_body[] = "Corrupt compressed body";           // -1
inline constexpr const char msg_truncated_body[] = "Truncated compressed body";       // -1
inline constexpr const char msg_decoded_too_large[] = "Decoded body too large";       // -1
inline constexpr const char msg_decode_memory[] = "Not enough memory to decode body"; // -1

// Failures of a framed body (exchange.h).
inline constexpr const char msg_body_cut[] = "Connection closed before the body was complete";  // -1
inline constexpr const char msg_bad_length[] = "Bad Content-Length";                       // -1
inline constexpr const char msg_tunnel_failed[] = "Proxy refused the tunnel";              // -1

}  // namespace corvane
