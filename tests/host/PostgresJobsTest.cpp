// What only a job database on a PostgreSQL server has: connection strings and
// their passwords, databases that are no job database, a server that goes
// away, and several programs writing at once. What it shares with the SQLite
// file is tested on both stores in JobDatabaseTest.
#include "host/PostgresJobs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <set>

#include "host/HostColumns.h"
#include "host/IsoDate.h"
#include "host/JobDatabase.h"
#include "host/SampleJobs.h"
#include "runtime/RuntimeError.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PostgresServer.h"
#include "tests/support/TestEnvironment.h"

namespace qx6::host {
namespace {

using test::Failure;
using test::PostgresServer;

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
  const std::string error = Failure([&] { JobDatabase db(nowhere, OpenMode::ReadOnly); });
  EXPECT_STARTS(error, "57 cannot connect to the job database host=" + folder.Path() + " user=qx6 dbname=jobs: ");
  EXPECT_LACKS(error, "s3cret");

  PostgresServer& server = PostgresServer::Shared();
  if (!server.Running()) GTEST_SKIP() << "no PostgreSQL server: " << server.Problem();
  const std::string missing = "postgresql://qx6:s3cret@/nosuchdb?host=" + server.Folder();
  const std::string gone = Failure([&] { JobDatabase db(missing, OpenMode::Create); });
  EXPECT_STARTS(gone, "53 cannot connect to the job database postgresql://qx6@/nosuchdb?host=");
  EXPECT_HAS(gone, "does not exist");
  EXPECT_LACKS(gone, "s3cret");
}

class PostgresJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    PostgresServer& server = PostgresServer::Shared();
    if (!server.Running()) GTEST_SKIP() << "no PostgreSQL server: " << server.Problem();
    location_ = server.NewDatabase();
  }
  std::string Sql(const std::string& sql) const { return PostgresServer::Sql(location_, sql); }
  int64_t Count() const { return JobDatabase(location_, OpenMode::ReadOnly).CountJobs(); }

  std::string location_;
};

TEST_F(PostgresJobs, RefusesDatabasesThatAreNoJobDatabaseAndLeavesThemAlone) {
  // An empty database becomes one only when a command adds jobs.
  EXPECT_EQ(Failure([&] { JobDatabase db(location_, OpenMode::ReadOnly); }),
            "53 there is no job database in " + location_ +
                " yet; make one with 'qx6export jobs import FILE.csv' or 'qx6export jobs sample COUNT'");
  EXPECT_EQ(Sql("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");

  ASSERT_EQ(Sql("CREATE TABLE invoices (id integer PRIMARY KEY)"), "");
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::Create})
    EXPECT_EQ(Failure([&] { JobDatabase db(location_, mode); }),
              std::to_string(InvalidFileFormat) + " " + location_ +
                  " is not a Quorvex job database (its schema public holds other tables; use an empty database or a "
                  "schema of its own)");
  EXPECT_EQ(Sql("SELECT string_agg(tablename, ',') FROM pg_tables WHERE schemaname = 'public'"), "invoices");

  // A schema of its own, through the connection's search path.
  ASSERT_EQ(Sql("CREATE SCHEMA quorvex"), "");
  const std::string own = location_ + " options='-c search_path=quorvex'";
  GenerateSampleJobs(*std::make_unique<JobDatabase>(own, OpenMode::Create), 10, 1);
  EXPECT_EQ(JobDatabase(own, OpenMode::ReadOnly).CountJobs(), 10);
}

// The server ends the connection (as a restart would): the next read says so.
TEST_F(PostgresJobs, ALostConnectionIsReported) {
  JobDatabase db(location_, OpenMode::Create);
  ASSERT_EQ(Sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid()"),
            "1");
  EXPECT_STARTS(Failure([&] { db.CountJobs(); }), "57 the connection to the job database " + location_ + " was lost");
}

