// SPDX-License-Identifier: Apache-2.0
#include "statistics/descriptive.h"

#include <algorithm>
#include <cmath>

namespace tavik::otptool::statistics {

// Computes count, mean and standard deviation in one pass, for a whole list or per subgroup, and
// the median separately from a sorted-in-part copy. The accumulator keeps a running mean and the
// sum of squared deviations from it, which result() turns into a summary. Each step multiplies the
// deviation from the old mean by that from the new one: 2 then 4 gives mean 3 and squares 2 · 1 =
// 2.
void accumulator::add(double x) {
    ++n_;
    const double delta = x - mean_;
    mean_ += delta / static_cast<double>(n_);
    squares_ += delta * (x - mean_);
}

void accumulator::merge(const accumulator& other) {
    if (other.n_ == 0) return;
    if (n_ == 0) {
        *this = other;
        return;
    }
    const double na = static_cast<double>(n_), nb = static_cast<double>(other.n_);
    const double n = na + nb;
    // Taken before mean_ moves, since the squares need the distance between the two old means.
    // Merging {2, 4} with {8} gives delta 5 and squares 2 + 25 · 2/3 = 18.67.
    const double delta = other.mean_ - mean_;
    mean_ += delta * (nb / n);
    squares_ += other.squares_ + delta * delta * (na * nb / n);
    n_ += other.n_;
}

summary accumulator::result() const {
    summary s;
    s.n = n_;
    s.mean = mean_;
    if (n_ >= 2) s.sd = std::sqrt(squares_ / static_cast<double>(n_ - 1));
    return s;
}

namespace {

// Every value is taken in double whatever T: a float widens exactly.
template <typename T>
summary summary_of(std::span<const T> values) {
    accumulator a;
    for (const double v : values) a.add(v);
    return a.result();
}

}  // namespace

summary summarise(std::span<const double> values) { return summary_of(values); }
summary summarise(std::span<const float> values) { return summary_of(values); }

std::vector<summary> summarise_subgroups(std::span<const double> values,
                                         std::span<const std::size_t> subgroup_of) {
    std::vector<accumulator> groups;
    for (std::size_t k = 0; k < values.size() && k < subgroup_of.size(); ++k) {
        // The list grows to the highest index seen, so an index without values yields a summary
        // with n = 0 and positions still match subgroup numbers.
        if (subgroup_of[k] >= groups.size()) groups.resize(subgroup_of[k] + 1);
        groups[subgroup_of[k]].add(values[k]);
    }
    std::vector<summary> out;
    out.reserve(groups.size());
    for (const accumulator& g : groups) out.push_back(g.result());
    return out;
}

std::optional<double> median(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    std::vector<double> v(values.begin(), values.end());
    const std::size_t half = v.size() / 2;
    // Orders the copy just enough to put the middle value in place. For 7, 1, 5, 3 the upper
    // middle is 5, the lower 3 and the median 4.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
    const double upper = v[half];
    if (v.size() % 2 == 1) return upper;
    // The lower middle value is the largest of those before the upper one.
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
    return lower + (upper - lower) / 2;
}

}  // namespace tavik::otptool::statistics
