#pragma once

// The build's constants that every file and page naming the program shows: the program
// version (four numbers separated by dots) and the maker's web address. Macros, so that
// they join 8-bit and UTF-16 literals alike (u"" KESTRUN_PROGRAM_VERSION).
#define KESTRUN_PROGRAM_VERSION "1.0.6.0"
#define KESTRUN_MAKER_WEB_ADDRESS "https://kestrun.invalid/"
