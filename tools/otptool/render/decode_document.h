// SPDX-License-Identifier: Apache-2.0
// The decode of one image as one JSON document, written from the run's
// result and its calibration values: what the driver did with the image
// (record, properties, item report, log, export) beside the format's reading
// of each section. tools/otptool/README.md describes the shape.
#pragma once

#include <string>

#include "calibration_values.h"
#include "description.h"
#include "image_run.h"

namespace tavik::otptool {

// Where the run's export went: the file the driver was pointed at, and
// whether its directory outlives the run.
struct export_place {
    std::string file;
    bool kept;
};

// The export as its file calls went: an open that failed, a file the driver
// turned down after fstat (not a regular one), or the bytes its writes took.
// An accepted section with no open at all is a path the driver could not form.
struct export_outcome {
    std::string verdict;  // the arcsoft section's, as verdict_name gives it
    std::string path;
    bool open_called;
    std::optional<std::string> open_error;  // the open's error, when it failed
    std::optional<std::string> file_type;   // what fstat found ("regular", "fifo", ...)
    std::optional<std::size_t> written_bytes;
    bool open_failed;  // an accepted section whose file could not be written
    std::optional<long long> file_size;  // after the run
    bool kept;
};

// One decode, typed: the run (which captured everything: its platform and
// export calls are there), its calibration values and its export. The JSON
// document and the text are both written from it.
struct decode_result {
    const run_result& run;
    const calibration_values& values;
    export_outcome exported;
};

export_outcome export_outcome_of(const run_result& run, const export_place& place);

json decode_document(const decode_result& decoded);

// The format's verdict on a section: "ok", "empty", "invalid" or "truncated".
const char* verdict_name(const section_outcome& o);

// A float as the decode shows it: the shortest decimal that reads back as
// the same float, as a double; 0 when it is not finite (the JSON's null).
double shown_float(float v);

// The parts of the document, one per file.
json section_table(const run_result& run);
json calibration_report(const run_result& run, const calibration_values& values);
json lens_shading_report(const lens_shading_values& values);
json pdaf_report(const pdaf_values& values);

// A float as the shortest decimal that reads back as the same float; null
// when it is not finite. shortest_double is the number itself.
json float_value(float v);
double shortest_double(float v);

}  // namespace tavik::otptool
