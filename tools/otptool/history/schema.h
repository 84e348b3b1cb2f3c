// SPDX-License-Identifier: Apache-2.0
// The history's tables and their versions. The store records its schema's
// version; opening a store brings an older one up to date, one migration
// after another in one transaction, and refuses a newer one.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "store.h"

namespace tavik::otptool::history {

// What takes a store from version N - 1 to N (the first from nothing): its
// statements, then the rows it converts, if any, then statements that
// follow the conversion. "{id}" in a statement stands for the engine's own
// auto-numbered key column, "{without_rowid}" for SQLite's table kept in
// its key's order, "{bytes}" for the engine's type of bytes.
struct migration {
    std::vector<std::string_view> statements;
    void (*convert)(store&) = nullptr;
    std::vector<std::string_view> then = {};
};

// This otptool's migrations; their count is the schema version it writes.
std::span<const migration> schema_migrations();

// Brings the store's schema to the last of `migrations`; returns the
// version it was at (0 for a new store). Throws store_error for a store of a
// newer version, or one whose tables are not a history's.
int prepare_schema(store& s, std::span<const migration> migrations = schema_migrations());

}  // namespace tavik::otptool::history
