// db_query of 100 000 rows x 5 columns, to the answer the host sends the page,
// against the servers' own command-line clients (psql --csv -c, mariadb
// --batch -e) on the same query, printed as time ratios (best of the runs,
// target at most 1.5) with each side's own CPU time (the servers' is in neither),
// the peak memory of each side and the machine's load.
// The JSON text must equal the one built the plain way from the same rows.
// Each engine runs in a child process of its own, so that the peaks are its own.
// Reads the PG_TEST_* and MYSQL_TEST_* variables that scripts/test-services writes.
// With "big": the 3,000,000-row query on PostgreSQL, cut at the answer's bound,
// against psql reading every row.
//
//   build/bench/db/db_bench [runs]
//   build/bench/db/db_bench big

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/json.h"
#include "db/db.h"
#include "db/pg_row.h"
#include "db/test_env.h"
#include "lib/router/json_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

long peak_kib(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

// Runs a client with its output thrown away; answers the wall time.
double run_client(const std::vector<std::string>& argv, const char* pw_var, const std::string& pw) {
  auto t0 = Clock::now();
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    setenv(pw_var, pw.c_str(), 1);
    freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
  return seconds_since(t0);
}

// The answer's JSON built the plain way: PostgreSQL's rows as the server's
// to_json writes them through the general JSON reading (numbers that a double
// does not hold kept as their text), MySQL's cells set by column name, every
// row copied into the answer.
std::string plain_json(const db::Conn& c, const std::string& query,
                       const std::vector<std::string>& names) {
  db::QueryResult q;
  if (!c.mysql()) {
    auto cells = db::fetch_cells(c, "SELECT to_json(_q)::text FROM (" + query + ") _q");
    if (!cells) return cells.error();
    for (const auto& cell : *cells) {
      const std::string& text = cell[0].get_ref<const std::string&>();
      core::Json row = db::pg_json(text).value_or(nullptr);
      if (q.columns.empty() && row.is_object())
        for (const auto& [k, v] : row.items()) q.columns.push_back(k);
      q.rows.push_back(std::move(row));
    }
  } else {
    auto cells = db::fetch_cells(c, query);
    if (!cells) return cells.error();
    if (!cells->empty()) q.columns = names;
    for (const auto& cell : *cells) {
      core::Json row = core::Json::object();
      for (size_t k = 0; k < names.size(); ++k) row[names[k]] = cell[k];
      q.rows.push_back(std::move(row));
    }
  }
  const db::QueryResult& copied = q;
  return core::dump(db::to_json(copied));
}

// The load averages of the last 1, 5 and 15 minutes, as uptime shows them.
std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// CPU seconds (user and system) used so far by this process or by its waited-for children.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 1e9, cpu = 1e9;
};

// The best wall time of `f` over the runs, and the best CPU time of `who` in one run.
Timing best_of(int runs, int who, const std::function<double()>& f) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    double cpu0 = cpu_seconds(who);
    best.wall = std::min(best.wall, f());
    best.cpu = std::min(best.cpu, cpu_seconds(who) - cpu0);
  }
  return best;
}

