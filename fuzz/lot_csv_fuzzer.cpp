// SPDX-License-Identifier: Apache-2.0
// libFuzzer target over the lot CSV reader of lot --from-csv: any bytes as a
// shard's CSV. A refusal is an input_error of one bounded line; anything else
// that escapes, a crash or a sanitizer report is a finding. Every row taken
// is one a run can give, and the rows as the lot's CSV writes them read back
// to the same lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input_error.h"
#include "lot_csv.h"
#include "lot_csv_reader.h"
#include "lot_row_check.h"
#include "memory_file.h"

namespace {

using namespace tavik::otptool;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "lot_csv_fuzzer: %s %s\n", what, detail.substr(0, 300).c_str());
    std::abort();
}

// The file's name, a line number and a bounded reason: never the input's bulk.
void check_message(const std::string& message, const std::string& name) {
    if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos)
        fail("a message of more than one line:", message);
    if (message.size() > name.size() + 300) fail("a message longer than a line's worth:", message);
}

// Every row's line as the writer makes it, or none when the file is refused.
std::optional<std::vector<std::string>> lines_of(const std::string& name) {
    std::vector<std::string> lines;
    try {
        read_lot_csv(name, [&](lot_row& row) {
            if (const std::string problem = row_contradiction(row); !problem.empty()) fail("a row taken:", problem);
            lines.push_back(lot_csv_line(row));
        });
    } catch (const input_error& e) {
        check_message(e.what(), name);
        return std::nullopt;
    }
    return lines;
}

// The lines as a CSV of their own, each with an empty groups field.
std::string csv_of(const std::vector<std::string>& lines) {
    std::string text = lot_csv_header() + ",groups\r\n";
    for (const std::string& line : lines) text += line.substr(0, line.size() - 2) + ",\r\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static tavik::fuzz::memory_file file;
    const std::optional<std::vector<std::string>> lines = lines_of(file.hold(data, size));
    if (!lines) return 0;
    const std::string written = csv_of(*lines);
    const std::optional<std::vector<std::string>> again =
        lines_of(file.hold(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
    if (!again) fail("the rows as written are refused");
    if (*again != *lines) fail("the rows as written read back to other rows");
    return 0;
}
