#pragma once
// Desktop notifications over org.freedesktop.Notifications on the session bus.

#include <functional>
#include <string>

#include "core/result.h"

namespace host {

// Shows a notification from "Mirola Omnidesk"; `done` (optional) receives the
// id or the error once the notification daemon answered. Never blocks.
void notify(const std::string& title, const std::string& body,
            std::function<void(core::Result<unsigned>)> done = {});

}  // namespace host
