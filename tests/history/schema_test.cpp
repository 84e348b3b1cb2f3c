// SPDX-License-Identifier: Apache-2.0
// The history's schema: made in a new store, a first-version store's module
// rows brought to the second version's bytes, a store brought to a further
// version (of this test's own) with what it held kept, and a store of a
// newer version refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "schema.h"
#include "store.h"

namespace tavik::otptool::history {
namespace {

// Each test works on an SQLite file in a temporary folder of its own and checks both what
// prepare_schema returns, the version it found on entry (0 for a new store), and what the file
// holds afterwards. Old stores are made by running only the first of the migrations, filling in
// rows, and letting the store go out of scope; the file is then opened again and prepared in full.
// Failure cases look at the version row and the data on the connection that failed, to show that
// nothing of the attempt stayed.
class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/otptool-schema-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path() const { return folder_ + "/h.sqlite"; }

    std::string folder_;
};

// The at() calls throw on an empty result, so a missing row fails the test instead of reading out
// of bounds.
int64_t one_integer(store& s, const char* sql) { return integer_of(s.query(sql, {}).at(0).at(0)); }

TEST_F(Schema, ANewStoreIsMadeAtTheLatestVersion) {
    const auto s = open_sqlite(path());
    EXPECT_EQ(prepare_schema(*s), 0);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 2);
    EXPECT_EQ(prepare_schema(*s), 2);  // nothing to do the second time
    // Ordering by name puts sha256 in row 0 and vals in row 1; column 1 of each is the declared
    // type.
    const std::vector<sql_row> types =
        s->query("SELECT name, type FROM pragma_table_info('modules') WHERE name IN ('sha256', 'vals') ORDER BY name", {});
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(text_of(types[0][1]), "BLOB");
    EXPECT_EQ(text_of(types[1][1]), "BLOB");
}

// A first-version store, with one lot.
void make_first_version(store& s) {
    // With only the first migration in the list, the store stops at version 1, where sha256 and
    // vals are still text.
    prepare_schema(s, schema_migrations().first(1));
    s.execute("INSERT INTO lots (name, judged_at, tool_version, summary_format, images, ok, failed, verdict, "
              "has_rows, value_names, summary) VALUES ('l1', 't', 'v', 'f', 3, 2, 1, 'healthy', 1, 'a,b,c', '{}')",
              {});
}

void add_first_version_module(store& s, int64_t seq, const char* sha256, const char* vals) {
    // A null sha256 becomes an empty sql_value, stored as SQL NULL and not as an empty string.
    const sql_value row[] = {seq, sha256 ? sql_value{std::string(sha256)} : sql_value{}, std::string(vals)};
    // Lot 1 is the row that make_first_version put into the empty lots table, so that function has
    // to run first.
    s.execute("INSERT INTO modules (lot_id, seq, path, identity, kind, otp_status, outcomes, sha256, vals) "
              "VALUES (1, $1, '/m' || $1, NULL, 'ok', 0, 'ok,ok,ok,ok,ok,ok', $2, $3)",
              row);
}

TEST_F(Schema, AFirstVersionStoresModuleRowsBecomeBytes) {
    {
        const auto s = open_sqlite(path());
        make_first_version(*s);
        add_first_version_module(*s, 0, "00ff10ab", "0.5,,-2");
        add_first_version_module(*s, 1, nullptr, "1.0000001,3075.25,0");
    }
    const auto s = open_sqlite(path());
    EXPECT_EQ(prepare_schema(*s), 1);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 2);
    const std::vector<sql_row> rows =
        s->query("SELECT seq, path, hex(sha256), hex(vals), typeof(vals), typeof(sha256) FROM modules ORDER BY seq", {});
    ASSERT_EQ(rows.size(), 2u);
    // 0.5, absent, -2: binary32, most significant byte first.
    EXPECT_EQ(text_of(rows[0][1]), "/m0");
    // Had the text stayed unconverted, hex() would give its characters, 3030666631306162, instead
    // of these four bytes.
    EXPECT_EQ(text_of(rows[0][2]), "00FF10AB");
    // The empty middle field becomes the NaN pattern 7FC00000, so every value takes four bytes and
    // those after a gap keep their place.
    EXPECT_EQ(text_of(rows[0][3]), "3F0000007FC00000C0000000");
    EXPECT_EQ(text_of(rows[0][4]), "blob");
    // 1.0000001 is the float after 1; 3075.25 is 0x1.8068p+11.
    EXPECT_EQ(text_of(rows[1][1]), "/m1");
    EXPECT_EQ(text_of(rows[1][5]), "null");
    // A real zero is stored as 00000000, which keeps it distinct from an absent value.
    EXPECT_EQ(text_of(rows[1][3]), "3F8000014540340000000000");
    // The path index came along with the rows.
    EXPECT_EQ(s->query("SELECT 1 FROM sqlite_master WHERE name = 'modules_by_path'", {}).size(), 1u);
}

