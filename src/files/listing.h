// dir and ls: sorted listings in a long or a wide form, optionally paged;
// df: the free space of a drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/walker.h"

namespace zek {

constexpr int DIR_PAGE_LINES = 24;  // lines between two More prompts

int cmd_dir(int argc, char** argv);
int cmd_ls(int argc, char** argv);
int cmd_df(int argc, char** argv);

// "[ More Y/N ? ]": 1 to go on (y or Y), 0 to stop.
int more_prompt();

// "dd/mm/yy   hh:mm:ss am" from the packed date and time; the year counts
// from 1900 (105 in 2005). `buffer` needs 32 bytes.
char* format_date_time(char* buffer, const FileInfo* info);
// Six columns R H S V D A, a letter where the bit is set. `buffer` needs 7 bytes.
char* format_attributes(char* buffer, std::uint8_t attribute);
// The name in 8.3 columns ("README  .TXT"); a name that does not fit 8.3 is
// given whole. Shown safely.
std::string name_83(const char* name);

// Free bytes of drive n (1 for A), or -1 for a drive that is not there.
std::int64_t disk_free_bytes(int drive);

}  // namespace zek
