// One run of a scenario: the devices, the users' edits with what they replace, the
// sync steps in child processes with their kills and faults, quiescence and the checks.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <sqlite3.h>

#include "sync/config.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/index.h"
#include "sync/standin_test_util.h"
#include "sync/testing/syncrun.h"

extern char** environ;

namespace sync::run {

namespace fs = core::fs;
using core::Json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const char* const kNames[] = {"a", "b", "c", "d"};
// Indexed by the value of Job, so the order must follow that enum. The words are also sent to the
// child, where run_child_job compares them as text.
const char* const kJobs[] = {"scan", "pull", "cycle", "engine"};
// Indexed by the value of Event, so the order must follow that enum too.
const char* const kEvents[] = {"",    "kill before", "kill after", "HTTP 500",  "HTTP 503",
                               "cut", "lost answer", "slow",       "duplicate", "edit during"};

std::string short_hash(const std::string& h) {
  return h.substr(0, 8);
}

// What became of one content: superseded once a user replaced or deleted a file that
// held it; moved when a user renamed it. Unknowable once a cut made it again after it was
// replaced: the new copy cannot be told from the old ones, so a deletion of an old copy
// may take it, and an old copy may stand for it.
struct Fate {
  bool superseded = false;
  bool unknowable = false;
  // Device indices: `by` holds those whose user replaced or deleted the content, `movers` those
  // whose user renamed it. check() lets superseded content live on when a mover is absent from
  // `by`.
  std::set<int> by, movers;
  std::string what;
};

// `root` is the local "Docs" folder: directly in `install` on A, below a mirror folder on the
// others.
struct Dev {
  std::string name;
  std::unique_ptr<Device> dev;
  fs::path install, root;
};

// Every regular file below `top`, by "Docs/<rel>", with its content hash.
std::map<std::string, std::string> tree(const fs::path& top) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A folder that does not exist gives an empty map. Unlike in listing(), names that begin with a
  // dot are kept, so a leftover temporary file shows up as a difference in check().
  if (!fs::is_directory(top, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file(ec))
      out["Docs/" + fs::relative(it->path(), top).generic_string()] =
          sha_hex(read_text(it->path()));
  return out;
}

// Plays one scenario for a platform user of its own. run() takes the devices through setup, the
// steps, settle() and check(); on the way fates_ records what the users did to each content, and
// out_ gathers the log, counts and violations that execute() returns.
class World {
 public:
  explicit World(const Scenario& s) : s_(s) {
    static std::atomic<int> n{0};
    // Worlds of one process differ by the counter, processes by their pid: pid 1234 gives its
    // first world 9001234001. After 1000 worlds the numbers repeat, and the wipe below clears what
    // an earlier run left under the same number.
    user_ = 9'000'000'000 + static_cast<int64_t>(::getpid()) * 1000 + (++n % 1000);
    token_ = token_of(user_);
    standin("POST", "/__test/sync/wipe?user=" + std::to_string(user_));
  }
  ~World() {
    clear_faults();
    standin("POST", "/__test/sync/wipe?user=" + std::to_string(user_));
  }

  // The first violation ends the steps and skips what follows: check() compares final states,
  // which mean something only once settle() has found the devices quiet. Call it once per World,
  // since out_ is moved away.
  Outcome run() {
    setup();
    if (s_.opt.engines)
      run_engines();
    else
      for (size_t i = 0; i < s_.steps.size() && out_.violations.empty(); ++i) {
        // The index in the generated scenario, not in this one: step_ goes into the written
        // contents and the log, so a step that survives shrinking still writes the same tag.
        step_ = s_.origin[i];
        const Step& st = s_.steps[i];
        if (st.sync)
          sync_step(st);
        else
          edit(st.device, st.edit, "");
        ++out_.counts.steps;
      }
    if (out_.violations.empty()) settle();
    if (out_.violations.empty()) check();
    out_.counts.seeds = 1;
    out_.counts.failing = out_.failed() ? 1 : 0;
    out_.counts.violations = static_cast<int>(out_.violations.size());
    return std::move(out_);
  }

