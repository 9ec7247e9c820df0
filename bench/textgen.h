#pragma once

// Texts for the benchmarks, as Windows-1252 file bytes: the same seed and
// size give the same bytes on every machine (a generator of our own, no
// library distribution whose output may change).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textgen {

enum class Kind {
    Lines, // lines of 60-100 characters
    Prose, // paragraphs of 300-3,000 characters, a blank line between them
    Code, // C-like source, indented with tabs
    Short, // one character a line
    Line, // one line, no break at all
    Sparse, // a sparse file of NUL bytes (over the program's limit, for the refusal)
};

std::optional<Kind> kindNamed(std::string_view name);
const char *kindName(Kind kind);

struct Recipe {
    Kind kind = Kind::Lines;
    std::int64_t bytes = 0;
    std::uint64_t seed = 1;
    bool crlf = true; // CR LF breaks, as Windows-1252 files mostly have; LF otherwise
};

// The file name a recipe is kept under, so that a generated file is found again.
std::string fileName(const Recipe &recipe);

// Writes the text to `path`: exactly recipe.bytes bytes (the last line cut
// where the size ends). Returns an error message, empty on success.
std::string write(const Recipe &recipe, const std::string &path);

// The bytes of `recipe` as UTF-8, LF breaks (what another program offers on
// the clipboard): written to `path`. Returns an error message, empty on success.
std::string writeUtf8(const Recipe &recipe, const std::string &path);

// "100M", "1G", "3G", "4096": bytes (K, M, G are binary); -1 when unreadable.
std::int64_t parseSize(std::string_view text);
// 104857600 -> "100M", 1073741824 -> "1G".
std::string sizeName(std::int64_t bytes);

} // namespace textgen
