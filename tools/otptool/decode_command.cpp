// decode: one image through the driver, reported for a person or as JSON.
#include <cstdio>
#include <memory>
#include <vector>

#include "commands.h"
#include "decode_document.h"
#include "decode_text.h"
#include "driver_session.h"
#include "export_directory.h"
#include "image_file.h"
#include "json_layout.h"

namespace tavik::otptool {

const char* bundled_sample() { return OTPTOOL_GOOD_SAMPLE; }

int run_decode(const decode_options& options) {
    const std::string path = options.image.empty() ? bundled_sample() : options.image;
    std::vector<uint8_t> image;
    read_image(path, options.allow_long, image);
    if (const std::string warning = short_image_warning(path, image.size()); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());

    const export_directory exports(options.export_dir);
    capture().clear();
    capture().keep_log(true);
    const driver_session driver(options.library);
    // Zero-filled, as a host that clears its record before the read.
    const auto record = std::make_unique<eeprom_ctrl>();
    record->buffer = image.data();
    record->num_bytes = static_cast<uint32_t>(image.size());
    driver.decode(*record);
    driver.report(*record);

    const json doc = decode_document({.image_path = path,
                                      .image = image,
                                      .record = *record,
                                      .platform = capture(),
                                      .export_file = exports.file(),
                                      .export_kept = exports.kept()});
    const std::string text = options.json ? layout_json(doc) : decode_text(doc, options.log);
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace tavik::otptool
