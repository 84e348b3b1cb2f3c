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

// `run` captured everything (its platform and export calls are there).
json decode_document(const run_result& run, const calibration_values& values, const export_place& exported);

// The format's verdict on a section: "ok", "empty", "invalid" or "truncated".
const char* verdict_name(const section_outcome& o);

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
