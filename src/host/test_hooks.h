#pragma once
// Test builds only (OMNIDESK_TEST_HOOKS): commands that let the desktop tests
// emit a burst of events, close the window like the window manager does and
// read the window's state. Release builds install nothing.

namespace host {

void install_test_hooks();

}  // namespace host
