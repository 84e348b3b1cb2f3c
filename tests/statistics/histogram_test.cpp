// SPDX-License-Identifier: Apache-2.0
// Histogram edges and counts, by hand.
#include "statistics/histogram.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::otptool::statistics {
namespace {

// The range 0 to 10 gives bins 2 wide. A value on an inner edge belongs to the bin above it, so 2
// joins 3 and 4 stands alone. NaN is counted nowhere: the counts add up to 6 of the 7 values.
TEST(Histogram, EqualBinsFromTheSmallestToTheLargestValue) {
    const std::vector<double> v{4, 0, 1, 2, 3, 10, NAN};
    const histogram h = make_histogram(v, 5);
    EXPECT_EQ(h.edges, (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(h.counts, (std::vector<std::size_t>{2, 2, 1, 0, 1}));  // 10 in the last bin
    EXPECT_EQ(h.below, 0u);
    EXPECT_EQ(h.above, 0u);
}

TEST(Histogram, LargestValueInTheLastBinWhateverTheRounding) {
    // 0.1 to 0.7 in 3 bins: the upper edge is the largest value itself.
    const std::vector<double> v{0.1, 0.35, 0.7};
    const histogram h = make_histogram(v, 3);
    ASSERT_EQ(h.edges.size(), 4u);
    EXPECT_EQ(h.edges.front(), 0.1);
    // Compared exactly, since an edge rounded to just under 0.7 would leave the largest value
    // outside the bins.
    EXPECT_EQ(h.edges.back(), 0.7);
    EXPECT_EQ(h.counts, (std::vector<std::size_t>{1, 1, 1}));
}

TEST(Histogram, ConstantValuesNoValuesNoBins) {
    const std::vector<double> flat(4, 1024.0);
    const histogram h = make_histogram(flat, 10);
    // A range of zero width collapses to one bin holding all four values, whatever number of bins
    // was requested.
    EXPECT_EQ(h.edges, (std::vector<double>{1024, 1024}));
    EXPECT_EQ(h.counts, (std::vector<std::size_t>{4}));
    EXPECT_TRUE(make_histogram({}, 10).edges.empty());
    EXPECT_TRUE(make_histogram(flat, 0).counts.empty());
}

TEST(Histogram, CountedIntoAnotherLotsEdges) {
    const std::vector<double> edges{1, 2, 3};
    const std::vector<double> v{0, 1, 1.5, 2, 3, 3.5, 10};
    // The edges stay as given, so values can fall outside them: 0 is below, 3.5 and 10 above.
    const histogram h = count_into(v, edges);
    EXPECT_EQ(h.edges, edges);
    EXPECT_EQ(h.counts, (std::vector<std::size_t>{2, 2}));  // [1, 2) and [2, 3]
    EXPECT_EQ(h.below, 1u);
    EXPECT_EQ(h.above, 2u);
}

}  // namespace
}  // namespace tavik::otptool::statistics
