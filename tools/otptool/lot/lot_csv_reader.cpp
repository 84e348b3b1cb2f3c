// SPDX-License-Identifier: Apache-2.0
#include "lot_csv_reader.h"

#include "lot_digest.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "format/otp_layout.h"
#include "input_error.h"
#include "lot_csv.h"
#include "lot_csv_columns.h"
#include "lot_row_check.h"
#include "shown_value.h"

namespace tavik::otptool {

namespace {

// The file's bytes in blocks, one record (RFC 4180: quoted fields may hold
// commas, quotes doubled, CR and LF) at a time.
class record_reader {
public:
    explicit record_reader(const std::string& path) : path_(path) {
        if (path == "-") {
            fd_ = STDIN_FILENO;
            return;
        }
        // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the check
        // below could refuse it.
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) throw file_error(path, std::string("cannot open: ") + std::strerror(errno));
        struct stat st{};
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Closed by hand, as the destructor does not run for an object whose constructor
            // throws.
            close(fd_);
            throw file_error(path, "not a regular file");
        }
        // The flag was for the open alone; the reads are meant to block.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    ~record_reader() {
        // Leaves standard input open, which this object did not open.
        if (fd_ > STDIN_FILENO) close(fd_);
    }
    record_reader(const record_reader&) = delete;
    record_reader& operator=(const record_reader&) = delete;

    // The next record's fields, or false at the end of the file.
    bool next(std::vector<std::string_view>& fields) {
        // The views handed out point into text_, so they hold only until the next call, which
        // clears it.
        fields.clear();
        text_.clear();
        ends_.clear();
        // Tells the end of the file from a last record without a line end, which is still
        // returned.
        if (!fill()) return false;
        ++line_;
        // quoted stays set after the closing quote, up to the comma, so that text following it can
        // be refused; field_start allows an opening quote only as the field's first character.
        bool quoted = false, in_quotes = false, field_start = true;
        for (;;) {
            if (at_ == size_ && !fill()) {
                if (in_quotes) throw error("a quoted field runs to the end of the file");
                break;
            }
            const char c = buffer_[at_++];
            if (in_quotes) {
                if (c == '"') {
                    // The block may end between two quotes, so the next is loaded before looking
                    // ahead. At the end of the file this quote was the closing one.
                    if (at_ == size_ && !fill()) { in_quotes = false; continue; }
                    // A doubled quote stands for one: "a""b" in quotes reads as a"b.
                    if (buffer_[at_] == '"') {
                        text_ += '"';
                        ++at_;
                    } else {
                        in_quotes = false;
                    }
                } else {
                    // Line breaks inside quotes count as well, so errors give the line as an
                    // editor shows it.
                    if (c == '\n') ++line_;
                    text_ += c;
                }
            } else if (c == '"' && field_start) {
                in_quotes = quoted = true;
                field_start = false;
            } else if (c == ',') {
                // Records where the field ends in text_, which holds the fields without commas:
                // ab,,c gives the ends 2, 2 and 3.
                ends_.push_back(text_.size());
                field_start = true;
                quoted = false;
            } else if (c == '\n') {
                // A CR of the line end is the last field's own; one before the last comma is data.
                const std::size_t field_from = ends_.empty() ? 0 : ends_.back();
                if (!quoted && text_.size() > field_from && text_.back() == '\r') text_.pop_back();
                break;
            } else if (c == '\r' && quoted) {
                // CR after a closing quote: the line end's first half.
            } else {
                if (quoted) throw error("text after a closing quote");
                text_ += c;
                field_start = false;
            }
            // Checked as the text grows, so a quote that is never closed cannot pull a whole large
            // file into memory.
            if (text_.size() > kLotCsvLineLimit) throw error("a row longer than 1 MiB");
        }
        ends_.push_back(text_.size());
        // The views are made only now, because text_ may move to other memory while it grows.
        std::size_t from = 0;
        for (const std::size_t end : ends_) {
            fields.emplace_back(text_.data() + from, end - from);
            from = end;
        }
        return true;
    }

    input_error error(const std::string& problem) const {
        return file_error(path_, "line " + std::to_string(line_) + ": " + problem);
    }

private:
    // True when a byte is there to read.
    bool fill() {
        // Loads a block only when the last one is used up, since reading overwrites the buffer.
        if (at_ < size_) return true;
        for (;;) {
            const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
            // A signal can interrupt a read before any byte arrives; that is no error, so it is
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw file_error(path_, std::string("cannot read: ") + std::strerror(errno));
            at_ = 0;
            size_ = static_cast<std::size_t>(n);
            return n > 0;
        }
    }

    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
    std::size_t at_ = 0, size_ = 0;
    std::size_t line_ = 0;
    std::string text_;
    std::vector<std::size_t> ends_;
};

std::string joined(const std::vector<std::string_view>& fields) {
    std::string out;
    for (const std::string_view f : fields) out += (out.empty() ? "" : ",") + std::string(f);
    return out;
}

}  // namespace

// Rows go to `take` as they are read, so when a faulty line throws, those before it have already
// been handed on.
void read_lot_csv(const std::string& path, const std::function<void(lot_row&)>& take) {
    record_reader reader(path);
    std::vector<std::string_view> fields;
    if (!reader.next(fields)) throw file_error(path, "empty, not a lot CSV");
    // Names and order must both agree, as the fields below are matched by position alone. The
    // groups column is added here because the table does not hold it.
    if (joined(fields) != lot_csv_header() + ",groups") {
        const std::string format(kLotCsvFormat);
        if (fields.empty() || fields[0] != kLotCsvColumns[0].name)
            throw file_error(path, "not a lot CSV of format " + format + " (its first column is '" +
                                       shown_text(fields.empty() ? "" : fields[0]) + "', not '" + kLotCsvColumns[0].name + "')");
        throw file_error(path, "its columns are not those of format " + format + " (another version of otptool wrote it?)");
    }
    for (;;) {
        if (!reader.next(fields)) return;
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        // The last field, the groups, is the whole lot's: worked out again.
        if (fields.size() != kLotCsvColumnCount + 1)
            throw reader.error(std::to_string(fields.size()) + " fields, not " + std::to_string(kLotCsvColumnCount + 1));
        // A new row each time: the readers leave members alone on empty fields, so a reused row
        // would keep values of the one before.
        lot_row row;
        for (std::size_t c = 0; c < kLotCsvColumnCount; ++c) {
            try {
                kLotCsvColumns[c].read(fields[c], row);
            } catch (const csv_field_error& e) {
                // The column's reader knows only the problem; the column name and line are added
                // here.
                throw reader.error(std::string(kLotCsvColumns[c].name) + ": " + e.problem);
            }
        }
        // Waits until all columns are in, as it judges the row as a whole.
        if (const std::string problem = row_contradiction(row); !problem.empty()) throw reader.error(problem);
        // What the CSV does not hold in a column of its own, as the run found it.
        row.short_image = (row.kind == lot_kind::ok || row.kind == lot_kind::failed) && row.size < otp::kImageSize;
        if (row.sha256) row.image_hash = image_hash_of_digest(*row.sha256);
        take(row);
    }
}

}  // namespace tavik::otptool
