// Writes one of the benchmarks' texts, the same bytes for the same seed:
//
//   bench_gentext KIND SIZE FILE [--seed N] [--lf] [--utf8]
//
// KIND: lines (60-100 characters), prose (paragraphs of 300-3,000
// characters), code (tab-indented), short (one character a line), line (one
// line, no break), sparse (NUL bytes, a hole on disk). SIZE: bytes, or with
// K, M, G (binary). Windows-1252 with CR LF breaks; --lf for LF; --utf8 for
// the same text as UTF-8 with LF breaks (what another program pastes).

#include "bench/textgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char *argv[])
{
    textgen::Recipe recipe;
    bool utf8 = false;
    std::string positional[3];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lf") == 0) {
            recipe.crlf = false;
        } else if (std::strcmp(argv[i], "--utf8") == 0) {
            utf8 = true;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            recipe.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (count < 3 && argv[i][0] != '-') {
            positional[count++] = argv[i];
        } else {
            count = -1;
            break;
        }
    }
    const auto kind = count == 3 ? textgen::kindNamed(positional[0]) : std::nullopt;
    recipe.bytes = count == 3 ? textgen::parseSize(positional[1]) : -1;
    if (!kind || recipe.bytes < 0) {
        std::fprintf(
            stderr, "usage: bench_gentext lines|prose|code|short|line|sparse SIZE FILE [--seed N] [--lf] [--utf8]\n");
        return 2;
    }
    recipe.kind = *kind;
    const std::string error = utf8 ? textgen::writeUtf8(recipe, positional[2]) : textgen::write(recipe, positional[2]);
    if (!error.empty()) {
        std::fprintf(stderr, "bench_gentext: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
