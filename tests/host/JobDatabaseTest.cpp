#include "host/JobDatabase.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <filesystem>
#include <map>
#include <tuple>

#include "host/IsoDate.h"
#include "host/PostgresJobs.h"
#include "host/SampleJobs.h"
#include "runtime/DateTime.h"
#include "runtime/RuntimeError.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PostgresServer.h"
#include "tests/runtime/RuntimeTesting.h"
#include "tests/support/TestEnvironment.h"

namespace qx6::host {
namespace {

namespace fs = std::filesystem;
using qx6::test::At;
using qx6::test::ReadFile;
using qx6::test::TempFolder;
using qx6::test::WriteFile;
using test::Failure;
using test::PostgresServer;
using test::Sql;

// The number of the error a call raises, 0 when it raises none.
template <class F>
int ErrorNumber(F&& call) {
  const std::string failure = Failure(call);
  return failure == "no error" ? 0 : std::stoi(failure);
}

std::string Damaged(const std::string& path, const std::string& why) {
  return std::to_string(InvalidFileFormat) + " " + path + ": database is damaged (" + why + ")";
}

// What opening `location` with `mode` raised, as test::Failure gives it.
std::string Opening(const std::string& location, OpenMode mode) {
  return Failure([&] { JobDatabase db(location, mode); });
}

// A row of test::DumpJobs: the values `cells` gives, Null in every other column.
std::string Row(const std::map<int, std::string>& cells) {
  std::string row;
  for (int c = 1; c <= HostColumnCount; ++c) row += (cells.count(c) ? cells.at(c) : "null") + "|";
  return row;
}

void Sample(const std::string& path, int64_t count) {
  JobDatabase db(path, OpenMode::Create);
  GenerateSampleJobs(db, count, 1);
}

// The tests of behaviour that both stores share run on each: an SQLite file
// and a database of a private PostgreSQL server.
enum class Store { Sqlite, Postgres };

class JobStore : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (GetParam() == Store::Sqlite) {
      location_ = folder_ / "jobs.db";
      return;
    }
    test::PostgresServer& server = test::PostgresServer::Shared();
    if (!server.Running()) GTEST_SKIP() << "no PostgreSQL server: " << server.Problem();
    location_ = server.NewDatabase();
  }
  const std::string& Location() const { return location_; }
  // The first row of a query on the store, values separated by "|".
  std::string Query(const std::string& sql) const {
    return GetParam() == Store::Sqlite ? Sql(location_, sql.c_str()) : test::PostgresServer::Sql(location_, sql);
  }

  TempFolder folder_;
  std::string location_;
};

std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

#define QX6_STORES(suite) \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName)

QX6_STORES(JobStore);

// --- opening -----------------------------------------------------------------

// A table changed behind the host's back, or written by a newer version.
TEST_P(JobStore, NamesNewerSchemasAndAlteredTables) {
  { JobDatabase db(Location(), OpenMode::Create); }
  ASSERT_EQ(Query("ALTER TABLE jobs DROP COLUMN notes"), "");
  EXPECT_EQ(Opening(Location(), OpenMode::ReadWrite), Damaged(Location(), "the jobs table lacks the column notes"));
  ASSERT_EQ(Query("ALTER TABLE jobs ADD COLUMN notes text"), "");
  EXPECT_EQ(JobDatabase(Location(), OpenMode::ReadOnly).CountJobs(), 0);
  if (GetParam() == Store::Postgres) {
    ASSERT_EQ(Query("ALTER TABLE jobs ALTER COLUMN pages TYPE bigint"), "");
    EXPECT_EQ(Opening(Location(), OpenMode::ReadOnly),
              Damaged(Location(), "the column pages is of type bigint, not integer"));
  }
  ASSERT_EQ(Query(GetParam() == Store::Postgres ? "UPDATE quorvex_job_database SET version = 2"
                                                 : "PRAGMA user_version = 2"),
            "");
  const std::string newer = Opening(Location(), OpenMode::ReadOnly);
  EXPECT_STARTS(newer, std::to_string(InvalidFileFormat) + " ");
  EXPECT_HAS(newer, "was written by a newer version (job database version 2");
}

// Cases of one SQLite file, `path` in `folder`.
class JobDatabaseFile : public ::testing::Test {
 protected:
  TempFolder folder;
  const std::string path = folder / "jobs.db";
};