// Numbers and dates come back with every bit they went in with, at the ends
// of the date range and before 1900 (where the time counts the other way);
// values the host cannot take are named as the server writes them.
TEST_F(PostgresJobs, NumbersAndDatesComeBackExactlyAndForeignValuesAreNamed) {
  const char* dates[] = {"0100-01-01 00:00:00", "1850-06-01 12:30:01", "1899-12-30 23:59:59", "1969-12-31 23:59:59",
                         "2000-01-01 00:00:00", "9999-12-31 23:59:59"};
  const double numbers[] = {0.1, -0.0, 5e-324, 1.7976931348623157e308, -123456.789};
  JobDatabase db(location_, OpenMode::Create);
  {
    JobInserter insert = db.BeginInsert();
    for (size_t i = 0; i < std::size(dates); ++i) {
      double serial = 0;
      ASSERT_TRUE(IsoDate::Parse(dates[i], serial)) << dates[i];
      insert.SetDate(12, serial);
      insert.SetNumber(34, numbers[i % std::size(numbers)]);
      insert.Insert();
    }
    insert.Commit();
  }
  auto job = MakeHostColumns();
  size_t row = 0;
  db.ForEachJob({}, {}, *job, [&] {
    double serial = 0;
    IsoDate::Parse(dates[row], serial);
    const Variant& date = ColumnAt(*job, 12).Value();
    const Variant& cost = ColumnAt(*job, 34).Value();
    EXPECT_EQ(std::bit_cast<uint64_t>(date.DateValue()), std::bit_cast<uint64_t>(serial)) << dates[row];
    EXPECT_EQ(std::bit_cast<uint64_t>(cost.DoubleValue()), std::bit_cast<uint64_t>(numbers[row % std::size(numbers)]));
    ++row;
    return true;
  });
  EXPECT_EQ(row, std::size(dates));

  const std::pair<const char*, std::string> foreign[] = {
      {"cost = 'NaN'", "'NaN' as Cost"},
      {"price = '-Infinity'", "'-Infinity' as Price"},
      {"date_time = 'infinity'", "'infinity' as Date/Time"},
      {"date_time = '0099-12-31 23:59:59'", "'0099-12-31 23:59:59' as Date/Time"},
      {"date_time = '0044-03-15 12:00:00 BC'", "'0044-03-15 12:00:00 BC' as Date/Time"},
      {"date_time = '10000-01-01 00:00:00'", "'10000-01-01 00:00:00' as Date/Time"},
  };
  for (const auto& [assignment, named] : foreign) {
    ASSERT_EQ(Sql("UPDATE jobs SET " + std::string(assignment) + " WHERE job_id = 3"), "") << assignment;
    EXPECT_EQ(Failure([&] { test::DumpJobs(db); }), std::to_string(InvalidFileFormat) + " " + location_ +
                                                        ": database is damaged (job 3 has " + named + ")");
    ASSERT_EQ(Sql("UPDATE jobs SET cost = 1, price = 1, date_time = '2024-01-01' WHERE job_id = 3"), "");
  }
}

TEST_F(PostgresJobs, PasswordsAndPrivilegesTheServerRefuses) {
  GenerateSampleJobs(*std::make_unique<JobDatabase>(location_, OpenMode::Create), 10, 1);
  const std::string role = PostgresServer::PasswordRole();
  ASSERT_EQ(Sql("CREATE ROLE " + role + " LOGIN PASSWORD 'right-one'"), "");
  const std::string as = location_ + " user=" + role;
  const std::string shown = PostgresServer::Shared().Location(location_.substr(location_.rfind('=') + 1)) +
                            " user=" + role;
  const std::string wrong = Failure([&] { JobDatabase db(as + " password=wrong-one", OpenMode::ReadOnly); });
  EXPECT_STARTS(wrong, "70 cannot connect to the job database " + shown + ": ");
  EXPECT_HAS(wrong, "password authentication failed");
  EXPECT_LACKS(wrong, "wrong-one");
  // The right password, but no right to read the jobs.
  EXPECT_STARTS(Failure([&] { test::DumpJobs(JobDatabase(as + " password=right-one", OpenMode::ReadOnly)); }),
                "70 Permission denied: " + shown + " (ERROR: permission denied for table");
  ASSERT_EQ(Sql("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role), "");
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
TEST_F(PostgresJobs, AKilledImportLeavesTheJobsAsBefore) {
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
  EXPECT_GT(std::stoll(Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                           "state = 'idle in transaction'")),
            0);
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
TEST_F(PostgresJobs, TwoImportersAtOnceLoseAndDoubleNothing) {
  { JobDatabase db(location_, OpenMode::Create); }
  constexpr int kShared = 3000, kOwn = 2000;
  auto importer = [&](const char* name) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    try {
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
    } catch (const RuntimeError& e) {
      std::fprintf(stderr, "%s: %s\n", name, e.Description().c_str());
      _exit(1);
    }
    _exit(0);
  };
  const pid_t first = importer("first"), second = importer("second");
  int status1 = 0, status2 = 0;
  waitpid(first, &status1, 0);
  waitpid(second, &status2, 0);
  ASSERT_TRUE(WIFEXITED(status1) && WEXITSTATUS(status1) == 0);
  ASSERT_TRUE(WIFEXITED(status2) && WEXITSTATUS(status2) == 0);
  EXPECT_EQ(Count(), kShared + 2 * kOwn);
  EXPECT_EQ(Sql("SELECT count(*), count(DISTINCT origin_key), count(DISTINCT job_id) FROM job_origins"),
            "3000|3000|3000");
  EXPECT_EQ(Sql("SELECT min(job_id), max(job_id), count(DISTINCT job_id) FROM jobs"), "1|7000|7000");
  // Every origin names a job that exists.
  EXPECT_EQ(Sql("SELECT count(*) FROM job_origins o JOIN jobs j USING (job_id)"), "3000");
}

}  // namespace
}  // namespace qx6::host
