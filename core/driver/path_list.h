// The paths of "-files-from=": read from a file or standard input.
#pragma once
#include <string>
#include <vector>

// Splits a list into paths: at NUL bytes when the list holds any (as find -print0 writes it, so
// every possible file name survives), else at newlines. Empty entries are dropped; nothing else is
// trimmed, so names with spaces, carriage returns or non-UTF-8 bytes arrive as they were written.
// On Windows, whose names hold no control characters, a carriage return before a newline is taken
// as part of the line end.
std::vector<std::string> split_path_list(const std::string& text);

// Reads the list from the named file, or from standard input for "-". False (with the reason in
// words) when it cannot be read.
bool read_path_list(const std::string& source, std::vector<std::string>& paths, std::string& error);
