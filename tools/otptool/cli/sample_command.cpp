// SPDX-License-Identifier: Apache-2.0
// sample-lot: a made-up production lot written to a directory, with the
// list of its images and a manifest of what was planted in it.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

#include "commands.h"
#include "input_error.h"
#include "json_layout.h"
#include "output_directory.h"
#include "sample_lot.h"
#include "status_bits.h"

namespace tavik::otptool {

namespace {

using namespace sample;

// Turns the command's options into a lot_plan, then writes one image per module, a list of their
// paths and a manifest into a directory. run_sample_lot drives it: make_plan parses and refuses
// options before the directory is opened, lot_maker then yields the images in module order, and
// the list and manifest follow before the commit. Problems with the options leave as input_error,
// built by usage(). module_name gives the file names in the directory, the list, the manifest and
// the messages, and made_by_sample_lot recognises that same form when a directory is to be
// replaced.
constexpr const char* kManifestFormat = "otptool-sample-lot/1";
constexpr const char* kManifestName = "manifest.json";
constexpr const char* kListName = "files.txt";
// 1 MiB. made_by_sample_lot takes a larger manifest for a foreign file and does not read it into
// memory.
constexpr off_t kManifestReadLimit = 1 << 20;

input_error usage(const std::string& problem) { return input_error("sample-lot: " + problem); }

// A finite decimal number, all of `text`.
double parse_delta(const std::string& text, const std::string& option, const std::string& given) {
    // strtod alone would also take "inf", "nan", hexadecimal and leading blanks; this character
    // set keeps them out. It still lets "1-2" through, which the end check below refuses.
    const bool plain = !text.empty() && text.find_first_not_of("+-.0123456789eE") == std::string::npos;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would refuse a
    // good number.
    errno = 0;
    const double v = plain ? std::strtod(text.c_str(), &end) : 0.0;
    // `end` is looked at only for plain text, since otherwise strtod did not run and it is null.
    // "1.5.2" stops at the second dot and "1e999" sets errno; both are refused.
    if (!plain || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v))
        throw usage(option + " '" + given + "': '" + text + "' is not a decimal number");
    return v;
}

std::string shiftable_names() {
    std::string names;
    for (const shiftable_info& s : shiftables()) names += (names.empty() ? "" : ", ") + std::string(s.name);
    return names;
}

// VALUE=DELTA
value_shift parse_shift(const std::string& text, const std::string& option, const std::string& given) {
    // Split at the first '=': "wb_rg=100" gives the name "wb_rg" and the delta "100". A second '='
    // falls into the delta, where parse_delta refuses it.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) throw usage(option + " '" + given + "': give VALUE=DELTA");
    const std::string name = text.substr(0, equals);
    const std::optional<shiftable> value = shiftable_named(name);
    if (!value) throw usage(option + " '" + given + "': no value '" + name + "'; one of " + shiftable_names());
    return {*value, parse_delta(text.substr(equals + 1), option, given)};
}

// CODE:VALUE=DELTA, CODE the station's bytes in hexadecimal as `lot` shows them.
station_shift parse_station_shift(const std::string& text, uint32_t stations) {
    const std::string option = "--shift-station";
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) throw usage(option + " '" + text + "': give CODE:VALUE=DELTA");
    std::string code = text.substr(0, colon);
    // The code is compared as text with station_code's own spelling, with or without "0x", so
    // other spellings do not match. The counter is wider than the byte it is cast to: a uint8_t
    // one would wrap to 0 after 255 and never end.
    for (uint32_t s = 1; s <= stations; ++s)
        if (code == station_code(static_cast<uint8_t>(s)) || code == "0x" + station_code(static_cast<uint8_t>(s)))
            return {static_cast<uint8_t>(s), parse_shift(text.substr(colon + 1), option, text)};
    throw usage(option + " '" + text + "': no station '" + code + "' in this lot; its stations are " +
                station_code(1) + " to " + station_code(static_cast<uint8_t>(stations)));
}

// No --faults at all means the default set, while "none" by itself gives an empty list, as
// --no-faults does. The option may be repeated, and its names add up.
std::vector<plant_kind> parse_faults(const sample_lot_options& o) {
    if (o.no_faults && !o.faults.empty()) throw usage("--faults and --no-faults exclude each other");
    if (o.no_faults) return {};
    if (o.faults.empty()) return default_faults();
    std::vector<plant_kind> kinds;
    for (const std::string& given : o.faults) {
        std::size_t at = 0;
        // `<=` lets the last name through and then ends: in "a,b" the names start at 0 and 2, and
        // `at` becomes 4, past the size of 3. An empty name, as after a trailing comma, is also
        // looked up.
        while (at <= given.size()) {
            // find gives npos after the last comma; min turns that into the end of the text.
            const std::size_t comma = std::min(given.find(',', at), given.size());
            const std::string name = given.substr(at, comma - at);
            at = comma + 1;
            // "none" adds nothing but does not clear what other names added.
            if (name == "none") continue;
            if (name == "all" || name == "default") {
                for (const plant_info& p : plants())
                    if (name == "all" || p.by_default) kinds.push_back(p.kind);
                continue;
            }
            bool found = false;
            for (const plant_info& p : plants())
                if (name == p.name) {
                    kinds.push_back(p.kind);
                    found = true;
                }
            if (!found) {
                std::string names;
                for (const plant_info& p : plants()) names += std::string(", ") + p.name;
                throw usage("--faults: no fault '" + name + "'; all, default, none" + names);
            }
        }
    }
    // unique drops only neighbours that are equal, so the sort must come first. "all,default" thus
    // plants each kind once, and the order of the names given does not matter.
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    return kinds;
}

