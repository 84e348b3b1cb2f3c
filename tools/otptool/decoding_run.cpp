// SPDX-License-Identifier: Apache-2.0
#include "decoding_run.h"

#include <cstdio>
#include <memory>

#include "commands.h"
#include "decode_document.h"
#include "driver_session.h"
#include "export_directory.h"
#include "file_calls.h"
#include "input_file.h"
#include "platform_sink.h"

namespace tavik::otptool {

decoded_image decode_image(const decoding_request& request) {
    // The export directory first: one that cannot take the file is refused before any decode.
    const export_directory exports(request.export_dir);
    decoded_image out;
    const std::string path = request.image.empty() ? bundled_sample() : request.image;
    read_image(path, request.allow_long, out.image);
    if (const std::string warning = short_image_warning(path, out.image.size()); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());

    const uint32_t byte_count = record_byte_count(path, out.image.size());
    host::capturing_sink platform;
    host::use_sink(platform);
    const auto driver = load_driver(request.library);
    // Zero-filled, as a host that clears its record before the read.
    const auto record = std::make_unique<eeprom_ctrl>();
    record->buffer = out.image.data();
    record->num_bytes = byte_count;
    host::file_calls_seen export_calls;
    {
        // The export's open result and written count, from its calls themselves.
        const host::file_call_watch watch(exports.file());
        driver->decode(record.get());
        export_calls = watch.seen();
    }
    driver->report(record.get());
    out.doc = decode_document({.image_path = path,
                               .image = out.image,
                               .record = *record,
                               .platform = platform,
                               .export_file = exports.file(),
                               .export_calls = export_calls,
                               .export_kept = exports.kept()});
    return out;
}

}  // namespace tavik::otptool
