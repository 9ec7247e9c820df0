// Runs the fuzz entry on pseudo-random inputs from a fixed seed, for a number
// of seconds (default 3), where libFuzzer cannot be built; or on given files,
// to replay what a fuzz run saved.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {
int replay(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    const std::string first = argc > 1 ? argv[1] : "3";
    if (first.find_first_not_of("0123456789.") != std::string::npos)
        return replay(argc, argv);
    const auto budget = std::chrono::duration<double>(std::stod(first));
    const auto start = std::chrono::steady_clock::now();
    std::mt19937_64 random(20261215);
    std::vector<uint8_t> input;
    long runs = 0;
    while (std::chrono::steady_clock::now() - start < budget) {
        input.resize(random() % 4096);
        for (uint8_t &b : input)
            b = uint8_t(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    std::printf("%ld inputs, none failed\n", runs);
    return 0;
}
