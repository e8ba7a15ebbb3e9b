// quillmate-cli with the series' ledger on kovra-sim: a process killed between reserving a value
// and writing it leaves a gap that is never given again, a value the ledger holds is refused
// unless --reissue, and a ledger that cannot be reached stops the run before the first card.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_run.h"
#include "support/sim_process.h"

using kovra_test::CliRun;
using kovra_test::RunCli;
using kovra_test::TempDir;

namespace {

const std::vector<std::string> kCountingJob = {
    "AppID=A1B2C3",   "FileID=1",      "FileMode=0",       "KeyAnzahl=2",
    "ReadKeyNr=1",    "WriteKeyNr=1",  "ReadWriteKeyNr=1", "Byteanzahl=16",
    "Zahlenformat=1", "Darstellung=1", "AutoIncrement=1",  "Wert=41"};

struct Row {
  std::string value;
  std::string uid;  // hex
  std::string result;
  int reissue = 0;
};

class CliLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCli(With(With(Config(), {"job", "set"}), kCountingJob)).exit_code, 0);
  }
  std::vector<std::string> Config() { return {"--config", dir_.path(), "--lang", "de"}; }
  static std::vector<std::string> With(std::vector<std::string> first,
                                       const std::vector<std::string> &then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  }
  std::vector<std::string> On(kovra_test::SimProcess &sim,
                              const std::vector<std::string> &command) {
    return With(With(Config(), {"--port", sim.pty(), "--baud", "115200"}), command);
  }
  std::string LedgerFile() const { return dir_.path() + "/KV-DESFire Quillmate.ledger.sqlite"; }
  // Every row of the ledger, read behind the program's back.
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(LedgerFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return rows;
    }
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT value, hex(uid), result, reissue FROM entries ORDER BY id", -1,
                       &select, nullptr);
    while (select != nullptr && sqlite3_step(select) == SQLITE_ROW) {
      const auto text = [select](int column) {
        const unsigned char *value = sqlite3_column_text(select, column);
        return value != nullptr ? std::string(reinterpret_cast<const char *>(value)) : "";
      };
      rows.push_back({text(0), text(1), text(2), sqlite3_column_int(select, 3)});
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
  }
  TempDir dir_;
};

// The card exchanges take 30 ms each, so that a write lasts long enough to be caught: the process
// is killed once its value is reserved and before the card is finished.
TEST_F(CliLedgerTest, KilledBetweenReservingAndWritingTheValueStaysAGap) {
  kovra_test::SimProcess sim{KOVRA_SIM_PATH, {"--per-command-us", "30000"}};
  ASSERT_EQ(sim.Control("place desfire uid=04A1A2A3A4A5A6"), "ok uid=04A1A2A3A4A5A6");
  const pid_t cli = kovra_test::StartCli(On(sim, {"write", "--cycle"}));
  std::string gap;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gap.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const Row &row : Rows()) {
      if (row.result == "reserved") gap = row.value;
    }
    if (gap.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(cli, SIGKILL);
  int status = 0;
  waitpid(cli, &status, 0);
  ASSERT_EQ(gap, "41") << "no reservation was seen";

  // The series goes on past the gap.
  ASSERT_EQ(sim.Control("place desfire uid=04B1B2B3B4B5B6"), "ok uid=04B1B2B3B4B5B6");
  const CliRun next = RunCli(On(sim, {"--json", "write"}));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.out.find("\"value\":\"42\""), std::string::npos) << next.out;
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value, "41");
  EXPECT_EQ(rows[0].result, "reserved") << "the killed station's row stays a gap";
  EXPECT_EQ(rows[0].uid, "04A1A2A3A4A5A6") << "the gap names the card it was meant for";
  EXPECT_EQ(rows[1].value, "42");
  EXPECT_EQ(rows[1].uid, "04B1B2B3B4B5B6");
  EXPECT_EQ(rows[1].result, "written");
}

TEST_F(CliLedgerTest, AValueTheLedgerHoldsIsRefusedUnlessReissued) {
  kovra_test::SimProcess sim{KOVRA_SIM_PATH, {}};
  ASSERT_EQ(sim.Control("place desfire uid=04A1A2A3A4A5A6"), "ok uid=04A1A2A3A4A5A6");
  ASSERT_EQ(RunCli(On(sim, {"write"})).exit_code, 0);
  ASSERT_EQ(sim.Control("place desfire uid=04B1B2B3B4B5B6"), "ok uid=04B1B2B3B4B5B6");

  struct Case {
    std::vector<std::string> command;
    std::string hint;
  };
  const Case refused[] = {{{"write", "--value", "41"}, "--reissue"},
                          {{"write", "--value", "41", "--yes"}, "--reissue"},
                          {{"job", "set", "Wert=41"}, "--yes"}};
  for (const Case &c : refused) {
    SCOPED_TRACE(c.command.back());
    const CliRun run = RunCli(On(sim, c.command));
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("Karte <04A1A2A3A4A5A6>"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
  }
  EXPECT_EQ(Rows().size(), 1u) << "nothing was written";

  const CliRun reissued = RunCli(On(sim, {"--json", "write", "--value", "41", "--reissue"}));
  EXPECT_EQ(reissued.exit_code, 0) << reissued.err;
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].value, "41");
  EXPECT_EQ(rows[1].uid, "04B1B2B3B4B5B6");
  EXPECT_EQ(rows[1].reissue, 1);
}

TEST_F(CliLedgerTest, ALedgerThatCannotBeReachedStopsTheRunBeforeTheFirstCard) {
  kovra_test::SimProcess sim{KOVRA_SIM_PATH, {}};
  ASSERT_EQ(sim.Control("place desfire uid=04A1A2A3A4A5A6"), "ok uid=04A1A2A3A4A5A6");
  // The ledger's file (made when the job was set) is a folder now: no SQLite file opens there.
  for (const char *part : {"", "-wal", "-shm"}) ::unlink((LedgerFile() + part).c_str());
  ASSERT_EQ(::mkdir(LedgerFile().c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> options;
    std::string named;
    int at_least_s;
  };
  const Case cases[] = {
      {{}, LedgerFile(), 0},
      {{"--wait-db", "2"}, "--wait-db", 2},
      {{"--series-db", "host=/tmp dbname=cards password=secret"}, "~/.pgpass", 0},
      {{"--series-db", "postgresql://anna:secret@localhost/cards"}, "~/.pgpass", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    const auto started = std::chrono::steady_clock::now();
    const CliRun run = RunCli(On(sim, With({"write"}, c.options)));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_GE(took, std::chrono::seconds(c.at_least_s));
    EXPECT_LT(took, std::chrono::seconds(c.at_least_s + 10));
  }
  const std::string state = sim.Control("state");
  EXPECT_EQ(state.find("A1B2C3"), std::string::npos) << "no card written: " << state;
}

}  // namespace
