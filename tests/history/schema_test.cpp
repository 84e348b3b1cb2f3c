// SPDX-License-Identifier: Apache-2.0
// The history's schema: made in a new store, a first-version store brought
// to a second version (of this test's own) with what it held kept, and a
// store of a newer version refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "schema.h"
#include "store.h"

namespace tavik::otptool::history {
namespace {

class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/otptool-schema-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path() const { return folder_ + "/h.sqlite"; }

    std::string folder_;
};

int64_t one_integer(store& s, const char* sql) { return integer_of(s.query(sql, {}).at(0).at(0)); }

TEST_F(Schema, ANewStoreIsMadeAtTheFirstVersion) {
    const auto s = open_sqlite(path());
    EXPECT_EQ(prepare_schema(*s), 0);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 1);
    EXPECT_EQ(prepare_schema(*s), 1);  // nothing to do the second time
}

TEST_F(Schema, AFirstVersionStoreMigratesKeepingItsLots) {
    {
        const auto s = open_sqlite(path());
        prepare_schema(*s);
        s->execute("INSERT INTO lots (name, judged_at, tool_version, summary_format, images, ok, failed, verdict, "
                   "has_rows, value_names, summary) VALUES ('l1', 't', 'v', 'f', 3, 2, 1, 'healthy', 0, '', '{}')",
                   {});
    }
    const migration second{{"ALTER TABLE lots ADD COLUMN line TEXT", "UPDATE lots SET line = 'A'"}};
    std::vector<migration> two(schema_migrations().begin(), schema_migrations().end());
    two.push_back(second);
    const auto s = open_sqlite(path());
    EXPECT_EQ(prepare_schema(*s, two), 1);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 2);
    const std::vector<sql_row> rows = s->query("SELECT name, images, line FROM lots", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text_of(rows[0][0]), "l1");
    EXPECT_EQ(integer_of(rows[0][1]), 3);
    EXPECT_EQ(text_of(rows[0][2]), "A");

    // This otptool, which knows the first version only, refuses the store now.
    try {
        prepare_schema(*s);
        FAIL() << "a newer store was taken";
    } catch (const store_error& e) {
        EXPECT_EQ(e.message, "history: the store is at schema version 2, newer than this otptool's 1: use a newer otptool");
    }
}

TEST_F(Schema, AFailedMigrationLeavesTheFirstVersion) {
    {
        const auto s = open_sqlite(path());
        prepare_schema(*s);
    }
    std::vector<migration> two(schema_migrations().begin(), schema_migrations().end());
    two.push_back({{"ALTER TABLE lots ADD COLUMN line TEXT", "THIS IS NOT SQL"}});
    const auto s = open_sqlite(path());
    EXPECT_THROW(prepare_schema(*s, two), store_error);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 1);
    EXPECT_TRUE(s->query("SELECT 1 FROM pragma_table_info('lots') WHERE name = 'line'", {}).empty());
}

}  // namespace
}  // namespace tavik::otptool::history
