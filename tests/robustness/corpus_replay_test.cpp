// SPDX-License-Identifier: Apache-2.0
// The fuzz target's seed inputs and its committed corpus (fuzz/corpus/: the
// inputs it kept for new coverage, and its findings once fixed), replayed
// through the real library on every build, the 32-bit ARM one included, each
// image placed right before an unreadable page, with the fuzz target's own
// checks: the driver reset before each input, which must leave every host
// byte of the record as it was and give the properties and item report the
// format module calls for.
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
namespace host = tavik::host;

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

// The fuzz target's platform: properties in fixed slots, for the whole program.
host::counting_sink& platform() {
    static host::counting_sink sink;
    static const bool installed = (host::use_sink(sink), true);
    static_cast<void>(installed);
    return sink;
}

void replay(const std::vector<seed_input>& inputs) {
    host::counting_sink& sink = platform();
    const host::scratch_dir export_dir("tavik-replay");
    const host::export_dir_setting export_setting(export_dir.path());
    const host::loaded_driver driver;
    auto record = make_record();
    auto scratch = make_record();
    for (const seed_input& input : inputs) {
        const fuzz_case c = read_case(input.bytes);
        const guarded_bytes bytes(c.image);
        EXPECT_EQ(run_checked(driver, sink.properties, c, bytes.data(), *record, *scratch), "") << input.name;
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