void bench(const char* label, const db::testing::Server& s, const std::vector<std::string>& client,
           const char* pw_var, int runs) {
  db::DbState st;
  if (auto c = db::testing::connect(st, "bench", s); !c) {
    std::fprintf(stderr, "%s: %s\n", label, c.error().c_str());
    return;
  }
  for (const std::string& sql : {std::string("DROP TABLE IF EXISTS bench_rows"),
                                 db::testing::bench_table_sql(s.engine == "mysql", 100000)}) {
    auto r = db::db_query(st, "bench", sql);
    if (!r) std::fprintf(stderr, "%s: %s\n", label, r.error().c_str());
  }
  const std::string query = "SELECT * FROM bench_rows";
  std::string text;
  Timing ours = best_of(runs, RUSAGE_SELF, [&] {
    auto t0 = Clock::now();
    auto r = db::db_query_text(st, "bench", query);
    if (!r) std::fprintf(stderr, "%s: %s\n", label, r.error().c_str());
    core::Json answer = lib::json_text(r ? *r : "");
    double took = seconds_since(t0);
    text.assign(answer.get_binary().begin(), answer.get_binary().end());
    return took;
  });
  long our_peak = peak_kib(RUSAGE_SELF);
  if (auto c = db::get_conn(st, "bench");
      !c || plain_json(*c, query, {"id", "name", "score", "big", "at"}) != text)
    std::fprintf(stderr, "%s: the JSON differs from the plain reading of the same rows\n", label);
  Timing theirs =
      best_of(runs, RUSAGE_CHILDREN, [&] { return run_client(client, pw_var, s.password); });
  (void)db::db_query(st, "bench", "DROP TABLE bench_rows");
  db::db_close(st, "bench");
  std::printf(
      "%-8s %zu bytes of JSON: db_query %.3f s, %s %.3f s, ratio %.2f (CPU of this process "
      "%.3f s, of the client %.3f s); peak memory %ld KiB against %ld KiB; load %s\n",
      label, text.size(), ours.wall, client[0].c_str(), theirs.wall, ours.wall / theirs.wall,
      ours.cpu, theirs.cpu, our_peak, peak_kib(RUSAGE_CHILDREN), load().c_str());
}

// Runs `f` in a child process and waits for it.
void in_child(const std::function<void()>& f) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    f();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// The 3,000,000-row query through db_query, in a child process of its own,
// against psql on the same query in another: each side's wall time and peak
// memory, and our answer's size, rows and note.
void big_result(const db::testing::Server& s) {
  const std::string query =
      "SELECT g, md5(g::text), repeat('x', 100) FROM generate_series(1, 3000000) g";
  in_child([&] {
    db::DbState st;
    if (auto c = db::testing::connect(st, "big", s); !c) {
      std::fprintf(stderr, "pg: %s\n", c.error().c_str());
      return;
    }
    long before = peak_kib(RUSAGE_SELF);
    auto t0 = Clock::now();
    auto r = db::db_query_text(st, "big", query);
    double took = seconds_since(t0);
    if (!r) {
      std::fprintf(stderr, "pg: %s\n", r.error().c_str());
      return;
    }
    core::Json answer = core::Json::parse(*r);
    std::printf(
        "db_query: %.3f s, peak memory %ld KiB (%ld KiB after connecting), %zu bytes of JSON, "
        "%zu rows, note: %s\n",
        took, peak_kib(RUSAGE_SELF), before, r->size(), answer["rows"].size(),
        answer["note"].is_string() ? answer["note"].get<std::string>().c_str() : "none");
  });
  in_child([&] {
    double took = run_client({"psql", "-X", "-q", "-h", s.host, "-p", std::to_string(s.port), "-U",
                              s.user, "-d", s.db, "--csv", "-c", query},
                             "PGPASSWORD", s.password);
    std::printf("psql --csv (every row): %.3f s, peak memory %ld KiB\n", took,
                peak_kib(RUSAGE_CHILDREN));
  });
  std::printf("load %s\n", load().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "big") {
    if (auto pg = db::testing::server("PG", "postgresql")) big_result(*pg);
    return 0;
  }
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::printf("load at the start %s\n", load().c_str());
  if (auto pg = db::testing::server("PG", "postgresql")) {
    in_child([&] {
      bench("pg", *pg,
            {"psql", "-X", "-q", "-h", pg->host, "-p", std::to_string(pg->port), "-U", pg->user,
             "-d", pg->db, "--csv", "-c", "SELECT * FROM bench_rows"},
            "PGPASSWORD", runs);
    });
  }
  if (auto my = db::testing::server("MYSQL", "mysql")) {
    in_child([&] {
      bench("mariadb", *my,
            {"mariadb", "--no-defaults", "-h", my->host, "-P", std::to_string(my->port), "-u",
             my->user, my->db, "--batch", "-e", "SELECT * FROM bench_rows"},
            "MYSQL_PWD", runs);
    });
  }
}
