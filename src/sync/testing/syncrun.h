#pragma once
// A seeded randomized run of two or three devices of one account on the stand-in
// platform: A syncs its folder "Docs", B and C mirror A's device, so all write A's
// namespace. Users edit files and folders on every device; each sync step runs in a
// child process, which may be killed at a chosen request or meet a network fault
// there. After the last step the faults stop and the devices sync until nothing
// changes; then every device must hold the platform's tree, every content a user
// wrote last must still exist (as a file or a conflict version), nothing a user
// replaced or deleted may come back (a copy beside a name, which a device makes of content
// the platform replaced unseen, is counted, not refused), and no file may hold content no
// user wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace sync::run {

enum class EditKind {
  kCreate,
  kOverwrite,
  kAppend,
  kTruncate,
  kRename,
  kDelete,
  kMkdir,
  kRemoveDir,
  kFileToDir,
  kDirToFile
};

// A user's edit; the picks choose among what exists on the device when it runs.
struct Edit {
  EditKind kind = EditKind::kCreate;
  uint32_t pick = 0, pick2 = 0, size = 0;
};

enum class Job { kScan, kPull, kCycle, kEngine };

// What happens at the chosen request of a sync step.
enum class Event {
  kNone,
  kKillBefore,  // the request never reaches the platform; the process is killed
  kKillAfter,   // the platform applies it; the process is killed before the answer
  kStatus500,
  kStatus503,
  kDrop,        // the connection is cut before the platform sees the request
  kLostAnswer,  // the platform applies it; the connection is cut before the answer
  kSlow,
  kDuplicate,  // the platform handles it twice
  kEditDuring  // the user edits while the request is on its way
};

struct Step {
  int device = 0;
  bool sync = false;  // a sync step, else the user's edit
  Edit edit;          // also the edit of kEditDuring
  Job job = Job::kCycle;
  Event event = Event::kNone;
  int at = 0;  // the request (0 = the first of the step) that meets the event
};

struct Options {
  int devices = 2;
  int steps = 30;
  bool kills = true;
  bool faults = true;
  bool swaps = true;      // file <-> folder swaps
  int feed_delay_ms = 0;  // how late the platform's feed shows a change
  // The first two devices run the real engine (with its watcher) all along while the users
  // edit; a sync step with a kill kills that device's engine, which starts again.
  bool engines = false;
};

struct Scenario {
  uint64_t seed = 0;
  Options opt;
  std::vector<Step> steps;
  std::vector<int> origin;  // the index of each step in the generated scenario
};

// The scenario of `seed`: the same seed gives the same steps.
Scenario generate(uint64_t seed, const Options& opt);

// The scenario without the steps whose positions `drop` names.
Scenario without(const Scenario& s, const std::vector<bool>& drop);

struct Counts {
  int seeds = 0, steps = 0, kills = 0, faults = 0, failing = 0, violations = 0;
  int copies = 0;  // replaced contents that stay as a copy beside a name
  void add(const Counts& o);
  std::string text() const;
};

struct Outcome {
  std::vector<std::string> violations;
  std::vector<std::string> log;  // what each step did
  Counts counts;
  bool failed() const { return !violations.empty(); }
};

// Runs `s` against the stand-in with a fresh user and checks the end state.
Outcome execute(const Scenario& s);

// A shorter scenario that still fails (at most `budget` runs), and its outcome.
std::pair<Scenario, Outcome> shrink(const Scenario& s, Outcome failing, int budget);

// The report of a failing seed: seed, options, the shrunk steps and what was violated.
std::string report(const Scenario& s, const Outcome& o);

// The child process's side of a sync step: set in the environment of the child.
constexpr const char* kChildJob = "OMNIDESK_SYNCRUN_CHILD";
// Runs the step that kChildJob names in this process; false when it names none.
bool run_child_job();

}  // namespace sync::run