lot_plan make_plan(const sample_lot_options& o) {
    lot_plan plan;
    plan.count = o.count;
    plan.seed = o.seed;
    plan.days = o.days;
    plan.stations = o.stations;
    plan.serial = !o.no_serial;
    if (o.days > o.count) throw usage("--days " + std::to_string(o.days) + " is more days than modules");
    const std::optional<civil_date> first = parse_date(o.first_day);
    if (!first) throw usage("--first-day '" + o.first_day + "': give a date YYYY-MM-DD of 2000 to 2099");
    plan.first_day = *first;
    // The first day counts as day one, hence days - 1: from December 30, 2099, two days still fit
    // and three do not.
    if (add_days(*first, o.days - 1).year > 2099)
        throw usage("--first-day and --days: the last day lies beyond 2099, which the year byte cannot hold");
    plan.faults = parse_faults(o);
    for (const std::string& d : o.drift) plan.drift.push_back(parse_shift(d, "--drift", d));
    for (const std::string& s : o.shift) plan.shift.push_back(parse_shift(s, "--shift", s));
    for (const std::string& s : o.shift_station) plan.station_shifts.push_back(parse_station_shift(s, o.stations));
    // Called only for its exception: a lot too small for its faults is refused here, before a
    // directory is opened.
    try {
        (void)plant_positions(plan);
    } catch (const std::invalid_argument&) {
        throw usage("a lot of " + std::to_string(plan.count) + " modules cannot hold the " +
                    std::to_string(plan.faults.size()) + " planted faults apart; give --count " +
                    std::to_string(smallest_count_for(plan)) + " or more, fewer --faults, or --no-faults");
    }
    return plan;
}

std::string module_name(uint32_t n, uint32_t count) {
    // At least four digits, more when the count needs them, so that names sort in module order:
    // module 7 is module-0007.bin in a lot of 50 and module-00007.bin in a lot of 12000.
    const int width = std::max(4, static_cast<int>(std::to_string(count).size()));
    char name[32];
    std::snprintf(name, sizeof name, "module-%0*u.bin", width, n);
    return name;
}

// `per` names the member that holds the delta: "per_day" for a drift, "delta" for a shift. The
// enum value indexes shiftables(), so the two must keep the same order.
json shift_json(const value_shift& s, const char* per) {
    json j;
    j["value"] = shiftables()[static_cast<std::size_t>(s.value)].name;
    j[per] = s.delta;
    j["unit"] = shiftables()[static_cast<std::size_t>(s.value)].unit;
    return j;
}

json manifest(const lot_plan& plan) {
    json m;
    m["format"] = kManifestFormat;
    m["count"] = plan.count;
    m["seed"] = plan.seed;
    m["days"] = plan.days;
    m["first_day"] = date_text(plan.first_day);
    m["last_day"] = date_text(add_days(plan.first_day, plan.days - 1));
    m["stations"] = json::array();
    for (uint32_t s = 1; s <= plan.stations; ++s) m["stations"].push_back(station_code(static_cast<uint8_t>(s)));
    m["module_info_bytes"] = {{"station", {{"first", kStationFirst}, {"last", kStationLast}}},
                              {"serial", plan.serial ? json{{"first", kSerialFirst}, {"last", kSerialLast}} : json(nullptr)}};
    m["drift"] = json::array();
    for (const value_shift& s : plan.drift) m["drift"].push_back(shift_json(s, "per_day"));
    m["shift"] = json::array();
    for (const value_shift& s : plan.shift) m["shift"].push_back(shift_json(s, "delta"));
    m["station_shift"] = json::array();
    for (const station_shift& s : plan.station_shifts) {
        json j;
        j["station"] = station_code(s.station);
        // Merges value, delta and unit into the object beside "station" instead of nesting them.
        j.update(shift_json(s.shift, "delta"));
        m["station_shift"].push_back(j);
    }
    m["plants"] = json::array();
    for (const planted& p : plant_positions(plan)) {
        const plant_info& info = plant(p.kind);
        m["plants"].push_back({{"file", module_name(p.module, plan.count)},
                               {"module", p.module},
                               {"plant", info.name},
                               {"what", info.what},
                               {"otp_status", status_hex(info.status)},
                               {"failing", failing_labels(info.status)}});
    }
    return m;
}

