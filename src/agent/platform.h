#pragma once
// The platform client and API base, copied from the sync state under its lock.

#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "sync/state.h"

namespace agent {

using Platform = sync::Platform;

core::Result<Platform> platform(core::AppHandle& app);

}  // namespace agent
