#pragma once
// The platform client and API base, copied from the sync state under its lock.

#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "sync/client.h"

namespace agent {

struct Platform {
  sync::Client client;
  std::string api;
};

core::Result<Platform> platform(core::AppHandle& app);

}  // namespace agent
