// The fuzz target's seed inputs and its committed corpus (fuzz/corpus/: the
// inputs it kept for new coverage, and its findings once fixed), replayed
// through the real library on every build, the 32-bit ARM one included, each
// image placed right before an unreadable page. Each input must leave every
// host byte of the record as it was and give an item report of the right
// shape, as in the fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "checked_call.h"
#include "driver_harness.h"
#include "fuzz_input.h"
#include "seed_inputs.h"

namespace {

using namespace tavik::test;
using namespace tavik::fuzz;

std::vector<seed_input> committed_corpus() {
    std::vector<seed_input> found;
    for (const auto& entry : std::filesystem::directory_iterator(TAVIK_FUZZ_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        found.push_back({entry.path().filename().string(),
                         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    return found;
}

void replay(const std::vector<seed_input>& inputs) {
    driver drv;
    const driver_ops ops{drv.descriptor()->format_calibration_data, drv.descriptor()->get_calibration_items,
                         reinterpret_cast<tavik_eeprom_op>(drv.symbol("tavik_s5k2l9_ostrel_eeprom_format_lensshading"))};
    auto record = make_record();
    auto scratch = make_record();
    for (const seed_input& input : inputs) {
        const fuzz_case c = read_case(input.bytes);
        const guarded_bytes bytes(c.image);
        EXPECT_EQ(run_checked(ops, c, bytes.data(), *record, *scratch), "") << input.name;
        captured().clear();
    }
}

TEST(CorpusReplay, SeedInputs) {
    const auto seeds = seed_inputs();
    ASSERT_FALSE(seeds.empty());
    replay(seeds);
}

TEST(CorpusReplay, CommittedCorpus) {
    const auto corpus = committed_corpus();
    ASSERT_FALSE(corpus.empty()) << "nothing in " << TAVIK_FUZZ_CORPUS;
    replay(corpus);
}

}  // namespace