// A directory this command made: its manifest says so, and it holds only the
// manifest, the list and module images, all plain files (so that replacing it
// never removes a directory or anything else of the user's).
bool made_by_sample_lot(const std::string& dir) {
    const std::string path = dir + "/" + kManifestName;
    struct stat st {};
    // lstat does not follow links, so a symbolic link named manifest.json does not count as a
    // manifest.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kManifestReadLimit) return false;
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!in.read(text.data(), st.st_size)) return false;
    // With exceptions off, bad JSON comes back as a discarded value, which is not an object and
    // fails the next test. An empty file ends the same way.
    const json m = json::parse(text, nullptr, false);
    if (!m.is_object() || !m.contains("format") || m["format"] != kManifestFormat) return false;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool ours = true;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // "module-" is 7 characters and ".bin" 4, so a size over 11 demands at least one digit. In
        // module-0001.bin the first non-digit from 7 on is at 11, which is 15 - 4; anything but
        // digits before the suffix moves it.
        const bool module = name.starts_with("module-") && name.ends_with(".bin") && name.size() > 11 &&
                            name.find_first_not_of("0123456789", 7) == name.size() - 4;
        struct stat entry {};
        // Some file systems report no type in the directory entry; for those lstat decides.
        const bool plain = e->d_type == DT_REG ||
                           (e->d_type == DT_UNKNOWN && lstat((dir + "/" + name).c_str(), &entry) == 0 && S_ISREG(entry.st_mode));
        if (!plain || !(module || name == kManifestName || name == kListName)) {
            ours = false;
            break;
        }
    }
    closedir(d);
    return ours;
}

// The options that move `value`, as given: "--drift wb_rg=100".
std::string changes_to(const sample_lot_options& o, shiftable value) {
    const std::string name = shiftables()[static_cast<std::size_t>(value)].name;
    std::string given;
    const auto add = [&](const char* option, const std::string& text, const std::string& change) {
        // The '=' is part of the comparison, so a value whose name merely begins with this one is
        // not matched.
        if (!change.starts_with(name + "=")) return;
        given += (given.empty() ? "" : " with ") + std::string(option) + " " + text;
    };
    for (const std::string& d : o.drift) add("--drift", d, d);
    for (const std::string& s : o.shift) add("--shift", s, s);
    // The change starts after the station code. The colon is there, since parse_station_shift
    // refused texts without one.
    for (const std::string& s : o.shift_station) add("--shift-station", s, s.substr(s.find(':') + 1));
    return given;
}

// The maker's next module; a change that takes one of its words out of
// range is refused, naming the change and the module.
const otpimage::image& next_module(lot_maker& maker, const sample_lot_options& o, uint32_t count) {
    try {
        return maker.next();
    } catch (const change_out_of_range& e) {
        char word[64];
        std::snprintf(word, sizeof word, "%.6g", e.word);
        char range[64];
        std::snprintf(range, sizeof range, "%.0f to %.0f", e.lowest, e.highest);
        // When no option moves this value, the message blames a planted fault instead.
        const std::string changes = changes_to(o, e.value);
        throw usage((changes.empty() ? std::string("a planted fault") : changes) + " takes the " +
                    shiftables()[static_cast<std::size_t>(e.value)].name + " word of module " +
                    std::to_string(e.module) + " (" + module_name(e.module, count) + ") to " + word +
                    ", beyond its range of " + range + "; give a smaller change");
    }
}

// DIR as an absolute path, for the list: its parent resolved (it exists
// once the directory is accepted), its own name as given, so that the list
// names the lot from any working directory once DIR is renamed into place.
std::string absolute_dir(const std::string& given) {
    std::string dir = given;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    // "lots/a" splits into "lots" and "a", "a" into "." and "a", "/a" into "/" and "a".
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    // A name of "." or ".." is a directory that exists: resolved whole.
    const std::string resolved = name == "." || name == ".." ? dir : parent;
    // Given a null buffer, realpath allocates the result, which is freed once copied.
    char* real = realpath(resolved.c_str(), nullptr);
    if (real == nullptr) throw file_error(given, std::string("cannot resolve: ") + std::strerror(errno));
    std::string out = real;
    std::free(real);
    // The whole path was resolved, as for "/", "." or "..", so no name is left to append.
    if (resolved == dir) return out;
    // A parent of "/" is dropped, or the path would begin with two slashes.
    return (out == "/" ? "" : out) + "/" + name;
}

}  // namespace

int run_sample_lot(const sample_lot_options& options) {
    const lot_plan plan = make_plan(options);
    output_directory out(options.dir, made_by_sample_lot);
    const std::string dir = absolute_dir(options.dir);
    std::string list;
    // 20 covers the slash, the file name and the newline for numbers of up to seven digits: 1 + 7
    // + 7 + 4 + 1.
    list.reserve(std::size_t{plan.count} * (dir.size() + 20));
    lot_maker maker(plan);
    for (uint32_t n = 1; n <= plan.count; ++n) {
        const std::string name = module_name(n, plan.count);
        out.write(name, next_module(maker, options, plan.count));
        list += dir + "/" + name + "\n";
    }
    out.write(kListName, list);
    out.write(kManifestName, layout_json(manifest(plan)));
    // Reached only once the images, the list and the manifest are written; an exception before
    // this leaves the lot uncommitted.
    out.commit();
    return 0;
}

}  // namespace tavik::otptool
