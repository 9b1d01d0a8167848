#include "sim/sim_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace kestrine::sim {
namespace {

std::int64_t Count(SimDatabase& db, const std::string& where = "1") {
    SimStatement s = db.Prepare("SELECT COUNT(*) FROM t WHERE " + where);
    return s.Step() ? s.ColumnInt(0) : -1;
}

int OpenFiles() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// A folder of its own, gone with the test.
struct TFolder {
    TFolder()
        : Path(std::filesystem::temp_directory_path() /
               ("sim_database_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TFolder() { std::filesystem::remove_all(Path); }
    std::filesystem::path Path;
};

class DataFile : public ::testing::Test {
  protected:
    DataFile() : Db((Folder.Path / "data.db").string()) { Db.Execute("CREATE TABLE t (k TEXT)"); }
    TFolder Folder;
    SimDatabase Db;
};

// A statement ended part way and asked for again starts over with its new values, and two at
// once of the same text each go their own way.
TEST_F(DataFile, AStatementAskedForAgainStartsOver) {
    for (const char* k : {"a", "b", "b"}) {
        Db.Prepare("INSERT INTO t VALUES (?1)").Bind(1, k).Run();
    }
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Count(Db), 3);
        EXPECT_EQ(Count(Db, "k = 'b'"), 2);
    }
    const std::string sql = "SELECT k FROM t WHERE k >= ?1 ORDER BY k";
    SimStatement outer = Db.Prepare(sql);
    outer.Bind(1, "a");
    ASSERT_TRUE(outer.Step());
    {
        SimStatement inner = Db.Prepare(sql);
        inner.Bind(1, "b");
        ASSERT_TRUE(inner.Step());
        EXPECT_EQ(inner.ColumnText(0), "b");
    }
    EXPECT_EQ(outer.ColumnText(0), "a");
    ASSERT_TRUE(outer.Step());
    EXPECT_EQ(outer.ColumnView(0), "b");
}

// Each thread writes through a connection of its own: another thread's write waits for a
// transaction to end instead of joining it, so a rollback takes back only its own work, and a
// statement left part way holds no read that hides what others wrote since.
TEST_F(DataFile, ATransactionHoldsOnlyItsOwnThreadsWrites) {
    {
        SimStatement partWay = Db.Prepare("SELECT k FROM t");
        Db.Execute("INSERT INTO t VALUES ('first')");
        ASSERT_TRUE(partWay.Step());
    }
    Db.Execute("BEGIN IMMEDIATE");
    Db.Execute("INSERT INTO t VALUES ('rolled back')");
    std::thread other([this] { Db.Execute("INSERT INTO t VALUES ('kept')"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Db.Execute("ROLLBACK");
    other.join();
    EXPECT_EQ(Count(Db, "k = 'kept'"), 1);
    EXPECT_EQ(Count(Db, "k = 'rolled back'"), 0);
    std::thread reader([this] { EXPECT_EQ(Count(Db), 2); });
    reader.join();
}

// A thread's connection goes back when the thread ends, for the next one: many short threads
// do not leave a connection each open.
TEST_F(DataFile, EndedThreadsGiveTheirConnectionsBack) {
    std::thread first([this] { Count(Db); });
    first.join();
    const int open = OpenFiles();
    for (int i = 0; i < 40; ++i) {
        std::thread t([this] { Db.Prepare("INSERT INTO t VALUES ('x')").Run(); });
        t.join();
    }
    EXPECT_LE(OpenFiles(), open + 2);
    EXPECT_EQ(Count(Db), 40);
}

}  // namespace
}  // namespace kestrine::sim