 private:
  void setup() {
    standin("POST", fmt::format("/__test/sync/platform?user={}", user_),
            {{"feedDelayMs", s_.opt.feed_delay_ms}});
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < s_.opt.devices; ++i) {
      Dev d;
      d.name = names[i];
      d.install = tmp_.path() / d.name;
      d.dev = std::make_unique<Device>(d.install);
      devs_.push_back(std::move(d));
    }
    // A is registered first, as the mirrors below name its device id as their source.
    Dev& a = devs_[0];
    a.root = a.install / "Docs";
    fs::create_directories(a.root);
    a.dev->must("sync_register",
                register_args("A", Json::array({dir_root(a.root, "Docs")}), token_));
    for (size_t i = 1; i < devs_.size(); ++i) {
      Dev& d = devs_[i];
      d.dev->must("sync_register", register_args(d.name, Json::array(), token_));
      const fs::path mirror = d.install / "mirror";
      d.dev->must("sync_set_mirrors", {{"mirrors", Json::array({{{"sourceDeviceId", a.dev->id()},
                                                                 {"sourcePath", ""},
                                                                 {"enabled", true}}})},
                                       {"mirrorRoot", mirror.string()}});
      // With id 7 for A, B's copy is mirror/dev7/Docs. The folder is not created here; the first
      // cycle has to bring it.
      d.root = mirror / fmt::format("dev{}", a.dev->id()) / "Docs";
    }
    // A first file, so that every mirror holds the folder before the users start.
    write(0, a.root / "seed", content("seed", 40), "the first file");
    // In index order, so A syncs the file before B and C look for it. step_ is still -1 here,
    // which marks a violation of this phase.
    for (size_t i = 0; i < devs_.size(); ++i) child(static_cast<int>(i), Job::kCycle, false);
    out_.log.push_back("A: creates Docs/seed; every device syncs");
  }

  // ---- the users' edits ----