TEST_F(Schema, AFirstVersionStoreOfManyRowsIsConvertedWhole) {
    // More rows than one slice of the conversion takes, over two lots.
    {
        const auto s = open_sqlite(path());
        make_first_version(*s);
        s->execute("INSERT INTO lots (name, judged_at, tool_version, summary_format, images, ok, failed, verdict, "
                   "has_rows, value_names, summary) VALUES ('l2', 't', 'v', 'f', 3, 2, 1, 'healthy', 1, 'a', '{}')",
                   {});
        // One transaction spans all 10000 inserts, which spares a commit for each row.
        transaction t(*s);
        for (int64_t lot = 1; lot <= 2; ++lot)
            for (int64_t seq = 0; seq < 5000; ++seq) {
                // The last row of each lot differs from the rest, so a conversion that stops early
                // or mixes up rows shows. The trailing comma in "1," means a second, absent value.
                const sql_value row[] = {lot, seq, std::string(seq == 4999 ? "-0.5,0.25" : "1,")};
                s->execute("INSERT INTO modules (lot_id, seq, path, identity, kind, otp_status, outcomes, sha256, vals) "
                           "VALUES ($1, $2, 'p', NULL, 'ok', NULL, '', NULL, $3)",
                           row);
            }
        t.commit();
    }
    const auto s = open_sqlite(path());
    EXPECT_EQ(prepare_schema(*s), 1);
    // 4999 plain rows in each lot make 9998; with the two last rows checked below, that accounts
    // for all 10000.
    EXPECT_EQ(one_integer(*s, "SELECT COUNT(*) FROM modules WHERE hex(vals) = '3F8000007FC00000'"), 2 * 4999);
    const std::vector<sql_row> last =
        s->query("SELECT lot_id, hex(vals) FROM modules WHERE seq = 4999 ORDER BY lot_id", {});
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(text_of(last[0][1]), "BF0000003E800000");
    EXPECT_EQ(text_of(last[1][1]), "BF0000003E800000");
    EXPECT_EQ(one_integer(*s, "SELECT COUNT(*) FROM modules"), 10000);
}

TEST_F(Schema, AFirstVersionStoreWhoseRowsCannotBeConvertedStaysAsItWas) {
    // Each bad text would pass a lax parser such as strtof: it reads "1e" as 1, accepts "nan" and
    // skips the space before 1. NaN in particular must be refused, because its pattern marks an
    // absent value.
    for (const char* vals : {"0.5,x", "0.5,1e", "0.5,nan", "0.5, 1"}) {
        // Every round needs a new store; in the first round there is no file yet, and remove then
        // just returns false.
        std::filesystem::remove(path());
        {
            const auto s = open_sqlite(path());
            make_first_version(*s);
            // The good row comes before the bad one, so the failure may come after a row was
            // already converted.
            add_first_version_module(*s, 0, "00ff", "0.5");
            add_first_version_module(*s, 1, "00ff", vals);
        }
        const auto s = open_sqlite(path());
        try {
            prepare_schema(*s);
            FAIL() << vals << " was converted";
        } catch (const store_error& e) {
            EXPECT_EQ(e.message, "history: a module row's values are not numbers: the store cannot be brought to version 2");
        }
        EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 1);
        // Both rows must still be text, the convertible one included: the conversion is all or
        // nothing.
        EXPECT_EQ(one_integer(*s, "SELECT COUNT(*) FROM modules WHERE typeof(vals) = 'text'"), 2);
    }
    std::filesystem::remove(path());
    {
        const auto s = open_sqlite(path());
        make_first_version(*s);
        // Three hex digits do not make whole bytes, so here the sha256 stops the conversion
        // although the values are fine.
        add_first_version_module(*s, 0, "00f", "0.5");
    }
    const auto s = open_sqlite(path());
    EXPECT_THROW(prepare_schema(*s), store_error);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 1);
}

TEST_F(Schema, AStoreMigratesToAFurtherVersionKeepingItsLots) {
    {
        const auto s = open_sqlite(path());
        prepare_schema(*s);
        s->execute("INSERT INTO lots (name, judged_at, tool_version, summary_format, images, ok, failed, verdict, "
                   "has_rows, value_names, summary) VALUES ('l1', 't', 'v', 'f', 3, 2, 1, 'healthy', 0, '', '{}')",
                   {});
    }
    // The second statement fills the column that the first one adds, so the test also depends on
    // the statements running in order.
    const migration third{{"ALTER TABLE lots ADD COLUMN line TEXT", "UPDATE lots SET line = 'A'"}};
    std::vector<migration> three(schema_migrations().begin(), schema_migrations().end());
    three.push_back(third);
    const auto s = open_sqlite(path());
    // The store was already at version 2, so only the added migration has work to do.
    EXPECT_EQ(prepare_schema(*s, three), 2);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 3);
    const std::vector<sql_row> rows = s->query("SELECT name, images, line FROM lots", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text_of(rows[0][0]), "l1");
    EXPECT_EQ(integer_of(rows[0][1]), 3);
    EXPECT_EQ(text_of(rows[0][2]), "A");

    // This otptool, which knows the first version only, refuses the store now.
    try {
        // Without a list of its own the call goes by the built-in migrations, which end at 2,
        // below the store's 3.
        prepare_schema(*s);
        FAIL() << "a newer store was taken";
    } catch (const store_error& e) {
        EXPECT_EQ(e.message, "history: the store is at schema version 3, newer than this otptool's 2: use a newer otptool");
    }
}

TEST_F(Schema, AFailedMigrationLeavesTheVersionBefore) {
    {
        const auto s = open_sqlite(path());
        prepare_schema(*s);
    }
    std::vector<migration> three(schema_migrations().begin(), schema_migrations().end());
    // The first statement is valid and the second is not, so the added column has to be undone
    // along with the version.
    three.push_back({{"ALTER TABLE lots ADD COLUMN line TEXT", "THIS IS NOT SQL"}});
    const auto s = open_sqlite(path());
    EXPECT_THROW(prepare_schema(*s, three), store_error);
    EXPECT_EQ(one_integer(*s, "SELECT version FROM schema_version"), 2);
    EXPECT_TRUE(s->query("SELECT 1 FROM pragma_table_info('lots') WHERE name = 'line'", {}).empty());
}

}  // namespace
}  // namespace tavik::otptool::history
