// The listings of dir and ls and the free space of df. The listings are
// walker actions writing through the console layer, so a caller sees them
// too and Ctrl-C stops them.
#include "files/listing.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/input.h"
#include "console/output.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"

namespace zek {
namespace {

// One run of dir or ls.
struct ListingRun {
    bool paged = false;  // p in the option word: a More prompt every DIR_PAGE_LINES lines
    int lines = 0;       // lines written since the start or the last More prompt
    int column = 0;      // names written by the wide form
};

// After a full line: count it, and every DIR_PAGE_LINES ask whether to go on.
int count_line(ListingRun& run) {
    // Without paging the count stays at 0 and the walk goes on. With it, the 24th line resets the
    // count before the prompt, so the next page is again 24 lines long.
    if (!run.paged) return 1;
    if (++run.lines < DIR_PAGE_LINES) return 1;
    run.lines = 0;
    return more_prompt();
}

// Splits at the last dot and then refuses a dot before it: "README.TXT" gives 6 and 3 and fits,
// while "a.b.c" has the base "a.b" and does not. A name with no dot is all base, so it fits with
// up to 8 characters.
bool fits_83(const char* name) {
    const char* dot = std::strrchr(name, '.');
    std::size_t base = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    std::size_t ext = dot ? std::strlen(dot + 1) : 0;
    if (base > 8 || ext > 3) return false;
    for (std::size_t i = 0; i < base; ++i) {
        if (name[i] == '.') return false;
    }
    return true;
}

}  // namespace

std::string name_83(const char* name) {
    char shown[PRINTABLE_NAME_SIZE];
    printable_name(name, shown, sizeof shown);
    // The fit is judged on the host's own name, but what is laid out below is the printable form.
    if (!fits_83(name)) return shown;
    const char* dot = std::strrchr(shown, '.');
    std::size_t base = dot ? static_cast<std::size_t>(dot - shown) : std::strlen(shown);
    char out[PRINTABLE_NAME_SIZE];
    // The precision cuts the shown name at its dot and the width pads it to 8, so the dots line
    // up: "README.TXT" becomes "README  .TXT". A name without an extension still gets the dot and
    // three blanks.
    std::snprintf(out, sizeof out, "%-8.*s.%-3s", static_cast<int>(base), shown,
                  dot ? dot + 1 : "");
    return out;
}

char* format_date_time(char* buffer, const FileInfo* info) {
    // Unpacks the DOS format: day in bits 0-4, month in 5-8, years since 1980 above; seconds are
    // stored halved. Date 12903 is 25, 3 and 7, and time 26789 is 13, 5 and 5, which reads
    // "07/03/105    1:05:10 pm".
    int day = info->date & 0x1F;
    int month = (info->date >> 5) & 0x0F;
    int year = (info->date >> 9) + 80;
    int hour = info->time >> 11;
    int minute = (info->time >> 5) & 0x3F;
    int second = (info->time & 0x1F) * 2;
    const char* half = hour < 12 ? "am" : "pm";
    if (hour >= 12) hour -= 12;
    std::snprintf(buffer, 32, "%02d/%02d/%02d   %2d:%02d:%02d %s", day, month, year, hour, minute,
                  second, half);
    return buffer;
}

char* format_attributes(char* buffer, std::uint8_t attribute) {
    const char letters[] = "RHSVDA";
    // Letter i belongs to bit i, so the order of the letters is fixed by the attribute bits. 0x21
    // sets bits 0 and 5 and gives "R    A".
    for (int i = 0; i < 6; ++i) buffer[i] = (attribute & (1 << i)) ? letters[i] : ' ';
    buffer[6] = '\0';
    return buffer;
}

namespace {

// The two listing actions of the walker; 0 stops the walk.
int list_long(ListingRun& run, char* name, const FileInfo* info) {
    FileInfo none;
    if (!info) info = &none;
    if (info->attribute & ATTR_DIRECTORY) {
        char shown[PRINTABLE_NAME_SIZE];
        // The name and the <DIR> mark take 21 columns, as do the 12, 2 and 7 of a file's name, gap
        // and size below, so the dates line up. Ctrl-C during a write comes back as its result,
        // and the 0 returned for it ends the walk.
        if (con_printf("%-8s     <DIR>   ", printable_name(name, shown, sizeof shown)) ==
            KEY_CTRL_C)
            return 0;
    } else {
        if (con_printf("%-12s  ", name_83(name).c_str()) == KEY_CTRL_C) return 0;
        if (con_printf("%7llu", static_cast<unsigned long long>(info->size)) == KEY_CTRL_C)
            return 0;
    }
    // Sized for the date, the longer of the two texts; the attributes reuse it once the date has
    // been written.
    char text[32];
    con_puts("  ");
    if (con_puts(format_date_time(text, info)) == KEY_CTRL_C) return 0;
    con_puts("  ");
    if (con_puts(format_attributes(text, info->attribute)) == KEY_CTRL_C) return 0;
    con_newline();
    return count_line(run);
}

int list_wide(ListingRun& run, char* name) {
    char shown[PRINTABLE_NAME_SIZE];
    if (con_printf("%-14s", printable_name(name, shown, sizeof shown)) == KEY_CTRL_C) return 0;
    // The column count runs on through the whole listing, and each fourth name ends a line. Only
    // then is a line counted for paging, so a wide page holds 96 names.
    if (++run.column % 4 != 0) {
        con_puts("       ");
        return 1;
    }
    con_newline();
    return count_line(run);
}

}  // namespace

int more_prompt() {
    con_puts("[ More Y/N ? ]");
    int key = con_getkey();
    // Fourteen blanks cover the prompt's fourteen characters, and the second return puts the
    // cursor where the next line of the listing starts.
    con_puts("\r              \r");
    return key == 'y' || key == 'Y';
}

int cmd_dir(int argc, char** argv) {
    int flags = WALK_DEFAULTS;
    bool wide = false;
    ListingRun run;
    int files = argc - 1;
    // Only the last word can hold options. The test of files keeps the command's own name from
    // being read as one when no words follow.
    if (const char* options = files > 0 ? option_arg(argv[argc - 1]) : nullptr) {
        --files;
        for (; *options; ++options) {
            switch (std::tolower(static_cast<unsigned char>(*options))) {
                case 'd':
                    flags |= WALK_BY_DATE;
                    break;
                case 'r':
                    flags |= WALK_REVERSE;
                    break;
                case 'p':
                    run.paged = true;
                    break;
                case 'w':
                    wide = true;
                    break;
                default:
                    break;
            }
        }
    }
    // Size, date and attributes are asked for only where the long form prints them.
    if (!wide) flags |= WALK_INFO;
    // The run is captured by reference, so its line and column counts carry over from one name to
    // the next; it outlives the walk, which ends inside this function.
    FileAction action = [&run, wide](char* name, const FileInfo* info) {
        return wide ? list_wide(run, name) : list_long(run, name, info);
    };
    int r = walk_args_flags(action, files, argv + 1, WALK_ALL_ENTRIES, flags);
    // Closes a wide line that has fewer than four names; otherwise it leaves a blank line after
    // the listing.
    con_newline();
    return r == RESULT_INVALID ? RESULT_FALSE : RESULT_TRUE;
}

int cmd_ls(int argc, char** argv) {
    return cmd_dir(argc, argv);
}

std::int64_t disk_free_bytes(int drive) {
    // Drives count from 1 here but from 0 in disk_free.
    return disk_free(drive - 1);
}

int cmd_df(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && !is_drive_spec(argv[1]))) return RESULT_INVALID;
    std::string drive = argc == 2 ? argv[1] : current_drive();
    // Turns the letter into the number disk_free_bytes takes: "c:" gives 3.
    int n = std::toupper(static_cast<unsigned char>(drive[0])) - 'A' + 1;
    std::int64_t bytes = disk_free_bytes(n);
    if (bytes == -1) return RESULT_FALSE;
    out_printf("%lld bytes free", static_cast<long long>(bytes));
    return RESULT_TRUE;
}

}  // namespace zek
