// SPDX-License-Identifier: Apache-2.0
// lot's process-control options: --limits, --subgroup, --min-cpk,
// --group-by, --group-shift, --baseline and --baseline-shift.
#pragma once

#include <CLI/CLI.hpp>

#include "process_control/process_control.h"

namespace tavik::otptool {

void add_process_options(CLI::App& command, process_options& o);

// "(image offsets within FIRST-LAST)": the module-information bytes a byte
// range (--group-by, --serial) may name.
std::string module_info_offsets();

}  // namespace tavik::otptool
