#include "engine/run/run_files.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "engine/common/files.h"
#include "engine/common/paths.h"
#include "engine/transfer/cache.h"
#include "engine/options/web_options.h"

namespace corvane {
namespace {

constexpr const char* command_memory_name = "lkv-cache/doit.log";
constexpr const char* lock_file_name = "lkv-in_progress.lock";

// Writes text to path whole; false when the file cannot be created or
// fewer bytes were written.
bool write_whole(made_directories& made, const char* path, const std::string& text) {
  return save_buffer(made, text.data(), text.size(), path) == 0;
}

}  // namespace

std::string argument_word(const std::string& arg) {
  const bool quoted = arg.empty() || arg.front() == '"' || arg.find(' ') != std::string::npos;
  if (!quoted) return arg + ' ';
  std::string word = "\"";
  for (std::size_t i = 0; i < arg.size(); ++i) {
    const bool before_space = i + 1 < arg.size() && arg[i + 1] == ' ';
    word += arg[i] == '"' && before_space ? '\'' : arg[i];
  }
  word += "\" ";
  return word;
}

std::string argument_words(const std::vector<std::string>& args, std::size_t first) {
  std::string words;
  // Both files are left readable by anyone who may read the mirror.
  for (std::size_t i = first; i < args.size(); ++i) words += argument_word(hide_secret_word(args[i]));
  return words;
}

bool command_memory_text(const std::vector<std::string>& args, const char* date,
                         std::string& text) {
  text.clear();
  const std::string line = argument_words(args, 1);
  if (line.size() > command_memory_line_limit) return false;
  const std::string when = date ? date : "";
  text = line + "\r\n";
  text += "File generated automatically on " + when + ", do NOT edit\r\n";
  text += "\r\n";
  text += "To update a mirror, just launch corvane without any parameters\r\n";
  text += "The existing cache will be used (and modified)\r\n";
  text += "To have other options, retype all parameters and launch Corvane\r\n";
  text += "To continue an interrupted mirror, just launch corvane without any parameters\r\n";
  text += "\r\n";
  return true;
}

std::string lock_file_text(const std::vector<std::string>& args, const char* date, bool updating) {
  std::string text = "Mirror in progress since ";
  text += date ? date : "";
  text += " .. please wait!\r\n";
  text += argument_words(args, 0);
  text += "\r\n";
  if (updating) text += lock_update_line;
  return text;
}

bool lock_file_is_update(const char* log_path) {
  std::size_t size = 0;
  const std::unique_ptr<char[]> text =
      read_whole_file(join_path(log_path, lock_file_name).c_str(), &size);
  if (!text) return false;
  // The line follows the argument line, so it is the file's last.
  const std::string_view whole(text.get(), size);
  const std::string_view line = lock_update_line;
  return whole.size() > line.size() && whole.ends_with(line) &&
         whole[whole.size() - line.size() - 1] == '\n';
}

void write_command_memory(made_directories& made, const char* log_path,
                          const std::vector<std::string>& args, const char* date) {
  made.make(join_path(log_path, "lkv-cache/"));
  const std::string path = join_path(log_path, command_memory_name);
  std::string text;
  if (!command_memory_text(args, date, text) || !write_whole(made, path.c_str(), text)) {
    // A memory that stays all the same is shown whole by the next run's
    // question before anything is done with it.
    remove_file(made, path.c_str());
  }
}

void write_lock_file(made_directories& made, const char* log_path,
                     const std::vector<std::string>& args, const char* date, bool updating) {
  // A lock file that cannot be written only loses a warning for the next
  // run; the mirror itself does not depend on it.
  (void)write_whole(made, join_path(log_path, lock_file_name).c_str(),
                    lock_file_text(args, date, updating));
}

void remove_lock_file(const char* log_path) {
  // A lock file that stays only makes the next run ask whether to
  // continue; no file of the mirror depends on it.
  (void)std::remove(to_native_path(join_path(log_path, lock_file_name)).c_str());
}

}  // namespace corvane