  std::string content(const std::string& tag, size_t size) const {
    // The seed and tag in the first line make the bytes of each write unique, which lets fates_
    // tell writes apart by hash alone. The line is kept whole even when `size` is smaller, so no
    // content is empty.
    std::string head = fmt::format("s{}.{}\n", s_.seed, tag);
    std::string s = head;
    while (s.size() < size) s += static_cast<char>('a' + (s.size() * 7 + head.size()) % 26);
    return s;
  }
  std::string rel(int d, const fs::path& p) const {
    return "Docs/" + fs::relative(p, devs_[d].root).generic_string();
  }
  // An empty file carries nothing of its writer: it has no fate.
  void wrote(int d, const std::string& bytes, const std::string& how) {
    if (bytes.empty()) return;
    Fate& f = fates_[sha_hex(bytes)];
    f.superseded = false;
    if (f.what.empty()) f.what = fmt::format("step {}: {} {}", step_, devs_[d].name, how);
  }
  // Whether device `d` holds a file with content `hash` outside `going`.
  bool holds_elsewhere(int d, const std::string& hash, const fs::path& going) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(devs_[d].root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->path().filename().string().starts_with(".") || it->path() == going ||
          core::is_inside(going, it->path()))
        continue;
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && sha_hex(read_text(it->path())) == hash)
        return true;
    }
    return false;
  }
  // The user of `d` replaces or deletes what is at `p`. A content that the device still holds
  // elsewhere (another copy of the same bytes) stays the user's: one copy cannot be told from
  // another by its content.
  void supersede(int d, const fs::path& p, const fs::path& going = {}) {
    // `going` is the whole folder being removed when the call recurses into it. holds_elsewhere()
    // leaves that folder out, so equal files that go together do not excuse each other: if
    // Docs/a/c and Docs/a/d hold the same bytes, removing Docs/a still supersedes them.
    const fs::path& whole = going.empty() ? p : going;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      const std::string bytes = read_text(p);
      if (bytes.empty()) return;
      const std::string hash = sha_hex(bytes);
      if (holds_elsewhere(d, hash, whole)) return;
      Fate& f = fates_[hash];
      f.superseded = true;
      f.by.insert(d);
    } else if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) supersede(d, e.path(), whole);
    }
  }
  void moved(int d, const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec))
      if (auto it = fates_.find(sha_hex(read_text(p))); it != fates_.end()) {
        // A device that moves a copy it holds keeps the content, whatever copy it replaced
        // before (one it pulled again since).
        it->second.movers.insert(d);
        it->second.by.erase(d);
      }
    if (fs::is_directory(p, ec))
      for (const auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) moved(d, e.path());
  }
  void write(int d, const fs::path& p, const std::string& bytes, const std::string& how) {
    supersede(d, p);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    wrote(d, bytes, fmt::format("{} {}", how, rel(d, p)));
  }

  // The device's files and folders (the root first among the folders), names that
  // begin with a dot left out: no user made those.
  void listing(int d, std::vector<fs::path>& files, std::vector<fs::path>& dirs) {
    const fs::path& root = devs_[d].root;
    // The root stands at index 0 and stays there through the sort below; edit() relies on that to
    // keep it out of renames and removals.
    dirs.push_back(root);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->path().filename().string().starts_with(".")) continue;
      (it->is_directory(ec) ? dirs : files).push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the same pick meet the same path when a
    // scenario is replayed.
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin() + 1, dirs.end());
  }

  // Applies `e` on device `d`; `when` notes an edit made while a sync step runs.
  void edit(int d, const Edit& e, const std::string& when) {
    const std::string who = devs_[d].name + when + ": ";
    std::error_code ec;
    if (!fs::is_directory(devs_[d].root, ec)) {
      out_.log.push_back(fmt::format("{}{} (its folder is missing)", who, step_));
      return;
    }
    std::vector<fs::path> files, dirs;
    listing(d, files, dirs);
    EditKind kind = e.kind;
    // These kinds need a file to work on. With none there they turn into a create.
    const bool file_edit = kind == EditKind::kOverwrite || kind == EditKind::kAppend ||
                           kind == EditKind::kTruncate || kind == EditKind::kDelete ||
                           kind == EditKind::kFileToDir;
    if (file_edit && files.empty()) kind = EditKind::kCreate;
    if (kind == EditKind::kRename && files.empty() && dirs.size() == 1) kind = EditKind::kCreate;
    // A single entry in dirs is the root itself, which no edit removes.
    if ((kind == EditKind::kRemoveDir || kind == EditKind::kDirToFile) && dirs.size() == 1)
      kind = EditKind::kMkdir;
    const std::string tag = fmt::format("{}{}", step_, devs_[d].name);
    // Picks wrap around what exists: with 3 files, pick 7 takes files[1]. The root only gives the
    // reference something to bind to; the kinds that use `file` were changed above when there are
    // no files.
    const fs::path& file = files.empty() ? devs_[d].root : files[e.pick % files.size()];
    // Skips the root: with root, a and b in dirs, a pick of 5 gives 1 + 5 % 2 = 2, which is b.
    const fs::path& dir = dirs.size() == 1 ? dirs[0] : dirs[1 + e.pick % (dirs.size() - 1)];
    const fs::path& parent = dirs[e.pick % dirs.size()];
    const fs::path named = parent / kNames[e.pick2 % 4];
    std::string did;
    try {
      switch (kind) {
        case EditKind::kCreate:
          if (fs::exists(named, ec)) {
            did = fmt::format("create {}: it exists, nothing done", rel(d, named));
            break;
          }
          write(d, named, content(tag, e.size), "created");
          did = fmt::format("create {} ({} bytes)", rel(d, named), e.size);
          break;
        case EditKind::kOverwrite: {
          const size_t old = fs::file_size(file);
          // One overwrite in three keeps the old size, unless the file is shorter than the tag
          // plus 12 bytes, so that the change shows in the bytes but not in the size.
          const size_t size = e.pick2 % 3 == 0 ? std::max(old, tag.size() + 12) : e.size;
          write(d, file, content(tag, size), "overwrote");
          did = fmt::format("overwrite {} ({} bytes, was {})", rel(d, file), size, old);
          break;
        }
        case EditKind::kAppend: {
          const std::string before = read_text(file);
          const std::string add = fmt::format("+{}\n", tag);
          supersede(d, file);
          std::ofstream(file, std::ios::binary | std::ios::app) << add;
          wrote(d, before + add, "appended to " + rel(d, file));
          did = "append to " + rel(d, file);
          break;
        }
        case EditKind::kTruncate: {
          const std::string before = read_text(file);
          // The first line names the write; it stays, so two cuts of one content are equal
          // only when they are the same cut.
          const size_t head = std::min(before.size(), before.find('\n') + 1);
          // Lands between the end of the first line and the full size: 50 bytes with an 8-byte
          // first line and e.size 100 give 8 + 100 % 43 = 22. Without a newline, npos + 1 wraps to
          // 0 and the whole content may be cut.
          const size_t keep = head + e.size % (before.size() - head + 1);
          // A cut that keeps every byte changes no content: none is replaced or written.
          if (keep == before.size()) {
            fs::resize_file(file, keep);
            did = fmt::format("truncate {} to {} bytes, its size", rel(d, file), keep);
            break;
          }
          supersede(d, file);
          fs::resize_file(file, keep);
          const std::string cut = before.substr(0, keep);
          // A cut back to an earlier content (before an append) makes that content again.
          if (auto was = fates_.find(sha_hex(cut)); was != fates_.end())
            was->second.unknowable = true;
          wrote(d, cut, "truncated " + rel(d, file));
          did = fmt::format("truncate {} to {} bytes", rel(d, file), keep);
          break;
        }
        case EditKind::kRename: {
          std::vector<fs::path> all = files;
          all.insert(all.end(), dirs.begin() + 1, dirs.end());
          const fs::path& from = all[e.pick % all.size()];
          const fs::path to = dirs[e.pick2 % dirs.size()] / kNames[(e.pick2 / 4) % 4];
          // The relative path starts with ".." unless `to` lies within `from`: moving a to a/b
          // gives "b", which would put a folder inside itself, while moving a to c gives "../c".
          const auto inside = fs::relative(to, from).native();
          if (to == from || (!inside.empty() && !inside.starts_with("..")) ||
              fs::is_directory(to, ec) || (fs::is_directory(from) && fs::exists(to, ec))) {
            did = fmt::format("rename {} to {}: not possible, nothing done", rel(d, from),
                              rel(d, to));
            break;
          }
          // Both notes read the files in place, so they come before the rename. If the target has
          // the same bytes as the source, supersede() finds the source and keeps the content.
          supersede(d, to);
          moved(d, from);
          fs::rename(from, to);
          did = fmt::format("rename {} to {}", rel(d, from), rel(d, to));
          break;
        }
        case EditKind::kDelete:
          supersede(d, file);
          fs::remove(file);
          did = "delete " + rel(d, file);
          break;
        case EditKind::kMkdir:
          // Limits new folders to two levels below the root: Docs/a/b is made, Docs/a/b/c is
          // refused.
          if (fs::exists(named, ec) ||
              std::distance(devs_[d].root.begin(), devs_[d].root.end()) + 2 <
                  std::distance(named.begin(), named.end())) {
            did = fmt::format("make folder {}: exists or too deep, nothing done", rel(d, named));
            break;
          }
          fs::create_directory(named);
          did = "make folder " + rel(d, named);
          break;
        case EditKind::kRemoveDir:
          supersede(d, dir);
          fs::remove_all(dir);
          did = "delete folder " + rel(d, dir);
          break;
        case EditKind::kFileToDir: {
          supersede(d, file);
          fs::remove(file);
          fs::create_directory(file);
          const fs::path inner = file / kNames[e.pick2 % 4];
          write(d, inner, content(tag, e.size), "created");
          did = fmt::format("replace file {} by a folder with {}", rel(d, file), rel(d, inner));
          break;
        }
        case EditKind::kDirToFile:
          supersede(d, dir);
          fs::remove_all(dir);
          write(d, dir, content(tag, e.size), "created");
          did = "replace folder " + rel(d, dir) + " by a file";
          break;
      }
    } catch (const std::exception& x) {
      // With engines running, files can change between the listing and the edit, so a failing file
      // operation is logged and is no violation.
      did += fmt::format(" (failed: {})", x.what());
    }
    out_.log.push_back(fmt::format("{}. {}{}", step_, who, did));
  }

  // ---- sync steps ----

  std::string auth() const { return "Bearer " + token_; }
  // Faults of this user that are armed and have not met a request; sync_step() takes zero as the
  // sign that its fault was reached. An answer without the field counts as zero.
  int pending() {
    Json r = standin("POST", "/__test/fault/pending", {{"auth", auth()}});
    return r.contains("pending") ? r["pending"].get<int>() : 0;
  }
  void clear_faults() { standin("POST", "/__test/fault/clear", {{"auth", auth()}}); }

  pid_t spawn(int d, Job job) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with(kChildJob)) env.emplace_back(*e);
    // run_child_job() splits this at blanks, so neither the install path nor the token may contain
    // one.
    env.push_back(fmt::format("{}={} {} {}", kChildJob, kJobs[static_cast<int>(job)],
                              devs_[d].install.string(), token_));
    std::vector<char*> envp;
    // The pointers are taken once env has its final size, since growing the vector could move the
    // strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Starts this same test binary again, with a filter for the one test that calls
    // run_child_job().
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=SyncRunChild.Step";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!std::getenv("OMNIDESK_SYNCRUN_VERBOSE")) {
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }

  // Waits for `pid` at most `limit`; the status, or nothing when it still runs.
  static std::optional<int> wait_for(pid_t pid, milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
      int status = 0;
      // A returned status also reaps the process, so nobody may wait for that pid afterwards.
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      if (Clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  // Runs `job` on device `d` to its end; a crash or a hang is a violation.
  void child(int d, Job job, bool killed_by_us, pid_t pid = 0) {
    // Zero means start the job here; sync_step() passes a process it has already started, and
    // `killed_by_us` excuses the signal it sent. A negative pid from a failed spawn becomes a
    // violation. The exit code is not looked at.
    if (!pid) pid = spawn(d, job);
    if (pid < 0) {
      out_.violations.push_back("could not start a sync process");
      return;
    }
    auto status = wait_for(pid, std::chrono::seconds(90));
    if (!status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      out_.violations.push_back(fmt::format("step {}: {}'s {} did not end in 90 s", step_,
                                            devs_[d].name, kJobs[static_cast<int>(job)]));
    } else if (WIFSIGNALED(*status) && !killed_by_us) {
      out_.violations.push_back(fmt::format("step {}: {}'s {} died of signal {}", step_,
                                            devs_[d].name, kJobs[static_cast<int>(job)],
                                            WTERMSIG(*status)));
    }
  }

  // The users edit while the engines of the first two devices sync on their own, at the pace
  // of a person (20 to 200 ms between edits); a kill ends an engine at once, and it starts
  // again. The engines are killed at the end, after a quiet moment.
  void run_engines() {
    // A third device gets edits but no engine; it does not sync again until settle().
    const int engines = std::min(2, static_cast<int>(devs_.size()));
    std::vector<pid_t> running(engines, 0);
    for (int d = 0; d < engines; ++d) running[d] = spawn(d, Job::kEngine);
    std::mt19937_64 pace(s_.seed);
    for (size_t i = 0; i < s_.steps.size() && out_.violations.empty(); ++i) {
      step_ = s_.origin[i];
      const Step& st = s_.steps[i];
      if (!st.sync) {
        edit(st.device, st.edit, "");
      } else if (st.device < engines &&
                 (st.event == Event::kKillBefore || st.event == Event::kKillAfter)) {
        ::kill(running[st.device], SIGKILL);
        ::waitpid(running[st.device], nullptr, 0);
        ++out_.counts.kills;
        out_.log.push_back(fmt::format("{}. {}'s engine is killed and starts again", step_,
                                       devs_[st.device].name));
        running[st.device] = spawn(st.device, Job::kEngine);
      }
      ++out_.counts.steps;
      std::this_thread::sleep_for(milliseconds(20 + static_cast<int>(pace() % 180)));
    }
    // Leaves the engines time to pick up the last edits, longer when the feed shows changes late.
    std::this_thread::sleep_for(milliseconds(1500 + s_.opt.feed_delay_ms));
    // An engine child sleeps forever, so it has to be killed. This comes before settle(), which
    // runs one process at a time on the same folders.
    for (pid_t pid : running) {
      // A failed spawn left -1 here, and kill(-1) would signal every process this one may signal.
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    out_.log.push_back("the engines are stopped");
  }

  void sync_step(const Step& st) {
    const std::string what =
        fmt::format("{}. {}: {}", step_, devs_[st.device].name, kJobs[static_cast<int>(st.job)]);
    if (st.event == Event::kNone) {
      child(st.device, st.job, false);
      out_.log.push_back(what);
      return;
    }
    // Matches this user's sync requests by token and path and lets st.at of them through: 2 means
    // that the third request meets the event.
    Json f = {{"auth", auth()}, {"path", "/api/sync/"}, {"skip", st.at}};
    switch (st.event) {
      case Event::kKillBefore:
        // The request hangs for up to 60 s while the loop below notices it and the child is
        // killed; the drop keeps it from the platform even when the delay has passed.
        f["delayMs"] = 60000, f["drop"] = true;
        break;
      case Event::kKillAfter:
        // Time enough for the loop, which looks every 4 ms, to have the child killed before the
        // answer; the platform still applies the request afterwards.
        f["delayMs"] = 300;
        break;
      case Event::kStatus500:
        f["status"] = 500;
        break;
      case Event::kStatus503:
        f["status"] = 503;
        break;
      case Event::kDrop:
        f["drop"] = true;
        break;
      case Event::kLostAnswer:
        f["cutAfterBytes"] = 0;
        break;
      case Event::kSlow:
        f["delayMs"] = 700;
        break;
      case Event::kDuplicate:
        f["duplicate"] = true;
        break;
      case Event::kEditDuring:
        f["delayMs"] = 300;
        break;
      case Event::kNone:
        break;
    }
    // Armed before the child starts, or its first requests could slip past.
    standin("POST", "/__test/fault", f);
    const pid_t pid = spawn(st.device, st.job);
    // These three need this process to act while the request hangs; the others play out between
    // child and platform alone.
    const bool waits = st.event == Event::kKillBefore || st.event == Event::kKillAfter ||
                       st.event == Event::kEditDuring;
    bool hit = false, killed = false;
    if (waits && pid > 0) {
      const auto until = Clock::now() + std::chrono::seconds(60);
      int status = 0;
      bool ended = false;
      while (!(hit = pending() == 0) && Clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          ended = true;
          break;
        }
        std::this_thread::sleep_for(milliseconds(4));
      }
      // waitpid has reaped the child, so this path must not reach child(), which would wait for
      // the pid again. The unused fault is cleared, or the next step could meet it.
      if (ended) {
        if (WIFSIGNALED(status))
          out_.violations.push_back(
              fmt::format("step {}: the sync process died of signal {}", step_, WTERMSIG(status)));
        clear_faults();
        out_.log.push_back(fmt::format("{} (ended before request {})", what, st.at));
        return;
      }
      if (hit && st.event != Event::kEditDuring) {
        ::kill(pid, SIGKILL);
        // child() below reaps the process and, told of the kill, accepts the signal.
        killed = true;
        ++out_.counts.kills;
        // The platform applies a delayed request after the kill.
        if (st.event == Event::kKillAfter) std::this_thread::sleep_for(milliseconds(450));
      }
    }
    std::string during;
    if (hit && st.event == Event::kEditDuring) {
      // edit() adds its own log line at once; it is taken back here and put after the line of the
      // sync step it belongs to.
      const size_t mark = out_.log.size();
      edit(st.device, st.edit,
           fmt::format(" (while its {} waits for request {})", kJobs[static_cast<int>(st.job)],
                       st.at));
      during = out_.log.size() > mark ? out_.log.back() : "";
      if (!during.empty()) out_.log.pop_back();
    }
    child(st.device, st.job, killed, pid);
    if (!waits) {
      // For these faults it is known only after the child has ended whether one was met; one that
      // was not reached adds nothing to the count.
      hit = pending() == 0;
      out_.counts.faults += hit;
    }
    clear_faults();
    out_.log.push_back(fmt::format("{}, {} at request {}{}", what,
                                   kEvents[static_cast<int>(st.event)], st.at,
                                   hit ? "" : " (not reached)"));
    if (!during.empty()) out_.log.push_back("   " + during);
  }

  // ---- the end ----

  Json summary() { return standin("GET", "/__test/sync/summary?user=" + std::to_string(user_)); }
  std::map<std::string, std::string> platform_files(const Json& s) {
    std::map<std::string, std::string> out;
    // All devices write A's namespace, so its id picks out the nodes to compare; deleted nodes,
    // folders and nodes without a hash are left out.
    const int64_t ns = devs_[0].dev->id();
    for (const auto& n : s["nodes"])
      if (!n.value("isDeleted", false) && n.value("deviceId", int64_t{0}) == ns &&
          n.value("kind", "") != "dir" && n["hash"].is_string())
        out[n["path"].get<std::string>()] = n["hash"].get<std::string>();
    return out;
  }
  // What the platform and every device hold, their indexes included: a pull that left a row
  // for the next scan (a deletion to follow, say) is not quiet yet.
  std::string snapshot() {
    std::string s = core::dump(summary()["nodes"]);
    for (const auto& d : devs_) {
      for (const auto& [p, h] : tree(d.root)) s += p + "=" + h + ";";
      s += index_rows(*d.dev);
    }
    return s;
  }
  static std::string index_rows(Device& dev) {
    auto conn = db(dev.st.dir());
    if (!conn) return "no index;";
    std::string out;
    sqlite3_stmt* q = nullptr;
    // The order is fixed because settle() compares snapshots as text; unordered rows could differ
    // without a change.
    if (sqlite3_prepare_v2(conn->get(), "SELECT ns, rel, hash, version_id FROM files ORDER BY ns, rel",
                           -1, &q, nullptr) != SQLITE_OK)
      return "unreadable index;";
    while (sqlite3_step(q) == SQLITE_ROW)
      for (int c = 0; c < 4; ++c) {
        const auto* text = sqlite3_column_text(q, c);
        out += text ? reinterpret_cast<const char*>(text) : "-";
        out += c == 3 ? ';' : ',';
      }
    sqlite3_finalize(q);
    return out;
  }

  // Quiet means a full round of cycles that leaves the snapshot equal to the one before. If the
  // steps left nothing to do, that is round 1; a change in round 1 takes at least round 2 to
  // confirm. Eight rounds without a quiet one are a violation.
  void settle() {
    const size_t before = out_.violations.size();
    std::string last = snapshot();
    for (int round = 0; round < 8; ++round) {
      for (size_t i = 0; i < devs_.size(); ++i) {
        // Each device's cycle sees what the others did before it.
        std::this_thread::sleep_for(milliseconds(s_.opt.feed_delay_ms));
        child(static_cast<int>(i), Job::kCycle, false);
      }
      if (out_.violations.size() > before) return;
      std::string now = snapshot();
      if (now == last) {
        out_.log.push_back(
            fmt::format("then every device syncs until nothing changes ({} rounds)", round + 1));
        return;
      }
      last = std::move(now);
    }
    out_.violations.push_back("the devices still change things after 8 rounds of syncing");
  }

  // Asks for the versions of every node in the summary, deleted ones too, because a conflict
  // version may belong to a node that is no longer a file.
  std::set<std::string> conflict_versions(const Json& s) {
    std::set<std::string> out;
    for (const auto& n : s["nodes"]) {
      auto req = standin_request(
          "GET", fmt::format("/api/sync/nodes/{}/versions", n["id"].get<int64_t>()));
      req.headers.push_back({"Authorization", auth()});
      auto r = core::http_send(std::move(req));
      if (!r) continue;
      auto j = core::parse_json(r->body);
      if (j && j->is_array())
        for (const auto& v : *j)
          if (v.value("isConflict", false) && v["hash"].is_string())
            out.insert(v["hash"].get<std::string>());
    }
    return out;
  }

  // Judges in three passes: each device's tree against the platform's in both directions, then the
  // recorded fates against where their bytes live now, and last the live contents against the
  // fates.
  void check() {
    const Json s = summary();
    const auto platform = platform_files(s);
    std::map<std::string, std::set<std::string>> live;  // hash -> where
    for (const auto& [p, h] : platform) live[h].insert("platform:" + p);
    for (const auto& d : devs_) {
      const auto t = tree(d.root);
      std::vector<std::string> diff;
      for (const auto& [p, h] : t) {
        live[h].insert(d.name + ":" + p);
        auto it = platform.find(p);
        if (it == platform.end())
          diff.push_back(fmt::format("{} only here ({})", p, short_hash(h)));
        else if (it->second != h)
          diff.push_back(fmt::format("{} holds {}, the platform {}", p, short_hash(h),
                                     short_hash(it->second)));
      }
      for (const auto& [p, h] : platform)
        if (!t.count(p)) diff.push_back(fmt::format("{} missing here", p));
      if (!diff.empty()) {
        std::string text;
        for (size_t i = 0; i < diff.size() && i < 6; ++i) text += (i ? "; " : "") + diff[i];
        out_.violations.push_back(fmt::format("{} disagrees with the platform: {}", d.name, text));
      }
    }
    // Filled at the first content that is not live, since it costs one request per node.
    std::optional<std::set<std::string>> conflicts;
    for (const auto& [h, f] : fates_) {
      if (f.unknowable) continue;
      const bool is_live = live.count(h) > 0;
      if (!f.superseded && !is_live) {
        if (!conflicts) conflicts = conflict_versions(s);
        if (!conflicts->count(h))
          out_.violations.push_back(
              fmt::format("lost: the content of \"{}\" ({}) is no file and no conflict version",
                          f.what, short_hash(h)));
      }
      // If A deletes a file while B renames it, `by` is {0} and `movers` is {1}, so the content
      // may stay. If B then deletes it as well, `by` holds 1 too and the move excuses nothing any
      // more.
      bool moved_by_other = false;
      for (int m : f.movers) moved_by_other |= !f.by.count(m);
      // A copy beside a name is what a device makes of content the platform replaced before
      // it saw it; it may be made before the device whose user replaced that content syncs.
      const bool only_copies =
          is_live && std::all_of(live[h].begin(), live[h].end(), [](const std::string& at) {
            // Has to match the mark that devices put into the name of such a copy; the platform's
            // paths are tested along with the devices'.
            return at.find(" (çakışma") != std::string::npos;
          });
      if (f.superseded && only_copies) ++out_.counts.copies;
      if (f.superseded && is_live && !moved_by_other && !only_copies)
        out_.violations.push_back(fmt::format(
            "came back: the content of \"{}\" ({}), replaced or deleted by a user, is at {}",
            f.what, short_hash(h), *live[h].begin()));
    }
    // Catches torn or mixed files: bytes found at the end must have a hash that a user's write
    // recorded. Empty files pass, as wrote() records no fate for them.
    for (const auto& [h, where] : live)
      if (!fates_.count(h) && h != sha_hex(""))
        out_.violations.push_back(
            fmt::format("no user wrote the content {} at {}", short_hash(h), *where.begin()));
  }

  const Scenario& s_;
  // Declared before devs_, so the folder is removed after the devices in it are destroyed.
  TempDir tmp_;
  int64_t user_ = 0;
  std::string token_;
  std::vector<Dev> devs_;
  // Keyed by the hash of the content, not by path, so a fate follows the bytes through renames and
  // copies.
  std::map<std::string, Fate> fates_;
  int step_ = -1;
  Outcome out_;
};

}  // namespace