TEST_F(JobDatabaseFile, NamesMissingDamagedAndForeignFilesAndLeavesThemAlone) {
  EXPECT_EQ(ErrorNumber([&] { JobDatabase db(path, OpenMode::ReadOnly); }), RuntimeErrorNumber::FileNotFound);
  EXPECT_EQ(Opening(folder / "no/such/folder/jobs.db", OpenMode::Create),
            std::to_string(RuntimeErrorNumber::PathNotFound) + " Path not found: " + (folder / "no/such/folder/jobs.db") +
                " (there is no folder " + (folder / "no/such/folder") + ")");
  EXPECT_EQ(ErrorNumber([&] { JobDatabase db(folder.Path(), OpenMode::ReadOnly); }),
            RuntimeErrorNumber::PathFileAccessError);
  const std::string text = folder / "notes.txt", foreign = folder / "foreign.db";
  WriteFile(text, "job_id,user\n1,alice\nthis is not a database, but a long enough text file\n");
  ASSERT_EQ(Sql(foreign, "CREATE TABLE invoices (id INTEGER PRIMARY KEY, amount REAL)"), "");
  for (const std::string& other : {text, foreign}) {
    const std::string before = ReadFile(other);
    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::Create})
      EXPECT_EQ(Opening(other, mode),
                std::to_string(InvalidFileFormat) + " " + other + " is not a Quorvex job database");
    EXPECT_EQ(ReadFile(other), before);
  }
  // An empty file may become a job database, but only when asked to.
  WriteFile(path, "");
  EXPECT_EQ(ErrorNumber([&] { JobDatabase db(path, OpenMode::ReadOnly); }), InvalidFileFormat);
  EXPECT_EQ(JobDatabase(path, OpenMode::Create).CountJobs(), 0);
  // A truncated file is damaged, not a crash.
  Sample(path, 3000);
  fs::resize_file(path, fs::file_size(path) / 2);
  EXPECT_STARTS(Failure([&] { test::DumpJobs(JobDatabase(path, OpenMode::ReadOnly)); }),
                std::to_string(InvalidFileFormat) + " " + path + ": database is damaged");
}

TEST_F(JobDatabaseFile, ANewDatabaseAppearsCompleteAndLeavesNoNamesBehind) {
  // What creations by programs that have ended left behind goes; what one
  // still running is using (process 1 always runs) stays.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  const std::string abandoned = path + ".new-" + std::to_string(ended);
  WriteFile(abandoned, "half a database");
  WriteFile(abandoned + "-journal", "its journal");
  WriteFile(path + ".new-1", "in use");
  WriteFile(path + ".new-x", "not ours");
  Sample(path, 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"jobs.db", "jobs.db.new-1", "jobs.db.new-x"}));
  EXPECT_EQ(JobDatabase(path, OpenMode::ReadOnly).CountJobs(), 0);
}

