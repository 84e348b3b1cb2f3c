// SPDX-License-Identifier: Apache-2.0
#include "in_process.h"

#include <exception>
#include <optional>

#include "worker_process.h"

namespace tavik::parallel::detail {

// The cause goes in twice, once behind the item prefix for what() and once bare for cause().
pool_failure item_failure(std::size_t item, const std::string& cause, std::vector<index_range> held) {
    return pool_failure("item " + std::to_string(item) + ": " + cause, std::move(held), cause);
}

// When start throws, the run ends before finish is defined or called, since start cleans up after
// itself.
pool_stats run_in_process(const pool_job& job, const pool_limits& limits) {
    if (job.start) {
        try {
            job.start(worker_context{.index = 0, .in_process = true});
        } catch (...) {
            const std::string cause = message_of(std::current_exception());
            throw pool_failure("starting a worker: " + cause, {}, cause);
        }
    }
    const auto finish = [&job] {
        if (!job.finish) return;
        try {
            job.finish();
        } catch (...) {
            const std::string cause = message_of(std::current_exception());
            throw pool_failure("finishing a worker: " + cause, {}, cause);
        }
    };
    std::string record;
    try {
        for (std::size_t item = 0; item < job.items; ++item) {
            // One string serves all items, so it is emptied here to keep the previous item's bytes
            // out of this record.
            record.clear();
            std::optional<std::string> failure;
            try {
                job.run_item(item, record);
                if (record.size() > limits.max_record) failure = oversized_record(record.size(), limits.max_record);
            } catch (...) {
                failure = message_of(std::current_exception());
            }
            // Everything from the failing item on counts as held: if item 2 of 5 fails, the range
            // is 2 to 4.
            if (failure) throw item_failure(item, *failure, {{item, job.items - 1}});
            // Outside the inner try, so an exception from deliver or progress is not relabelled as
            // an item failure and reaches the caller as it was thrown.
            job.deliver(item, record);
            if (job.progress) job.progress(item + 1);
        }
    } catch (...) {
        try {
            finish();
        } catch (const pool_failure&) {
            // The first failure is the one reported.
        }
        throw;
    }
    // Kept outside the try block: a throw from here must not enter the handler above, which would
    // run finish a second time.
    finish();
    return pool_stats{};
}

}  // namespace tavik::parallel::detail