Outcome execute(const Scenario& s) {
  World w(s);
  return w.run();
}

bool run_child_job() {
  const char* job = std::getenv(kChildJob);
  if (!job) return false;
  std::istringstream words(job);
  std::string step, dir, token;
  // Beyond this text and the install folder the child gets nothing of the World, so the device is
  // loaded from disk as after a restart, and the token and the platform's address are set again.
  words >> step >> dir >> token;
  testing_support::RecordingApp app(dir);
  auto& st = app.state<SyncState>();
  init_dir(app, st);
  bool mirrors = false;
  {
    auto in = st.locked();
    in->token = token;
    in->api_base = trim_api_base(standin_url());
    for (const auto& m : in->cfg.mirrors) mirrors |= m.enabled;
  }
  // As the engine starts: leftovers go, and a device with mirrors pulls first.
  remove_leftovers(st);
  // For a device with mirrors a cycle is thus pull, scan, pull, while the plain pull job pulls
  // once, at the end. Results are dropped because a fault may make a call fail; the parent judges
  // the end state.
  if (mirrors && step != "pull") (void)pull(app, st);
  if (step == "engine") {
    start_engine(app, st);
    // Keeps the process alive for the engine until the parent kills it; this job never returns.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (step == "scan" || step == "cycle") (void)scan_and_commit(app, st, std::nullopt);
  if (step == "pull" || step == "cycle") (void)pull(app, st);
  return true;
}

}  // namespace sync::run
