// Runs the fuzz entry on pseudo-random inputs from a fixed seed, where
// libFuzzer cannot be built: -runs=N for that many inputs (the same ones on
// any machine, however busy), or a number of seconds (default 3); or on given
// files, to replay what a fuzz run saved. With -runs=N -write=FOLDER it
// writes those N inputs there as files instead, to start libFuzzer from.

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
    const std::string runsFlag = "-runs=";
    const bool counted = first.rfind(runsFlag, 0) == 0;
    if (!counted && first.find_first_not_of("0123456789.") != std::string::npos)
        return replay(argc, argv);
    const long most = counted ? std::stol(first.substr(runsFlag.size())) : -1;
    const auto budget = std::chrono::duration<double>(counted ? 0 : std::stod(first));
    const auto start = std::chrono::steady_clock::now();
    std::mt19937_64 random(20261215);
    const std::string writeFlag = "-write=";
    const std::string folder
        = counted && argc > 2 && std::string(argv[2]).rfind(writeFlag, 0) == 0 ? argv[2] + writeFlag.size() : "";
    std::vector<uint8_t> input;
    long runs = 0;
    while (counted ? runs < most : std::chrono::steady_clock::now() - start < budget) {
        input.resize(random() % 4096);
        for (uint8_t &b : input)
            b = uint8_t(random());
        if (folder.empty()) {
            LLVMFuzzerTestOneInput(input.data(), input.size());
        } else {
            std::ofstream file(folder + "/input-" + std::to_string(runs), std::ios::binary);
            if (!file.write(reinterpret_cast<const char *>(input.data()), std::streamsize(input.size()))) {
                std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
                return 2;
            }
        }
        ++runs;
    }
    std::printf(folder.empty() ? "%ld inputs, none failed\n" : "%ld inputs written\n", runs);
    return 0;
}
