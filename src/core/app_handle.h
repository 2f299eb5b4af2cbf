#pragma once
// What a command handler may ask of the application: events, folders,
// the desktop, and the state objects of the subsystems. The desktop host
// implements it; tests implement it by recording.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/paths.h"

namespace core {

// One state object per subsystem, created on first use and alive for the process.
class StateRegistry {
 public:
  template <class T>
  T& get() {
    std::lock_guard lock(mu_);
    auto& slot = slots_[std::type_index(typeid(T))];
    if (!slot) {
      slot = std::make_shared<T>();
      created_.emplace_back(typeid(T));
    }
    return *static_cast<T*>(slot.get());
  }

  // The types whose object exists, in the order they were created.
  std::vector<std::type_index> created() {
    std::lock_guard lock(mu_);
    return created_;
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
  std::vector<std::type_index> created_;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every listener of that name; callable from any thread,
  // delivered in the order of the calls.
  virtual void emit(const std::string& event, const Json& payload) = 0;

  virtual fs::path data_dir() { return app_data_dir(); }
  virtual fs::path cache_dir() { return app_cache_dir(); }
  virtual fs::path runtime_dir() { return core::runtime_dir(); }

  // Opens a file, folder or URL with the desktop's default handler.
  virtual Status open(const std::string& path_or_url) = 0;

  // Shows, un-minimises and focuses the main window; nothing without one.
  virtual void show_main() = 0;

  // Ends the event loop with `code`.
  virtual void exit(int code) = 0;

  // Starts the program again and ends this process.
  virtual void restart() = 0;

  template <class T>
  T& state() {
    return states_.get<T>();
  }
  // The state types created so far, in order.
  std::vector<std::type_index> state_types() { return states_.created(); }

 private:
  StateRegistry states_;
};

}  // namespace core
