// The two files through which runs in one directory know of each other.
//
// The command memory "lkv-cache/doit.log" keeps the arguments of the last
// run, so that a later run started without any start address can continue
// or update the same mirror.  The lock file "lkv-in_progress.lock" exists
// while a run is under way; one left behind tells that a run did not end.
// Both live under the log directory and end their lines with "\r\n" on
// every platform.  Their texts are built here as whole strings, so no
// argument, however long, can overrun anything.
//
// Only the first line of the command memory is read back, and it is split
// with split_command_words (command_line.h).  Each argument is written as
// "%s " or, when it would not read back as itself, as "\"%s\" ": an
// argument that holds a space, is empty, or begins with a double quote.
// The reader ends a quoted word only at a double quote followed by a space
// or the end of the line, so quotes inside an argument are carried as they
// are, with one exception: inside an argument that is written in quotes, a
// double quote right before a space would end the word early.  Such a
// quote is stored as a single quote instead, so that the argument still
// reads back as one argument and the ones after it stay intact (a single
// quote separates start addresses just as a double quote does).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/common/files.h"

namespace corvane {

// Longest first line of the command memory that a later run reads back
// whole (the reader's buffer holds 8191 characters).
inline constexpr std::size_t command_memory_line_limit = 8191;

// One argument as the command memory and the lock file write it, with its
// trailing space.
std::string argument_word(const std::string& arg);

// argument_word of args[first], args[first + 1], ... in a row.
std::string argument_words(const std::vector<std::string>& args, std::size_t first);

// The whole command memory for the run's arguments (args[0] is the
// program name and is not written) and the date text.  Returns false, and
// leaves text empty, when its first line would be longer than
// command_memory_line_limit: a later run would read a cut command back.
[[nodiscard]] bool command_memory_text(const std::vector<std::string>& args, const char* date,
                                       std::string& text);

// The whole lock file: its first line with the date text, then every
// argument, the program name included.  The lock of an update (updating
// set) has one more line, lock_update_line, so that the run which finds it
// left behind goes on updating: continuing from the cache would replay the
// copies of the run before the update, which the update was made to
// replace.
std::string lock_file_text(const std::vector<std::string>& args, const char* date,
                           bool updating = false);

// The line that ends the lock file of an update.
inline constexpr const char lock_update_line[] = "Update of a finished mirror\r\n";

// True when the lock file under log_path is there and is an update's.
[[nodiscard]] bool lock_file_is_update(const char* log_path);

// Creates "lkv-cache" under log_path (empty or ending with "/") and writes
// the command memory there.  When it cannot be written whole (the line is
// too long, the file cannot be created or written) no memory of this run
// is left behind: an earlier run's memory would otherwise be taken for
// this run's command.  Nothing is reported either way.  Directories are
// made with made.
void write_command_memory(made_directories& made, const char* log_path,
                          const std::vector<std::string>& args, const char* date);

// Writes the lock file under log_path; a file that cannot be created is
// skipped.  Directories are made with made.
void write_lock_file(made_directories& made, const char* log_path,
                     const std::vector<std::string>& args, const char* date, bool updating = false);

// Removes the lock file under log_path, if there is one.
void remove_lock_file(const char* log_path);

}  // namespace corvane