// Run as nobody when the test runs as root, whom no permission stops.
TEST_F(JobDatabaseFile, AFolderThatMayNotBeWrittenIsPermissionDenied) {
  const std::string locked = folder / "locked";
  fs::create_directory(locked);
  fs::permissions(folder.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  EXPECT_EQ(test::InChild([&] { return Opening(locked + "/jobs.db", OpenMode::Create); }, true),
            std::to_string(RuntimeErrorNumber::PermissionDenied) + " Permission denied: " + locked + "/jobs.db");
  EXPECT_TRUE(fs::is_empty(locked));
}

// The file size limit stands in for a full disk, which a test cannot make.
TEST_F(JobDatabaseFile, AFullDiskNamesTheFileAndKeepsTheJobsBefore) {
  Sample(path, 100);
  const std::string error = test::InChild([&] {
    const rlimit limit{256 * 1024, 256 * 1024};
    std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    return Failure([&] { GenerateSampleJobs(*std::make_unique<JobDatabase>(path, OpenMode::ReadWrite), 5000, 2); });
  });
  EXPECT_STARTS(error, "61 Disk full while writing " + path);
  EXPECT_EQ(JobDatabase(path, OpenMode::ReadOnly).CountJobs(), 100);
}

// --- values ----------------------------------------------------------------

TEST_P(JobStore, EveryKindTravelsThroughInsertAndRead) {
  JobDatabase db(Location(), OpenMode::Create);
  JobInserter insert = db.BeginInsert();
  insert.SetInteger(1, 41);
  insert.SetText(2, "jürgen");
  insert.SetText(7, "Übersicht Q3, \"final\".xlsx");
  insert.SetText(8, "tab\there\\back\\slash\r\nnew line");
  insert.SetText(37, "");  // an empty text is no Null
  insert.SetInteger(10, 3);
  insert.SetDate(12, At(2024, 1, 5, 14, 30, 5));
  insert.SetBoolean(20, true);
  insert.SetBoolean(21, false);
  insert.SetInteger(23, -2147483647 - 1);
  insert.SetInteger(25, 2147483647);
  insert.SetNumber(28, 1.375);
  EXPECT_EQ(insert.Insert(), 41);
  // All Null but the next free id: none of the first job's values linger in the refilled collection.
  EXPECT_EQ(insert.Insert(), 42);
  insert.Commit();
  const std::string date = "t:" + std::to_string(DateTime::DateSerial(2024, 1, 5) + DateTime::TimeSerial(14, 30, 5));
  EXPECT_EQ(test::DumpJobs(db),
            (std::vector<std::string>{Row({{1, "l:41"}, {2, "s:jürgen"}, {7, "s:Übersicht Q3, \"final\".xlsx"},
                                           {8, "s:tab\there\\back\\slash\r\nnew line"}, {10, "i:3"}, {12, date},
                                           {20, "b:1"}, {21, "b:0"}, {23, "l:-2147483648"}, {25, "l:2147483647"},
                                           {28, "d:1.375000"}, {37, "s:"}}),
                                      Row({{1, "l:42"}})}));
}

TEST_P(JobStore, SetValueConvertsByKindAndRefusesWhatDoesNotFit) {
  JobDatabase db(Location(), OpenMode::Create);
  JobInserter insert = db.BeginInsert();
  insert.SetValue(2, Variant::String("temporary"));  // copied: the variant dies here
  insert.SetValue(12, Variant("2024-03-01T08:00:00"));
  insert.SetValue(23, Variant(12.0));
  insert.SetValue(27, Variant(int32_t{1}));
  insert.SetValue(34, Variant(int16_t{3}));
  insert.SetValue(10, Variant::Null());
  insert.Insert();
  const std::pair<int32_t, Variant> mismatched[] = {
      {2, Variant(int32_t{5})}, {23, Variant(12.5)}, {23, Variant("12")}, {12, Variant("5 January")},
      {10, Variant(int32_t{4})}};
  for (const auto& [column, value] : mismatched)
    EXPECT_EQ(ErrorNumber([&] { insert.SetValue(column, value); }), RuntimeErrorNumber::TypeMismatch) << column;
  EXPECT_EQ(ErrorNumber([&] { insert.SetValue(23, Variant(3e10)); }), RuntimeErrorNumber::Overflow);
  EXPECT_EQ(ErrorNumber([&] { insert.SetNumber(28, std::numeric_limits<double>::quiet_NaN()); }),
            RuntimeErrorNumber::TypeMismatch);
  EXPECT_EQ(ErrorNumber([&] { insert.SetInteger(1, 0); }), RuntimeErrorNumber::Overflow);
  EXPECT_EQ(ErrorNumber([&] { insert.SetText(46, "x"); }), RuntimeErrorNumber::InvalidProcedureCall);
  insert.Commit();
  EXPECT_EQ(test::DumpJobs(db), (std::vector<std::string>{Row({{1, "l:1"}, {2, "s:temporary"},
                                                               {12, "t:" + std::to_string(At(2024, 3, 1, 8))},
                                                               {23, "l:12"}, {27, "b:1"}, {34, "d:3.000000"}})}));
}

TEST_P(JobStore, ATransactionKeepsAllOrNothingAndANewStoreLeftEmptyCanGoAgain) {
  const std::string& path = Location();
  JobDatabase db(path, OpenMode::Create);
  {
    JobInserter insert = db.BeginInsert();
    insert.SetInteger(1, 7);
    insert.Insert();
    EXPECT_EQ(ErrorNumber([&] { db.BeginInsert(); }), RuntimeErrorNumber::InvalidProcedureCall);
    insert.SetInteger(1, 7);
    EXPECT_EQ(ErrorNumber([&] { insert.Insert(); }), RuntimeErrorNumber::DuplicateKey);
    // Destroyed without Commit: rolled back.
  }
  EXPECT_EQ(db.CountJobs(), 0);
  {
    JobDatabase reader(path, OpenMode::ReadOnly);
    EXPECT_EQ(ErrorNumber([&] { reader.BeginInsert(); }), RuntimeErrorNumber::PermissionDenied);
    EXPECT_FALSE(reader.RemoveIfNewAndEmpty());
  }
  // Only the open that made the store takes it away again, and only empty.
  EXPECT_FALSE(JobDatabase(path, OpenMode::Create).RemoveIfNewAndEmpty());
  EXPECT_TRUE(db.RemoveIfNewAndEmpty());
  EXPECT_EQ(ErrorNumber([&] { JobDatabase(path, OpenMode::ReadOnly); }), RuntimeErrorNumber::FileNotFound);
  JobDatabase full(path, OpenMode::Create);
  GenerateSampleJobs(full, 3, 1);
  EXPECT_FALSE(full.RemoveIfNewAndEmpty());
  EXPECT_EQ(JobDatabase(path, OpenMode::ReadOnly).CountJobs(), 3);
}

TEST_P(JobStore, AJobWithoutAnIdGetsOneAfterTheLargestAndNoIdIsGivenTwice) {
  JobDatabase db(Location(), OpenMode::Create);
  auto insert = [](JobInserter& inserter, int64_t id) {
    if (id) inserter.SetInteger(1, id);
    return inserter.Insert();
  };
  {
    JobInserter inserter = db.BeginInsert();
    // {the id given (0: none), the id the job gets}
    for (const auto& [id, expected] : std::vector<std::pair<int64_t, int64_t>>{{10, 10}, {0, 11}, {5, 5}, {13, 13},
                                                                               {0, 14}, {12, 12}})
      EXPECT_EQ(insert(inserter, id), expected) << id;
    for (int64_t taken : {5, 10, 11, 12, 13, 14})
      EXPECT_EQ(ErrorNumber([&] { insert(inserter, taken); }), RuntimeErrorNumber::DuplicateKey) << taken;
    inserter.Commit();
  }
  JobInserter inserter = db.BeginInsert();
  EXPECT_EQ(ErrorNumber([&] { insert(inserter, 5); }), RuntimeErrorNumber::DuplicateKey);
  EXPECT_EQ(insert(inserter, 4), 4);
  EXPECT_EQ(insert(inserter, 0), 15);
  inserter.Commit();
  EXPECT_EQ(db.CountJobs(), 8);
}

TEST_P(JobStore, AnOriginKeyAddsItsJobOnceAcrossInserts) {
  JobDatabase db(Location(), OpenMode::Create);
  auto once = [&](JobInserter& insert, const char* key, const char* user) {
    insert.SetText(2, user);
    return insert.InsertOnce(key);
  };
  {
    JobInserter insert = db.BeginInsert();
    EXPECT_EQ(once(insert, "cups:a/1", "ann"), 1);
    EXPECT_EQ(once(insert, "cups:a/1", "bob"), std::nullopt);  // the same job in the same insert
    EXPECT_EQ(insert.Insert(), 2);  // the values of the refused job did not linger
    insert.Commit();
  }
  {
    JobInserter insert = db.BeginInsert();
    EXPECT_EQ(once(insert, "cups:a/1", "cy"), std::nullopt);
    EXPECT_EQ(once(insert, "cups:a/2", "dee"), 3);
    // Rolled back: the key of job 3 goes with it.
  }
  JobInserter insert = db.BeginInsert();
  EXPECT_EQ(once(insert, "cups:a/2", "eve"), 3);
  insert.Commit();
  EXPECT_EQ(test::DumpJobs(db), (std::vector<std::string>{Row({{1, "l:1"}, {2, "s:ann"}}), Row({{1, "l:2"}}),
                                                           Row({{1, "l:3"}, {2, "s:eve"}})}));
  EXPECT_EQ(Query("SELECT count(*) FROM job_origins"), "2");
}

TEST_P(JobStore, ValuesWrittenBehindTheHostsBackAreReportedAsDamage) {
  JobDatabase db(Location(), OpenMode::Create);
  GenerateSampleJobs(db, 20, 1);
  ASSERT_EQ(Query("UPDATE jobs SET status = 9 WHERE job_id = 5"), "");
  EXPECT_EQ(Failure([&] { test::DumpJobs(db); }), Damaged(Location(), "job 5 has '9' as Status"));
  if (GetParam() == Store::Postgres) return;  // its timestamps hold dates only
  ASSERT_EQ(Query("UPDATE jobs SET status = 0, date_time = 'yesterday' WHERE job_id = 5"), "");
  EXPECT_EQ(Failure([&] { test::DumpJobs(db); }), Damaged(Location(), "job 5 has 'yesterday' as Date/Time"));
}

// --- reading -----------------------------------------------------------------

class JobDatabaseRead : public JobStore {
 protected:
  void SetUp() override {
    JobStore::SetUp();
    if (IsSkipped()) return;
    db_ = std::make_unique<JobDatabase>(Location(), OpenMode::Create);
    JobInserter insert = db_->BeginInsert();
    // {job id, user, pages, date (none when negative)}
    const std::tuple<int, const char*, int, double> rows[] = {
        {1, "carol", 5, At(2024, 1, 5, 9)},  {2, "Alice", 3, At(2024, 1, 6, 10)}, {3, "bob", 5, At(2024, 1, 7, 11)},
        {4, "alice", 3, At(2024, 1, 8, 12)}, {5, "Bob", 7, At(2024, 1, 9, 13)},   {6, "alice", 9, At(2024, 1, 9, 13)},
        {7, "carol", 5, At(2024, 1, 10, 0)}, {8, "dave", 1, -1},
    };
    for (const auto& [id, user, pages, date] : rows) {
      insert.SetInteger(1, id);
      insert.SetText(2, user);
      insert.SetInteger(23, pages);
      if (date >= 0) insert.SetDate(12, date);
      insert.Insert();
    }
    insert.Commit();
  }

  std::vector<int> Ids(const std::vector<SortKey>& order, const DateRange& range = {}) {
    auto job = MakeHostColumns();
    std::vector<int> ids;
    db_->ForEachJob(order, range, *job, [&] {
      ids.push_back(ColumnAt(*job, 1).Value().LongValue());
      return true;
    });
    EXPECT_EQ(static_cast<int64_t>(ids.size()), db_->CountJobs(range));
    return ids;
  }

  std::unique_ptr<JobDatabase> db_;
};
QX6_STORES(JobDatabaseRead);

TEST_P(JobDatabaseRead, SortsByTheKeysThenByJobIdTakesARangeAndStopsWhenAsked) {
  // User ascending (by code point: capitals first, so "alice" never lands
  // between two "Alice"), pages descending, ties by job id.
  EXPECT_EQ(Ids({{2, true}, {23, false}}), (std::vector<int>{2, 5, 6, 4, 3, 1, 7, 8}));
  EXPECT_EQ(Ids({{23, true}, {2, false}}), (std::vector<int>{8, 4, 2, 1, 7, 3, 5, 6}));
  // Dates ascending put the job without a date first; descending, ties still by id.
  EXPECT_EQ(Ids({{12, false}}), (std::vector<int>{7, 5, 6, 4, 3, 2, 1, 8}));
  EXPECT_EQ(Ids({{1, false}, {2, true}}), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Ids({}), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The keys of an exporter's sort columns.
  auto sortColumns = MakeObject<JobColumns>();
  auto pages = MakeObject<JobColumn>(23, "Pages");
  pages->SetAscending(false);
  sortColumns->Add(pages.Get());
  EXPECT_EQ(Ids(SortKeysFrom(*sortColumns)), (std::vector<int>{6, 5, 1, 3, 7, 2, 4, 8}));
  // The date range includes both ends.
  EXPECT_EQ(Ids({{12, true}}, {At(2024, 1, 6, 10), At(2024, 1, 9, 13)}), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(Ids({}, {At(2024, 1, 9), std::nullopt}), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(Ids({}, {std::nullopt, At(2024, 1, 6, 9, 59, 59)}), (std::vector<int>{1}));
  EXPECT_EQ(Ids({}, {At(2025, 1, 1), std::nullopt}), (std::vector<int>{}));
  EXPECT_EQ(ErrorNumber([&] { db_->CountJobs({DateTime::MaxSerial + 10, std::nullopt}); }),
            RuntimeErrorNumber::InvalidProcedureCall);
  // The visitor stops the loop, and its errors pass through.
  auto job = MakeHostColumns();
  int seen = 0;
  EXPECT_EQ(db_->ForEachJob({}, {}, *job, [&] { return ++seen < 3; }), 3);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(ErrorNumber([&] { db_->ForEachJob({}, {}, *job, []() -> bool { Raise(61); }); }), 61);
  EXPECT_EQ(Ids({}).size(), 8u);  // usable after an aborted loop
  EXPECT_EQ(ErrorNumber([&] { db_->ForEachJob({{46, true}}, {}, *job, [] { return true; }); }),
            RuntimeErrorNumber::InvalidProcedureCall);
  auto tooFew = MakeHostColumns();
  tooFew->Remove(45);
  EXPECT_EQ(ErrorNumber([&] { db_->ForEachJob({}, {}, *tooFew, [] { return true; }); }),
            RuntimeErrorNumber::InvalidProcedureCall);
}

// --- reading a large database on several connections ------------------------

class JobDatabaseParallelRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    // Large enough to be split (a few megabytes), with jobs without a date
    // and jobs sharing one second, which a split must not tear apart.
    JobDatabase db(Path(), OpenMode::Create);
    GenerateSampleJobs(db, 12000, 5);
    JobInserter insert = db.BeginInsert();
    for (int i = 0; i < 30; ++i) {
      insert.SetText(2, i % 2 ? "zed" : "amy");
      if (i % 3) insert.SetDate(12, At(2024, 6, 1, 12));
      insert.Insert();
    }
    insert.Commit();
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::string Path() { return *folder_ / "jobs.db"; }

  static std::vector<std::string> Read(int threads, const std::vector<SortKey>& order, const DateRange& range = {}) {
    JobDatabase db(Path(), OpenMode::ReadOnly);
    db.SetReadThreads(threads);
    return test::DumpJobs(db, order, range);
  }

  static TempFolder* folder_;
};
TempFolder* JobDatabaseParallelRead::folder_ = nullptr;

TEST_F(JobDatabaseParallelRead, GivesExactlyTheOrderOfOneStatement) {
  // {sort keys, date range, read threads}
  const std::tuple<std::vector<SortKey>, DateRange, int> cases[] = {
      {{{12, true}}, {}, 2},
      {{{12, true}}, {}, 3},
      {{{12, false}, {2, true}}, {}, 2},  // undated jobs last, ties by user
      {{{12, true}, {23, false}, {1, false}}, {At(2024, 3, 1), At(2024, 9, 30, 23, 59, 59)}, 2},
      {{}, {}, 2},
      {{{1, false}}, {At(2024, 11, 1), {}}, 2},
  };
  for (const auto& [order, range, threads] : cases) {
    const auto single = Read(1, order, range);
    ASSERT_GT(single.size(), 1000u);
    EXPECT_EQ(Read(threads, order, range), single) << order.size() << " keys, " << threads << " threads";
  }
}

TEST_F(JobDatabaseParallelRead, StopsAndFailsCleanlyAndADamagedValueComesAfterTheJobsBeforeIt) {
  auto job = MakeHostColumns();
  {
    JobDatabase db(Path(), OpenMode::ReadOnly);
    db.SetReadThreads(2);
    int64_t seen = 0;
    EXPECT_EQ(db.ForEachJob({{12, true}}, {}, *job, [&] { return ++seen < 5000; }), 5000);
    seen = 0;
    EXPECT_EQ(ErrorNumber([&] {
                db.ForEachJob({{12, true}}, {}, *job, [&]() -> bool {
                  if (++seen == 7000) Raise(61);
                  return true;
                });
              }),
              61);
    // The database is readable again afterwards.
    EXPECT_EQ(db.CountJobs(), 12030);
    EXPECT_EQ(db.ForEachJob({{12, true}}, {}, *job, [] { return true; }), 12030);
  }
  TempFolder folder;
  const std::string copy = folder / "copy.db";
  fs::copy_file(Path(), copy);
  ASSERT_EQ(Sql(copy, "UPDATE jobs SET pages = 'many' WHERE job_id = 9000"), "");
  JobDatabase db(copy, OpenMode::ReadOnly);
  db.SetReadThreads(2);
  int64_t seen = 0;
  EXPECT_EQ(Failure([&] { db.ForEachJob({{1, true}}, {}, *job, [&] { return ++seen, true; }); }),
            Damaged(copy, "job 9000 has 'many' as Pages"));
  EXPECT_EQ(seen, 8999);
}

// --- what only a database on a PostgreSQL server has ------------------------
// Connection strings and their passwords, databases that are no job database,
// a server that goes away, and several programs writing at once.

TEST(PostgresLocation, TellsConnectionStringsFromPathsAndTakesOutPasswords) {
  for (const char* location : {"postgresql://db.example/jobs", "postgres://u@h:5433/jobs?sslmode=require",
                               "service=quorvex", "host=/tmp/x dbname=jobs", " dbname = jobs"})
    EXPECT_TRUE(PostgresJobs::IsLocation(location)) << location;
  for (const char* path : {"jobs.db", "/srv/jobs.db", "./host=x.db", "a=b.db", ":memory:", "postgresql:/jobs.db"})
    EXPECT_FALSE(PostgresJobs::IsLocation(path)) << path;

  const std::pair<const char*, const char*> redacted[] = {
      {"postgresql://ann:s3cret@db.example:5433/jobs", "postgresql://ann@db.example:5433/jobs"},
      {"postgresql://ann:p%40ss@db/jobs?password=x&sslmode=require", "postgresql://ann@db/jobs?sslmode=require"},
      {"postgresql://ann@db/jobs?password=x", "postgresql://ann@db/jobs"},
      {"host=db password=s3cret dbname=jobs", "host=db dbname=jobs"},
      {"password = 'it\\'s secret' host=db", "host=db"},
      {"service=quorvex", "service=quorvex"},
  };
  for (const auto& [location, shown] : redacted) {
    EXPECT_EQ(PostgresJobs::Redacted(location), shown) << location;
    EXPECT_EQ(PostgresJobs::HasPassword(location), std::string_view(location) != shown) << location;
  }
}

TEST(PostgresLocation, ConnectionFailuresNameTheDatabaseWithoutItsPassword) {
  qx6::test::TempFolder folder;
  const std::string nowhere = "host=" + folder.Path() + " user=qx6 password=s3cret dbname=jobs";
  const std::string error = Opening(nowhere, OpenMode::ReadOnly);
  EXPECT_STARTS(error, "57 cannot connect to the job database host=" + folder.Path() + " user=qx6 dbname=jobs: ");
  EXPECT_LACKS(error, "s3cret");

  PostgresServer& server = PostgresServer::Shared();
  if (!server.Running()) GTEST_SKIP() << "no PostgreSQL server: " << server.Problem();
  const std::string missing = "postgresql://qx6:s3cret@/nosuchdb?host=" + server.Folder();
  const std::string gone = Opening(missing, OpenMode::Create);
  EXPECT_STARTS(gone, "53 cannot connect to the job database postgresql://qx6@/nosuchdb?host=");
  EXPECT_HAS(gone, "does not exist");
  EXPECT_LACKS(gone, "s3cret");
}

class PostgresStore : public JobStore {
 protected:
  int64_t Count() const { return JobDatabase(location_, OpenMode::ReadOnly).CountJobs(); }
};
INSTANTIATE_TEST_SUITE_P(, PostgresStore, ::testing::Values(Store::Postgres), StoreName);

TEST_P(PostgresStore, RefusesDatabasesThatAreNoJobDatabaseAndLeavesThemAlone) {
  // An empty database becomes one only when a command adds jobs.
  EXPECT_EQ(Opening(location_, OpenMode::ReadOnly),
            "53 there is no job database in " + location_ +
                " yet; make one with 'qx6export jobs import FILE.csv' or 'qx6export jobs sample COUNT'");
  EXPECT_EQ(Query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");

  ASSERT_EQ(Query("CREATE TABLE invoices (id integer PRIMARY KEY)"), "");
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::Create})
    EXPECT_EQ(Opening(location_, mode),
              std::to_string(InvalidFileFormat) + " " + location_ +
                  " is not a Quorvex job database (its schema public holds other tables; use an empty database or a "
                  "schema of its own)");
  EXPECT_EQ(Query("SELECT string_agg(tablename, ',') FROM pg_tables WHERE schemaname = 'public'"), "invoices");

  // A schema of its own, through the connection's search path.
  ASSERT_EQ(Query("CREATE SCHEMA quorvex"), "");
  const std::string own = location_ + " options='-c search_path=quorvex'";
  GenerateSampleJobs(*std::make_unique<JobDatabase>(own, OpenMode::Create), 10, 1);
  EXPECT_EQ(JobDatabase(own, OpenMode::ReadOnly).CountJobs(), 10);
}

// The server ends the connection (as a restart would): the next read says so.
TEST_P(PostgresStore, ALostConnectionIsReported) {
  JobDatabase db(location_, OpenMode::Create);
  ASSERT_EQ(Query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid()"),
            "1");
  EXPECT_STARTS(Failure([&] { db.CountJobs(); }), "57 the connection to the job database " + location_ + " was lost");
}

// A read that stops while the server is still sending (far more rows than the
// connection holds) leaves the connection ready for the next statement.
TEST_P(PostgresStore, AReadStoppedMidwayLeavesTheConnectionReady) {
  JobDatabase db(location_, OpenMode::Create);
  GenerateSampleJobs(db, 20000, 1);
  auto job = MakeHostColumns();
  int seen = 0;
  EXPECT_EQ(db.ForEachJob({}, {}, *job, [&] { return ++seen < 3; }), 3);
  EXPECT_EQ(job->Item(1)->Value().LongValue(), 3);
  EXPECT_EQ(ErrorNumber([&] { db.ForEachJob({{2, true}}, {}, *job, []() -> bool { Raise(61); }); }), 61);
  EXPECT_EQ(db.CountJobs(), 20000);
  seen = 0;
  EXPECT_EQ(db.ForEachJob({}, {}, *job, [&] { return ++seen > 0; }), 20000);
  EXPECT_EQ(job->Item(1)->Value().LongValue(), 20000);
}

// Numbers and dates come back with every bit they went in with, at the ends
// of the date range and before 1900 (where the time counts the other way);
// values the host cannot take are named as the server writes them.
TEST_P(PostgresStore, NumbersAndDatesComeBackExactlyAndForeignValuesAreNamed) {
  const char* dates[] = {"0100-01-01 00:00:00", "1850-06-01 12:30:01", "1899-12-30 23:59:59", "1969-12-31 23:59:59",
                         "2000-01-01 00:00:00", "9999-12-31 23:59:59"};
  const double numbers[] = {0.1, -0.0, 5e-324, 1.7976931348623157e308, -123456.789};
  // Each date and number as the bits of its double.
  std::vector<std::pair<uint64_t, uint64_t>> in, out;
  JobDatabase db(location_, OpenMode::Create);
  JobInserter insert = db.BeginInsert();
  for (size_t i = 0; i < std::size(dates); ++i) {
    double serial = 0;
    ASSERT_TRUE(IsoDate::Parse(dates[i], serial)) << dates[i];
    in.emplace_back(std::bit_cast<uint64_t>(serial), std::bit_cast<uint64_t>(numbers[i % std::size(numbers)]));
    insert.SetDate(12, serial);
    insert.SetNumber(34, numbers[i % std::size(numbers)]);
    insert.Insert();
  }
  insert.Commit();
  auto job = MakeHostColumns();
  db.ForEachJob({}, {}, *job, [&] {
    out.emplace_back(std::bit_cast<uint64_t>(ColumnAt(*job, 12).Value().DateValue()),
                     std::bit_cast<uint64_t>(ColumnAt(*job, 34).Value().DoubleValue()));
    return true;
  });
  EXPECT_EQ(out, in);

  const std::pair<const char*, std::string> foreign[] = {
      {"cost = 'NaN'", "'NaN' as Cost"},
      {"price = '-Infinity'", "'-Infinity' as Price"},
      {"date_time = 'infinity'", "'infinity' as Date/Time"},
      {"date_time = '0099-12-31 23:59:59'", "'0099-12-31 23:59:59' as Date/Time"},
      {"date_time = '0044-03-15 12:00:00 BC'", "'0044-03-15 12:00:00 BC' as Date/Time"},
      {"date_time = '10000-01-01 00:00:00'", "'10000-01-01 00:00:00' as Date/Time"},
  };
  for (const auto& [assignment, named] : foreign) {
    ASSERT_EQ(Query("UPDATE jobs SET " + std::string(assignment) + " WHERE job_id = 3"), "") << assignment;
    EXPECT_EQ(Failure([&] { test::DumpJobs(db); }), std::to_string(InvalidFileFormat) + " " + location_ +
                                                        ": database is damaged (job 3 has " + named + ")");
    ASSERT_EQ(Query("UPDATE jobs SET cost = 1, price = 1, date_time = '2024-01-01' WHERE job_id = 3"), "");
  }
}

TEST_P(PostgresStore, PasswordsAndPrivilegesTheServerRefuses) {
  GenerateSampleJobs(*std::make_unique<JobDatabase>(location_, OpenMode::Create), 10, 1);
  const std::string role = "qx6_password";  // signs in with a password
  ASSERT_EQ(Query("CREATE ROLE " + role + " LOGIN PASSWORD 'right-one'"), "");
  const std::string as = location_ + " user=" + role;
  const std::string shown = PostgresServer::Shared().Location(location_.substr(location_.rfind('=') + 1)) +
                            " user=" + role;
  const std::string wrong = Opening(as + " password=wrong-one", OpenMode::ReadOnly);
  EXPECT_STARTS(wrong, "70 cannot connect to the job database " + shown + ": ");
  EXPECT_HAS(wrong, "password authentication failed");
  EXPECT_LACKS(wrong, "wrong-one");
  // The right password, but no right to read the jobs.
  EXPECT_STARTS(Failure([&] { test::DumpJobs(JobDatabase(as + " password=right-one", OpenMode::ReadOnly)); }),
                "70 Permission denied: " + shown + " (ERROR: permission denied for table");
  ASSERT_EQ(Query("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role), "");
  JobDatabase reader(as + " password=right-one", OpenMode::ReadOnly);
  EXPECT_EQ(test::DumpJobs(reader).size(), 10u);
  EXPECT_STARTS(Failure([&] { reader.BeginInsert(); }), "70 ");
  // A writer without the right to add jobs is told so, and adds none.
  const std::string noInsert = Failure([&] {
    JobDatabase writer(as + " password=right-one", OpenMode::ReadWrite);
    GenerateSampleJobs(writer, 5, 2);
  });
  EXPECT_STARTS(noInsert, "70 Permission denied: " + shown);
  EXPECT_EQ(Count(), 10);
}

// A writer killed half-way: the server rolls its transaction back.
TEST_P(PostgresStore, AKilledImportLeavesTheJobsAsBefore) {
  GenerateSampleJobs(*std::make_unique<JobDatabase>(location_, OpenMode::Create), 100, 1);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    JobDatabase db(location_, OpenMode::ReadWrite);
    JobInserter insert = db.BeginInsert();
    for (int i = 0; i < 20000; ++i) {
      insert.SetText(2, "killed");
      insert.Insert();
    }
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(Query("SELECT count(*) > 0 FROM pg_stat_activity WHERE datname = current_database() AND "
                  "state = 'idle in transaction'"),
            "t");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(Count(), 100);
  // The next importer neither waits for the dead one nor reuses its ids wrongly.
  JobDatabase db(location_, OpenMode::ReadWrite);
  JobInserter insert = db.BeginInsert();
  EXPECT_EQ(insert.Insert(), 101);
  insert.Commit();
}

// Two programs importing the same jobs at once (as two hosts reading one
// print server would) add each job once, and plain jobs of both all arrive
// with ids of their own.
TEST_P(PostgresStore, TwoImportersAtOnceLoseAndDoubleNothing) {
  { JobDatabase db(location_, OpenMode::Create); }
  constexpr int kShared = 3000, kOwn = 2000;
  auto importer = [&](const char* name) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const std::string failure = Failure([&] {
      JobDatabase db(location_, OpenMode::ReadWrite);
      // Small transactions, so that the two take turns many times.
      for (int start = 0; start < kShared; start += 250) {
        JobInserter insert = db.BeginInsert();
        for (int i = start; i < start + 250; ++i) {
          insert.SetText(2, name);
          insert.InsertOnce("cups:srv/p/" + std::to_string(i));
          insert.SetText(2, name);
          if (i < kOwn) insert.Insert();
        }
        insert.Commit();
      }
    });
    std::fprintf(stderr, "%s: %s\n", name, failure.c_str());
    _exit(failure == "no error" ? 0 : 1);
  };
  const pid_t first = importer("first"), second = importer("second");
  ASSERT_EQ(test::WaitFor(first, std::chrono::minutes(5)), 0);
  ASSERT_EQ(test::WaitFor(second, std::chrono::minutes(5)), 0);
  EXPECT_EQ(Count(), kShared + 2 * kOwn);
  EXPECT_EQ(Query("SELECT count(*), count(DISTINCT origin_key), count(DISTINCT job_id) FROM job_origins"),
            "3000|3000|3000");
  EXPECT_EQ(Query("SELECT min(job_id), max(job_id), count(DISTINCT job_id) FROM jobs"), "1|7000|7000");
  // Every origin names a job that exists.
  EXPECT_EQ(Query("SELECT count(*) FROM job_origins o JOIN jobs j USING (job_id)"), "3000");
}

}  // namespace
}  // namespace qx6::host
