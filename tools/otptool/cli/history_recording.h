// SPDX-License-Identifier: Apache-2.0
// A judged lot recorded in the history (`lot --history`), and who a
// disposition is recorded as.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "commands.h"
#include "description.h"
#include "lot_collection.h"
#include "lot_record.h"
#include "store.h"

namespace tavik::otptool {

// The lot recorded in the history while its summary is made: started once
// the lot's modules are all in (they do not change after), its module rows
// go into the store on a thread of its own; finish() adds the summary's
// figures and commits. Destroyed unfinished (the lot refused, an output that
// failed), nothing of the lot is recorded.
class history_recorder {
public:
    // Throws input_error for a lot name or a --serial that cannot be.
    history_recorder(const lot_options& options, const lot_collection& lot);
    ~history_recorder();
    history_recorder(const history_recorder&) = delete;
    history_recorder& operator=(const history_recorder&) = delete;
    // Records the summary and returns the lot's name. Throws input_error,
    // saying that nothing of the lot was recorded.
    std::string finish(const json& summary);

private:
    void wait();

    std::string where_;
    history::lot_identity identity_;
    std::unique_ptr<history::store> store_;
    std::optional<history::lot_recording> recording_;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The reference `lot --against` names, read from the history before any
// image is decoded. Throws input_error.
phase_two_reference reference_for_lot(const lot_options& options);

// `by`, or the login name of the user running the tool.
std::string history_user(const std::string& by);

}  // namespace tavik::otptool
