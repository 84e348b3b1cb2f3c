// SPDX-License-Identifier: Apache-2.0
#include "store.h"

namespace tavik::otptool::history {

bool is_postgresql_uri(std::string_view where) {
    // The match is case-sensitive, and open_store takes whatever fails it as an SQLite path.
    return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::unique_ptr<store> open_store(const std::string& where) {
    return is_postgresql_uri(where) ? open_postgresql(where) : open_sqlite(where);
}

int64_t integer_of(const sql_value& v) {
    // No conversion: a double is refused even when its value is whole.
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    throw store_error{"history: the store holds a field that is not an integer where one was expected"};
}

double real_of(const sql_value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // A whole number may arrive as an integer, so it is widened; beyond 2^53 it may be rounded.
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    throw store_error{"history: the store holds a field that is not a number where one was expected"};
}

std::string text_of(const sql_value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    throw store_error{"history: the store holds a field that is not a text where one was expected"};
}

// Only SQL null counts: an empty text or a zero is a value.
bool is_null(const sql_value& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace tavik::otptool::history
