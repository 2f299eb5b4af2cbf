#pragma once
// The loopback OpenSSH servers that scripts/services/sshd.sh starts, as the
// SSH and SFTP tests see them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/paths.h"

namespace testing_support {

inline std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct SshServer {
  std::string host = env_or_empty("SSH_TEST_HOST");
  uint16_t port = static_cast<uint16_t>(std::atoi(env_or_empty("SSH_TEST_PORT").c_str()));
  uint16_t nosftp_port =
      static_cast<uint16_t>(std::atoi(env_or_empty("SSH_TEST_NOSFTP_PORT").c_str()));
  std::string user = env_or_empty("SSH_TEST_USER");
  std::string password = env_or_empty("SSH_TEST_PASSWORD");
  std::string files = env_or_empty("SSH_TEST_FILES");

  bool present() const { return !host.empty() && port != 0; }
  // The text of the key file named by the variable.
  static std::string key(const char* var) {
    auto text = core::read_file(env_or_empty(var));
    return text ? *text : std::string();
  }
};

// An empty per-test folder under the temporary folder: "{prefix}-{pid}-{test}".
inline core::fs::path fresh_test_root(const std::string& prefix) {
  auto p = core::fs::temp_directory_path() /
           (prefix + "-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  core::fs::remove_all(p);
  return p;
}

}  // namespace testing_support

#define SKIP_WITHOUT_SSH(server) \
  if (!(server).present()) GTEST_SKIP() << "SSH_TEST_HOST not set (run under scripts/test)"
